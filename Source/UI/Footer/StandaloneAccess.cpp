/*
 * Gives access to the running standalone holder's mute value and device manager, or nullopt in
 * builds without the standalone wrapper.
 */
#include "UI/Footer/StandaloneAccess.h"

#if JucePlugin_Build_Standalone
// The standalone window's header needs the audio utilities first.
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace StandaloneAccess
{
std::optional<Holder> find([[maybe_unused]] const juce::AudioProcessor& processor)
{
#if JucePlugin_Build_Standalone
    // The device manager still belongs to the holder, so the pointer is good only while the holder
    // lives.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            return Holder{holder->getMuteInputValue(), &holder->deviceManager};
#endif
    return std::nullopt;
}
} // namespace StandaloneAccess
