/*
 * Finds the VST3 and LV2 plug-ins in the built bundles once, then creates as many instances from
 * those descriptions as the tests ask for. The constructor fills one list of descriptions per
 * format, and load() and description() both use the first entry of the matching list. The free
 * functions translate the plug-in's own parameter IDs into the form each format shows a host, and
 * every parameter lookup goes through that translation. The processing helpers push blocks through
 * an instance, which must already have been prepared by the caller.
 */
#include "Host/PluginHost.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

namespace VARO::Test
{
namespace
{
// A parameter counts as the format's own only when its ID equals the bypass ID, so one with an
// empty ID stays among the product parameters.
bool isFormatOwnParameter(PluginFormatKind format, const juce::String& id)
{
    return id == formatBypassParameterId(format);
}

// Stays null until the first call of shared(). Without the reset in TearDown it would go with the
// other statics, after main has returned.
std::unique_ptr<PluginHost> sharedHost;

// Destroys the shared host at the end of the run, while JUCE is still initialised.
class PluginHostEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { sharedHost.reset(); }
};

// The initialiser registers the environment before main runs. GoogleTest takes ownership of the
// object, so nothing here deletes it, and the pointer is kept only to give the call a place at
// namespace scope.
[[maybe_unused]] const auto* const environment =
    ::testing::AddGlobalTestEnvironment(new PluginHostEnvironment);
} // namespace

PluginHost::PluginHost()
{
    // The manager owns the formats added here. They have to be present before findFormat() is
    // called below, since it searches this list.
    formats.addFormat(new juce::VST3PluginFormat());
    formats.addFormat(new juce::LV2PluginFormat());

    if (auto* vst3 = findFormat(PluginFormatKind::vst3))
        vst3->findAllTypesForFile(vst3Types, VARO_VST3_BUNDLE);

    // LV2 plug-ins are found by URI among the bundles of a search path: the folder holding ours.
    if (auto* lv2 = findFormat(PluginFormatKind::lv2))
    {
        const auto bundleFolder = juce::File(VARO_LV2_BUNDLE).getParentDirectory();
        // The search has to come before the lookup by URI, which can only find plug-ins in bundles
        // that have already been read.
        lv2->searchPathsForPlugins(juce::FileSearchPath(bundleFolder.getFullPathName()), false, false);
        lv2->findAllTypesForFile(lv2Types, VARO_LV2_URI);
    }
}

PluginHost::~PluginHost() = default;

PluginHost& PluginHost::shared()
{
    if (sharedHost == nullptr)
        sharedHost = std::make_unique<PluginHost>();
    return *sharedHost;
}

juce::AudioPluginFormat* PluginHost::findFormat(PluginFormatKind format) const
{
    // Formats are matched by the name JUCE gives them, so the order in which they were added does
    // not matter.
    const auto name = format == PluginFormatKind::vst3 ? juce::VST3PluginFormat::getFormatName()
                                                       : juce::LV2PluginFormat::getFormatName();
    for (auto* candidate : formats.getFormats())
        if (candidate->getName() == name)
            return candidate;
    return nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load(PluginFormatKind format, double sampleRate,
                                                            int blockSize, juce::String& error)
{
    const auto& types = format == PluginFormatKind::vst3 ? vst3Types : lv2Types;
    // An empty list means the scan found nothing. Testing here gives a readable error and keeps
    // getFirst() from yielding a null pointer that would then be dereferenced.
    if (types.isEmpty())
    {
        error = "the built bundle offers no plug-in";
        return nullptr;
    }
    return formats.createPluginInstance(*types.getFirst(), sampleRate, blockSize, error);
}

const juce::PluginDescription* PluginHost::description(PluginFormatKind format) const
{
    const auto& types = format == PluginFormatKind::vst3 ? vst3Types : lv2Types;
    // The list keeps ownership, so the pointer is valid only as long as this host.
    return types.isEmpty() ? nullptr : types.getFirst();
}

juce::String hostParameterId(PluginFormatKind format, const juce::String& parameterId)
{
    // Clearing the top bit keeps the lower 31: a hash of -1 becomes 0xffffffff as unsigned, then
    // 0x7fffffff, and the ID reads "2147483647".
    if (format == PluginFormatKind::vst3)
    {
        // The VST3 client hashes the ID and keeps the number positive (some hosts need that).
        return juce::String(static_cast<juce::uint32>(parameterId.hashCode()) & 0x7fffffffu);
    }
    // The ID "input" becomes "des:", the plug-in's URI, a colon and "input".
    return juce::String("des:") + VARO_LV2_URI + ":" + parameterId;
}

juce::String formatBypassParameterId(PluginFormatKind format)
{
    // The VST3 client's switch has the ID 'byps'; the LV2 client's is the control port designated
    // lv2:enabled.
    if (format == PluginFormatKind::vst3)
        return juce::String(0x62797073u);
    return "sym:enabled";
}

juce::String hostParameterIdOf(const juce::AudioProcessorParameter& parameter)
{
    // Only hosted parameters carry an ID, so the cast decides between that ID and the empty
    // string.
    if (const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*>(&parameter))
        return hosted->getParameterID();
    return {};
}

std::vector<juce::AudioProcessorParameter*> productParameters(juce::AudioPluginInstance& instance,
                                                              PluginFormatKind format)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* parameter : instance.getParameters())
        if (!isFormatOwnParameter(format, hostParameterIdOf(*parameter)))
            result.push_back(parameter);
    return result;
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, PluginFormatKind format,
                                             const juce::String& parameterId)
{
    // Callers pass the plug-in's own ID; it is translated once, then compared with what each
    // parameter reports.
    const auto wanted = hostParameterId(format, parameterId);
    for (auto* parameter : instance.getParameters())
        if (hostParameterIdOf(*parameter) == wanted)
            return parameter;
    return nullptr;
}

juce::AudioProcessor::BusesLayout makeLayout(const juce::AudioChannelSet& input,
                                             const juce::AudioChannelSet& output)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(input);
    layout.outputBuses.add(output);
    return layout;
}

void processSilentBlock(juce::AudioPluginInstance& instance, int blockSize)
{
    // processBlock works in place, so the buffer needs room for the larger of the two sides. A
    // mono to stereo instance gets two channels.
    juce::AudioBuffer<float> block(
        std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), blockSize);
    block.clear();
    juce::MidiBuffer midi;
    instance.processBlock(block, midi);
}

int settledLatency(juce::AudioPluginInstance& instance, int blockSize, int expected)
{
    processSilentBlock(instance, blockSize);
    // The value is read again afterwards, so a latency that never arrives is returned as it stands
    // and the caller's check shows the real number.
    runMessageLoopUntil([&] { return instance.getLatencySamples() == expected; });
    return instance.getLatencySamples();
}

SignalRun runTestSignal(juce::AudioPluginInstance& instance, int numSamples, int blockSize)
{
    const auto numInputs = instance.getTotalNumInputChannels();
    const auto numOutputs = instance.getTotalNumOutputChannels();

    SignalRun run{juce::AudioBuffer<float>(numInputs, numSamples),
                  juce::AudioBuffer<float>(numOutputs, numSamples)};
    // The fixed seed gives the same input on every call with the same channel count and length.
    // Values lie from -0.5 up to, but not including, 0.5.
    juce::Random random(0x5eed);
    for (int channel = 0; channel < numInputs; ++channel)
        for (int i = 0; i < numSamples; ++i)
            run.input.setSample(channel, i, random.nextFloat() - 0.5f);

    juce::AudioBuffer<float> block(std::max(numInputs, numOutputs), blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const auto length = std::min(blockSize, numSamples - start);
        // The last block may be shorter: 1000 samples in blocks of 256 end with one of 232. The
        // final argument lets the buffer shrink without allocating again.
        block.setSize(block.getNumChannels(), length, false, false, true);
        for (int channel = 0; channel < block.getNumChannels(); ++channel)
        {
            if (channel < numInputs)
                block.copyFrom(channel, 0, run.input, channel, start, length);
            else
                juce::FloatVectorOperations::fill(block.getWritePointer(channel),
                                                  std::numeric_limits<float>::quiet_NaN(), length);
        }

        // The buffer is passed by reference and may come back with events in it, so it is emptied
        // before each block.
        midi.clear();
        instance.processBlock(block, midi);

        // The results replace the input inside the block, so they are saved before the next round
        // overwrites them.
        for (int channel = 0; channel < numOutputs; ++channel)
            run.output.copyFrom(channel, start, block, channel, 0, length);
    }
    return run;
}
} // namespace VARO::Test
