#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>
#include <vector>

namespace VARO::Test
{
enum class PluginFormatKind
{
    vst3,
    lv2
};

// What the host tests need to know about a plug-in format, beyond what the plug-in decides.
struct HostedFormat
{
    PluginFormatKind kind;
    const char* name;
    // LV2 declares its audio ports once, in the bundle: a host can only run the declared stereo pair.
    bool hasFixedStereoPorts;
    // LV2 parameters are RDF statements without an order; JUCE's LV2 host lists them sorted by URI.
    bool keepsParameterOrder;
};

// Names the format in test failure messages.
inline void PrintTo(const HostedFormat& format, std::ostream* os)
{
    *os << format.name;
}

// Loads the bundles built in this tree through JUCE's own hosting classes, as a host does. One
// host serves the whole test run (creating the LV2 world is slow); it lives from the first test
// to the end of the run, inside the JUCE initialisation of the test main.
class PluginHost
{
public:
    PluginHost();
    ~PluginHost();

    static PluginHost& shared();

    // A new instance, or null with the reason in `error`.
    std::unique_ptr<juce::AudioPluginInstance> load(PluginFormatKind format, double sampleRate, int blockSize,
                                                    juce::String& error);

    // What the host found in the built bundle, or null.
    const juce::PluginDescription* description(PluginFormatKind format) const;

private:
    juce::AudioPluginFormat* findFormat(PluginFormatKind format) const;

    juce::AudioPluginFormatManager formats;
    juce::OwnedArray<juce::PluginDescription> vst3Types;
    juce::OwnedArray<juce::PluginDescription> lv2Types;
};

// The identifier under which a host sees (and stores automation for) the parameter with this ID.
juce::String hostParameterId(PluginFormatKind format, const juce::String& parameterId);

// The identifier a hosted parameter reports, or an empty string.
juce::String hostParameterIdOf(const juce::AudioProcessorParameter& parameter);

// The identifier of the host bypass switch the format's client adds.
juce::String formatBypassParameterId(PluginFormatKind format);

// The plug-in's own parameters in the host's order, without the host bypass switch the format's
// client adds.
std::vector<juce::AudioProcessorParameter*> productParameters(juce::AudioPluginInstance& instance,
                                                              PluginFormatKind format);

// The hosted parameter with this ID, or null.
juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& instance, PluginFormatKind format,
                                             const juce::String& parameterId);

juce::AudioProcessor::BusesLayout makeLayout(const juce::AudioChannelSet& input,
                                             const juce::AudioChannelSet& output);

// Processes one block of silence, so that what a format passes only while running (LV2 parameter
// values and latency) reaches the host.
void processSilentBlock(juce::AudioPluginInstance& instance, int blockSize);

// The latency the host reports once the plug-in has had the chance to report `expected`: LV2 passes
// it while running, the VST3 client through a notification delivered on the message thread.
int settledLatency(juce::AudioPluginInstance& instance, int blockSize, int expected);

// A deterministic noise signal fed through the instance block by block. Output channels without a
// matching input start every block as NaN, as uncleared host memory may, so an output channel the
// plug-in leaves unwritten shows up as non-finite.
struct SignalRun
{
    juce::AudioBuffer<float> input;  // the instance's input channels
    juce::AudioBuffer<float> output; // the instance's output channels
};

SignalRun runTestSignal(juce::AudioPluginInstance& instance, int numSamples, int blockSize);
} // namespace VARO::Test
