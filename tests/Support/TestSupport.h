#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace VARO::Test
{
// Runs the message loop until the condition holds or the time runs out; true when it held.
bool runMessageLoopUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// Runs the message loop for the given time, delivering posted messages and timers.
void runMessageLoopFor(int milliseconds);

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
