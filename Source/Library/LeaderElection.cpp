/*
 * Elects one leader among instances by holding a file lock, and publishes a record describing the
 * holder. start makes the first attempt, tick then either rewrites the record or tries the lock
 * again, and stop gives up both. The outcome reaches the listeners through setRole. stateLock
 * guards the lock pointer and its error text, while the role is atomic and can be read without it.
 * The remaining functions convert the record to and from JSON and judge whether its writer still
 * seems to run.
 */
#include "Library/LeaderElection.h"

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

LeaderElection::LeaderElection(const juce::File& folder, Clock clockToUse)
    : lockDir(folder)
    , uuid(juce::Uuid().toString())
    , clock(std::move(clockToUse))
{
}

LeaderElection::~LeaderElection()
{
    stop();
}

void LeaderElection::addListener(Listener* listener)
{
    listeners.add(listener);
}

void LeaderElection::removeListener(Listener* listener)
{
    listeners.remove(listener);
}

int64_t LeaderElection::now() const
{
    return clock ? clock() : juce::Time::currentTimeMillis();
}

juce::String LeaderElection::getLockError() const
{
    const juce::ScopedLock scoped(stateLock);
    return lockError;
}

//==============================================================================
bool LeaderElection::tryTakeLock()
{
    {
        // The check comes first so that an instance already holding the lock does not open a
        // second, competing one.
        const juce::ScopedLock scoped(stateLock);
        if (lock != nullptr)
            return true;
    }
    // File work happens outside stateLock, so getLockError does not have to wait for it.
    auto attempt = std::make_unique<FileReplacement::ExclusiveFileLock>(getLockFile(), 0);
    const juce::ScopedLock scoped(stateLock);
    if (attempt->isLocked())
    {
        lock = std::move(attempt);
        lockError.clear();
        return true;
    }
    if (attempt->isHeldElsewhere())
    {
        lockError.clear();
    }
    else if (lockError != attempt->getError())
    {
        // Nobody can lead through a lock file that cannot be made: stay a reader and say why.
        lockError = attempt->getError();
        // Only a changed error text gets this far, so a follower retrying on every tick does not
        // repeat the same message.
        juce::Logger::writeToLog("[LeaderElection] following without a leader lock: " + lockError);
    }
    return false;
}

void LeaderElection::writeRecord()
{
    LockfileInfo info;
    info.pid = static_cast<int32_t>(::getpid());
    info.uuid = uuid;
    info.heartbeat = now();
    info.version = 1;
    // Information only: a failed write is not worth more than a log line.
    const auto result = FileReplacement::replaceFileAtomically(getRecordFile(), serializeLockfile(info));
    if (result.failed())
        juce::Logger::writeToLog("[LeaderElection] cannot write the leader record: " +
                                 result.getErrorMessage());
}

void LeaderElection::start(int intervalMs)
{
    lockDir.createDirectory();
    if (tryTakeLock())
    {
        // The record is written before the role is announced, so a listener reacting to the change
        // runs after that attempt.
        writeRecord();
        setRole(Role::Leader);
    }
    else
    {
        setRole(Role::Follower);
    }
    if (intervalMs > 0)
        startTimer(intervalMs);
}

void LeaderElection::tick()
{
    switch (role.load())
    {
        case Role::Leader:
            writeRecord();
            break;
        case Role::Follower:
            if (tryTakeLock())
            {
                writeRecord();
                setRole(Role::Leader);
            }
            break;
        // Before start and after stop a tick must not take the lock.
        case Role::None:
            break;
    }
}

void LeaderElection::stop()
{
    stopTimer();
    std::unique_ptr<FileReplacement::ExclusiveFileLock> released;
    {
        const juce::ScopedLock scoped(stateLock);
        // Taking the pointer out under stateLock leaves the file work below free of it.
        released = std::move(lock);
    }
    if (released != nullptr)
    {
        // The record goes while the lock is still held, so it can never be a successor's.
        if (const auto record = readLockfile(); record.has_value() && record->uuid == uuid)
            getRecordFile().deleteFile();
        released.reset();
    }
    setRole(Role::None);
}

void LeaderElection::setRole(Role newRole)
{
    // exchange returns the previous role, so setting the same role twice calls no listener.
    if (role.exchange(newRole) != newRole)
        listeners.call([newRole](Listener& l) { l.leaderElectionRoleChanged(newRole); });
}

//==============================================================================
juce::String LeaderElection::serializeLockfile(const LockfileInfo& info)
{
    auto* object = new juce::DynamicObject();
    object->setProperty("pid", static_cast<int>(info.pid));
    object->setProperty("uuid", info.uuid);
    object->setProperty("heartbeat", static_cast<juce::int64>(info.heartbeat));
    object->setProperty("version", static_cast<int>(info.version));
    // Existing CRLF pairs are reduced first; otherwise their LF would be expanded again into CR CR
    // LF.
    return juce::JSON::toString(juce::var(object), false).replace("\r\n", "\n").replace("\n", "\r\n");
}

std::optional<LeaderElection::LockfileInfo> LeaderElection::parseLockfile(const juce::String& text)
{
    // Small, flat and written by us: anything long or odd is no record.
    if (text.length() > 4096)
        return std::nullopt;
    const auto trimmed = text.trimStart();
    if (!trimmed.startsWithChar('{'))
        return std::nullopt;
    juce::var parsed;
    if (juce::JSON::parse(trimmed, parsed).failed())
        return std::nullopt;
    auto* object = parsed.getDynamicObject();
    if (object == nullptr)
        return std::nullopt;
    LockfileInfo info;
    const auto& pid = object->getProperty("pid");
    const auto& id = object->getProperty("uuid");
    const auto& beat = object->getProperty("heartbeat");
    const auto& version = object->getProperty("version");
    // A missing or wrongly typed number becomes 0, which the check below refuses for pid and
    // version; a heartbeat of 0 is accepted and merely looks old.
    info.pid = (pid.isInt() || pid.isInt64()) ? static_cast<int32_t>(static_cast<juce::int64>(pid)) : 0;
    info.uuid = id.isString() ? id.toString() : juce::String();
    info.heartbeat =
        (beat.isInt() || beat.isInt64()) ? static_cast<int64_t>(static_cast<juce::int64>(beat)) : 0;
    info.version =
        (version.isInt() || version.isInt64()) ? static_cast<int32_t>(static_cast<juce::int64>(version)) : 0;
    if (info.pid <= 0 || info.uuid.isEmpty() || info.version <= 0)
        return std::nullopt;
    return info;
}

std::optional<LeaderElection::LockfileInfo> LeaderElection::readLockfile() const
{
    // Only a small regular file is read: a pipe or device standing there would block or never end.
    const auto file = getRecordFile();
    struct stat info
    {
    };
    // lstat does not follow a symbolic link, so a link in the record's place is refused as well.
    if (::lstat(file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > 4096)
        return std::nullopt;
    return parseLockfile(file.loadFileAsString());
}

bool LeaderElection::holderLooksAlive(const LockfileInfo& info, int64_t nowMs)
{
    // Never a signal to pid 0 or below: those reach whole process groups.
    if (info.pid <= 0)
        return false;
    // With a heartbeat of 50000, a time of 60000 still passes and 60001 does not; a negative age
    // means the heartbeat lies ahead of this clock.
    const auto age = nowMs - info.heartbeat;
    if (age < -10000 || age > 10000)
        return false;
    // Signal 0 delivers nothing and only tests the pid; a process this user may not signal also
    // gives false.
    return ::kill(static_cast<pid_t>(info.pid), 0) == 0;
}
