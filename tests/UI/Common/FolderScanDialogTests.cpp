#include "Support/IrFiles.h"
#include "Support/TestSupport.h"
#include "UI/Common/FolderScanDialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include <unistd.h>

namespace FolderScanDialogTestsFile
{
using VARO::Test::runMessageLoopUntil;

namespace
{
bool makeLink(const juce::File& link, const juce::String& target)
{
    link.getParentDirectory().createDirectory();
    return ::symlink(target.toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0;
}

juce::File writeFile(const juce::File& file, const VARO::Test::IrShape& shape = {})
{
    file.getParentDirectory().createDirectory();
    return VARO::Test::writeIr(file, shape);
}

// A folder of what users keep beside their IRs; each entry says whether the scan counts it.
struct ScanCase
{
    const char* path;
    bool counted;
    std::function<void(const juce::File&)> make;
};

std::vector<ScanCase> scanCases(const juce::File& outside)
{
    using Shape = VARO::Test::IrShape;
    const auto ir = [](Shape shape = {})
    {
        return [shape](const juce::File& f)
        {
            writeFile(f, shape);
        };
    };
    const auto text = [](const juce::File& f)
    {
        f.getParentDirectory().createDirectory();
        f.replaceWithText("not audio");
    };
    Shape stereo;
    stereo.channels = 2;
    Shape three;
    three.channels = 3;
    Shape exactLimit; // 15.1 s at 8 kHz
    exactLimit.sampleRate = 8000.0;
    exactLimit.length = 120800;
    exactLimit.bits = 16;
    auto overLimit = exactLimit;
    overLimit.length = 120801;
    Shape empty;
    empty.length = 0;
    Shape packed; // AIFF and FLAC take integer samples
    packed.bits = 24;
    return {
        {"mono.wav", true, ir()},
        {"Stereo.WAV", true, ir(stereo)},
        {"cab.aif", true, ir(packed)},
        {"cab.flac", true, ir(packed)},
        {"sub/deeper/nested.wav", true, ir()},
        {"limit 15.1 s.wav", true, ir(exactLimit)},
        // A link to a file counts by its own name, as the library lists it (its target here has
        // no audio extension of its own).
        {"link.wav", true,
         [](const juce::File& f)
         {
             writeFile(f.getSiblingFile("wav data.bin"));
             makeLink(f, "wav data.bin");
         }},
        {"over the limit.wav", false, ir(overLimit)},
        {"three channels.wav", false, ir(three)},
        {"no samples.wav", false, ir(empty)},
        {"readme.txt", false, text},
        {"no extension", false, ir()},
        {"damaged.wav", false, text},
        {".hidden.wav", false, ir()},
        {"._mono.wav", false, ir()},
        {".hidden folder/inside.wav", false, ir()},
        {"__MACOSX/inside.wav", false, ir()},
        {"loop", false,
         [](const juce::File& f)
         {
             makeLink(f, ".");
         }},
        {"up", false,
         [](const juce::File& f)
         {
             makeLink(f, "..");
         }},
        {"elsewhere", false,
         [outside](const juce::File& f)
         {
             makeLink(f, outside.getFullPathName());
         }},
        {"dangling.wav", false,
         [](const juce::File& f)
         {
             makeLink(f, "gone.wav");
         }},
    };
}

// The scan counts what the library would list and could load as an IR: names beginning with "."
// and "__MACOSX" folders are skipped as the library's scanner skips them, links to folders are never
// walked (so cycles end), and each file is opened by the IR decoder with its limits.
TEST(FolderScanCount, CountsWhatTheLibraryListsAndCanLoad)
{
    VARO::Test::TemporaryFolder temp;
    const auto folder = temp.getChildFile("IRs");
    const auto outside = temp.getChildFile("Elsewhere");
    writeFile(outside.getChildFile("not walked.wav"));
    int expected = 0;
    for (const auto& c : scanCases(outside))
    {
        c.make(folder.getChildFile(c.path));
        expected += c.counted ? 1 : 0;
    }

    FolderScanDialog::Progress progress;
    FolderScanDialog::countFiles(folder.getFullPathName(), progress);
    EXPECT_TRUE(progress.finished.load());
    EXPECT_EQ(progress.fileCount.load(), expected);

    // Each case alone, so a wrong one is named.
    for (const auto& c : scanCases(outside))
    {
        VARO::Test::TemporaryFolder single;
        c.make(single.getChildFile(c.path));
        FolderScanDialog::Progress one;
        FolderScanDialog::countFiles(single.get().getFullPathName(), one);
        EXPECT_TRUE(one.finished.load()) << c.path;
        EXPECT_EQ(one.fileCount.load(), c.counted ? 1 : 0) << c.path;
    }

    // A stop request ends the walk before the next entry and leaves it unfinished.
    FolderScanDialog::Progress stopped;
    stopped.stopRequested = true;
    FolderScanDialog::countFiles(folder.getFullPathName(), stopped);
    EXPECT_FALSE(stopped.finished.load());
    EXPECT_EQ(stopped.filesLookedAt.load(), 0);

    // A folder that is gone is an empty walk.
    FolderScanDialog::Progress gone;
    FolderScanDialog::countFiles(temp.getChildFile("gone").getFullPathName(), gone);
    EXPECT_TRUE(gone.finished.load());
    EXPECT_EQ(gone.fileCount.load(), 0);
}

// The dialog shows the live count while scanning, then the result with the button to add the folder
// ("Add Anyway" when nothing was found); its buttons call their callbacks once, and only when set.
TEST(FolderScanDialog, CountsThenOffersToAddAndDecidesOnce)
{
    VARO::Test::TemporaryFolder temp;
    writeFile(temp.getChildFile("Cabs/a.wav"));
    writeFile(temp.getChildFile("Cabs/b.wav"));
    temp.getChildFile("Empty").createDirectory();

    struct Case
    {
        const char* folder;
        int count;
        const char* title;
        const char* body;
        const char* confirm;
    };
    const Case cases[] = {
        {"Cabs", 2, "Scan Complete", "Found 2 IR files in folder\n\"Cabs\"", "Add to Library"},
        {"Empty", 0, "No Compatible IR Files Found", "No compatible IR files were found in \"Empty\".",
         "Add Anyway"},
        {"Vanished", 0, "No Compatible IR Files Found", "No compatible IR files were found in \"Vanished\".",
         "Add Anyway"},
    };
    for (const auto& c : cases)
    {
        FolderScanDialog dialog(temp.getChildFile(c.folder).getFullPathName());
        EXPECT_EQ(dialog.getBounds(), juce::Rectangle<int>(0, 0, 380, 190));
        if (dialog.getState() == FolderScanDialog::State::scanning)
        {
            EXPECT_EQ(dialog.getTitleText(), "Scanning");
            EXPECT_TRUE(dialog.getBodyText().endsWith(" IR files..."));
            EXPECT_FALSE(dialog.getConfirmButton().isVisible());
            EXPECT_EQ(dialog.getCancelButton().getBounds(), juce::Rectangle<int>(130, 134, 120, 32));
        }
        ASSERT_TRUE(
            runMessageLoopUntil([&] { return dialog.getState() == FolderScanDialog::State::results; }));
        EXPECT_EQ(dialog.getResultCount(), c.count) << c.folder;
        EXPECT_EQ(dialog.getTitleText(), c.title);
        EXPECT_EQ(dialog.getBodyText(), c.body);
        EXPECT_EQ(dialog.getConfirmButton().getButtonText(), c.confirm);
        EXPECT_TRUE(dialog.getConfirmButton().isVisible());
        EXPECT_EQ(dialog.getConfirmButton().getBounds(), juce::Rectangle<int>(64, 134, 120, 32));
        EXPECT_EQ(dialog.getCancelButton().getBounds(), juce::Rectangle<int>(196, 134, 120, 32));
        EXPECT_EQ(dialog.getConfirmButton().getProperties()["Tooltip"].toString(), "scanDialogConfirm");
        EXPECT_TRUE(dialog.hasThreadEnded());
    }

    FolderScanDialog dialog(temp.getChildFile("Cabs").getFullPathName());
    ASSERT_TRUE(runMessageLoopUntil([&] { return dialog.getState() == FolderScanDialog::State::results; }));
    // Unset callbacks: the buttons do nothing (and nothing crashes).
    dialog.getCancelButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    FolderScanDialog deciding(temp.getChildFile("Cabs").getFullPathName());
    int confirmed = 0, cancelled = 0;
    deciding.onConfirm = [&]
    {
        ++confirmed;
    };
    deciding.onCancel = [&]
    {
        ++cancelled;
    };
    ASSERT_TRUE(runMessageLoopUntil([&] { return deciding.getState() == FolderScanDialog::State::results; }));
    deciding.getConfirmButton().triggerClick();
    deciding.getConfirmButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    deciding.getCancelButton().triggerClick();
    EXPECT_TRUE(deciding.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(confirmed, 1);
    EXPECT_EQ(cancelled, 0);

    FolderScanDialog escaped(temp.getChildFile("Cabs").getFullPathName());
    escaped.onCancel = [&]
    {
        ++cancelled;
    };
    EXPECT_TRUE(escaped.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_EQ(cancelled, 1);
}

// Destroying a dialog while it counts stops its thread early: the walk ends at the next entry, long
// before the end of the folder, and the dialog joins the thread itself, so nothing is left to join.
// The check of the third file holds the walk until the dialog asks it to stop, so the stop is seen
// mid-folder however fast or slow the machine is.
TEST(FolderScanDialog, DestructionStopsTheScan)
{
    VARO::Test::TemporaryFolder temp;
    constexpr int total = 200;
    for (int i = 0; i < total; ++i)
        writeFile(temp.getChildFile("Many/" + juce::String(i) + ".wav"));
    constexpr int heldAt = 3;

    struct Gate
    {
        std::atomic<int> checked{0};
        std::atomic<const FolderScanDialog::Progress*> progress{nullptr};
    };
    auto gate = std::make_shared<Gate>();
    auto dialog = std::make_unique<FolderScanDialog>(
        temp.getChildFile("Many").getFullPathName(),
        [gate](const juce::File&)
        {
            if (++gate->checked == heldAt)
                VARO::Test::waitUntil(
                    [&]
                    {
                        const auto* progress = gate->progress.load();
                        return progress != nullptr && progress->stopRequested.load();
                    });
            return true;
        });
    const auto progress = dialog->getProgress();
    gate->progress = progress.get();
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return gate->checked.load() == heldAt; }));
    EXPECT_FALSE(progress->stopRequested.load());

    dialog.reset();
    // The thread may outlive the dialog's bounded wait on a loaded machine; it ends on its own.
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return progress->ended.load(); }));
    EXPECT_TRUE(progress->stopRequested.load());
    EXPECT_FALSE(progress->finished.load());
    EXPECT_EQ(progress->filesLookedAt.load(), heldAt) << "the walk ends at the entry after the stop";
    EXPECT_LT(progress->filesLookedAt.load(), total);
    EXPECT_EQ(gate->checked.load(), heldAt);
    EXPECT_TRUE(VARO::Test::waitUntil([] { return FolderScanDialog::getNumOrphanedThreads() == 0; }));

    // Dialogs that go at once, before or while their walk starts, leave nothing behind either.
    for (int round = 0; round < 5; ++round)
    {
        auto quick = std::make_unique<FolderScanDialog>(temp.getChildFile("Many").getFullPathName());
        const auto quickProgress = quick->getProgress();
        quick.reset();
        ASSERT_TRUE(VARO::Test::waitUntil([&] { return quickProgress->ended.load(); }));
        EXPECT_TRUE(quickProgress->stopRequested.load());
    }
    EXPECT_TRUE(VARO::Test::waitUntil([] { return FolderScanDialog::getNumOrphanedThreads() == 0; }));
}

// A thread stuck in one file (a hung network mount) does not hold the message thread: the dialog
// waits for it at most its time-out, and the thread ends on its own later and is joined.
TEST(FolderScanDialog, DestructionWaitsForAStuckFileOnlyUntilItsTimeOut)
{
    VARO::Test::TemporaryFolder temp;
    writeFile(temp.getChildFile("Stuck/a.wav"));
    auto release = std::make_shared<juce::WaitableEvent>(true);
    auto entered = std::make_shared<std::atomic<bool>>(false);
    auto dialog = std::make_unique<FolderScanDialog>(temp.getChildFile("Stuck").getFullPathName(),
                                                     [release, entered](const juce::File&)
                                                     {
                                                         entered->store(true);
                                                         release->wait(VARO::Test::hangTimeoutMs);
                                                         return true;
                                                     });
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return entered->load(); }));
    dialog.reset(); // returns after the time-out, the file still open
    EXPECT_EQ(FolderScanDialog::getNumOrphanedThreads(), 1);
    release->signal();
    EXPECT_TRUE(VARO::Test::waitUntil([] { return FolderScanDialog::getNumOrphanedThreads() == 0; }));
}

// A refusal shows its reason and one "OK" button that cancels; nothing is scanned.
TEST(FolderScanDialog, ARefusalOffersOnlyOK)
{
    FolderScanDialog dialog("/somewhere/IRs", "Already in Your Library",
                            "\"IRs\" is in your library already.");
    int cancelled = 0;
    dialog.onCancel = [&]
    {
        ++cancelled;
    };
    dialog.onConfirm = []
    {
        FAIL() << "a refusal cannot be confirmed";
    };
    EXPECT_EQ(dialog.getState(), FolderScanDialog::State::refused);
    EXPECT_EQ(dialog.getTitleText(), "Already in Your Library");
    EXPECT_EQ(dialog.getCancelButton().getButtonText(), "OK");
    EXPECT_FALSE(dialog.getConfirmButton().isVisible());
    dialog.getConfirmButton().triggerClick();
    dialog.getCancelButton().triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(cancelled, 1);
}
} // namespace
} // namespace FolderScanDialogTestsFile
