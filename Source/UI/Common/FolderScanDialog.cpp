/*
 * Counts the usable audio files under a folder on a background thread while a small dialog shows
 * the running total, then lets the user confirm or cancel. The walk and the window share only a
 * Progress object: countFiles writes the counts, a timer reads them, and the finished flag moves
 * the dialog from scanning to results. The refused state skips all this and just shows a message.
 * A decision leaves through finish, and the destructor asks a running walk to stop.
 */
#include "UI/Common/FolderScanDialog.h"

#include "Common/ExternalText.h"
#include "IR/IRFileReader.h"
#include "Library/FileBrowserBackend.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"
#include "td_base/OrphanedThreads.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace
{
constexpr int scanButtonWidth = 120;
constexpr int scanButtonHeight = 32;

// Covers hidden entries and the folder that macOS archives add for metadata. The test is on the
// bare name, so a skipped folder takes its whole subtree with it, while the folder the scan starts
// from is not tested.
bool isSkippedScanName(const char* name)
{
    return name[0] == '.' || std::strcmp(name, "__MACOSX") == 0;
}

void styleScanButton(juce::TextButton& button, juce::Colour colour, juce::Colour hover, const char* tooltip)
{
    button.setColour(juce::TextButton::buttonColourId, colour);
    button.setColour(juce::TextButton::buttonOnColourId, hover);
    button.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    button.getProperties().set("Tooltip", tooltip);
    button.setMouseCursor(juce::MouseCursor::PointingHandCursor);
}
} // namespace

bool FolderScanDialog::loadsAsIr(const juce::File& file)
{
    // Opened by the one decoder for outside audio, which checks channels (1 or 2), rate and length
    // (at most 15.1 s) before anything is decoded; the reader goes at once.
    return IRFileReader::open(file) != nullptr;
}

void FolderScanDialog::countFiles(const juce::String& folderPath, Progress& progress, const FileCheck& check)
{
    // Depth first with an explicit stack. Folders are recognised by their own entry, never through a
    // link, and each folder (device and inode) is walked once, so no cycle can be entered.
    std::vector<std::string> pending{folderPath.toStdString()};
    std::set<std::pair<dev_t, ino_t>> walked;
    while (!pending.empty())
    {
        if (progress.stopRequested.load())
            return;
        const auto dir = std::move(pending.back());
        pending.pop_back();

        // Looked up again when taken from the stack, since the entry may have changed or vanished
        // after it was pushed. The insertion fails for a folder seen before, for example one
        // reached a second time through a bind mount.
        struct stat folderStatus
        {
        };
        if (::lstat(dir.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode) ||
            !walked.insert({folderStatus.st_dev, folderStatus.st_ino}).second)
            continue;

        DIR* listing = ::opendir(dir.c_str());
        if (listing == nullptr)
            continue;
        while (const auto* item = ::readdir(listing))
        {
            if (progress.stopRequested.load())
            {
                ::closedir(listing);
                return;
            }
            const char* name = item->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || isSkippedScanName(name))
                continue;

            const auto path = dir + "/" + name;
            struct stat status
            {
            };
            if (::lstat(path.c_str(), &status) != 0)
                continue;
            if (S_ISDIR(status.st_mode))
            {
                pending.push_back(path);
                continue;
            }
            // For a link the second call overwrites status with that of the target, so a link to a
            // regular file is treated like the file.
            if (S_ISLNK(status.st_mode) && ::stat(path.c_str(), &status) != 0)
                continue; // dangling
            if (!S_ISREG(status.st_mode))
                continue; // a link to a folder (not walked), FIFO, device or socket

            const auto fileName = ExternalText::fromUTF8(name);
            // The cheap test on the name comes before check, which may have to open the file. With
            // three audio names of which one fails the check, filesLookedAt ends at 3 and
            // fileCount at 2.
            if (!FileBrowserBackend::hasAudioExtension(fileName))
                continue;
            progress.filesLookedAt.fetch_add(1);
            if (check(juce::File(ExternalText::fromUTF8(path.c_str()))))
                progress.fileCount.fetch_add(1);
        }
        ::closedir(listing);
    }
    progress.finished.store(true);
}

int FolderScanDialog::getNumOrphanedThreads()
{
    return td::OrphanedThreads::count();
}

FolderScanDialog::FolderScanDialog(const juce::String& path, FileCheck check)
    : folderPath(path)
    , folderName(juce::File::isAbsolutePath(path) ? juce::File(path).getFileName() : path)
{
    buildButtons();
    setSize(380, 190);

    // The thread gets its own share of progress and copies of the path and the check, and nothing
    // of the dialog, so it can go on after the dialog is destroyed.
    scanThread = std::thread(
        [shared = progress, folder = folderPath, check = std::move(check)]
        {
            // "FolderScanThread", cut to the 15 characters Linux keeps.
            ::pthread_setname_np(::pthread_self(), "FolderScanThrea");
            countFiles(folder, *shared, check);
            // Unlike finished, ended is set after a stopped walk as well as a complete one, which
            // is why the destructor waits for it.
            shared->ended.store(true);
        });
    startTimer(pollIntervalMs);
}

// Starts neither thread nor timer, so the destructor returns early. The confirm button stays
// hidden, and the button labelled "OK" still runs the cancel action.
FolderScanDialog::FolderScanDialog(const juce::String& path, const juce::String& title,
                                   const juce::String& message)
    : state(State::refused)
    , folderPath(path)
    , folderName(juce::File::isAbsolutePath(path) ? juce::File(path).getFileName() : path)
    , refusalTitle(title)
    , refusalMessage(message)
{
    buildButtons();
    cancelButton.setButtonText("OK");
    setSize(380, 190);
}

FolderScanDialog::~FolderScanDialog()
{
    stopTimer();
    if (!scanThread.joinable())
        return;
    progress->stopRequested.store(true);
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(stopTimeoutMs);
    // The wait is bounded because the thread may be held up inside one slow file operation, where
    // it does not look at stopRequested.
    while (!progress->ended.load() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(1);
    // Destroying a std::thread that is still joinable ends the program, so it is either joined or
    // handed over. The aliased pointer refers to ended but shares ownership of the whole Progress,
    // which keeps the flag valid for the new holder.
    if (progress->ended.load())
        scanThread.join();
    else
        td::OrphanedThreads::adopt(std::move(scanThread),
                                   std::shared_ptr<const std::atomic<bool>>(progress, &progress->ended));
}

void FolderScanDialog::buildButtons()
{
    setName("FolderScanDialog");
    setWantsKeyboardFocus(true);
    styleScanButton(cancelButton, VAROStyle::PopupStyle::secondaryButton,
                    VAROStyle::PopupStyle::secondaryButtonHover, "scanDialogCancel");
    cancelButton.onClick = [this]
    {
        dismiss();
    };
    addAndMakeVisible(cancelButton);

    styleScanButton(confirmButton, VAROStyle::PopupStyle::primaryButton,
                    VAROStyle::PopupStyle::primaryButtonHover, "scanDialogConfirm");
    confirmButton.onClick = [this]
    {
        if (state == State::results)
            finish(onConfirm);
    };
    addChildComponent(confirmButton);
}

void FolderScanDialog::finish(const std::function<void()>& callback)
{
    // One decision per dialog: a second click before the owner has removed it does nothing.
    if (decided)
        return;
    decided = true;
    confirmButton.setEnabled(false);
    cancelButton.setEnabled(false);
    if (callback)
        callback(); // the owner may destroy the dialog from here: nothing of it is touched after
}

// Shared by the cancel button, the "OK" of a refusal and the Escape key.
void FolderScanDialog::dismiss()
{
    finish(onCancel);
}

bool FolderScanDialog::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        dismiss();
        return true;
    }
    return false;
}

void FolderScanDialog::timerCallback()
{
    if (state != State::scanning)
        return;
    // finished is stored after the last count, so the total read here is final.
    if (progress->finished.load())
    {
        stopTimer();
        transitionToResults(progress->fileCount.load());
        return;
    }
    repaint();
}

void FolderScanDialog::transitionToResults(int count)
{
    state = State::results;
    resultCount = count;
    confirmButton.setButtonText(count >= 1 ? "Add to Library" : "Add Anyway");
    confirmButton.setVisible(true);
    // The size has not changed, so JUCE would not lay out again by itself, and the cancel button
    // has to move aside for the confirm button.
    resized();
    repaint();
}

void FolderScanDialog::resized()
{
    const int innerW = juce::jmax(0, getWidth() - 48);
    const int innerH = juce::jmax(0, getHeight() - 48);
    // At 380 by 190 the inner area is 332 by 142 and y is 24 + 16 + 94 = 134, so buttons of height
    // 32 end at 166, on the lower margin of 24.
    const int y = 24 + juce::jmin(innerH, 16) + (innerH - juce::jmin(innerH, 48));
    if (state == State::results)
    {
        // 252 is two buttons of 120 with a gap of 12. With 332 inside, x0 is 40, which puts
        // confirm at 64 and cancel at 196.
        const int x0 = (innerW - 252) / 2;
        confirmButton.setBounds(24 + x0, y, scanButtonWidth, scanButtonHeight);
        cancelButton.setBounds(24 + x0 + 132, y, scanButtonWidth, scanButtonHeight);
    }
    else
    {
        cancelButton.setBounds(24 + (innerW - scanButtonWidth) / 2, y, scanButtonWidth, scanButtonHeight);
    }
}

juce::String FolderScanDialog::getTitleText() const
{
    switch (state)
    {
        case State::scanning:
            return "Scanning";
        case State::refused:
            return refusalTitle;
        case State::results:
            break;
    }
    return resultCount >= 1 ? "Scan Complete" : "No Compatible IR Files Found";
}

juce::String FolderScanDialog::getBodyText() const
{
    switch (state)
    {
        case State::scanning:
            return "Scanning folder \"" + folderName + "\"\nFound " +
                   juce::String(progress->fileCount.load()) + " IR files...";
        case State::refused:
            return refusalMessage;
        case State::results:
            break;
    }
    if (resultCount >= 1)
        return "Found " + juce::String(resultCount) + " IR files in folder\n\"" + folderName + "\"";
    return "No compatible IR files were found in \"" + folderName + "\".";
}

void FolderScanDialog::paint(juce::Graphics& g)
{
    const auto w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    g.setColour(VAROStyle::PopupStyle::dialogBackground);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 8.0f);
    g.setColour(VAROStyle::PopupStyle::border);
    g.drawRoundedRectangle(0.5f, 0.5f, juce::jmax(0.0f, w - 1.0f), juce::jmax(0.0f, h - 1.0f), 8.0f, 1.5f);

    const int innerW = juce::jmax(0, getWidth() - 48);
    const int innerH = juce::jmax(0, getHeight() - 48);
    const int bottom = 24 + innerH;
    int y = 24 + juce::jmin(innerH, 10);
    // Each box takes its nominal height, or what is left of the inner area.
    const auto take = [&](int nominal)
    {
        // At the full height bottom is 166 and y starts at 34. Once y reaches bottom, further
        // boxes and gaps get height 0 instead of running into the margin.
        const int height = juce::jlimit(0, nominal, bottom - y);
        const juce::Rectangle<int> box(24, y, innerW, height);
        y += height;
        return box;
    };
    const auto gap = [&](int nominal)
    {
        y += juce::jlimit(0, nominal, bottom - y);
    };

    const bool noneFound = state == State::results && resultCount < 1;
    g.setColour(noneFound || state == State::refused ? VAROStyle::PopupStyle::hintText
                                                     : juce::Colours::white);
    g.setFont(VARO::PanelArt::font(18.0f));
    g.drawText(getTitleText(), take(24), juce::Justification::centred, true);
    gap(10);

    if (state == State::scanning)
    {
        g.setColour(VAROStyle::PopupStyle::hintText);
        g.setFont(VARO::PanelArt::font(14.0f));
        g.drawText("Scanning folder \"" + folderName + "\"", take(20), juce::Justification::centred, true);
        gap(8);
        g.setColour(VAROStyle::PopupStyle::bodyText);
        g.setFont(VARO::PanelArt::font(15.0f));
        g.drawText("Found " + juce::String(progress->fileCount.load()) + " IR files...", take(20),
                   juce::Justification::centred, true);
        return;
    }

    g.setColour(VAROStyle::PopupStyle::bodyText);
    g.setFont(VARO::PanelArt::font(15.0f));
    // Both cases allow 20 pixels a line. At the dialog's own size the three-line box runs from 68
    // to 128, just above the buttons at 134.
    const int lines = state == State::refused ? 3 : 2;
    g.drawFittedText(getBodyText(), take(state == State::refused ? 60 : 40), juce::Justification::centred,
                     lines);
}
