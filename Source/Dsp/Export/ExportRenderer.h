#pragma once

#include "Dsp/Export/ExportSettings.h"
#include "Dsp/Export/ExportSource.h"
#include "Dsp/SlotMix.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>

// Renders the blended IR of an export: a unit impulse through a private offline copy of the slot
// engines and their blend at the export rate, then cut, normalised, set to length, faded out, mixed
// to mono when asked, and written as a WAV file. Runs on the export's own thread; reads only the
// ExportSource it is given.
namespace ExportRenderer
{
constexpr int blockSize = 512;
constexpr int renderedChannels = 2;
// Added to the longest slot IR: the tail of the slot filters and delay.
constexpr double tailSeconds = 0.1;
// Silence run through the mix before the impulse, so that every ramp (slot gains, polarity, delay
// glide, filter gains) has reached its target when the impulse arrives.
constexpr double settleSeconds = 0.2;
constexpr float normalisationThreshold = 1.0e-5f;
// -0.3 dBFS.
constexpr float targetPeak = 0.96605086f;
constexpr float lengthThreshold = 1.0e-5f;
constexpr int minimumAutomaticLength = 1024;
// The longest file an export writes (a requested length beyond it is refused).
constexpr double maximumLengthSeconds = 60.0;
// How long the offline engines may take to install their IRs before the export gives up.
constexpr int defaultInstallTimeoutMs = 30000;

// The offline mix for a source: built, prepared for the rate and block size, its engines given the
// source's IRs. Replaceable in tests.
using MixFactory = std::function<std::unique_ptr<SlotMix>(const ExportSource& source, double sampleRate,
                                                          int maximumBlockSize)>;
std::unique_ptr<SlotMix> makeOfflineMix(const ExportSource& source, double sampleRate, int maximumBlockSize);

// The samples the render covers: the longest IR of an enabled slot at the export rate plus the tail,
// one second when no enabled slot holds an IR, and at least the requested length. In audition only
// the audition slot sounds, so only its IR counts.
int renderLength(const ExportSource& source, int sampleRate, int lengthInSamples);

struct Rendered
{
    juce::AudioBuffer<float> audio;
    bool silent = true;
    juce::String error; // empty on success
};

// The response of the mix to a unit impulse, renderLength samples long (two channels), before any
// post-processing. Gives up with an error when the engines do not take their IRs in time or when
// cancelled becomes true. When given, progress climbs from 0 to renderShare as the blocks are done.
Rendered renderResponse(const ExportSource& source, int sampleRate, int lengthInSamples,
                        const std::atomic<bool>& cancelled, const MixFactory& makeMix = makeOfflineMix,
                        int installTimeoutMs = defaultInstallTimeoutMs,
                        std::atomic<float>* progress = nullptr);
// The part of an export's progress that the render takes; post-processing and writing take the rest.
constexpr float renderShare = 0.9f;

// Post-processing steps, in the order export applies them.
// Scales every channel so that the peak is targetPeak; leaves a peak at or below 1e-5 alone.
void normalise(juce::AudioBuffer<float>& audio);
// The automatic length: 1 + the last sample above 1e-5 (the whole length when none is), rounded up to
// a power of two, at least 1024.
int automaticLength(const juce::AudioBuffer<float>& audio);
// Cuts or extends (with zeros) to the target length: the automatic one when lengthInSamples < 0.
void applyLength(juce::AudioBuffer<float>& audio, int lengthInSamples);
// A raised-cosine fade over the last round(sampleRate * fadeOutMs / 1000) samples, when that is
// shorter than the audio.
void applyFadeOut(juce::AudioBuffer<float>& audio, int sampleRate, double fadeOutMs);
// Channel 0 becomes the mean of all channels, and the only one.
void mixToMono(juce::AudioBuffer<float>& audio);

// Checks the settings before anything is rendered; an empty text when they can be exported.
juce::String checkSettings(const ExportSettings& settings);

// Writes the WAV file through a temporary file beside the target that replaces it only once it is
// complete: on failure the target is left as it was.
juce::Result writeWav(const juce::File& target, const juce::AudioBuffer<float>& audio, int sampleRate,
                      int bitDepth);

// The whole export: render, post-process, write. An error result names what went wrong. When given,
// progress goes from 0 to 1, reaching 1 once the file is in place.
juce::Result exportTo(const juce::File& target, const ExportSource& source, const ExportSettings& settings,
                      const std::atomic<bool>& cancelled, const MixFactory& makeMix = makeOfflineMix,
                      int installTimeoutMs = defaultInstallTimeoutMs, std::atomic<float>* progress = nullptr);
} // namespace ExportRenderer
