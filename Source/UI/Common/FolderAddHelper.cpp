/*
 * Takes the user from a folder chooser through a scan dialog to a new library root, as a chain of
 * asynchronous steps. launch opens the chooser, folderChosen tests the result with checkFolder and
 * builds a normal or a refusal dialog, and the dialog's buttons lead to confirm or to a plain
 * cancel. Either way postCompletion destroys the dialog later and reports the end. One pending
 * path and one dialog carry the state between the steps, and the existence of the dialog marks a
 * flow as undecided.
 */
#include "UI/Common/FolderAddHelper.h"

#include "Common/Directories.h"
#include "Common/ExternalText.h"
#include "Library/LibraryFolderNames.h"
#include "State/ApplicationState.h"
#include "State/SharedSettings.h"

#include <filesystem>

namespace
{
// The path with every link resolved, or the path as written when it cannot be resolved.
juce::String resolvedFolderPath(const juce::String& path)
{
    // The error_code overload reports a missing or unreadable folder through error instead of
    // throwing, so the fallback below can apply.
    std::error_code error;
    const auto resolved = std::filesystem::canonical(std::filesystem::path(path.toStdString()), error);
    return error ? path : ExternalText::fromUTF8(resolved.c_str());
}

juce::String quotedFolderName(const juce::String& path)
{
    // For "/data/IRs" this is "IRs"; for a path that ends in a slash, such as "/", nothing follows
    // it and the whole path is quoted.
    const auto name = path.fromLastOccurrenceOf("/", false, false);
    return "\"" + (name.isEmpty() ? path : name) + "\"";
}

enum class FolderRelation
{
    unrelated,
    same,
    inside,
    contains
};

// How the chosen folder stands to a library folder, comparing the paths as written and resolved.
FolderRelation relationOf(const juce::String& chosen, const juce::String& chosenResolved,
                          const juce::String& other)
{
    if (other.isEmpty())
        return FolderRelation::unrelated;
    const auto otherResolved = resolvedFolderPath(other);
    // Equality is settled for both spellings before nesting is looked at. A chosen link "/irs/all"
    // that resolves to "/irs" lies below the root "/irs" as written, but is the same folder once
    // resolved, so it has to come out as same and not as inside.
    for (const auto& [a, b] : {std::pair{chosen, other}, std::pair{chosenResolved, otherResolved}})
    {
        if (a == b)
            return FolderRelation::same;
    }
    for (const auto& [a, b] : {std::pair{chosen, other}, std::pair{chosenResolved, otherResolved}})
    {
        if (LibraryFolderNames::isSameOrBelow(a, b))
            return FolderRelation::inside;
        if (LibraryFolderNames::isSameOrBelow(b, a))
            return FolderRelation::contains;
    }
    return FolderRelation::unrelated;
}
} // namespace

FolderAddHelper::FolderAddHelper(ApplicationState& state)
    : appState(state)
    , fileBrowserService(state.getFileBrowserService())
    , libraryViewModel(state.getLibraryViewModel())
    , aliveGuard(std::make_shared<FolderAddHelper*>(this))
{
    chooseFolder = [this](const juce::File& start, std::function<void(const juce::File&)> onChosen)
    {
        // The chooser is kept as a member because launchAsync returns while the window is still
        // open; assigning a new one destroys its predecessor.
        chooser =
            std::make_unique<juce::FileChooser>("Add IR Folder", start, juce::String(), true, false, nullptr);
        chooser->launchAsync(juce::FileBrowserComponent::openMode |
                                 juce::FileBrowserComponent::canSelectDirectories,
                             [onChosen = std::move(onChosen)](const juce::FileChooser& finished)
                             { onChosen(finished.getResult()); });
    };
}

FolderAddHelper::~FolderAddHelper()
{
    // Posted completions and a chooser's late result find the guard gone and do nothing.
    aliveGuard.reset();
    chooser.reset();
    scanDialog.reset();
}

juce::File FolderAddHelper::getStartFolder() const
{
    const auto roots = appState.getLibraryRootDirs();
    return Directories::rememberedFolderOr(roots.isEmpty() ? juce::String() : roots[0],
                                           Directories::getDocumentsDir());
}

FolderAddHelper::Refusal FolderAddHelper::checkFolder(const juce::String& path,
                                                      const juce::StringArray& roots,
                                                      const juce::File& demoPackFolder)
{
    const auto name = quotedFolderName(path);
    if (!SharedSettings::isStartableRoot(path))
    {
        // Comparing the resolved path gives a link to "/" the same explanation as "/" itself.
        if (juce::File::isAbsolutePath(path) && resolvedFolderPath(path) == "/")
            return {"Folder Not Added", "The whole file system cannot be a library folder. Choose a folder "
                                        "that holds your IRs."};
        return {"Folder Not Added", name + " is not a folder that can be added to the library."};
    }

    const auto resolved = resolvedFolderPath(path);
    const auto demoPack = demoPackFolder.getFullPathName();
    switch (relationOf(path, resolved, demoPack))
    {
        case FolderRelation::same:
        case FolderRelation::inside:
            return {"Already in Your Library", name + " belongs to the Tarnel Digital Demo IR Pack, which "
                                                      "VARO Studio shows in your library."};
        case FolderRelation::contains:
            return {"Folder Not Added",
                    name + " contains the Tarnel Digital Demo IR Pack, which VARO Studio shows in your "
                           "library already."};
        case FolderRelation::unrelated:
            break;
    }

    for (const auto& root : roots)
    {
        // Already compared above and found unrelated, so when the pack also appears among the
        // roots it needs no second look.
        if (root == demoPack)
            continue;
        const auto rootName = quotedFolderName(root);
        switch (relationOf(path, resolved, root))
        {
            case FolderRelation::same:
                return {"Already in Your Library", name + " is in your library already."};
            case FolderRelation::inside:
                return {"Already in Your Library",
                        name + " lies inside " + rootName + ", which is in your library already."};
            case FolderRelation::contains:
                return {"Folder Not Added", name + " contains " + rootName +
                                                ", which is in your library already. Remove " + rootName +
                                                " first to add the whole folder."};
            case FolderRelation::unrelated:
                break;
        }
    }
    return {};
}

void FolderAddHelper::launch(std::function<void(juce::Component*)> onShowComponent,
                             std::function<void()> onDialogClosed, std::function<void()> onFolderAdded,
                             std::function<void()> onCancelled)
{
    // No callback is called here, not even onCancelled, so a caller must not wait for one after
    // launching over an open dialog.
    if (isDeciding())
        return;
    Callbacks callbacks{std::move(onShowComponent), std::move(onDialogClosed), std::move(onFolderAdded),
                        std::move(onCancelled)};
    // The number ties a chooser result to its launch: if launch 2 follows launch 1, a late result
    // still carrying 1 no longer equals the counter and is dropped.
    const int generation = ++chooserGeneration;
    if (!chooseFolder)
    {
        if (callbacks.onCancelled)
            callbacks.onCancelled();
        return;
    }
    chooseFolder(getStartFolder(),
                 [weak = std::weak_ptr<FolderAddHelper*>(aliveGuard), generation,
                  callbacks = std::move(callbacks)](const juce::File& chosen)
                 {
                     const auto guard = weak.lock();
                     // Gone, or replaced by a later launch: this result is nobody's any more.
                     if (guard == nullptr || (*guard)->chooserGeneration != generation)
                         return;
                     (*guard)->folderChosen(chosen, callbacks);
                 });
}

void FolderAddHelper::folderChosen(const juce::File& chosen, const Callbacks& callbacks)
{
    const auto path = chosen.getFullPathName();
    // isDeciding is tested again because a chooser that reports twice for one launch would
    // otherwise replace a dialog still on show.
    if (path.isEmpty() || !chosen.isDirectory() || isDeciding())
    {
        if (callbacks.onCancelled)
            callbacks.onCancelled();
        return;
    }

    pendingFolderPath = path;
    const auto refusal = checkFolder(path, appState.getLibraryRootDirs(), appState.getDemoPackFolder());
    if (refusal.refused())
        showScanDialog(std::make_unique<FolderScanDialog>(path, refusal.title, refusal.message), callbacks);
    else
        showScanDialog(std::make_unique<FolderScanDialog>(path), callbacks);
}

void FolderAddHelper::showScanDialog(std::unique_ptr<FolderScanDialog> dialog, const Callbacks& callbacks)
{
    scanDialog = std::move(dialog);
    // The actions hold copies of the callbacks since they run after this call has returned, and a
    // plain this is enough because the helper owns the dialog.
    scanDialog->onConfirm = [this, callbacks]
    {
        confirm(callbacks);
    };
    // The "OK" of a refusal arrives here as well, so a refused folder is reported as cancelled.
    scanDialog->onCancel = [this, callbacks]
    {
        pendingFolderPath.clear();
        postCompletion(callbacks.onDialogClosed, callbacks.onCancelled);
    };
    if (!callbacks.onShowComponent)
    {
        // Nobody to show it: the flow ends here.
        scanDialog.reset();
        pendingFolderPath.clear();
        if (callbacks.onCancelled)
            callbacks.onCancelled();
        return;
    }
    callbacks.onShowComponent(scanDialog.get());
}

void FolderAddHelper::confirm(const Callbacks& callbacks)
{
    // Taken and cleared first, so a repeated confirmation finds an empty path and cannot add the
    // folder twice.
    const auto path = pendingFolderPath;
    pendingFolderPath.clear();
    // Another instance (or the library panel) may have added it, or a folder around it, meanwhile.
    if (path.isEmpty() ||
        checkFolder(path, appState.getLibraryRootDirs(), appState.getDemoPackFolder()).refused())
    {
        // A folder that has become unacceptable meanwhile ends the flow as cancelled, with no
        // further message.
        postCompletion(callbacks.onDialogClosed, callbacks.onCancelled);
        return;
    }

    const juce::File folder(path);
    // In this order: the placeholder row is in the tree before the selection names it, and the
    // state holds the root before the library is asked to scan it.
    libraryViewModel.addPendingRoot(path);
    appState.addLibraryRootDir(folder);
    appState.librarySelectedItem().setValue(LibraryFolderNames::rootPrefix + path);
    appState.setDisplayedDirectory(folder);
    fileBrowserService.addRoot(path);
    postCompletion(callbacks.onDialogClosed, callbacks.onFolderAdded);
}

// Until the posted call runs the dialog still exists, so isDeciding stays true and a new launch is
// ignored. The dialog goes before either callback runs, which lets a callback start the next flow
// at once.
void FolderAddHelper::postCompletion(std::function<void()> onDialogClosed, std::function<void()> onEnd)
{
    juce::MessageManager::callAsync(
        [weak = std::weak_ptr<FolderAddHelper*>(aliveGuard), onDialogClosed = std::move(onDialogClosed),
         onEnd = std::move(onEnd)]
        {
            // The locked guard lives only as long as this if statement. Held any longer, it would
            // keep weak from expiring when onDialogClosed deletes the helper, and the test further
            // down would miss it.
            if (const auto guard = weak.lock())
                (*guard)->scanDialog.reset(); // stops a scan that still runs
            else
                return;
            if (onDialogClosed)
                onDialogClosed();
            // The owner may have gone with the dialog's closing: its end action then has no one to
            // act for.
            if (weak.expired())
                return;
            if (onEnd)
                onEnd();
        });
}
