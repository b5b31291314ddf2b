/*
 * Stacks the navigation bar over the folder tree and keeps the bar showing where the tree is.
 * Selection callbacks from the tree and changes of the stored selected item both update the home
 * state and then the label. The suspended flag overrides that through applyFolderContext.
 */
#include "UI/LibrarySection/LibrarySection.h"

#include "State/ApplicationState.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/SingleImageResampler.h"

LibrarySection::LibrarySection(ApplicationState& state)
    : appState(state)
    , backgroundImage(VARO::PanelArt::image("background_library_panel.png"))
    , library(state, [this] { launchAddFolder(); })
    , navigationBar(state)
    , folderContextSuspended(state.getRuntime(), ApplicationState::FolderContextSuspendedId, nullptr, false)
    , librarySelectedItem(state.librarySelectedItem())
    , folderAddHelper(state)
{
    setName("LibrarySection");
    addAndMakeVisible(navigationBar);
    addAndMakeVisible(library);

    navigationBar.onHomeClicked = [this]
    {
        library.goHome();
        ValueWrapper<bool> suspended(appState.getRuntime(), ApplicationState::FolderContextSuspendedId,
                                     nullptr, false);
        suspended.setValue(false);
    };
    library.onSelectionChanged = [this](bool isHome)
    {
        setHomeState(isHome);
        updateFolderLabel();
    };
    library.confirmRootRemoval = [this](const juce::String& folderName, std::function<void()> onConfirm)
    {
        // With no handler set by the owner, onConfirm is dropped and never runs.
        if (confirmRootRemoval)
            confirmRootRemoval(folderName, std::move(onConfirm));
    };

    // Sets the bar's starting state directly, because the handlers below are not attached yet.
    applyFolderContext();
    folderContextSuspended.onChange = [this]
    {
        applyFolderContext();
    };
    librarySelectedItem.onChange = [this]
    {
        setHomeState(librarySelectedItem.get().isEmpty());
        updateFolderLabel();
    };

    backgroundResampler = std::make_unique<VARO::Imaging::SingleImageResampler>(*this, backgroundImage);
}

LibrarySection::~LibrarySection()
{
    // Both handlers capture this, so they are detached before the members they use are destroyed.
    librarySelectedItem.onChange = nullptr;
    folderContextSuspended.onChange = nullptr;
}

void LibrarySection::paint(juce::Graphics& g)
{
    if (backgroundResampler != nullptr && backgroundImage.isValid())
        backgroundResampler->drawImage(g, 0);
}

void LibrarySection::resized()
{
    // The bar takes at most 41 pixels and the tree the rest: a height of 332 gives 41 and 291, a
    // height of 30 gives 30 and 0.
    const auto h = juce::jmin(getHeight(), 41);
    navigationBar.setBounds(0, 0, getWidth(), h);
    library.setBounds(0, h, getWidth(), getHeight() - h);
}

void LibrarySection::setHomeState(bool home)
{
    navigationBar.setShowingAllIRs(home);
}

void LibrarySection::applyFolderContext()
{
    if (folderContextSuspended.get())
    {
        // The stored selection is left untouched here, so the folder can be shown again once the
        // flag clears.
        setHomeState(true);
        navigationBar.setFolderLabelParts({});
        return;
    }
    const auto selected = appState.librarySelectedItem().get();
    setHomeState(selected.isEmpty());
    if (selected.isNotEmpty())
        updateFolderLabel();
}

void LibrarySection::updateFolderLabel()
{
    const auto selected = appState.librarySelectedItem().get();
    juce::StringArray parts;
    const auto path = LibraryFolderNames::extractPath(selected);
    // Keeps the last path segment only: "/irs/Cabs" gives "Cabs", and a path without a slash stays
    // whole. An empty path leaves no parts, which blanks the label.
    if (path.isNotEmpty())
        parts.add(path.fromLastOccurrenceOf("/", false, false));
    navigationBar.setFolderLabelParts(parts);
}

void LibrarySection::launchAddFolder()
{
    // The panel stays as it is: the flow's dialog shows over it and goes when the user has decided.
    folderAddHelper.launch(showPopup, hidePopup);
}
