/*
 * Turns a frozen set of slots into one WAV file. exportTo checks the settings, lets renderResponse
 * drive a mix block by block, then takes the single rendered buffer through the level, length,
 * fade and mono steps before writeWav stores it. The mix comes from a factory and must have its
 * IRs installed before the first block. A failing step hands back a text that becomes the export's
 * result, and the later steps are not run. Cancel flag and progress are atomics, so another thread
 * can use them meanwhile.
 */
#include "Dsp/Export/ExportRenderer.h"

#include "td_base/FileReplacement.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace ExportRenderer
{
namespace
{
// To the nearest integer, a tie going to the even one.
double roundHalfEven(double value)
{
    return std::nearbyint(value);
}

float peakOf(const juce::AudioBuffer<float>& audio)
{
    auto peak = 0.0f;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        peak = std::max(peak, audio.getMagnitude(channel, 0, audio.getNumSamples()));
    return peak;
}

juce::AudioBuffer<float> withLength(const juce::AudioBuffer<float>& audio, int length)
{
    juce::AudioBuffer<float> result(audio.getNumChannels(), length);
    // The constructor leaves the samples unset, so this clear is what makes an extension silent:
    // 3000 samples taken to 4096 end in 1096 zeros.
    result.clear();
    const auto kept = std::min(length, audio.getNumSamples());
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        result.copyFrom(channel, 0, audio, channel, 0, kept);
    return result;
}

} // namespace

std::unique_ptr<SlotMix> makeOfflineMix(const ExportSource& source, double sampleRate, int maximumBlockSize)
{
    auto mix = std::make_unique<MultiEngine>(source.getParameters(), nullptr, true);
    mix->setAudition(source.isAuditionOn());
    mix->prepare(sampleRate, maximumBlockSize, renderedChannels);
    for (int i = 0; i < mix->getNumEngines(); ++i)
        if (const auto& slot = source.getSlot(i); slot.ir != nullptr)
            mix->getEngine(i).loadIR(slot.ir, slot.digest);
    return mix;
}

int renderLength(const ExportSource& source, int sampleRate, int lengthInSamples)
{
    // What sounds: the five slots, or in audition the audition slot alone.
    const auto audition = source.isAuditionOn();
    const auto firstEngine = audition ? MultiEngine::auditionEngineIndex : 0;
    const auto lastEngine = audition ? MultiEngine::auditionEngineIndex : MultiEngine::numSlotEngines - 1;

    double longest = 0.0;
    if (sampleRate > 0)
        for (int i = firstEngine; i <= lastEngine; ++i)
        {
            const auto& ir = source.getSlot(i).ir;
            // The negated test also turns away a NaN rate. Solo is not looked at, so an enabled
            // slot counts even while another one is soloed.
            if (ir == nullptr || !source.isSlotEnabled(i) || !(ir->sampleRate > 0.0))
                continue;
            longest = std::max(longest, roundHalfEven(ir->buffer.getNumSamples() *
                                                      static_cast<double>(sampleRate) / ir->sampleRate));
        }

    // An IR of 22050 samples at 44100 Hz becomes 24000 at 48000 Hz, and the tail of 4800 makes it
    // 28800. A requested length of -1 loses to that in the max below; 96000 would win.
    const auto length = longest > 0.0 ? longest + roundHalfEven(tailSeconds * sampleRate) : sampleRate;
    return static_cast<int>(std::max(length, static_cast<double>(lengthInSamples)));
}

Rendered renderResponse(const ExportSource& source, int sampleRate, int lengthInSamples,
                        const std::atomic<bool>& cancelled, const MixFactory& makeMix, int installTimeoutMs,
                        std::atomic<float>* progress)
{
    Rendered rendered;
    const auto length = std::max(1, renderLength(source, sampleRate, lengthInSamples));

    auto mix = makeMix(source, sampleRate, blockSize);
    if (mix == nullptr)
    {
        rendered.error = "The slot engines for the export could not be built.";
        return rendered;
    }

    // Every engine holds its IR in full before the first block, or there is no export: a file
    // rendered from a half-loaded mix would be wrong without anyone noticing.
    if (!mix->installPendingIRs(installTimeoutMs))
    {
        rendered.error = "The IRs could not be prepared for the export in time.";
        return rendered;
    }

    juce::AudioBuffer<float> block(renderedChannels, blockSize);
    // Whole blocks that cover the settling time: 0.2 s at 48000 Hz is 18.75 blocks, so 19 are run.
    const auto settleBlocks = static_cast<int>(std::ceil(settleSeconds * sampleRate / blockSize));
    // Rounded up too: 28800 samples need 57 blocks, which hold 29184, and the surplus is cut off
    // after the loop.
    const auto numBlocks = (length + blockSize - 1) / blockSize;
    const auto totalBlocks = static_cast<float>(settleBlocks + numBlocks);
    // Called before a block with the number already done. With 19 settling and 57 rendering
    // blocks, rendering starts at 0.9 * 19 / 76 = 0.225.
    const auto report = [progress, totalBlocks](int blocksDone)
    {
        if (progress != nullptr)
            progress->store(renderShare * static_cast<float>(blocksDone) / totalBlocks);
    };
    for (int i = 0; i < settleBlocks; ++i)
    {
        report(i);
        if (cancelled.load())
        {
            rendered.error = "The export was cancelled.";
            return rendered;
        }
        // The mix works in place, so the block still holds the previous output and must be
        // silenced before it serves as input again.
        block.clear();
        mix->process(block);
    }

    auto& audio = rendered.audio;
    audio.setSize(renderedChannels, numBlocks * blockSize);
    audio.clear();

    for (int b = 0; b < numBlocks; ++b)
    {
        report(settleBlocks + b);
        if (cancelled.load())
        {
            rendered.error = "The export was cancelled.";
            return rendered;
        }
        block.clear();
        if (b == 0)
            for (int channel = 0; channel < renderedChannels; ++channel)
                block.setSample(channel, 0, 1.0f);
        mix->process(block);
        // clear() sets this JUCE flag and write access drops it. The samples themselves are not
        // examined: zeros without the flag count as sound, and silent stays true only if every
        // block comes back flagged. Skipped blocks stay zero because audio was cleared beforehand.
        if (block.hasBeenCleared())
            continue;
        rendered.silent = false;
        for (int channel = 0; channel < renderedChannels; ++channel)
            audio.copyFrom(channel, b * blockSize, block, channel, 0, blockSize);
    }

    mix.reset();
    audio.setSize(renderedChannels, length, true);
    report(settleBlocks + numBlocks);
    return rendered;
}

void normalise(juce::AudioBuffer<float>& audio)
{
    const auto peak = peakOf(audio);
    // A peak of 0.5 gives a gain of about 1.932. One gain serves all channels, which keeps their
    // balance, and the threshold keeps a zero peak out of the division.
    if (peak > normalisationThreshold)
        audio.applyGain(targetPeak / peak);
}

int automaticLength(const juce::AudioBuffer<float>& audio)
{
    auto last = -1;
    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        const auto* samples = audio.getReadPointer(channel);
        // Searches backwards, and no further than the hit of the channels before, so last ends as
        // the greatest audible index over all channels.
        for (int i = audio.getNumSamples(); --i > last;)
            if (std::abs(samples[i]) > lengthThreshold)
            {
                last = i;
                break;
            }
    }

    const auto used = last >= 0 ? last + 1 : audio.getNumSamples();
    auto length = minimumAutomaticLength;
    // With the last audible sample at index 2999, used is 3000 and the length goes 1024, 2048,
    // 4096. The bound stops the doubling before an int would overflow.
    while (length < used && length < (1 << 30))
        length *= 2;
    return length;
}

void applyLength(juce::AudioBuffer<float>& audio, int lengthInSamples)
{
    const auto target = lengthInSamples < 0 ? automaticLength(audio) : lengthInSamples;
    if (target != audio.getNumSamples())
        audio = withLength(audio, target);
}

void applyFadeOut(juce::AudioBuffer<float>& audio, int sampleRate, double fadeOutMs)
{
    const auto fade = static_cast<int>(roundHalfEven(sampleRate * fadeOutMs / 1000.0));
    const auto length = audio.getNumSamples();
    // 1 ms at 48000 Hz is 48 samples. A fade as long as the audio or longer is left out, not
    // shortened, which also keeps the start index below from going negative.
    if (fade <= 0 || fade >= length)
        return;

    for (int i = 0; i < fade; ++i)
    {
        // Falls from 1 at i = 0 through 0.5 halfway. The last sample comes close to zero without
        // reaching it: about 0.001 for a fade of 48.
        const auto gain =
            (std::cos(juce::MathConstants<float>::pi * static_cast<float>(i) / static_cast<float>(fade)) +
             1.0f) /
            2.0f;
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
            audio.getWritePointer(channel)[length - fade + i] *= gain;
    }
}

void mixToMono(juce::AudioBuffer<float>& audio)
{
    const auto numChannels = audio.getNumChannels();
    if (numChannels < 2)
        return;

    juce::AudioBuffer<float> mono(1, audio.getNumSamples());
    mono.clear();
    for (int channel = 0; channel < numChannels; ++channel)
        mono.addFrom(0, 0, audio, channel, 0, audio.getNumSamples());
    mono.applyGain(1.0f / static_cast<float>(numChannels));
    audio = std::move(mono);
}

juce::String checkSettings(const ExportSettings& settings)
{
    if (settings.bitDepth != 16 && settings.bitDepth != 24 && settings.bitDepth != 32)
        return "A WAV file can be exported with 16, 24 or 32 bits, not " + juce::String(settings.bitDepth) +
               ".";
    if (settings.sampleRate < 8000 || settings.sampleRate > 768000)
        return "A sample rate of " + juce::String(settings.sampleRate) + " Hz cannot be exported.";
    // The rate check above bounds this product: 60 * 768000 = 46080000 fits an int. A negative
    // length, meaning automatic, passes.
    if (settings.lengthInSamples > static_cast<int>(maximumLengthSeconds) * settings.sampleRate)
        return "An IR longer than " + juce::String(static_cast<int>(maximumLengthSeconds)) +
               " seconds cannot be exported.";
    // NaN compares false with everything, so the sign test alone would let it through.
    if (!std::isfinite(settings.fadeOutMs) || settings.fadeOutMs < 0.0)
        return "The fade-out length is not valid.";
    return {};
}

juce::Result writeWav(const juce::File& target, const juce::AudioBuffer<float>& audio, int sampleRate,
                      int bitDepth)
{
    if (target.isDirectory())
        return juce::Result::fail(target.getFullPathName() + " is a folder.");
    if (!target.getParentDirectory().isDirectory())
        return juce::Result::fail("The folder " + target.getParentDirectory().getFullPathName() +
                                  " does not exist.");

    // The file is made in memory first; the disk then gets all of it or none of it.
    juce::MemoryBlock image;
    {
        // Held here until a writer exists: when createWriterFor returns null it has not taken the
        // stream over, and this pointer frees it.
        auto stream = std::make_unique<juce::MemoryOutputStream>(image, false);
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer(
            format.createWriterFor(stream.get(), static_cast<double>(sampleRate),
                                   static_cast<unsigned int>(audio.getNumChannels()), bitDepth, {}, 0));
        if (writer == nullptr)
            return juce::Result::fail("The WAV writer refused " + juce::String(audio.getNumChannels()) +
                                      " channels at " + juce::String(bitDepth) + " bits.");
        stream.release(); // the writer owns it now

        if (!writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples()))
            return juce::Result::fail("The WAV data could not be made.");
        writer.reset(); // completes the header and closes the stream into the image
    }

    const auto written = FileReplacement::replaceFileAtomically(target, image.getData(), image.getSize());
    if (written.failed())
        return juce::Result::fail("The file could not be written: " + written.getErrorMessage());
    return juce::Result::ok();
}

juce::Result exportTo(const juce::File& target, const ExportSource& source, const ExportSettings& settings,
                      const std::atomic<bool>& cancelled, const MixFactory& makeMix, int installTimeoutMs,
                      std::atomic<float>* progress)
{
    if (const auto problem = checkSettings(settings); problem.isNotEmpty())
        return juce::Result::fail(problem);

    auto rendered = renderResponse(source, settings.sampleRate, settings.lengthInSamples, cancelled, makeMix,
                                   installTimeoutMs, progress);
    if (rendered.error.isNotEmpty())
        return juce::Result::fail(rendered.error);

    auto& audio = rendered.audio;
    // Level comes before length because automaticLength compares samples with a fixed threshold,
    // and a quiet response judged unscaled could be cut too short. The fade follows the cut, which
    // would otherwise remove it.
    if (!rendered.silent)
        normalise(audio);
    applyLength(audio, settings.lengthInSamples);
    applyFadeOut(audio, settings.sampleRate, settings.fadeOutMs);
    // The mean cannot exceed the channels' common peak, so mono may end up below targetPeak but
    // not above it.
    if (settings.numChannels == 1)
        mixToMono(audio);

    // The last look at the flag: a cancel that comes later no longer stops the write.
    if (cancelled.load())
        return juce::Result::fail("The export was cancelled.");
    const auto written = writeWav(target, audio, settings.sampleRate, settings.bitDepth);
    // After a failed write the progress stays at renderShare, where the render left it.
    if (written.wasOk() && progress != nullptr)
        progress->store(1.0f);
    return written;
}
} // namespace ExportRenderer
