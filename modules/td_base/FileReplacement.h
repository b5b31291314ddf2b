#pragma once

#include <juce_core/juce_core.h>

// What every file shared between instances is written with: an advisory lock taken around a
// read-modify-write, and a replacement that readers see whole or not at all.
namespace FileReplacement
{
// An exclusive advisory lock (flock) on a lock file, held for the life of the object. Every
// instance, in this process or another, takes it around its read-modify-write. The lock file is
// never deleted: removing it would let two writers lock two different files. A holder that never
// lets go is waited for at most the given time.
class ExclusiveFileLock
{
public:
    ExclusiveFileLock(const juce::File& lockFile, int timeoutMs);
    ~ExclusiveFileLock();

    bool isLocked() const { return locked; }
    const juce::String& getError() const { return error; }
    // Not locked only because another holder has the lock (the file itself opened fine).
    bool isHeldElsewhere() const { return heldElsewhere; }

private:
    int fd = -1;
    bool locked = false;
    bool heldElsewhere = false;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE(ExclusiveFileLock)
};

// Writes the text to a temporary file of its own beside the target, flushes it to disk and renames
// it over the target, so readers see the old file or the new one, never a part.
juce::Result replaceFileAtomically(const juce::File& target, const juce::String& text);
// The same for bytes.
juce::Result replaceFileAtomically(const juce::File& target, const void* data, size_t size);
} // namespace FileReplacement
