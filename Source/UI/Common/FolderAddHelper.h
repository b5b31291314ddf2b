#pragma once

#include "UI/Common/FolderScanDialog.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ApplicationState;
class FileBrowserService;
class LibraryViewModel;

// The road from the wish to add a folder to a new IR library root: the folder chooser "Add IR
// Folder", the scan dialog that counts the IRs in the chosen folder, and on confirmation the folder
// registered as a root (a scanning placeholder row in the folder tree, the shared root list, the
// library selection and the IR list turned to it, the library service asked to scan it).
//
// A folder that is a library root already, lies inside one, contains one, is the demo pack (or any
// of these through a symbolic link), or is the file-system root, is refused: the dialog then says
// why and offers only "OK". So the library service is never asked to add one root twice.
//
// The helper shows nothing itself but the chooser: it hands its dialog to the caller's show
// callback and reports the end of the flow through callbacks, each tested before it is called. The
// dialog is destroyed, and the end callbacks run, in a call posted after the dialog's click has
// returned; that call holds only a weak reference to the helper. Message thread only.
class FolderAddHelper
{
public:
    explicit FolderAddHelper(ApplicationState& state);
    ~FolderAddHelper();

    // Starts the flow and returns at once. While a dialog of an earlier flow is shown, does nothing:
    // that flow has to end first. A launch while the chooser is open replaces the chooser (the
    // earlier one's callbacks are never called).
    //   onShowComponent: called with the dialog once it is built; the caller shows it (not owned).
    //   onDialogClosed: called once the shown dialog has been destroyed.
    //   onFolderAdded: called last when the folder was added.
    //   onCancelled: called when the chooser ends without a folder (alone), or last after
    //                onDialogClosed when the dialog was cancelled or the folder refused.
    void launch(std::function<void(juce::Component*)> onShowComponent, std::function<void()> onDialogClosed,
                std::function<void()> onFolderAdded = {}, std::function<void()> onCancelled = {});

    // Picks the folder to add, calling back with it (an invalid file when the user cancelled).
    // Replaceable so that the flow runs without a display; by default the native chooser.
    std::function<void(const juce::File& startFolder, std::function<void(const juce::File&)> onChosen)>
        chooseFolder;

    // Where the chooser opens: the first library root when it exists, else the documents folder as
    // the system names it, else the home folder (a folder that exists, never created for this).
    juce::File getStartFolder() const;

    struct Refusal
    {
        juce::String title; // empty when the folder may be added
        juce::String message;
        bool refused() const noexcept { return title.isNotEmpty(); }
    };
    // Whether a chosen folder may become a library root next to the given roots and the demo pack.
    // Paths are compared as written and as resolved by the file system (links followed).
    static Refusal checkFolder(const juce::String& path, const juce::StringArray& roots,
                               const juce::File& demoPackFolder);

    FolderScanDialog* getScanDialog() const noexcept { return scanDialog.get(); }
    const juce::String& getPendingFolderPath() const noexcept { return pendingFolderPath; }
    // A dialog is shown and waits for the user.
    bool isDeciding() const noexcept { return scanDialog != nullptr; }

private:
    struct Callbacks
    {
        std::function<void(juce::Component*)> onShowComponent;
        std::function<void()> onDialogClosed;
        std::function<void()> onFolderAdded;
        std::function<void()> onCancelled;
    };

    void folderChosen(const juce::File& chosen, const Callbacks& callbacks);
    void showScanDialog(std::unique_ptr<FolderScanDialog> dialog, const Callbacks& callbacks);
    void confirm(const Callbacks& callbacks);
    void postCompletion(std::function<void()> onDialogClosed, std::function<void()> onEnd);

    ApplicationState& appState;
    FileBrowserService& fileBrowserService;
    LibraryViewModel& libraryViewModel;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<FolderScanDialog> scanDialog;
    juce::String pendingFolderPath;
    int chooserGeneration = 0;
    std::shared_ptr<FolderAddHelper*> aliveGuard;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FolderAddHelper)
};
