// The host's state blob restored from a host thread of its own and saved before the message thread
// has applied it (the pending state, with the parameters' current values written in), then applied
// when the message-thread work is delivered. The parse-and-restore road alone is BlobRestore's.

#include "FuzzSupport.h"

#include "Plugin/PluginProcessor.h"

#include <limits>
#include <thread>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    // Kept for the whole process, like a host keeps its plug-in.
    static auto* processor = VARO::Fuzz::keepForProcess(std::make_unique<PluginProcessor>());

    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return 0;

    std::thread host(
        [&]
        {
            processor->setStateInformation(data, static_cast<int>(size));
            juce::MemoryBlock saved;
            processor->getStateInformation(saved);
        });
    host.join();
    VARO::Fuzz::dispatchPendingMessages();
    return 0;
}
