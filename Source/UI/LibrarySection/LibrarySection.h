#pragma once

#include "State/ValueWrapper.h"
#include "UI/Common/FolderAddHelper.h"
#include "UI/LibrarySection/Library.h"
#include "UI/LibrarySection/NavigationBar.h"

#include <functional>
#include <memory>

class ApplicationState;

namespace VARO::Imaging
{
class SingleImageResampler;
}

// The library panel (381 x 332): the breadcrumb bar over the folder tree of the library roots. It
// keeps the bar in step with the chosen folder, the tree going home and the search suspending the
// folder context, and starts the add-folder flow from the tree's last row. The main view shows the
// panel's popups in its overlay through showPopup and hidePopup, and asks the user before a root is
// removed through confirmRootRemoval.
class LibrarySection : public juce::Component
{
public:
    explicit LibrarySection(ApplicationState& state);
    ~LibrarySection() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Rebuilds the bar's parts from RUNTIME "LibrarySelectedItem".
    void updateFolderLabel();

    std::function<void(juce::Component*)> showPopup;
    std::function<void()> hidePopup;
    std::function<void(const juce::String& folderName, std::function<void()> onConfirm)> confirmRootRemoval;

    // The add-folder flow of the tree's "Add IR Folder" row; its dialog shows through showPopup.
    FolderAddHelper& getFolderAddHelper() noexcept { return folderAddHelper; }

    Library& getLibrary() noexcept { return library; }
    NavigationBar& getNavigationBar() noexcept { return navigationBar; }

private:
    void setHomeState(bool home);
    void applyFolderContext();
    void launchAddFolder();

    ApplicationState& appState;
    juce::Image backgroundImage;
    std::unique_ptr<VARO::Imaging::SingleImageResampler> backgroundResampler;
    Library library;
    NavigationBar navigationBar;
    ValueWrapper<bool> folderContextSuspended;
    ValueWrapper<juce::String> librarySelectedItem;
    FolderAddHelper folderAddHelper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LibrarySection)
};
