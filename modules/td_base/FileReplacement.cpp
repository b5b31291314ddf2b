/*
 * Guards and replaces files that several instances write, using flock and rename. A writer takes
 * the lock, reads and changes the content, then calls the replacement while the lock object is
 * still alive. The replacement takes no lock itself: it keeps readers from seeing a partial file,
 * but only the lock keeps two writers from losing each other's changes. Failures come back as
 * text, from the lock's error or the returned result.
 */
#include "td_base/FileReplacement.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace FileReplacement
{
namespace
{
juce::String systemError()
{
    return juce::String::fromUTF8(std::strerror(errno));
}

// Temporary names are numbered per process: the process id keeps instances in other processes
// apart, the counter the writers of this one, whatever thread they run on. (A shared random
// generator is not safe to draw from on several threads: two writers could draw the same name.)
std::atomic<juce::uint64> temporaryNameCounter{0};

// For a target "a.txt" in process 123 the first name is ".a.txt.tmp-123-1". It lies in the
// target's folder because rename works only within one file system.
juce::File nextTemporaryFile(const juce::File& target)
{
    return target.getSiblingFile("." + target.getFileName() + ".tmp-" + juce::String(::getpid()) + "-" +
                                 juce::String(temporaryNameCounter.fetch_add(1) + 1));
}

// A name left behind by an earlier process that had the same id is skipped.
constexpr int maxTemporaryNameAttempts = 64;
} // namespace

ExclusiveFileLock::ExclusiveFileLock(const juce::File& lockFile, int timeoutMs)
{
    // O_CLOEXEC matters for the lock: a descriptor inherited by a started program would keep it
    // held after this object closes its own. O_NOFOLLOW refuses a symbolic link as the lock file.
    fd = ::open(lockFile.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
    {
        error = "cannot open the lock file " + lockFile.getFullPathName() + ": " + systemError();
        return;
    }
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(timeoutMs);
    // The lock belongs to this open descriptor, so two objects in one process exclude each other
    // as well. Trying without blocking is what makes the time limit possible, and at least one try
    // is made even with a timeout of 0.
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        if (errno != EWOULDBLOCK && errno != EINTR)
        {
            error = "cannot lock " + lockFile.getFullPathName() + ": " + systemError();
            return;
        }
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            error = "another instance is still writing (" + lockFile.getFullPathName() + " stays locked)";
            heldElsewhere = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    locked = true;
}

ExclusiveFileLock::~ExclusiveFileLock()
{
    if (fd >= 0)
        ::close(fd); // also releases the lock
}

juce::Result replaceFileAtomically(const juce::File& target, const juce::String& text)
{
    return replaceFileAtomically(target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::Result replaceFileAtomically(const juce::File& target, const void* data, size_t size)
{
    juce::String temporaryPath;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < maxTemporaryNameAttempts; ++attempt)
    {
        temporaryPath = nextTemporaryFile(target).getFullPathName();
        fd = ::open(temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Only a name already taken is worth another try; other errors would come back for the
        // next name too.
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return juce::Result::fail("cannot create " + temporaryPath + ": " + systemError());

    const auto* bytes = static_cast<const char*>(data);
    auto remaining = size;
    bool written = true;
    // A write may take only part of the data: if 4 of 10 bytes are accepted, the next call starts
    // at byte 4 with 6 left. Empty data skips the loop and produces an empty file.
    while (remaining > 0)
    {
        const auto count = ::write(fd, bytes, remaining);
        if (count < 0 && errno == EINTR)
            continue;
        // Zero bytes written counts as a failure, since repeating the call might never end.
        if (count <= 0)
        {
            written = false;
            break;
        }
        bytes += count;
        remaining -= static_cast<size_t>(count);
    }
    juce::String error;
    if (!written)
        error = "cannot write " + temporaryPath + ": " + systemError();
    else if (::fsync(fd) != 0)
        error = "cannot flush " + temporaryPath + ": " + systemError();
    // The descriptor is closed in every case, but an earlier error is kept because it names the
    // real cause.
    if (::close(fd) != 0 && error.isEmpty())
        error = "cannot close " + temporaryPath + ": " + systemError();
    // The rename comes after the flush, so the target's name is not given to content that has yet
    // to reach the disk. After any error the target is left as it was.
    if (error.isEmpty() && ::rename(temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        error = "cannot rename " + temporaryPath + " to " + target.getFullPathName() + ": " + systemError();

    if (error.isNotEmpty())
    {
        ::unlink(temporaryPath.toRawUTF8());
        return juce::Result::fail(error);
    }
    return juce::Result::ok();
}
} // namespace FileReplacement
