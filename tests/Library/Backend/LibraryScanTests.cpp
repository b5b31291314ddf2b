#include "IR/HostileAudio.h"
#include "Library/AudioTestFiles.h"
#include "Library/Backend/LibraryServiceFixture.h"
#include "Support/HangWatch.h"
#include "Support/WithoutFileAccessOverride.h"
#include "TD_core/DesktopLauncher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <tuple>

namespace LibraryScanTestsFile
{
using namespace VARO::Test;

namespace
{
// Writes a mono 24-bit WAV file of the given length (and channels).
void writeWav(const juce::File& file, double seconds, int channels = 1, double rate = 8000.0, int seed = 0)
{
    file.getParentDirectory().createDirectory();
    auto buffer = makeExactBuffer(channels, juce::jmax(1, static_cast<int>(seconds * rate)));
    buffer.applyGain(1.0f / static_cast<float>(1 + seed));
    juce::WavAudioFormat wav;
    ASSERT_TRUE(writeAudioFile(file, wav, buffer, rate, 24)) << file.getFullPathName();
}

// What the library holds about a row, for comparing whole libraries.
using RowFacts =
    std::tuple<bool, bool, juce::String, juce::int64, juce::int64>; // dir, valid, digest, size, time

std::map<juce::String, RowFacts> rowsUnder(const juce::String& databasePath, const juce::String& root)
{
    FileBrowserDatabase reader(databasePath, true);
    std::map<juce::String, RowFacts> rows;
    for (const auto& row : reader.queryAllEntriesUnderRoot(root))
    {
        const auto full = reader.queryByPathHash(row.pathHash);
        rows[row.path.substring(root.length())] = {row.isDir, full ? full->isValidIR : true, row.contentHash,
                                                   row.fileSize, row.lastModified};
    }
    return rows;
}

class LibraryScanTest : public LibraryServiceFixture
{
protected:
    juce::String rootPath() const { return folder.getChildFile("Root").getFullPathName(); }
    juce::File rootFile(const juce::String& relative) const
    {
        return folder.getChildFile("Root/" + relative);
    }

    // Starts a leader and adds the root, waiting until its first scan has been published.
    void scanRoot(bool throughService = false)
    {
        startService(LeaderElection::Role::Leader);
        if (throughService)
            service->addRoot(rootPath());
        else
            send(AddRootCmd{rootPath()});
        settle();
    }
};
} // namespace

TEST_F(LibraryScanTest, TheScanRecordsExactlyTheFoldersAndRegularAudioFiles)
{
    writeWav(rootFile("a.wav"), 0.1);
    writeWav(rootFile("Sub/Deeper/b.WAV"), 0.1, 2, 8000.0, 1);
    writeWav(rootFile(".hidden.wav"), 0.1);
    writeWav(rootFile(".git/c.wav"), 0.1);
    writeWav(rootFile("__MACOSX/d.wav"), 0.1);
    writeWav(rootFile("__macosx/e.wav"), 0.1, 1, 8000.0, 2);
    writeWav(rootFile("x.wav/h.wav"), 0.1, 1, 8000.0, 3);
    writeWav(rootFile(juce::String::fromUTF8("\xc3\x9cnic\xc3\xb6"
                                             "de/Cr\xc3\xa8me.wav")),
             0.1, 1, 8000.0, 4);
    writeWav(rootFile("long.wav"), 20.0);
    writeWav(rootFile("six.wav"), 0.1, 6);
    rootFile("notes.txt").replaceWithText("not audio");
    rootFile("f.wav.txt").replaceWithText("not audio");
    rootFile("text.wav").replaceWithText("not audio either");
    ASSERT_EQ(::mkfifo(rootFile("fifo.wav").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_EQ(::symlink("/nonexistent/target.wav", rootFile("dangling.wav").getFullPathName().toRawUTF8()),
              0);
    ASSERT_EQ(::symlink(rootPath().toRawUTF8(), rootFile("loop").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink(rootFile("a.wav").getFullPathName().toRawUTF8(),
                        rootFile("link.wav").getFullPathName().toRawUTF8()),
              0);

    scanRoot();

    const auto rows = rowsUnder(databasePath(), rootPath());
    std::map<juce::String, std::tuple<bool, bool, bool>> seen; // dir, valid, has digest
    for (const auto& [path, facts] : rows)
        seen[path] = {std::get<0>(facts), std::get<1>(facts), std::get<2>(facts).isNotEmpty()};

    const std::map<juce::String, std::tuple<bool, bool, bool>> expected{
        {"", {true, true, false}},
        {"/a.wav", {false, true, true}},
        {"/Sub", {true, true, false}},
        {"/Sub/Deeper", {true, true, false}},
        {"/Sub/Deeper/b.WAV", {false, true, true}},
        {"/__macosx", {true, true, false}},
        {"/__macosx/e.wav", {false, true, true}},
        {"/x.wav", {true, true, false}},
        {"/x.wav/h.wav", {false, true, true}},
        {juce::String::fromUTF8("/\xc3\x9cnic\xc3\xb6"
                                "de"),
         {true, true, false}},
        {juce::String::fromUTF8("/\xc3\x9cnic\xc3\xb6"
                                "de/Cr\xc3\xa8me.wav"),
         {false, true, true}},
        {"/long.wav", {false, false, false}},
        {"/six.wav", {false, false, false}},
        {"/text.wav", {false, true, false}},
        {"/loop", {true, true, false}},
        {"/link.wav", {false, true, true}},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(std::get<2>(rows.at("/link.wav")), std::get<2>(rows.at("/a.wav")));
    EXPECT_EQ(std::get<3>(rows.at("/link.wav")), rootFile("a.wav").getSize());
}

TEST_F(LibraryScanTest, AFolderThatCannotBeReadKeepsItsRows)
{
    writeWav(rootFile("Open/a.wav"), 0.1);
    writeWav(rootFile("Locked/b.wav"), 0.1, 1, 8000.0, 1);
    {
        // The worker (and the threads it starts) obey permissions even where the tests run as root.
        const WithoutFileAccessOverride workerObeysPermissions;
        if (!workerObeysPermissions.isActive())
            GTEST_SKIP() << workerObeysPermissions.whyNot();
        scanRoot();
    }
    ASSERT_EQ(rowsUnder(databasePath(), rootPath()).count("/Locked/b.wav"), 1u);

    ASSERT_EQ(::chmod(rootFile("Locked").getFullPathName().toRawUTF8(), 0), 0);
    send(RefreshCmd{});
    settle();
    ::chmod(rootFile("Locked").getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ(rowsUnder(databasePath(), rootPath()).count("/Locked/b.wav"), 1u);
}

TEST_F(LibraryScanTest, AReconcileAfterChangesGivesExactlyTheRowsOfAFreshScan)
{
    writeWav(rootFile("keep.wav"), 0.1);
    writeWav(rootFile("Gone/delete.wav"), 0.1, 1, 8000.0, 1);
    writeWav(rootFile("old name.wav"), 0.1, 1, 8000.0, 2);
    writeWav(rootFile("changes.wav"), 0.1, 1, 8000.0, 3);
    writeWav(rootFile("Nested/inner.wav"), 0.1, 1, 8000.0, 4);
    writeWav(rootFile("spoilt.wav"), 0.1, 1, 8000.0, 7);
    scanRoot();
    ASSERT_TRUE(std::get<2>(rowsUnder(databasePath(), rootPath()).at("/spoilt.wav")).isNotEmpty());
    send(AddRootCmd{rootPath() + "/Nested"}); // a root inside the root
    settle();

    writeWav(rootFile("New/added.wav"), 0.2, 1, 8000.0, 5);
    ASSERT_TRUE(rootFile("Gone").deleteRecursively());
    ASSERT_TRUE(rootFile("old name.wav").moveFileTo(rootFile("new name.wav")));
    writeWav(rootFile("changes.wav"), 0.3, 2, 8000.0, 6);
    ASSERT_TRUE(rootFile("spoilt.wav").replaceWithText("no longer audio"));
    send(RefreshCmd{});
    settle();
    const auto reconciled = rowsUnder(databasePath(), rootPath());

    service.reset();
    listener = {};
    const auto freshPath = folder.getChildFile("fresh.db").getFullPathName();
    {
        FileBrowserDatabase fresh(freshPath, false);
    }
    service = std::make_unique<FileBrowserService>(freshPath, folder.get());
    service->addListener(&listener);
    service->start(0.0, DuplicateVisibility::untouched);
    send(AddRootCmd{rootPath()});
    settle();
    EXPECT_EQ(reconciled, rowsUnder(freshPath, rootPath()));
    EXPECT_EQ(reconciled.count("/Gone/delete.wav"), 0u);
    EXPECT_EQ(reconciled.count("/new name.wav"), 1u);
    EXPECT_TRUE(std::get<2>(reconciled.at("/spoilt.wav")).isEmpty()); // no stale digest
}

TEST_F(LibraryScanTest, FileEventsThroughTheServiceReachTheListAndARenameKeepsTheFavourite)
{
    writeWav(rootFile("first.wav"), 0.1);
    writeWav(folder.getChildFile("outside.wav"), 0.1, 1, 8000.0, 1);
    writeWav(rootFile("Long/too long.wav"), 20.0);
    scanRoot(true);
    const auto listed = [&](const juce::String& name)
    {
        return waitForList(
            [&](const IRListSnapshot& s)
            {
                const auto names = namesOf(s);
                return std::find(names.begin(), names.end(), name) != names.end();
            });
    };
    ASSERT_NE(listed("first.wav"), nullptr);

    ASSERT_TRUE(folder.getChildFile("outside.wav").copyFileTo(rootFile("copied.wav")));
    ASSERT_NE(listed("copied.wav"), nullptr);

    service->setFavourite(ContentHash::hashPath(rootFile("copied.wav").getFullPathName()), true);
    ASSERT_NE(waitForList(
                  [](const IRListSnapshot& s)
                  {
                      return std::any_of(s.entries.begin(), s.entries.end(),
                                         [](const IREntry& e)
                                         { return e.name == "copied.wav" && e.favourite; });
                  }),
              nullptr);

    ASSERT_TRUE(rootFile("copied.wav").moveFileTo(rootFile("renamed.wav")));
    const auto renamed = listed("renamed.wav");
    ASSERT_NE(renamed, nullptr);
    for (const auto& entry : renamed->entries)
    {
        EXPECT_NE(entry.name, "copied.wav");
        if (entry.name == "renamed.wav")
            EXPECT_TRUE(entry.favourite);
    }

    // A rename keeps what the library knew: a file too long to be an IR stays not valid.
    ASSERT_TRUE(rootFile("Long/too long.wav").moveFileTo(rootFile("Long/renamed long.wav")));
    {
        FileBrowserDatabase reader(databasePath(), true);
        const auto renamedPath = rootFile("Long/renamed long.wav").getFullPathName();
        ASSERT_TRUE(runMessageLoopUntil([&] { return reader.queryByPath(renamedPath).has_value(); }));
        EXPECT_FALSE(reader.queryByPath(renamedPath)->isValidIR);
    }

    ASSERT_TRUE(rootFile("first.wav").deleteFile());
    ASSERT_NE(waitForList([](const IRListSnapshot& s)
                          { return namesOf(s) == std::vector<juce::String>{"renamed.wav"}; }),
              nullptr);
}

// The rename lands between the enrichment's choice of a file and its read: the read finds the path
// gone. The row must keep its digest, so that the move's event, handled after, carries the favourite
// to the new name (the watcher's events are replayed by hand, in the order the worker meets them).
TEST_F(LibraryScanTest, AFileRenamedWhileTheEnrichmentReadsItKeepsItsDigestAndFavourite)
{
    writeWav(rootFile("cab.wav"), 0.1);
    openWriter(); // the library's file
    FileBrowserBackend backend(databasePath());
    backend.setRole(LeaderElection::Role::Leader);
    backend.applyAndBuildList({AddRootCmd{rootPath()}});
    const auto oldPath = rootFile("cab.wav").getFullPathName();
    const auto newPath = rootFile("cab renamed.wav").getFullPathName();
    const auto digestOf = [&](const juce::String& path)
    {
        FileBrowserDatabase reader(databasePath(), true);
        const auto row = reader.queryByPath(path);
        return row ? row->contentHash : juce::String();
    };
    const auto digest = digestOf(oldPath);
    ASSERT_TRUE(digest.isNotEmpty());
    const auto favourites =
        backend.applyAndBuildList({SetFavouriteCmd{ContentHash::hashPath(oldPath), true}});
    ASSERT_EQ(favourites->entries.size(), 1u);
    ASSERT_TRUE(favourites->entries.front().favourite);

    {
        FileBrowserDatabase reader(databasePath(), true);
        ASSERT_EQ(reader.countFilesNeedingEnrichment(), 1); // the enrichment has the file still to read
    }
    ASSERT_TRUE(rootFile("cab.wav").moveFileTo(juce::File(newPath)));
    EXPECT_EQ(backend.enrichPendingNow(), 0);
    EXPECT_EQ(digestOf(oldPath), digest);

    const auto list = backend.applyAndBuildList({FileMovedCmd{oldPath, newPath}});
    ASSERT_EQ(namesOf(*list), std::vector<juce::String>{"cab renamed.wav"});
    EXPECT_TRUE(list->entries.front().favourite);
    EXPECT_EQ(digestOf(newPath), digest);

    // Once the file is there to read again, the enrichment completes its row.
    EXPECT_EQ(backend.enrichPendingNow(), 1);
    EXPECT_EQ(digestOf(newPath), digest);
}

TEST_F(LibraryScanTest, RelocatingARootKeepsFavouritesAndRecentIRsInBothRoles)
{
    writeWav(rootFile("Cab/one.wav"), 0.1);
    writeWav(rootFile("Cab/two.wav"), 0.1, 1, 8000.0, 1);
    scanRoot();
    const auto oneHash = ContentHash::hashPath(rootFile("Cab/one.wav").getFullPathName());

    // A follower on the same library marks through its brief connections.
    RecordingListener followerEvents;
    FileBrowserService follower(databasePath(), folder.get());
    follower.addListener(&followerEvents);
    follower.leaderElectionRoleChanged(LeaderElection::Role::Follower);
    follower.start(0.0, DuplicateVisibility::untouched);
    follower.getBackend().enqueueCommand(AddRootCmd{rootPath()});
    follower.setFavourite(oneHash, true);
    follower.getBackend().enqueueCommand(RecordRecentlyUsedCmd{oneHash});
    send(RecordRecentlyUsedCmd{ContentHash::hashPath(rootFile("Cab/two.wav").getFullPathName())});
    {
        FileBrowserDatabase reader(databasePath(), true);
        ASSERT_TRUE(waitUntil(
            [&]
            { return reader.getAllFavouriteKeys().size() == 1 && reader.queryRecentlyUsed().size() == 2; }));
    }
    follower.removeListener(&followerEvents);
    follower.stopWorker();

    const auto moved = folder.getChildFile("Moved").getFullPathName();
    ASSERT_TRUE(juce::File(rootPath()).moveFileTo(juce::File(moved)));
    send(SetViewPathCmd{rootPath() + "/Cab"});
    send(RelocateRootCmd{rootPath(), moved});
    send(SetFilterCmd{1});
    auto snapshot = settle();
    ASSERT_EQ(namesOf(*snapshot), std::vector<juce::String>{"one.wav"});
    EXPECT_TRUE(snapshot->entries[0].path.startsWith(moved + "/Cab/"));

    send(SetFilterCmd{2});
    snapshot = settle();
    EXPECT_EQ(snapshot->entries.size(), 2u);

    send(RemoveRootCmd{moved});
    snapshot = settle();
    EXPECT_TRUE(snapshot->entries.empty());
    EXPECT_TRUE(rowsUnder(databasePath(), moved).empty());
}

// A relocation whose reconcile is quick still shows the root as scanning until the minimum time has
// passed on the worker's clock, and the worker serves other commands meanwhile.
TEST_F(LibraryScanTest, ARelocatedRootIsShownScanningForTheMinimumTimeWithoutHoldingUpTheWorker)
{
    writeWav(rootFile("Cab/one.wav"), 0.1);
    std::atomic<juce::uint32> clock{1000};
    startService(LeaderElection::Role::Leader, [&clock] { return clock.load(); });
    send(AddRootCmd{rootPath()});
    settle();

    const auto moved = folder.getChildFile("Moved").getFullPathName();
    const auto shownScanning = [&moved](const DirectorySnapshot& tree)
    {
        return tree.roots.size() == 1 && tree.roots[0].path == moved && tree.roots[0].scanning && tree.busy;
    };
    ASSERT_TRUE(juce::File(rootPath()).moveFileTo(juce::File(moved)));
    send(RelocateRootCmd{rootPath(), moved});
    ASSERT_NE(waitForTree(shownScanning), nullptr);

    // The clock stands still, so the display lasts; the folder asked for meanwhile is listed at once.
    send(SetViewPathCmd{moved + "/Cab"});
    auto list = settle();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(namesOf(*list), std::vector<juce::String>{"one.wav"});
    EXPECT_TRUE(list->scanning);
    EXPECT_EQ(list->scanPhase, 1);
    EXPECT_TRUE(shownScanning(*listener.trees.back()));

    clock = 1000 + FileBrowserBackend::minimumScanningDisplayMs - 1;
    list = settle();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->scanning);
    EXPECT_TRUE(shownScanning(*listener.trees.back()));

    clock = 1000 + FileBrowserBackend::minimumScanningDisplayMs;
    ASSERT_NE(waitForTree(
                  [&moved](const DirectorySnapshot& tree) {
                      return tree.roots.size() == 1 && tree.roots[0].path == moved &&
                             !tree.roots[0].scanning && !tree.busy;
                  }),
              nullptr);
    list = settle();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->scanning);
    EXPECT_EQ(list->scanPhase, 0);
    EXPECT_EQ(namesOf(*list), std::vector<juce::String>{"one.wav"});
}

TEST_F(LibraryScanTest, StoppingDuringAFirstScanOfManyFilesReturnsPromptly)
{
    writeWav(rootFile("Many/0.wav"), 0.01);
    const auto bytes = rootFile("Many/0.wav");
    for (int i = 1; i < 5000; ++i)
        ASSERT_TRUE(bytes.copyFileTo(rootFile("Many/" + juce::String(i) + ".wav")));

    // Once the search below has been answered, the scan is held between two chunks until the worker
    // is asked to stop: the stop comes during the scan, whatever the machine's speed.
    std::atomic<uint64_t> searchRequest{0};
    std::atomic<bool> held{false};
    startService(LeaderElection::Role::Leader, {},
                 [&](FileBrowserBackend& worker)
                 {
                     worker.onScanChunk = [&worker, &searchRequest, &held](uint64_t answered)
                     {
                         const auto awaited = searchRequest.load();
                         if (awaited == 0 || answered < awaited)
                             return;
                         held = true;
                         // Held until the worker is told to exit: the thread's exit signal wakes it.
                         struct ExitSignal : juce::Thread::Listener
                         {
                             void exitSignalSent() override { sent.signal(); }
                             juce::WaitableEvent sent{true};
                         } exitSignal;
                         worker.addListener(&exitSignal);
                         while (!worker.threadShouldExit())
                             exitSignal.sent.wait(-1);
                         worker.removeListener(&exitSignal);
                     };
                 });
    send(AddRootCmd{rootPath()});
    auto& backend = service->getBackend();
    ASSERT_TRUE(waitUntil([&] { return backend.getFilesHashed() > 20; }));

    // A search typed during the scan is answered while the scan goes on.
    service->setSearchTerm("no such name", false);
    const auto request = backend.newListRequest();
    searchRequest = request;
    send(ListRequestCmd{request});
    const auto answer = waitForAnswer(request);
    ASSERT_NE(answer, nullptr);
    EXPECT_TRUE(answer->entries.empty());
    EXPECT_EQ(answer->scanPhase, 1) << "answered during the scan";
    EXPECT_LT(answer->filesFound, 5000);

    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    service->stopWorker();
    const auto hashedAtStop = backend.getFilesHashed();
    EXPECT_LT(hashedAtStop, 5000);
    EXPECT_FALSE(backend.isThreadRunning()) << "the worker was stopped, not asked to stop";
    EXPECT_EQ(backend.getFilesHashed(), hashedAtStop);
}

// A damaged file among good IRs, one that libsndfile 1.2.0 never returns from opening: the scan lists
// all four and hashes the good ones, and keeps the damaged one as it keeps any file it cannot read (a
// row without a digest); the enrichment analyses the good ones and gives the damaged one up; and the
// worker still stops when its owner goes, as it must when a host releases the plug-in.
TEST_F(LibraryScanTest, ADamagedFileAmongGoodOnesIsPassedOverAndTheWorkerStillStops)
{
    const HangWatch watch("Scanning a folder that holds a damaged file, then stopping the worker");
    const juce::StringArray good{"Cab 1.wav", "Cab 2.wav", "Cab 3.wav"};
    for (int i = 0; i < good.size(); ++i)
        writeWav(rootFile(good[i]), 0.1, 1 + i % 2, 8000.0, i);
    const auto damaged = HostileAudio::wavWithOverrunningInfoChunk();
    ASSERT_TRUE(rootFile("Damaged.wav").replaceWithData(damaged.getData(), damaged.getSize()));

    scanRoot();
    ASSERT_NE(waitForList(
                  [](const IRListSnapshot& s) {
                      return namesOf(s) ==
                             std::vector<juce::String>{"Cab 1.wav", "Cab 2.wav", "Cab 3.wav", "Damaged.wav"};
                  }),
              nullptr)
        << "the folder's files were never listed";

    FileBrowserDatabase reader(databasePath(), true);
    for (const auto& name : good)
    {
        const auto row = reader.queryByPath(rootFile(name).getFullPathName());
        ASSERT_TRUE(row.has_value()) << name;
        EXPECT_TRUE(row->isValidIR) << name;
        ASSERT_TRUE(row->contentHash.isNotEmpty()) << name;
        EXPECT_TRUE(waitUntil([&] { return reader.hasAnalysis(row->contentHash); })) << name;
    }
    ASSERT_TRUE(workerHasHandledEverythingSent());
    const auto row = reader.queryByPath(rootFile("Damaged.wav").getFullPathName());
    ASSERT_TRUE(row.has_value());
    EXPECT_FALSE(row->isDir);
    EXPECT_TRUE(row->contentHash.isEmpty());
    EXPECT_EQ(reader.countFilesNeedingEnrichment(), 1); // the damaged file, tried and left alone

    service->removeListener(&listener);
    service.reset();
}

TEST(LibraryInfoLinks, ALinkFromATagIsOpenedOnlyAsAWebAddress)
{
    for (const auto* link : {"javascript:alert(1)", "file:///etc/passwd", "ftp://example.com/x", "http//x",
                             "https://exa mple.com"})
        EXPECT_FALSE(DesktopLauncher::isOpenableWebAddress(link)) << link;
    EXPECT_TRUE(DesktopLauncher::isOpenableWebAddress("https://example.com/irs"));
}

TEST_F(LibraryScanTest, FilesThatCannotBeEnrichedAreNotTriedAgainAndAQuietLibraryPublishesNothing)
{
    writeWav(rootFile("good.wav"), 0.2);
    rootFile("not audio.wav").replaceWithText("text with an audio name");
    scanRoot();

    FileBrowserDatabase reader(databasePath(), true);
    const auto goodRow = reader.queryByPath(rootFile("good.wav").getFullPathName());
    ASSERT_TRUE(goodRow.has_value());
    ASSERT_TRUE(waitUntil([&] { return reader.hasAnalysis(goodRow->contentHash); }));
    settle();

    const auto published = listener.lists.size();
    const auto hashed = service->getBackend().getFilesHashed();
    // Two turns of the worker with nothing sent: each would have tried the text file again.
    ASSERT_TRUE(workerHasHandledEverythingSent());
    EXPECT_EQ(listener.lists.size(), published);
    EXPECT_EQ(service->getBackend().getFilesHashed(), hashed);
    EXPECT_EQ(reader.countFilesNeedingEnrichment(), 1); // the text file, left alone
}

TEST_F(LibraryScanTest, AFollowersFavouriteThatMeetsABusyDatabaseIsWrittenOnceItIsFree)
{
    writeWav(rootFile("fav.wav"), 0.1);
    scanRoot();
    service.reset(); // the leader goes; its rows stay

    listener = {};
    startService(LeaderElection::Role::Follower);
    send(AddRootCmd{rootPath()});
    settle();

    auto writer = openWriter();
    ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE").wasOk());
    service->setFavourite(ContentHash::hashPath(rootFile("fav.wav").getFullPathName()), true);
    ASSERT_TRUE(workerHasHandledEverythingSent()); // it met the held lock
    ASSERT_TRUE(writer->exec("COMMIT").wasOk());

    FileBrowserDatabase reader(databasePath(), true);
    EXPECT_TRUE(waitUntil([&] { return reader.getAllFavouriteKeys().size() == 1; }));
    EXPECT_EQ(listener.errors, std::vector<juce::String>{});
}

// The leader's enrichment meets a database another connection holds: what it read is written
// after the pause, and no file is given up as one that cannot be enriched.
TEST_F(LibraryScanTest, AnEnrichmentBatchThatMeetsABusyDatabaseIsWrittenOnceItIsFree)
{
    for (int i = 0; i < 5; ++i)
        writeWav(rootFile("IR " + juce::String(i) + ".wav"), 0.1, 1, 8000.0, i);
    scanRoot();
    FileBrowserDatabase reader(databasePath(), true);
    ASSERT_TRUE(waitUntil([&] { return reader.countFilesNeedingEnrichment() == 0; }));
    service.reset();

    // The analyses are gone: every file needs enriching again when the next leader starts.
    auto writer = openWriter();
    ASSERT_TRUE(writer->exec("DELETE FROM analysis").wasOk());
    ASSERT_EQ(reader.countFilesNeedingEnrichment(), 5);

    ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE").wasOk());
    listener = {};
    startService(LeaderElection::Role::Leader);
    send(AddRootCmd{rootPath()});
    ASSERT_TRUE(waitUntil([&] { return service->getBackend().getFilesHashed() >= 5; }));
    // Held past the connection's busy timeout, so the leader's write is refused at least once.
    EXPECT_TRUE(runMessageLoopUntil([&] { return service->getBackend().getFilesHashed() >= 10; }))
        << "the batch is read again after the pause";
    EXPECT_EQ(reader.countFilesNeedingEnrichment(), 5);
    ASSERT_TRUE(writer->exec("COMMIT").wasOk());

    EXPECT_TRUE(waitUntil([&] { return reader.countFilesNeedingEnrichment() == 0; }));
    EXPECT_EQ(listener.errors, std::vector<juce::String>{});
}

TEST_F(LibraryScanTest, AReconcileLeavesTheRowsOfARootNestedWhereItsWalkDoesNotGo)
{
    writeWav(rootFile("top.wav"), 0.1);
    writeWav(rootFile(".stash/Inner/kept.wav"), 0.1, 1, 8000.0, 1);
    const auto inner = rootFile(".stash/Inner").getFullPathName();
    startService(LeaderElection::Role::Leader);
    send(AddRootCmd{rootPath()});
    send(AddRootCmd{inner});
    settle();
    ASSERT_EQ(rowsUnder(databasePath(), inner).count("/kept.wav"), 1u);

    send(RefreshCmd{});
    settle();
    EXPECT_EQ(rowsUnder(databasePath(), inner).count("/kept.wav"), 1u);
    EXPECT_EQ(rowsUnder(databasePath(), rootPath()).count("/top.wav"), 1u);
}
} // namespace LibraryScanTestsFile
