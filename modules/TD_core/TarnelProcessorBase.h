#pragma once

#include "TD_core/Logger.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

// The processor base every Tarnel product builds on: one stereo input and one stereo output bus,
// the program and MIDI answers, the channel-configuration bookkeeping read by our editor base, a
// default parameter list and the shared logger that silences juce::Logger while any processor exists.
class TarnelProcessorBase : public juce::AudioProcessor
{
public:
    inline static const juce::Identifier numInputChannelsId{"numInputChannels"};
    inline static const juce::Identifier numOutputChannelsId{"numOutputChannels"};
    inline static const juce::Identifier monoInputModeId{"monoInputMode"};
    inline static const juce::String channelConfigPropertyId{"channelConfig"};
    inline static const juce::ParameterID DspQualityParamId{"DSP-Quality", 3};

    // Values stored under "channelConfig".
    enum ChannelConfig
    {
        monoChannelConfig = 0,
        stereoChannelConfig = 1,
        monoToStereoChannelConfig = 2
    };

    TarnelProcessorBase();
    ~TarnelProcessorBase() override;

    const juce::String getName() const override;
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void numChannelsChanged() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    // The default parameter list, fresh on every call; the caller owns it. Named apart from
    // juce::AudioProcessor::getParameters(), the host parameter list, which it must not hide.
    virtual std::vector<std::unique_ptr<juce::RangedAudioParameter>> createDefaultParameters();
    virtual void addParameterListeners() {}
    virtual int calculateLatency() { return 0; }
    // The constructor always uses the base's own layout: an override never reaches it.
    virtual BusesProperties createBusLayout() { return makeDefaultBusLayout(); }

    // Recomputes the channel configuration and stores it in guiState.
    void refreshChannelConfig();

    // The GUI-state tree the editor base listens to (shared, not a copy).
    juce::ValueTree getGuiState() const { return guiState; }
    // The quality parameter, when the product has one.
    juce::AudioParameterChoice* getDspQualityParameter() const noexcept { return dspQualityParam; }

    // The configuration for the given channel counts and "monoInputMode" value.
    static int channelConfigFor(int numInputs, int numOutputs, bool monoInputMode) noexcept;

protected:
    static BusesProperties makeDefaultBusLayout();

    juce::ValueTree guiState;
    juce::dsp::ProcessSpec processSpec{44100.0, 128, 2};
    juce::AudioParameterChoice* dspQualityParam = nullptr;
    // Keeps the logger that all instances share current while this instance exists.
    td::Logger::Holder logger;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarnelProcessorBase)
};
