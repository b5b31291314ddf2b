#include "td_base/FileWatcher.h"
#include "td_base/InotifyWatchBackend.h"

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace FileWatcherTestsFile
{
using Halcyra::FileWatcher::FileAction;
using Halcyra::FileWatcher::FileWatcher;
using Halcyra::FileWatcher::FileWatcherListener;
using Halcyra::FileWatcher::InotifyWatchBackend;
using Halcyra::FileWatcher::WatchBackend;

namespace
{
struct Delivered
{
    juce::File file;
    juce::File oldFile;
    FileAction action;
};

class Recorder final : public FileWatcherListener
{
public:
    void fileActionPerformed(const juce::File& file, const juce::File& oldFile, FileAction action) override
    {
        EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
        if (file.getFileName().startsWith(markerPrefix))
            markers.add(file.getFileName());
        else
            events.push_back({file, oldFile, action});
    }

    // Files named so are the tests' markers (see settle), kept apart from the events tested.
    static constexpr const char* markerPrefix = "settle-marker-";
    juce::StringArray markers;

    bool saw(const juce::File& file, std::optional<FileAction> action = {}) const
    {
        return std::any_of(events.begin(), events.end(),
                           [&](const Delivered& event)
                           { return event.file == file && (!action || event.action == *action); });
    }

    std::vector<Delivered> events;
};

bool waitFor(const std::function<bool()>& condition)
{
    return VARO::Test::runMessageLoopUntil(condition);
}

class FileWatcherTest : public ::testing::Test
{
protected:
    VARO::Test::TemporaryFolder temp;
    FileWatcher watcher;
    Recorder recorder;

    void SetUp() override { watcher.addListener(&recorder); }

    // Before asserting that something did not happen: every change made in the watched folder before
    // the call has been reported, since a marker file made now is reported after them.
    void settle(const juce::File& watchedFolder)
    {
        static int count = 0;
        const auto marker = watchedFolder.getChildFile(Recorder::markerPrefix + juce::String(++count));
        ASSERT_TRUE(marker.create());
        ASSERT_TRUE(waitFor([&] { return recorder.markers.contains(marker.getFileName()); }));
    }
    void TearDown() override { watcher.removeListener(&recorder); }
};

TEST_F(FileWatcherTest, ARenameIsOneMoveCarryingTheOldFile)
{
    const auto before = temp.getChildFile("before.wav");
    const auto after = temp.getChildFile("after.wav");
    ASSERT_TRUE(before.replaceWithText("x"));

    watcher.startWatching(temp.get(), false);
    ASSERT_TRUE(watcher.isWatching());
    ASSERT_TRUE(before.moveFileTo(after));

    ASSERT_TRUE(waitFor([&] { return !recorder.events.empty(); }));
    settle(temp.get());
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].action, FileAction::Moved);
    EXPECT_EQ(recorder.events[0].file, after);
    EXPECT_EQ(recorder.events[0].oldFile, before);
}

TEST_F(FileWatcherTest, MovesInAndOutOfTheWatchAreAdditionsAndDeletions)
{
    const auto watched = temp.getChildFile("watched");
    const auto outside = temp.getChildFile("outside");
    ASSERT_TRUE(watched.createDirectory());
    ASSERT_TRUE(outside.createDirectory());
    ASSERT_TRUE(outside.getChildFile("in.wav").replaceWithText("x"));
    ASSERT_TRUE(watched.getChildFile("out.wav").replaceWithText("x"));

    watcher.startWatching(watched, true);
    ASSERT_TRUE(outside.getChildFile("in.wav").moveFileTo(watched.getChildFile("in.wav")));
    ASSERT_TRUE(watched.getChildFile("out.wav").moveFileTo(outside.getChildFile("out.wav")));

    ASSERT_TRUE(waitFor(
        [&]
        {
            return recorder.saw(watched.getChildFile("in.wav"), FileAction::Add) &&
                   recorder.saw(watched.getChildFile("out.wav"), FileAction::Delete);
        }));

    // A name moved out and used again at once: the move out is reported first, so a consumer that
    // follows the events in order keeps the new file.
    const auto again = watched.getChildFile("again.wav");
    ASSERT_TRUE(again.replaceWithText("old"));
    ASSERT_TRUE(waitFor([&] { return recorder.saw(again); }));
    recorder.events.clear();
    ASSERT_TRUE(again.moveFileTo(outside.getChildFile("again.wav")));
    ASSERT_TRUE(again.replaceWithText("new"));
    ASSERT_TRUE(waitFor([&] { return recorder.saw(again, FileAction::Delete); }));
    settle(watched);
    std::vector<FileAction> actions;
    for (const auto& event : recorder.events)
        if (event.file == again)
            actions.push_back(event.action);
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.front(), FileAction::Delete);
    EXPECT_NE(actions.back(), FileAction::Delete);
}

TEST_F(FileWatcherTest, FileModeSeesOnlyThatFileAndItsJuceReplacement)
{
    const auto settings = temp.getChildFile("VAROSettings.xml");
    const auto sibling = temp.getChildFile("other.xml");
    ASSERT_TRUE(settings.replaceWithText("<SETTINGS/>"));
    ASSERT_TRUE(temp.getChildFile("sub").createDirectory());

    watcher.startWatching(settings, true);
    ASSERT_TRUE(sibling.replaceWithText("a"));
    ASSERT_TRUE(temp.getChildFile("sub/VAROSettings.xml").replaceWithText("nested, not watched"));
    // JUCE writes to a temporary file beside it and moves that onto the name.
    ASSERT_TRUE(settings.replaceWithText("<SETTINGS ShowTooltip=\"0\"/>"));

    ASSERT_TRUE(waitFor([&] { return recorder.saw(settings); }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // the settings file was written last
    for (const auto& event : recorder.events)
        EXPECT_EQ(event.file, settings) << event.file.getFullPathName();
}

TEST_F(FileWatcherTest, RecursiveWatchFollowsFoldersCreatedLater)
{
    watcher.startWatching(temp.get(), true);

    // Created faster than the watcher can add its watch: the scan of the new folder finds it.
    const auto deep = temp.getChildFile("new/deeper/deepest");
    ASSERT_TRUE(deep.createDirectory());
    const auto early = deep.getChildFile("early.wav");
    ASSERT_TRUE(early.replaceWithText("x"));
    ASSERT_TRUE(waitFor([&] { return recorder.saw(early); }));

    // And later files in it through its own watch.
    const auto late = deep.getChildFile("late.wav");
    ASSERT_TRUE(late.replaceWithText("y"));
    ASSERT_TRUE(waitFor([&] { return recorder.saw(late); }));

    // A folder renamed inside the watch keeps being watched under its new name.
    const auto renamed = temp.getChildFile("renamed");
    ASSERT_TRUE(temp.getChildFile("new").moveFileTo(renamed));
    const auto afterRename = renamed.getChildFile("deeper/deepest/after.wav");
    ASSERT_TRUE(afterRename.replaceWithText("z"));
    ASSERT_TRUE(waitFor([&] { return recorder.saw(afterRename); }));
}

TEST_F(FileWatcherTest, NonRecursiveWatchIgnoresSubfolders)
{
    ASSERT_TRUE(temp.getChildFile("sub").createDirectory());
    watcher.startWatching(temp.get(), false);
    ASSERT_TRUE(temp.getChildFile("sub/inner.wav").replaceWithText("x"));
    const auto top = temp.getChildFile("top.wav");
    ASSERT_TRUE(top.replaceWithText("x"));
    ASSERT_TRUE(waitFor([&] { return recorder.saw(top); }));
    settle(temp.get());
    EXPECT_FALSE(recorder.saw(temp.getChildFile("sub/inner.wav")));
}

TEST_F(FileWatcherTest, RestartingDropsWhatTheOldWatchQueued)
{
    watcher.startWatching(temp.get(), false);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(temp.getChildFile("f" + juce::String(i)).replaceWithText("x"));
    // The watching thread queues them; the message thread does not run meanwhile.
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return watcher.getNumPendingActions() >= 20; }));

    watcher.startWatching(temp.get(), false);
    settle(temp.get());
    EXPECT_TRUE(recorder.events.empty());

    const auto next = temp.getChildFile("next");
    ASSERT_TRUE(next.replaceWithText("x"));
    ASSERT_TRUE(waitFor([&] { return recorder.saw(next); }));
}

TEST_F(FileWatcherTest, AWatchedFolderDeletedAndCreatedAgainIsFollowed)
{
    const auto root = temp.getChildFile("root");
    ASSERT_TRUE(root.getChildFile("sub").createDirectory());
    watcher.startWatching(root, true);

    ASSERT_TRUE(root.deleteRecursively());
    ASSERT_TRUE(waitFor([&] { return recorder.saw(root, FileAction::Delete); }));

    ASSERT_TRUE(root.getChildFile("again").createDirectory());
    const auto file = root.getChildFile("again/file.wav");
    ASSERT_TRUE(file.replaceWithText("x"));
    ASSERT_TRUE(waitFor([&] { return recorder.saw(file); }));
    EXPECT_TRUE(watcher.isWatching());
}

TEST_F(FileWatcherTest, MissingPathsWatchNothing)
{
    watcher.startWatching(temp.getChildFile("missing"), true);
    EXPECT_FALSE(watcher.isWatching());
    watcher.startWatching(juce::File(), false);
    EXPECT_FALSE(watcher.isWatching());
}

TEST_F(FileWatcherTest, ListenersAreCalledOnceEachInOrderAndNotAfterRemoval)
{
    Recorder second;
    watcher.addListener(&recorder); // already registered: no second call
    watcher.addListener(&second);
    watcher.addListener(nullptr);
    watcher.startWatching(temp.get(), false);

    const auto a = temp.getChildFile("a");
    const auto b = temp.getChildFile("b");
    // Each creation is an addition followed by a modification (the file is closed after writing).
    ASSERT_TRUE(a.create());
    ASSERT_TRUE(b.create());
    ASSERT_TRUE(waitFor([&] { return recorder.saw(b, FileAction::Modified); }));
    settle(temp.get());
    ASSERT_EQ(recorder.events.size(), 4u);
    EXPECT_EQ(recorder.events[0].file, a);
    EXPECT_EQ(recorder.events[0].action, FileAction::Add);
    EXPECT_EQ(recorder.events[3].file, b);
    EXPECT_EQ(recorder.events[3].action, FileAction::Modified);
    EXPECT_EQ(second.events.size(), 4u);

    watcher.removeListener(&second);
    ASSERT_TRUE(temp.getChildFile("c").create());
    ASSERT_TRUE(waitFor([&] { return recorder.events.size() == 6; }));
    EXPECT_EQ(second.events.size(), 4u);
}

TEST_F(FileWatcherTest, StoppingAndDestroyingWhileChangesPourInIsSafe)
{
    auto other = std::make_unique<FileWatcher>();
    Recorder otherRecorder;
    other->addListener(&otherRecorder);
    other->startWatching(temp.get(), true);
    watcher.startWatching(temp.get(), true);

    std::atomic<bool> writing{true};
    std::thread writer(
        [&]
        {
            for (int i = 0; writing && i < 5000; ++i)
                temp.getChildFile("burst" + juce::String(i % 50)).replaceWithText(juce::String(i));
        });

    ASSERT_TRUE(waitFor([&] { return recorder.events.size() > 10; })); // deliveries under way
    watcher.stopWatching();
    const auto deliveredAtStop = recorder.events.size();

    // Destroyed on another thread while its layer is reporting and its delivery is posted.
    std::thread destroyer([&] { other.reset(); });
    destroyer.join();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // its posted delivery finds nobody
    writing = false;
    writer.join();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // nothing is posted after a stop

    EXPECT_EQ(recorder.events.size(), deliveredAtStop);
}

// The kernel's queue holds a bounded number of events. While the watching thread is held up, more
// changes than that are made; the layer must report a change of the watched folder and keep watching.
TEST(InotifyWatchBackendTest, QueueOverflowResynchronisesAndKeepsTheWatch)
{
    VARO::Test::TemporaryFolder temp;
    int maxQueued = 16384;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> maxQueued;

    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<WatchBackend::Event> events;
    InotifyWatchBackend backend; // after what its thread uses, so it is joined first

    backend.setCallback(
        [&](const WatchBackend::Event& event)
        {
            std::unique_lock lock(mutex);
            events.push_back(event);
            changed.notify_all();
            changed.wait(lock, [&] { return released; });
        });

    const auto root = temp.get().getFullPathName().toStdString();
    const auto id = backend.addWatch(root, true);
    ASSERT_NE(id, WatchBackend::invalidWatch);
    backend.start();

    ASSERT_TRUE(temp.getChildFile("first").create());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return !events.empty(); }));
    }

    // Two events per file (created, closed after writing), far beyond the queue.
    for (int i = 0; i < maxQueued / 2 + 500; ++i)
        ASSERT_TRUE(temp.getChildFile("f" + juce::String(i)).create());
    const auto newFolder = temp.getChildFile("made-during-overflow");
    ASSERT_TRUE(newFolder.createDirectory());

    {
        const std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    auto sawEvent = [&](auto predicate)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30),
                                [&] { return std::any_of(events.begin(), events.end(), predicate); });
    };

    EXPECT_TRUE(sawEvent([&](const WatchBackend::Event& event)
                         { return event.name.empty() && event.directory == root; }));

    // Still watching, including the folder made while events were lost.
    const auto later = newFolder.getChildFile("later");
    ASSERT_TRUE(later.create());
    EXPECT_TRUE(sawEvent(
        [&](const WatchBackend::Event& event)
        { return event.name == "later" && event.directory == newFolder.getFullPathName().toStdString(); }));
}

TEST(InotifyWatchBackendTest, WatchesGoWithTheirFolders)
{
    VARO::Test::TemporaryFolder temp;
    ASSERT_TRUE(temp.getChildFile("a/b/c").createDirectory());
    ASSERT_TRUE(temp.getChildFile("d").createDirectory());

    std::atomic<int> deletions{0};
    InotifyWatchBackend backend;
    backend.setCallback(
        [&](const WatchBackend::Event& event)
        {
            if (event.kind == WatchBackend::Kind::deleted)
                ++deletions;
        });
    const auto id = backend.addWatch(temp.get().getFullPathName().toStdString(), true);
    ASSERT_NE(id, WatchBackend::invalidWatch);
    backend.start();
    EXPECT_EQ(backend.getNumKernelWatches(), 5u);

    ASSERT_TRUE(temp.getChildFile("a").deleteRecursively());
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return backend.getNumKernelWatches() == 2; }));

    // A folder moved out of the watch is no longer watched either.
    VARO::Test::TemporaryFolder elsewhere;
    ASSERT_TRUE(temp.getChildFile("d").moveFileTo(elsewhere.getChildFile("d")));
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return backend.getNumKernelWatches() == 1; }));

    backend.removeWatch(id);
    EXPECT_EQ(backend.getNumKernelWatches(), 0u);
}
} // namespace
} // namespace FileWatcherTestsFile
