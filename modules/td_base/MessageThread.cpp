/*
 * Asks JUCE's existing message manager about the calling thread, without creating one as a side
 * effect.
 */
#include "td_base/MessageThread.h"

#include <juce_events/juce_events.h>

namespace td
{
bool isMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread() ||
           manager->currentThreadHasLockedMessageManager();
}
} // namespace td
