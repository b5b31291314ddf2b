// A library file damaged the ways files get damaged (cut short by a copy, a few bytes changed by a
// disk fault, its first page overwritten, replaced by other bytes, emptied, or a log beside it that
// does not belong to it): the leader sets it aside, builds a sound library with the favourites and
// recently used IRs it can still read, scans the roots again and says so once, truthfully. A file that
// is merely busy or read-only is left in place.

#include "Library/AudioTestFiles.h"
#include "Library/Backend/LibraryServiceFixture.h"
#include "Library/Database/DatabaseProcessSupport.h"
#include "Support/ChildProcess.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>

namespace DamagedLibraryTestsFile
{
using namespace VARO::Test;

namespace
{
void writeWav(const juce::File& file, int seed)
{
    file.getParentDirectory().createDirectory();
    auto buffer = makeExactBuffer(1, 400 + 37 * seed);
    juce::WavAudioFormat wav;
    ASSERT_TRUE(writeAudioFile(file, wav, buffer, 8000.0, 24)) << file.getFullPathName();
}

juce::MemoryBlock blockOf(const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData(block);
    return block;
}

std::string bytesOf(const juce::File& file)
{
    const auto block = blockOf(file);
    return block.isEmpty() ? std::string()
                           : std::string(static_cast<const char*>(block.getData()), block.getSize());
}

// One text answer of a statement on a raw connection (empty when there is none).
juce::String answerOf(const juce::String& path, const char* sql, int flags = SQLITE_OPEN_READONLY)
{
    sqlite3* raw = nullptr;
    juce::String answer;
    if (sqlite3_open_v2(path.toRawUTF8(), &raw, flags, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            answer = juce::String::fromUTF8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    sqlite3_close(raw);
    return answer;
}

int pageSizeOf(const juce::String& path)
{
    return answerOf(path, "PRAGMA page_size").getIntValue();
}

// Rewrites every frame of a write-ahead log but page 1's with bytes no page holds, and computes the
// frames' checksums anew, so that SQLite takes the frames as committed and reads the garbage.
void garbleLogFrames(const juce::File& log)
{
    auto block = blockOf(log);
    auto* bytes = static_cast<uint8_t*>(block.getData());
    const auto size = block.getSize();
    ASSERT_GT(size, 32u);
    const auto big32 = [&](size_t at)
    {
        return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
               static_cast<uint32_t>(bytes[at + 2]) << 8 | static_cast<uint32_t>(bytes[at + 3]);
    };
    const auto little32 = [&](size_t at)
    {
        return static_cast<uint32_t>(bytes[at + 3]) << 24 | static_cast<uint32_t>(bytes[at + 2]) << 16 |
               static_cast<uint32_t>(bytes[at + 1]) << 8 | static_cast<uint32_t>(bytes[at]);
    };
    const auto putBig32 = [&](size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
    };
    const bool bigEndianWords = (big32(0) & 1) != 0;
    const auto word = [&](size_t at)
    {
        return bigEndianWords ? big32(at) : little32(at);
    };
    const size_t pageSize = big32(8);
    uint32_t s0 = big32(24), s1 = big32(28);
    const auto sum = [&](size_t at, size_t count)
    {
        for (size_t i = 0; i < count; i += 8)
        {
            s0 += word(at + i) + s1;
            s1 += word(at + i + 4) + s0;
        }
    };
    int garbled = 0;
    for (size_t frame = 32; frame + 24 + pageSize <= size; frame += 24 + pageSize)
    {
        if (big32(frame) != 1)
        {
            std::fill(bytes + frame + 24, bytes + frame + 24 + pageSize, uint8_t{0xA5});
            ++garbled;
        }
        sum(frame, 8);
        sum(frame + 24, pageSize);
        putBig32(frame + 16, s0);
        putBig32(frame + 20, s1);
    }
    ASSERT_GT(garbled, 0);
    ASSERT_TRUE(log.replaceWithData(block.getData(), block.getSize()));
}

// Changes bytes of the file where it lies, as a disk fault does (a connection open on it stays on it).
void overwriteInPlace(const juce::File& file, off_t offset, size_t count, uint8_t value)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> bytes(count, value);
    EXPECT_EQ(::pwrite(fd, bytes.data(), count, offset), static_cast<ssize_t>(count));
    ::close(fd);
}

ino_t inodeOf(const juce::File& file)
{
    struct stat status
    {
    };
    return ::stat(file.getFullPathName().toRawUTF8(), &status) == 0 ? status.st_ino : 0;
}

enum class Damage
{
    cutShort,
    bytesChangedPastFirstPage,
    firstPageZeroed,
    randomBytes,
    emptyFile,
    foreignLogBesideSoundFile,
};

struct DamageCase
{
    const char* what;
    Damage damage;
    bool marksReadable; // the favourite's and the recent IR's rows can still be read
};

class DamagedLibraryTest : public LibraryServiceFixture
{
protected:
    juce::File root() const { return folder.getChildFile("IRs"); }
    juce::File database() const { return juce::File(databasePath()); }

    // The damaged copies kept beside the library file (without their companions).
    juce::StringArray keptCopies() const
    {
        juce::StringArray kept;
        for (const auto& child : folder.get().findChildFiles(juce::File::findFiles, false, "*"))
            if (child.getFileName().startsWith(".ir_browser.db.damaged-") &&
                !child.getFileName().endsWith("-wal") && !child.getFileName().endsWith("-shm"))
                kept.add(child.getFullPathName());
        return kept;
    }

    // A sound library of the root's three IRs, one of them a favourite and one recently used,
    // and a few thousand rows of other folders after them, so that the marks lie on early pages.
    void makeSoundLibrary()
    {
        writeWav(root().getChildFile("fav.wav"), 1);
        writeWav(root().getChildFile("recent.wav"), 2);
        writeWav(root().getChildFile("plain.wav"), 3);
        {
            FileBrowserBackend scanner(databasePath());
            scanner.setDemoPackPath(demoPack);
            scanner.setRole(LeaderElection::Role::Leader);
            scanner.applyAndBuildList({AddRootCmd{root().getFullPathName()}});
            scanner.enrichPendingNow();
        }
        auto writer = openWriter();
        ASSERT_TRUE(writer->isOpen());
        const auto fav = writer->queryByPath(root().getChildFile("fav.wav").getFullPathName());
        const auto recent = writer->queryByPath(root().getChildFile("recent.wav").getFullPathName());
        ASSERT_TRUE(fav.has_value() && recent.has_value());
        ASSERT_TRUE(fav->contentHash.isNotEmpty() && recent->contentHash.isNotEmpty());
        favouriteHash = fav->contentHash;
        ASSERT_TRUE(writer->addFavourite(fav->contentHash, "fav.wav").wasOk());
        ASSERT_TRUE(writer->recordRecentlyUsed(recent->contentHash, "recent.wav").wasOk());
        std::vector<IREntry> filler;
        for (int i = 0; i < 3000; ++i)
            filler.push_back(
                fileRow("/Elsewhere/Pack " + juce::String(i / 100) + "/cab " + juce::String(i) + ".wav",
                        "digest-" + juce::String(i)));
        ASSERT_TRUE(writer->insertFiles(filler).wasOk());
    }

    void damage(Damage kind)
    {
        const auto file = database();
        auto bytes = blockOf(file);
        const auto pageSize = static_cast<size_t>(pageSizeOf(databasePath()));
        ASSERT_GT(pageSize, 0u);
        const auto pages = bytes.getSize() / pageSize;
        ASSERT_GT(pages, 20u);
        auto* data = static_cast<uint8_t*>(bytes.getData());
        switch (kind)
        {
            case Damage::cutShort:
                bytes.setSize(bytes.getSize() * 3 / 5 + 1000);
                break;
            case Damage::bytesChangedPastFirstPage:
                std::fill(data + pageSize * (pages * 2 / 3), data + pageSize * (pages * 2 / 3) + 8,
                          uint8_t{0xA5});
                break;
            case Damage::firstPageZeroed:
                std::fill(data, data + pageSize, uint8_t{0});
                break;
            case Damage::randomBytes:
            {
                std::mt19937 random(7);
                for (size_t i = 0; i < bytes.getSize(); ++i)
                    data[i] = static_cast<uint8_t>(random());
                break;
            }
            case Damage::emptyFile:
                // (replaceWithData would delete the file rather than leave it empty.)
                ASSERT_EQ(::truncate(databasePath().toRawUTF8(), 0), 0);
                return;
            case Damage::foreignLogBesideSoundFile:
            {
                // A log left beside the file whose frames hold garbage with valid checksums.
                sqlite3* raw = nullptr;
                ASSERT_EQ(sqlite3_open(databasePath().toRawUTF8(), &raw), SQLITE_OK);
                sqlite3_db_config(raw, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
                ASSERT_EQ(sqlite3_exec(
                              raw, "UPDATE files SET fileSize = fileSize + 1 WHERE path LIKE '/Elsewhere/%'",
                              nullptr, nullptr, nullptr),
                          SQLITE_OK);
                sqlite3_close(raw);
                const juce::File log(databasePath() + "-wal");
                ASSERT_TRUE(log.existsAsFile());
                garbleLogFrames(log);
                juce::File(databasePath() + "-shm").deleteFile();
                damagedLog = bytesOf(log);
                return;
            }
        }
        ASSERT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
    }

    void startLeader()
    {
        service = std::make_unique<FileBrowserService>(databasePath(), folder.get());
        service->getBackend().setDemoPackPath(demoPack);
        service->addListener(&listener);
        service->leaderElectionRoleChanged(LeaderElection::Role::Leader);
        service->start(0.0, DuplicateVisibility::untouched);
        service->addRoot(root().getFullPathName());
    }

    bool listsTheRootWithFavourite(bool favouriteKept)
    {
        return waitForList(
                   [&](const IRListSnapshot& s)
                   {
                       auto names = namesOf(s);
                       std::sort(names.begin(), names.end());
                       if (names != std::vector<juce::String>{"fav.wav", "plain.wav", "recent.wav"})
                           return false;
                       return std::any_of(s.entries.begin(), s.entries.end(),
                                          [&](const IREntry& e)
                                          { return e.name == "fav.wav" && e.favourite == favouriteKept; });
                   }) != nullptr;
    }

    bool lists(const char* name, bool favourite = false)
    {
        return waitForList(
                   [&](const IRListSnapshot& s)
                   {
                       return std::any_of(s.entries.begin(), s.entries.end(),
                                          [&](const IREntry& e)
                                          { return e.name == name && (!favourite || e.favourite); });
                   }) != nullptr;
    }

    juce::String favouriteHash;
    std::string damagedLog;
};

const DamageCase damageCases[] = {
    {"cut short", Damage::cutShort, true},
    {"bytes changed past the first page", Damage::bytesChangedPastFirstPage, true},
    {"first page zeroed", Damage::firstPageZeroed, false},
    {"random bytes", Damage::randomBytes, false},
    {"empty file", Damage::emptyFile, false},
    {"garbage log beside a sound file", Damage::foreignLogBesideSoundFile, true},
};

// The children below run in processes of their own (see Support/ChildProcess.h).

// A leader of its own on the library: adds the root, lists it (and hashes what it found when asked)
// and returns the error messages it was given.
juce::StringArray leadOnce(const std::string& dbPath, const std::string& rootPath, bool hashFiles)
{
    FileBrowserBackend backend(dbPath);
    backend.setDemoPackPath("/nonexistent-demo-pack");
    juce::StringArray messages;
    backend.onError = [&](const juce::String& message)
    {
        messages.add(message);
    };
    backend.setRole(LeaderElection::Role::Leader);
    backend.applyAndBuildList({AddRootCmd{rootPath}});
    if (hashFiles)
        backend.enrichPendingNow();
    return messages;
}
} // namespace

// A leader in another process finds the library damaged and rebuilds it; exits 0 when it said so
// exactly once.
VARO_TEST_CHILD_BODY(DamagedLibraryLeader)
{
    const auto messages = leadOnce(args.at(0), args.at(1), true);
    return messages.size() == 1 && messages[0].contains("damaged") ? 0 : 1;
}

// Holds the library locked from "L" (written to the first descriptor) until a byte arrives on the
// second.
VARO_TEST_CHILD_BODY(LibraryLockHolder)
{
    Pipe pipe;
    pipe.adoptEnds(std::stoi(args.at(2)), std::stoi(args.at(1)));
    sqlite3* raw = nullptr;
    if (sqlite3_open(args.at(0).c_str(), &raw) != SQLITE_OK ||
        sqlite3_exec(raw, "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; SELECT count(*) FROM files;",
                     nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    pipe.send("L");
    pipe.receive(hangTimeoutMs);
    sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    return 0;
}

// A leader that is not root (for whom permissions hold) on a library it may not write; writes the
// messages it was given to the descriptor.
VARO_TEST_CHILD_BODY(ReadOnlyLibraryLeader)
{
    Pipe report;
    report.adoptEnds(-1, std::stoi(args.at(2)));
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        return 2;
    report.send(leadOnce(args.at(0), args.at(1), false).joinIntoString("\n").toStdString());
    return 0;
}

TEST_F(DamagedLibraryTest, ADamagedFileIsKeptAsideAndReplacedByASoundLibraryOfTheRootsWithTheReadableMarks)
{
    for (const auto& c : damageCases)
    {
        SCOPED_TRACE(c.what);
        if (service != nullptr)
            service->removeListener(&listener);
        service.reset();
        listener = {};
        damagedLog.clear();
        for (const auto& child : folder.get().findChildFiles(juce::File::findFiles, false, "*"))
            child.deleteFile();

        makeSoundLibrary();
        damage(c.damage);
        const auto damagedBytes = bytesOf(database());

        startLeader();
        ASSERT_TRUE(listsTheRootWithFavourite(c.marksReadable));

        // Told once, truthfully: the damaged file, the new one, the scan, what was kept and where.
        ASSERT_TRUE(runMessageLoopUntil([&] { return !listener.errors.empty(); }));
        const auto kept = keptCopies();
        ASSERT_EQ(kept.size(), 1);
        ASSERT_EQ(listener.errors.size(), 1u);
        const auto& message = listener.errors[0];
        EXPECT_TRUE(message.contains("damaged")) << message;
        EXPECT_TRUE(message.contains("scanned again")) << message;
        EXPECT_TRUE(message.contains(kept[0])) << message;
        const juce::String marks =
            c.marksReadable ? "1 favourite and 1 recently used IR" : "0 favourites and 0 recently used IRs";
        EXPECT_TRUE(message.contains(marks)) << message;
        EXPECT_FALSE(message.contains("restart")) << message;

        // The damaged file is kept as it was found.
        EXPECT_EQ(bytesOf(juce::File(kept[0])), damagedBytes);
        if (c.damage == Damage::foreignLogBesideSoundFile)
            EXPECT_EQ(bytesOf(juce::File(kept[0] + "-wal")), damagedLog);

        // The new library is sound and holds the marks that could be read.
        EXPECT_TRUE(settle() != nullptr);
        EXPECT_EQ(answerOf(databasePath(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(answerOf(databasePath(), "SELECT count(*) FROM favourites WHERE fileName = 'fav.wav'"),
                  c.marksReadable ? "1" : "0");
        EXPECT_EQ(
            answerOf(databasePath(), "SELECT count(*) FROM recently_used WHERE fileName = 'recent.wav'"),
            c.marksReadable ? "1" : "0");
        EXPECT_FALSE(service->getBackend().isDatabaseUnavailable());
        EXPECT_EQ(listener.errors.size(), 1u);
    }
}

// The leader in another process finds the file damaged and rebuilds it while this process follows:
// the follower keeps what it showed and reports nothing while the file is replaced, then reads the
// new file; the damaged file is kept exactly as the fault left it.
TEST_F(DamagedLibraryTest, AFollowerInThisProcessReadsTheFileAnotherProcessRebuilt)
{
    makeSoundLibrary();
    service = std::make_unique<FileBrowserService>(databasePath(), folder.get());
    service->getBackend().setDemoPackPath(demoPack);
    service->addListener(&listener);
    service->leaderElectionRoleChanged(LeaderElection::Role::Follower);
    service->start(0.0, DuplicateVisibility::untouched);
    service->addRoot(root().getFullPathName());
    ASSERT_TRUE(lists("fav.wav", true));
    const auto shownBefore = listener.lists.back();

    // A disk fault past the first page, under the follower's open connection.
    const auto pageSize = pageSizeOf(databasePath());
    const auto pages = database().getSize() / pageSize;
    overwriteInPlace(database(), static_cast<off_t>(pageSize * (pages * 2 / 3)), 8, 0xA5);
    const auto damagedBytes = bytesOf(database());
    const auto damagedInode = inodeOf(database());
    // A file the leader's new scan finds and the old file never had.
    writeWav(root().getChildFile("added.wav"), 4);

    ChildReaper reaper;
    const auto dbPath = databasePath();
    const auto rootPath = root().getFullPathName();
    // A new process, not a fork: this one's service threads may hold locks at any moment.
    const auto leader =
        reaper.add(startChild("DamagedLibraryLeader", {dbPath.toStdString(), rootPath.toStdString()}));
    ASSERT_GT(leader, 0);

    int exitCode = -2;
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            int status = 0;
            if (::waitpid(leader, &status, WNOHANG) != leader)
                return false;
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }));
    reaper.pids.clear();
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(inodeOf(database()), damagedInode);

    // The follower takes up the new file: the IR only the new scan found, the favourite kept.
    ASSERT_TRUE(lists("added.wav"));
    ASSERT_TRUE(lists("fav.wav", true));
    EXPECT_TRUE(listener.errors.empty()) << listener.errors.front();
    EXPECT_NE(listener.lists.back(), shownBefore);

    // Nobody wrote the damaged file after the fault.
    juce::StringArray kept = keptCopies();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(inodeOf(juce::File(kept[0])), damagedInode);
    EXPECT_EQ(bytesOf(juce::File(kept[0])), damagedBytes);
    EXPECT_EQ(answerOf(databasePath(), "PRAGMA integrity_check"), "ok");
}

// A library that another process holds locked is busy, not damaged: the leader waits for it and
// then uses it as it is; nothing is moved, and nothing but the usual message is shown.
TEST_F(DamagedLibraryTest, ALockedLibraryIsLeftInPlaceAndUsedOnceFree)
{
    makeSoundLibrary();
    const auto inode = inodeOf(database());
    const auto dbPath = databasePath();

    ChildReaper reaper;
    Pipe locked, release;
    const auto holder = reaper.add(
        startChild("LibraryLockHolder",
                   {dbPath.toStdString(), std::to_string(locked.fds[1]), std::to_string(release.fds[0])},
                   {locked.fds[1], release.fds[0]}));
    ASSERT_GT(holder, 0);
    locked.closeWriteEnd();
    release.closeReadEnd();
    ASSERT_EQ(locked.receive(hangTimeoutMs), 'L');

    startLeader();
    // The worker's first pass met the lock (its open waited out the busy time-out).
    auto& backend = service->getBackend();
    ASSERT_TRUE(waitUntil([&] { return backend.getIdleWaits() >= 1; }));
    EXPECT_TRUE(keptCopies().isEmpty());
    EXPECT_EQ(inodeOf(database()), inode);

    release.send("R");
    EXPECT_EQ(waitForChild(holder, hangTimeoutMs), 0);
    reaper.pids.clear();

    ASSERT_TRUE(lists("fav.wav", true));
    EXPECT_TRUE(keptCopies().isEmpty());
    EXPECT_EQ(inodeOf(database()), inode);
    for (const auto& message : listener.errors)
        EXPECT_EQ(message, FileBrowserBackend::databaseErrorMessage);
}

// A library the leader may not write (a read-only file in a read-only folder) is no damaged one: it
// stays in place and the user sees the usual database error. Run in a child that is not root, for
// whom permissions hold.
TEST_F(DamagedLibraryTest, AReadOnlyLibraryIsLeftInPlaceWithTheUsualMessage)
{
    makeSoundLibrary();
    writeWav(root().getChildFile("added.wav"), 4); // the leader must write to take it in
    const auto inode = inodeOf(database());
    const auto bytes = bytesOf(database());
    for (const auto* suffix : {"-wal", "-shm"})
        juce::File(databasePath() + suffix).deleteFile();
    ASSERT_EQ(::chmod(databasePath().toRawUTF8(), 0444), 0);
    ASSERT_EQ(::chmod(folder.get().getFullPathName().toRawUTF8(), 0555), 0);
    const auto dbPath = databasePath();
    const auto rootPath = root().getFullPathName();

    ChildReaper reaper;
    Pipe report;
    const auto child = reaper.add(startChild(
        "ReadOnlyLibraryLeader",
        {dbPath.toStdString(), rootPath.toStdString(), std::to_string(report.fds[1])}, {report.fds[1]}));
    ASSERT_GT(child, 0);
    report.closeWriteEnd();
    const auto messages = report.receiveAll(hangTimeoutMs);
    EXPECT_EQ(waitForChild(child, hangTimeoutMs), 0);
    reaper.pids.clear();
    ::chmod(folder.get().getFullPathName().toRawUTF8(), 0755);
    ::chmod(databasePath().toRawUTF8(), 0644);

    EXPECT_EQ(messages, std::string(FileBrowserBackend::databaseErrorMessage));
    EXPECT_TRUE(keptCopies().isEmpty());
    EXPECT_EQ(inodeOf(database()), inode);
    EXPECT_EQ(bytesOf(database()), bytes);
}
} // namespace DamagedLibraryTestsFile
