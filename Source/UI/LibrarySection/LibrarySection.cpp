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
{
    setName("LibrarySection");
    chooseFolderToAdd = [this](std::function<void(const juce::File&)> onChosen)
    {
        const auto roots = appState.getLibraryRootDirs();
        const juce::File first(roots.isEmpty() ? juce::String() : roots[0]);
        const auto start = roots.isEmpty() || !juce::File::isAbsolutePath(roots[0]) || !first.isDirectory()
                               ? juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                               : first;
        folderChooser =
            std::make_unique<juce::FileChooser>("Add IR Folder", start, juce::String(), true, false, nullptr);
        folderChooser->launchAsync(juce::FileBrowserComponent::openMode |
                                       juce::FileBrowserComponent::canSelectDirectories,
                                   [onChosen = std::move(onChosen)](const juce::FileChooser& chooser)
                                   { onChosen(chooser.getResult()); });
    };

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
        if (confirmRootRemoval)
            confirmRootRemoval(folderName, std::move(onConfirm));
    };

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
    if (path.isNotEmpty())
        parts.add(path.fromLastOccurrenceOf("/", false, false));
    navigationBar.setFolderLabelParts(parts);
}

void LibrarySection::launchAddFolder()
{
    if (!chooseFolderToAdd)
        return;
    chooseFolderToAdd(
        [safeThis = juce::Component::SafePointer<LibrarySection>(this)](const juce::File& chosen)
        {
            if (safeThis != nullptr && chosen != juce::File() && chosen.isDirectory())
                safeThis->addFolder(chosen);
        });
}

void LibrarySection::addFolder(const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (!folder.isDirectory() || !SharedSettings::isStartableRoot(path))
        return;
    // A scanning placeholder row until the library's tree holds the folder (the model tells the
    // tree).
    appState.getLibraryViewModel().addPendingRoot(path);
    appState.addLibraryRootDir(folder);
    appState.librarySelectedItem().setValue(LibraryFolderNames::rootPrefix + path);
    appState.setDisplayedDirectory(folder);
    appState.getFileBrowserService().addRoot(path);
}
