// The host's state blob on the road every project load takes: parsed and applied to a live processor
// on the message thread, with the message-thread work it posts delivered after each input. Saving is
// left to BlobRestoreConcurrentSave, which restores the same input from a host thread and saves while
// that restore is pending: a save writes every slot's embedded IR and costs over a hundred restores,
// so this target, saving nothing, explores the parser and the restore.

#include "FuzzSupport.h"

#include "Plugin/PluginProcessor.h"

#include <limits>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    // Kept for the whole process, like a host keeps its plug-in.
    static auto* processor = VARO::Fuzz::keepForProcess(std::make_unique<PluginProcessor>());

    if (size > static_cast<size_t>(std::numeric_limits<int>::max()))
        return 0;

    processor->setStateInformation(data, static_cast<int>(size));
    VARO::Fuzz::dispatchPendingMessages();
    return 0;
}
