#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// The small dialog (380 x 190) shown after the user has chosen a folder to add to the IR library. A
// thread of its own counts the IR files below the folder that the library would list and that load
// as IRs, with the library scanner's rule: names beginning with "." and "__MACOSX" folders are
// skipped, links to folders are never walked. The dialog shows the running count, then the result,
// and offers to add the folder or to cancel. It knows nothing of the library: its buttons only call
// onConfirm and onCancel, each at most once in all, and it never closes itself.
//
// A dialog can also be built to refuse a folder: it then shows the reason and one button, which
// calls onCancel; nothing is scanned.
class FolderScanDialog : public juce::Component, private juce::Timer
{
public:
    enum class State
    {
        scanning,
        results,
        refused
    };

    // What the counting thread and the dialog share. The thread holds its own reference, so a
    // thread that outlives its dialog (see the destructor) never touches freed memory.
    struct Progress
    {
        std::atomic<int> fileCount{0};
        std::atomic<bool> finished{false}; // the walk reached its end (not set when stopped)
        std::atomic<bool> stopRequested{false};
        std::atomic<bool> ended{false}; // the thread's last action
        std::atomic<int> filesLookedAt{0};
    };

    // Whether one file found by the walk counts (by default: the IR decoder opens it within the IR
    // limits). Called on the counting thread.
    using FileCheck = std::function<bool(const juce::File&)>;
    static bool loadsAsIr(const juce::File& file);

    // Starts counting at once.
    explicit FolderScanDialog(const juce::String& folderPath, FileCheck check = loadsAsIr);
    // A refusal: the title and message are shown with an "OK" button.
    FolderScanDialog(const juce::String& folderPath, const juce::String& refusalTitle,
                     const juce::String& refusalMessage);
    // Stops the timer and asks the thread to stop. It waits for the thread at most stopTimeoutMs;
    // a thread still busy then (a file on a hung network mount) finishes on its own and is joined
    // later, off the message thread's way.
    ~FolderScanDialog() override;

    static constexpr int stopTimeoutMs = 2000;
    static constexpr int pollIntervalMs = 125;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    // The cancel action, as the cancel button, Escape or a click on the dark area around the dialog
    // run it.
    void dismiss();

    std::function<void()> onConfirm;
    std::function<void()> onCancel;

    State getState() const noexcept { return state; }
    int getResultCount() const noexcept { return resultCount; }
    int getLiveCount() const noexcept { return progress->fileCount.load(); }
    const juce::String& getFolderName() const noexcept { return folderName; }
    juce::TextButton& getConfirmButton() noexcept { return confirmButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    // The texts the dialog shows now: title, then the line or lines below it.
    juce::String getTitleText() const;
    juce::String getBodyText() const;
    // Whether the counting thread has ended (for tests of the stop).
    bool hasThreadEnded() const noexcept { return progress->ended.load(); }
    // What the counting thread shares, kept alive as long as the caller holds it (for tests of the
    // stop: how far the walk got, whether it was asked to stop, whether it finished).
    std::shared_ptr<const Progress> getProgress() const noexcept { return progress; }

    // The walk itself, on the calling thread: counts what the dialog would count below the folder.
    static void countFiles(const juce::String& folderPath, Progress& progress,
                           const FileCheck& check = loadsAsIr);

    // Threads that outlived their owner (a dialog, or any other owner of the process that could
    // not wait for its thread) and are still running; those that have ended are joined first.
    static int getNumOrphanedThreads();

private:
    void timerCallback() override;
    void transitionToResults(int count);
    void buildButtons();
    void finish(const std::function<void()>& callback);

    State state = State::scanning;
    std::shared_ptr<Progress> progress = std::make_shared<Progress>();
    std::thread scanThread;
    juce::String folderPath;
    juce::String folderName;
    juce::String refusalTitle, refusalMessage;
    int resultCount = 0;
    bool decided = false;
    juce::TextButton confirmButton;
    juce::TextButton cancelButton{"Cancel"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FolderScanDialog)
};
