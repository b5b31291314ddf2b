#include "td_legacy_presets/PresetManagerComponent.h"

namespace TD_Core
{
// ---- PresetList ----------------------------------------------------------------------------------

PresetList::PresetList()
    : FloatPrecisionPositioner(static_cast<juce::Component&>(*this))
{
    setName("presets");
    setJustificationType(juce::Justification::centred);
    setTextWhenNoChoicesAvailable("No Presets");
    setTextWhenNothingSelected("DEFAULT");
}

void PresetList::mouseEnter(const juce::MouseEvent& event)
{
    if (hoverLabel != nullptr)
    {
        hoverLabel->setText(legacyHoverText(hoverTextId), juce::dontSendNotification);
        hoverLabel->setVisible(true);
    }
    juce::ComboBox::mouseEnter(event);
}

void PresetList::mouseExit(const juce::MouseEvent& event)
{
    if (hoverLabel != nullptr)
    {
        hoverLabel->setText({}, juce::dontSendNotification);
        hoverLabel->setVisible(false);
    }
    juce::ComboBox::mouseExit(event);
}

bool PresetList::keyPressed(const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() ||
        modifiers.isCommandDown())
        return false;
    const auto code = key.getKeyCode();
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::leftKey)
    {
        onLeftKeyPress();
        return true;
    }
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::rightKey)
    {
        onRightKeyPress();
        return true;
    }
    if (code == juce::KeyPress::returnKey)
        return juce::ComboBox::keyPressed(key);
    return false;
}

void PresetList::addButton(int itemId, juce::Component& button, const juce::String& itemText)
{
    button.setVisible(true);
    getRootMenu()->addCustomItem(itemId, std::make_unique<PresetButtonComponentWrapper>(this, button),
                                 nullptr, itemText);
}

void PresetList::addUserPresets(const juce::StringArray& names, int firstItemId, juce::String categoryName)
{
    if (categoryName.isEmpty())
        categoryName = userPresetsCategory;
    userPresetsMenu.clear();
    int id = firstItemId;
    for (const auto& name : names)
        userPresetsMenu.addItem(id++, name, true);
    if (names.isEmpty())
        userPresetsMenu.addItem(-1, noUserPresetsText, false);
    getRootMenu()->addSubMenu(categoryName, userPresetsMenu);
}

PresetButtonComponentWrapper::PresetButtonComponentWrapper(PresetList* ownerList, juce::Component& button)
    : juce::PopupMenu::CustomComponent(true)
    , owner(ownerList)
{
    setWantsKeyboardFocus(true);
    addAndMakeVisible(button);
}

PresetButtonComponentWrapper::~PresetButtonComponentWrapper()
{
    removeAllChildren();
}

void PresetButtonComponentWrapper::getIdealSize(int& idealWidth, int& idealHeight)
{
    const int standardHeight = owner != nullptr ? owner->getHeight() : 38;
    getLookAndFeel().getIdealPopupMenuItemSize("SAVE AS...", false, standardHeight, idealWidth, idealHeight);
}

void PresetButtonComponentWrapper::resized()
{
    if (auto* child = getChildComponent(0))
        child->setBounds(getLocalBounds());
}

bool TickSelectedItemPath(int selectedId, juce::PopupMenu::Item* item)
{
    if (item == nullptr)
        return false;
    if (item->subMenu == nullptr)
    {
        item->isTicked = item->itemID == selectedId;
        return item->isTicked;
    }
    bool any = false;
    for (juce::PopupMenu::MenuItemIterator it(*item->subMenu, false); it.next();)
        any = TickSelectedItemPath(selectedId, &it.getItem()) || any;
    item->isTicked = any;
    return any;
}

// ---- Browser -------------------------------------------------------------------------------------

std::unique_ptr<PresetManagerComponent>
StateAndPresetManager::createPresetManagerComponent(juce::Component& parent, bool showUndoRedo)
{
    auto browser = std::make_unique<PresetManagerComponent>(parent, *this, showUndoRedo);
    const juce::ScopedLock lock(managerLock);
    presetManagerComponent = browser.get();
    return browser;
}

PresetManagerComponent::PresetManagerComponent(juce::Component& parent, StateAndPresetManager& managerToUse,
                                               bool withUndoRedo)
    : PresetBrowserView(parent, managerToUse)
    , FloatPrecisionPositioner(static_cast<juce::Component&>(*this))
    , showUndoRedo(withUndoRedo)
{
    for (auto* child : std::initializer_list<juce::Component*>{&presetList, &saveButton, &deleteButton,
                                                               &previousPresetButton, &nextPresetButton,
                                                               &previousPresetOverlay, &nextPresetOverlay})
        addAndMakeVisible(child);
    if (showUndoRedo)
    {
        addAndMakeVisible(undoButton);
        addAndMakeVisible(redoButton);
    }
    addAndMakeVisible(snapshotAButton);
    addAndMakeVisible(abCopyButton);
    addChildComponent(baCopyButton);
    addAndMakeVisible(snapshotBButton);

    snapshotAButton.setRadioGroupId(snapshotRadioGroup);
    snapshotBButton.setRadioGroupId(snapshotRadioGroup);
    defaultPresetButton.displayText = manager->defaultPresetName;
    resetAllButton.displayText = manager->resetPresetName;
    deleteButton.setEnabled(false);
    undoButton.setEnabled(false);
    redoButton.setEnabled(false);
    refreshSnapshotButtonsFromManager();
    setButtonLamdas();
}

PresetManagerComponent::~PresetManagerComponent()
{
    // Panels still open, or closed and not yet deleted.
    delete savePanel.get();
    delete deletePanel.get();
    fileChooser.reset();
    const juce::ScopedLock lock(manager->managerLock);
    if (manager->presetManagerComponent == this)
        manager->presetManagerComponent = nullptr;
    manager->refreshSnapshotButtons = [] {
    };
}

void PresetManagerComponent::setButtonLamdas()
{
    previousPresetButton.onClick = [this]
    {
        switchPreset(false);
    };
    nextPresetButton.onClick = [this]
    {
        switchPreset(true);
    };
    presetList.onLeftKeyPress = [this]
    {
        switchPreset(false);
    };
    presetList.onRightKeyPress = [this]
    {
        switchPreset(true);
    };
    defaultPresetButton.onClick = [this]
    {
        setDefaultPreset();
    };
    resetAllButton.onClick = [this]
    {
        resetAll();
    };
    saveAsButton.onClick = [this]
    {
        openSavePresetBrowser();
    };
    openFolderButton.onClick = [this]
    {
        openPresetFolder();
    };
    presetList.onChange = [this]
    {
        presetListChanged();
    };
    saveButton.onClick = [this]
    {
        openSavePanel();
    };
    deleteButton.onClick = [this]
    {
        openDeletePanel();
    };
    if (showUndoRedo)
    {
        undoButton.onClick = [this]
        {
            runUndoRedo(true);
        };
        redoButton.onClick = [this]
        {
            runUndoRedo(false);
        };
    }
    snapshotAButton.onClick = [this]
    {
        abButtonClicked();
    };
    abCopyButton.onClick = [this]
    {
        abArrowButtonClicked(manager, snapshotAButton, snapshotBButton);
    };
    baCopyButton.onClick = [this]
    {
        abArrowButtonClicked(manager, snapshotAButton, snapshotBButton);
    };
    manager->refreshSnapshotButtons = [this]
    {
        refreshSnapshotButtonsFromManager();
    };
    snapshotAButton.setClickingTogglesState(true);
    snapshotBButton.setClickingTogglesState(true);
}

juce::String PresetManagerComponent::liveSnapshotPresetName() const
{
    return manager->currentSnapshotIsA ? manager->aSnapshotPresetName : manager->bSnapshotPresetName;
}

void PresetManagerComponent::setabArrowDirection()
{
    const bool aIsOn = snapshotAButton.getToggleState();
    abCopyButton.setVisible(aIsOn);
    baCopyButton.setVisible(!aIsOn);
}

void PresetManagerComponent::refreshSnapshotButtonsFromManager()
{
    const bool a = manager->currentSnapshotIsA;
    snapshotAButton.setToggleState(a, juce::dontSendNotification);
    snapshotBButton.setToggleState(!a, juce::dontSendNotification);
    snapshotAButton.setEnabled(!a);
    snapshotBButton.setEnabled(a);
    setabArrowDirection();
}

// ---- Layout --------------------------------------------------------------------------------------

void PresetManagerComponent::resized()
{
    const auto frame = getLocalBoundsFloat();
    const float W = frame.getWidth(), H = frame.getHeight(), ox = frame.getX(), oy = frame.getY();
    const float u = 0.8f * H, L = 185.0f / 19.0f * u, a = 0.4f * u, s = 0.41f * u, e = 21.0f / 38.0f * u;
    const auto place = [ox, oy](FloatPrecisionPositioner& item, float width, float height, float cx, float cy)
    {
        item.setBoundsFloat(ox + cx - width / 2, oy + cy - height / 2, width, height);
    };
    const auto keepRow = [](juce::Component& item, const juce::Component& reference)
    {
        item.setBounds(item.getX(), reference.getY(), item.getWidth(), reference.getHeight());
    };

    place(presetList, L, u, W / 2, H / 2);
    place(previousPresetButton, 0.45f * a, a, W / 2 - 0.45f * L, H / 2);
    place(nextPresetButton, 0.45f * a, a, W / 2 + 0.45f * L, H / 2);
    keepRow(nextPresetButton, previousPresetButton);
    const float xA = 0.1f * H + e / 2;
    place(snapshotAButton, 1.5f * s, s, xA, H / 2);
    place(abCopyButton, s, s, xA + 1.4f * s, H / 2);
    place(baCopyButton, s, s, xA + 1.35f * s, H / 2);
    place(snapshotBButton, 1.5f * s, s, xA + 2.8f * s, H / 2);
    for (auto* item : std::initializer_list<juce::Component*>{&abCopyButton, &baCopyButton, &snapshotBButton})
        keepRow(*item, snapshotAButton);
    const float xR = W - 0.1f * H - e / 2;
    place(redoButton, e, u / 2, xR, H / 2);
    place(undoButton, e, u / 2, xR - 1.85f * e, H / 2);
    keepRow(redoButton, undoButton);
    previousPresetOverlay.setBounds(previousPresetButton.getBounds().expanded(10));
    nextPresetOverlay.setBounds(nextPresetButton.getBounds().expanded(10));

    const auto PW = static_cast<float>(parentComponent.getWidth());
    const auto PH = static_cast<float>(parentComponent.getHeight());
    if (isSavePanelOpen)
        if (auto* panel = dynamic_cast<SaveComponent*>(savePanel.get()))
        {
            setVisible(true);
            parentComponent.addAndMakeVisible(this);
            toFront(false);
            panel->setBoundsFloat((PW - 0.48f * PH) / 2, 0.34f * PH, 0.48f * PH, 0.24f * PH);
        }
    if (isDeletePanelOpen)
        if (auto* panel = dynamic_cast<DeleteComponent*>(deletePanel.get()))
            panel->setBoundsFloat((PW - 0.444f * PH) / 2, (PH - 0.24f * PH) / 2, 0.444f * PH, 0.24f * PH);
}

// ---- List ----------------------------------------------------------------------------------------

void PresetManagerComponent::presetsAvailableChanged(bool refreshTicks)
{
    presetList.clear(juce::dontSendNotification);
    presetList.addButton(1, defaultPresetButton, manager->defaultPresetName);
    presetList.addButton(2, resetAllButton, manager->resetPresetName);
    presetList.addSectionHeading(separatorText);

    juce::StringArray folderNames;
    juce::Array<juce::StringArray> namesByFolder;
    {
        auto& files = StateAndPresetManager::shared();
        const juce::ScopedLock lock(files.lock);
        folderNames = files.userPresetFolderNames;
        namesByFolder = files.userPresetNamesByFolders;
    }
    const auto names = manager->getPresetList();
    nextItemId = 3;

    if (names.isEmpty())
        presetList.addUserPresets({}, nextItemId, {});
    else if (folderNames.isEmpty())
    {
        presetList.addUserPresets(names, nextItemId, {});
        nextItemId += names.size();
    }
    else
    {
        juce::PopupMenu all;
        juce::StringArray listed;
        for (int f = 0; f < folderNames.size(); ++f)
        {
            juce::PopupMenu folderMenu;
            if (f < namesByFolder.size())
                for (const auto& name : namesByFolder.getReference(f))
                {
                    folderMenu.addItem(nextItemId++, name);
                    listed.add(name);
                }
            all.addSubMenu(folderNames[f] + "_category", folderMenu);
        }
        for (const auto& name : names)
            if (!listed.contains(name))
                all.addItem(nextItemId++, name);
        presetList.getRootMenu()->addSubMenu(PresetList::userPresetsCategory, all);
    }

    addStockPresets();
    presetList.addSectionHeading(separatorText);
    presetList.addButton(-2, saveAsButton, "Save As");
    presetList.addButton(-3, openFolderButton, "Open Folder");

    if (refreshTicks)
        isRebuildingList = true;

    const auto name = liveSnapshotPresetName();
    const auto id = manager->currentPresetId;
    int count = (name == manager->defaultPresetName || name == manager->resetPresetName) ? 1 : 0;
    for (int i = 1; i < presetList.getNumItems(); ++i)
        if (presetList.getItemText(i) == name)
            ++count;
    if (id >= 3 && count >= 2)
        presetList.setSelectedId(id, juce::dontSendNotification);
    else
    {
        presetList.setText(manager->getDisplayPresetName(), juce::dontSendNotification);
        updatePresetMenuHighlighting();
    }

    if (refreshTicks)
        updatePresetMenuHighlighting();
    isRebuildingList = false;
    updateDeleteButton();
}

void PresetManagerComponent::updatePresetMenuHighlighting()
{
    const auto selected = presetList.getSelectedId();
    if (selected < 0)
        return;
    for (juce::PopupMenu::MenuItemIterator it(*presetList.getRootMenu(), false); it.next();)
        TickSelectedItemPath(selected, &it.getItem());
}

juce::String PresetManagerComponent::presetToDelete() const
{
    const auto selected = presetList.getSelectedId();
    if (selected < 3 || manager->presetWasModified)
        return {};
    const auto name = presetList.getItemText(presetList.indexOfItemId(selected));
    return manager->getPresetList().contains(name) ? name : juce::String();
}

void PresetManagerComponent::updateDeleteButton()
{
    deleteButton.setEnabled(presetToDelete().isNotEmpty());
}

void PresetManagerComponent::refreshName()
{
    presetList.setText(manager->getDisplayPresetName(), juce::dontSendNotification);
    updatePresetMenuHighlighting();
    updateDeleteButton();
}

void PresetManagerComponent::refreshUndoRedo()
{
    auto* undo = manager->undoManager;
    undoButton.setEnabled(undo != nullptr && undo->canUndo());
    redoButton.setEnabled(undo != nullptr && undo->canRedo());
}

void PresetManagerComponent::setUndoRedoEnabled(bool enabled)
{
    undoButton.setEnabled(enabled);
    redoButton.setEnabled(enabled);
}

void PresetManagerComponent::refreshAfterPresetApplied()
{
    if (onPresetLoaded)
        onPresetLoaded();
    previousPresetButton.setEnabled(true);
    nextPresetButton.setEnabled(true);
    presetList.setText(manager->getDisplayPresetName(), juce::dontSendNotification);
    updatePresetMenuHighlighting();
    updateDeleteButton();
}

void PresetManagerComponent::refreshAfterLastStateApplied()
{
    if (onPresetLoaded)
        onPresetLoaded();
    previousPresetButton.setEnabled(true);
    nextPresetButton.setEnabled(true);
}

void PresetManagerComponent::selectPresetIdSilently(int presetId)
{
    presetList.setSelectedId(presetId, juce::dontSendNotification);
    updateDeleteButton();
}

void PresetManagerComponent::closeDropDown()
{
    if (presetList.isPopupActive())
        presetList.hidePopup();
}

// ---- Actions -------------------------------------------------------------------------------------

void PresetManagerComponent::switchPreset(bool forward)
{
    const int n = manager->getPresetList().size();
    const int last = presetList.getNumItems() - 2 - (n == 0 ? 1 : 0);
    const int cur = presetList.getSelectedId();

    const auto go = [this](int next)
    {
        if (next == 1)
            setDefaultPreset();
        else if (next == 2)
            resetAll();
        else
            presetList.setSelectedId(next, juce::sendNotificationAsync);
    };

    if (cur != 0)
    {
        int next = forward ? (cur >= last ? 1 : cur + 1) : (cur < 2 ? last : cur - 1);
        next = juce::jmin(next, last);
        go(next <= 0 ? 1 : next);
        return;
    }

    auto text = presetList.getText();
    if (text.containsChar('*'))
        text = text.upToLastOccurrenceOf("*", false, false);
    if (text.equalsIgnoreCase(manager->defaultPresetName))
        forward ? resetAll() : go(last);
    else if (text.equalsIgnoreCase(manager->resetPresetName))
        forward ? go(juce::jmin(3, last) < 3 ? 1 : 3) : setDefaultPreset();
    else
    {
        // A preset shown by its text only (modified, or no longer listed): its neighbour by id,
        // wrapping around within the entries that exist.
        int next = manager->currentPresetId + (forward ? 1 : -1);
        if (next > last || next < 1)
            next = forward ? 1 : last;
        go(next);
    }
}

void PresetManagerComponent::setDefaultPreset()
{
    manager->currentPresetId = 1;
    manager->loadDefaultPreset();
    closeDropDown();
    refreshName();
    updatePresetMenuHighlighting();
}

void PresetManagerComponent::resetAll()
{
    manager->currentPresetId = 2;
    manager->loadZeroPreset();
    closeDropDown();
    refreshName();
    updatePresetMenuHighlighting();
}

void PresetManagerComponent::presetListChanged()
{
    const bool wasRebuilding = isRebuildingList;
    isRebuildingList = false;
    const auto selected = presetList.getSelectedId();
    if (selected == 0 || manager->isUndoRedoInProgress || manager->isLoadingPresetState ||
        manager->isSwitchingSnapshot || wasRebuilding)
        return;
    manager->startLoadPresetAction(selected, presetList.getText());
    refreshUndoRedo();
    updatePresetMenuHighlighting();
    updateDeleteButton();
}

void PresetManagerComponent::runUndoRedo(bool undo)
{
    manager->isUndoRedoInProgress = true;
    if (auto* undoManager = manager->undoManager)
        undo ? undoManager->undo() : undoManager->redo();
    refreshUndoRedo();
    manager->isUndoRedoInProgress = false;
    refreshName();
}

void PresetManagerComponent::abButtonClicked()
{
    const juce::ScopedValueSetter<bool> switching(manager->isSwitchingSnapshot, true);
    setabArrowDirection();
    const auto target = snapshotAButton.getToggleState() ? SnapshotID::A : SnapshotID::B;
    manager->switchToSnapshot(target);
    snapshotAButton.setEnabled(target == SnapshotID::B);
    snapshotBButton.setEnabled(target == SnapshotID::A);
    refreshName();
    updatePresetMenuHighlighting();
    auto callback = onSnapshotButtonClicked;
    if (callback)
        callback();
}

void PresetManagerComponent::abArrowButtonClicked(StateAndPresetManager* manager, juce::Button& a,
                                                  juce::Button& b)
{
    if (manager == nullptr)
        return;
    const auto source = a.getToggleState() ? SnapshotID::A : SnapshotID::B;
    auto& other = source == SnapshotID::A ? b : a;
    if (auto* blinking = dynamic_cast<SvgButtonWithBlinking*>(&other))
        blinking->startBlinking(blinkHalfPeriods, blinkHalfPeriodMs);
    manager->duplicateSnapshot(source);
}

void PresetManagerComponent::openSavePanel()
{
    auto* panel = new SaveComponent(this);
    parentComponent.addAndMakeVisible(panel);
    resized();
    auto name = presetList.getText();
    if (manager->presetWasModified)
        name = name.dropLastCharacters(1);
    panel->nameEditor.setText(name, false);
    panel->nameEditor.grabKeyboardFocus();
    panel->nameEditor.selectAll();
    savePanel = panel;
    isSavePanelOpen = true;
    if (onSavePanelOpened)
        onSavePanelOpened();
    resized();
}

void PresetManagerComponent::openDeletePanel()
{
    auto* panel = new DeleteComponent(this, presetToDelete());
    parentComponent.addAndMakeVisible(panel);
    resized();
    deletePanel = panel;
    isDeletePanelOpen = true;
    if (onDeletePanelOpened)
        onDeletePanelOpened();
    resized();
}

void PresetManagerComponent::openSavePresetBrowser()
{
    closeDropDown();
    auto name = liveSnapshotPresetName();
    if (name == manager->defaultPresetName || name == manager->resetPresetName)
        name = "My Preset";
    const auto start = StateAndPresetManager::getPresetDirectory().getChildFile(
        StateAndPresetManager::cleanPresetName(name) + StateAndPresetManager::presetFileExtension);
    fileChooser = std::make_unique<juce::FileChooser>("Save Preset", start, "*.xml", true, false, this);
    fileChooser->launchAsync(
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
        [safe = juce::Component::SafePointer<PresetManagerComponent>(this)](const juce::FileChooser& chooser)
        {
            if (safe != nullptr)
                safe->saveAsChosen(chooser.getResult());
        });
}

void PresetManagerComponent::saveAsChosen(const juce::File& chosen)
{
    if (chosen == juce::File())
        return;
    const auto name = chosen.getFileNameWithoutExtension();
    const auto folderPath = StateAndPresetManager::getPresetDirectory().getFullPathName();
    const bool inFolder = chosen.getParentDirectory().getFullPathName().startsWith(folderPath);

    const auto wasModified = manager->presetWasModified;
    const juce::ScopedValueSetter<bool> internally(manager->isChangingStateInternally, true);
    manager->presetWasModified = false;
    bool added = false;
    {
        const juce::ScopedLock lock(manager->managerLock);
        const auto previousA = manager->aSnapshotPresetName;
        const auto previousB = manager->bSnapshotPresetName;
        const bool isNew = !manager->getPresetList().contains(name);
        manager->currentPresetId = -1;
        if (manager->writePresetFile(chosen).wasOk())
        {
            if (isNew && inFolder)
            {
                auto& files = StateAndPresetManager::shared();
                const juce::ScopedLock sharedLock(files.lock);
                files.allPresetFilesAvailable.add(chosen);
                added = true;
            }
            else if (!inFolder)
            {
                manager->aSnapshotPresetName = previousA;
                manager->bSnapshotPresetName = previousB;
            }
        }
    }
    if (added)
    {
        // The rescan tells every manager, each under its own lock: this one's is not held.
        StateAndPresetManager::rescanPresetFolder(*manager);
        const juce::ScopedLock lock(manager->managerLock);
        const auto list = manager->getPresetList();
        for (int i = list.size(); --i >= 0;)
            if (list[i] == name)
            {
                manager->currentPresetId = 3 + i;
                break;
            }
    }
    manager->presetWasModified = wasModified;
    if (inFolder)
    {
        manager->presetWasModified = false;
        manager->currentSnapshotWasModified() = false;
        presetsAvailableChanged(true);
        if (onSavePanelClosed)
            onSavePanelClosed();
        undoButton.setEnabled(false);
        redoButton.setEnabled(false);
    }
}

void PresetManagerComponent::openPresetFolder()
{
    const auto folder = StateAndPresetManager::getPresetDirectory();
    if (folder.isDirectory() && launcher != nullptr)
        launcher->launch({DesktopLauncher::opener, folder.getFullPathName()});
    closeDropDown();
}

void PresetManagerComponent::modifiedCurrentPreset()
{
    refreshName();
    refreshUndoRedo();
}
} // namespace TD_Core
