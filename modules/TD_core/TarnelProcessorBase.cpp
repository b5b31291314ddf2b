/*
 * Sets up a stereo-in, stereo-out processor, decides which channel layouts a host may use, and
 * records the resulting channel configuration in guiState. A change of channel count runs through
 * numChannelsChanged to refreshChannelConfig, which reads the mono input mode from the tree and
 * lets channelConfigFor pick the value. Without a valid tree the value is worked out but not
 * stored.
 */
#include "TD_core/TarnelProcessorBase.h"

TarnelProcessorBase::TarnelProcessorBase()
    : juce::AudioProcessor(makeDefaultBusLayout())
{
}

TarnelProcessorBase::~TarnelProcessorBase()
{
    // The members are destroyed after this body, so this instance still holds the shared logger
    // when the line is written.
    juce::Logger::writeToLog(
        "exiting tarnel processor base, address is " +
        juce::String(static_cast<juce::int64>(reinterpret_cast<juce::pointer_sized_int>(this))));

    // The shared logger stays current while other instances hold it (the holder lets go last).
}

juce::AudioProcessor::BusesProperties TarnelProcessorBase::makeDefaultBusLayout()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

const juce::String TarnelProcessorBase::getName() const
{
    return "VARO Studio";
}

bool TarnelProcessorBase::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto numInputs = layouts.getMainInputChannels();
    const auto numOutputs = layouts.getMainOutputChannels();

    // Under AAX, two inputs with one output are refused; other formats accept that pair.
    if (wrapperType == wrapperType_AAX && numOutputs < numInputs)
        return false;
    if (numInputs > 2)
        return false;
    return numOutputs <= 2;
}

void TarnelProcessorBase::numChannelsChanged()
{
    // This product never gives guiState a tree; the editor base then reads no configuration.
    if (guiState.isValid())
    {
        guiState.setProperty(numInputChannelsId, getTotalNumInputChannels(), nullptr);
        guiState.setProperty(numOutputChannelsId, getTotalNumOutputChannels(), nullptr);
    }
    refreshChannelConfig();
}

int TarnelProcessorBase::channelConfigFor(int numInputs, int numOutputs, bool monoInputMode) noexcept
{
    // The output count plays no part here: 2 in and 1 out with monoInputMode on still gives
    // monoToStereoChannelConfig.
    if (numInputs >= 2)
        return monoInputMode ? monoToStereoChannelConfig : stereoChannelConfig;
    if (numInputs == 1 && numOutputs == 2)
        return monoToStereoChannelConfig;
    if (numInputs == 1 && numOutputs == 1)
        return monoChannelConfig;
    return stereoChannelConfig;
}

void TarnelProcessorBase::refreshChannelConfig()
{
    // A missing property or an invalid tree reads as true, so two inputs then count as
    // mono-to-stereo.
    const auto monoInputMode = static_cast<bool>(guiState.getProperty(monoInputModeId, true));
    const auto config =
        channelConfigFor(getTotalNumInputChannels(), getTotalNumOutputChannels(), monoInputMode);
    if (guiState.isValid())
        guiState.setProperty(juce::Identifier(channelConfigPropertyId), config, nullptr);
}

std::vector<std::unique_ptr<juce::RangedAudioParameter>> TarnelProcessorBase::createDefaultParameters()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> parameters;
    // Index 1 makes "High" the default, and replacing the dash turns the ID "DSP-Quality" into the
    // name "DSP Quality".
    parameters.push_back(std::make_unique<juce::AudioParameterChoice>(
        DspQualityParamId, DspQualityParamId.getParamID().replace("-", " "),
        juce::StringArray{"Normal", "High"}, 1));
    return parameters;
}
