#include "Support/TestSupport.h"

#include "IR/ContentHash.h"
#include "State/IRPropertyIds.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <string>

// JUCE's own message-queue pump (the one its modal loops use); modal loops stay disabled in the
// product, so the tests reach it directly.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace VARO::Test
{
namespace
{
void dispatchPendingMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    do
    {
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounter() < end);
}
} // namespace

bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is looked at after every message, so that a wait ends as soon as it can.
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    return true;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep(1);
    }
    return true;
}

bool deliverPostedMessages()
{
    // The queue is first in, first out: once a marker posted now has run, so has everything posted
    // before it. A few rounds also deliver what those messages post.
    for (int round = 0; round < 4; ++round)
    {
        auto delivered = std::make_shared<std::atomic<bool>>(false);
        juce::MessageManager::callAsync([delivered] { delivered->store(true); });
        if (!runMessageLoopUntil([&] { return delivered->load(); }))
            return false;
    }
    return true;
}

bool holdsFor(const std::function<bool()>& condition, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    do
    {
        if (!condition())
            return false;
        dispatchPendingMessages(2);
    } while (juce::Time::getMillisecondCounter() < end);
    return condition();
}

void letTimePass(int milliseconds)
{
    dispatchPendingMessages(milliseconds);
}

bool holdsForWithoutMessageLoop(const std::function<bool()>& condition, int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(milliseconds);
    do
    {
        if (!condition())
            return false;
        juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounter() < end);
    return condition();
}

// Test processes run side by side: the folder is created under a name no other process can take.
TemporaryFolder::TemporaryFolder()
{
    const auto temp = juce::File::getSpecialLocation(juce::File::tempDirectory);
    temp.createDirectory();
    auto pattern = temp.getChildFile("varo-test-XXXXXX").getFullPathName().toStdString();
    if (::mkdtemp(pattern.data()) != nullptr)
        folder = juce::File(pattern);
    else
        ADD_FAILURE() << "could not create a temporary folder from " << pattern;
}

TemporaryFolder::~TemporaryFolder()
{
    if (folder != juce::File())
        folder.deleteRecursively();
}

juce::ValueTree irEntryFor(const juce::File& file)
{
    juce::ValueTree entry(IRPropertyIds::EntryId);
    entry.setProperty(IRPropertyIds::FilepathId, file.getFullPathName(), nullptr);
    entry.setProperty(IRPropertyIds::FilepathHashId, ContentHash::hashPath(file.getFullPathName()), nullptr);
    return entry;
}
} // namespace VARO::Test
