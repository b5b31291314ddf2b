#pragma once

#include "Dsp/ParameterConnectedProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>

class VAROEngineLocal;

// The speaker-dynamics stage: each of up to two channels is carried to the model rate of 96 kHz,
// run through the network of the current mode ("Normal" or "Intense") and carried back. The amount
// (0 to 150) sets how hard the networks are driven and how much of their output is blended in;
// above 100 a little make-up gain follows. Around the networks: a dry path delayed by the stage's
// latency for the on/off cross-fade, a one-block cross-fade between the networks on a mode switch, a
// gate that stops the networks on digital silence and wakes them, from rest, at the first audible
// sample.
//
// Should a model document be refused, the stage says why (getLoadError) and passes the audio
// through, delayed by its latency like its output always is.
class VAROProcessor : public ParameterConnectedProcessor
{
public:
    static constexpr double modelSampleRate = 96000.0;

    // A model document: the bytes of its JSON text.
    struct Document
    {
        const void* data = nullptr;
        int size = 0;
    };

    struct Documents
    {
        Document normal;
        Document intense;
    };

    // The documents built into the plug-in.
    static Documents embeddedDocuments() noexcept;

    // Drive (dB) and mix of a mode for an amount from 0 to 150.
    struct ModeTable
    {
        float driveAtMin, driveAtMax, driveOffset, mixAtMin, mixAtMax;

        float driveDb(float amount) const noexcept
        {
            return driveAtMin + (driveAtMax - driveAtMin) * amount / 150.0f + driveOffset;
        }
        float mix(float amount) const noexcept { return mixAtMin + (mixAtMax - mixAtMin) * amount / 150.0f; }
    };

    static constexpr ModeTable normalTable{-15.2f, 0.3f, 2.8f, 0.31f, 1.04f};
    static constexpr ModeTable intenseTable{-14.0f, -5.7f, -1.5f, 0.22f, 0.85f};
    static constexpr float normalOutputGainDb = -1.0f;
    static constexpr float intenseOutputGainDb = 0.0f;
    static constexpr float dcOffsetNormal = -0.00441373f;
    static constexpr float dcOffsetIntense = -0.000692922f;
    static constexpr float makeupThreshold = 100.0f;
    static constexpr float makeupMaxDb = 0.5f;
    static constexpr float makeupExponent = 1.0f;
    static constexpr float highPassFrequency = 5.0f;
    static constexpr double onRampSeconds = 0.005;
    static constexpr double gateRampSeconds = 0.005;
    static constexpr double makeupRampSeconds = 0.05;
    static constexpr float gateThreshold = 1.1920929e-07f; // 2^-23

    // Linear make-up gain for an amount: 1 up to 100, rising linearly in dB to +0.5 dB at 150.
    static float makeupGainFor(float amount) noexcept;

    // The plain values the stage follows: the amount (0 to 150), the mode (0 Normal, 1 Intense) and
    // the on switch (on at 0.5 and above). A null one keeps its default (100, Normal, on).
    struct Controls
    {
        const std::atomic<float>* amount = nullptr;
        const std::atomic<float>* mode = nullptr;
        const std::atomic<float>* on = nullptr;
    };

    explicit VAROProcessor(Controls controls, Documents documents = embeddedDocuments());
    ~VAROProcessor() override;

    void prepare(const juce::dsp::ProcessSpec& spec) override;
    void process(const juce::dsp::ProcessContextReplacing<float>& context) override;
    void reset() override;

    void connectAllParameters() override;
    void updateAllParameters() override;
    void updateParametersAsNeeded() override;

    // Whether both networks loaded; if not, what was wrong (empty when they did).
    bool networksLoaded() const noexcept { return loadError.isEmpty(); }
    const juce::String& getLoadError() const noexcept { return loadError; }

    // The delay of the stage's output in host samples at the prepared rate, on or off.
    int getLatencySamples() const noexcept;

    // Whole samples the wet path waits after the resampler's round trip so that the two agree.
    int getWetPadSamples() const noexcept;

    float getAmount() const noexcept { return amount; }
    bool isIntense() const noexcept { return intense; }

    // The engines of a channel, for inspection.
    const VAROEngineLocal& getEngine(int channel, bool intenseEngine) const noexcept;

private:
    struct ParameterBinding
    {
        const std::atomic<float>* raw = nullptr;
        float cached = 0.0f;

        // Stores the raw value in the cache; true when it differed.
        bool refresh() noexcept;
    };

    void processPiece(juce::dsp::AudioBlock<float>& block) noexcept;
    void updateMakeupTarget() noexcept;
    void updateMode() noexcept;
    void applyModeTable(bool toIntenseEngines) noexcept;
    void applyEngineGains() noexcept;

    struct Impl;
    std::unique_ptr<Impl> impl;

    Controls controls;
    ParameterBinding valueBinding{nullptr, 100.0f};
    ParameterBinding modeBinding{nullptr, 0.0f};
    ParameterBinding onBinding{nullptr, 1.0f};

    float amount = 75.0f;
    bool intense = false;
    juce::String loadError;

    JUCE_DECLARE_NON_COPYABLE(VAROProcessor)
};
