#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace VARO::Test
{
// How long a wait for an event may take before the test calls it a hang. Only a hang: a loaded
// two-core machine running the sanitizer build may take seconds for what takes milliseconds here.
constexpr int hangTimeoutMs = 120000;

// Runs the message loop until the condition holds or the time runs out; true when it held.
bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMs = hangTimeoutMs);

// Waits, without running the message loop, until the condition holds or the time runs out; true
// when it held. For conditions that other threads make true.
bool waitUntil(const std::function<bool()>& condition, int timeoutMs = hangTimeoutMs);

// Delivers every message posted to the message thread before this call (and what those post in
// turn, up to a few rounds); false only on a hang.
bool deliverPostedMessages();

// For a negative check only ("nothing else happens"), after the test has proven that the event it
// follows arrived: runs the message loop for the given bounded time and returns false as soon as the
// condition fails. Never a way to wait for something to happen.
bool holdsFor(const std::function<bool()>& condition, int milliseconds);

// For behaviour whose input is elapsed time itself (a pause that ends a gesture window), never for
// synchronisation: runs the message loop until that much time has passed.
void letTimePass(int milliseconds);

// The same without running the message loop, for what other threads might change.
bool holdsForWithoutMessageLoop(const std::function<bool()>& condition, int milliseconds);

// The slot entry a loaded IR file leaves in the state: its path and the digest of that path.
juce::ValueTree irEntryFor(const juce::File& file);

// A fresh, empty temporary folder that is deleted with the object.
class TemporaryFolder
{
public:
    TemporaryFolder();
    ~TemporaryFolder();

    const juce::File& get() const { return folder; }
    juce::File getChildFile(const juce::String& relativePath) const
    {
        return folder.getChildFile(relativePath);
    }

private:
    juce::File folder;
};
} // namespace VARO::Test
