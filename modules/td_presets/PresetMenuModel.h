/*
 * Builds the preset drop-down from the bank tree and turns a chosen item's id into a command or a
 * preset load. Changes to the tree rebuild the items at once, because an id is a position in the
 * tree; parameter, undo, snapshot and load notifications only queue one asynchronous update of the
 * text and the enabled states. Saving does not select the new preset directly: it writes a file
 * and remembers the name, and the preset is loaded when the tree reports it as added. The combo
 * box may be absent, so the methods that touch it check for it first.
 */
#pragma once

#include "TD_core/DesktopLauncher.h"
#include "TD_core/MessageBus.h"
#include "td_presets/PresetFiles.h"
#include "td_presets/PresetManager.h"
#include "td_snapshots/SnapshotManager.h"
#include "td_state_handling/ComboBoxModel.h"
#include "td_state_handling/GlobalPreferences.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <variant>

namespace TarnelDigital::Presets
{
// Fills the preset menu: one sub-menu per bank, one item per preset, ids counted from firstId.
class PresetPopupMenuBuilder
{
public:
    // Numbers depth first: a bank's own items, then each sub-bank in turn, and returns the next
    // free id. With firstId 6, a root holding two presets and one bank of three gives 6 and 7,
    // then 8 to 10 in the sub-menu, and returns 11. The root bank's getMenuIdForPreset and
    // getPresetByMenuId are called with the same first id, so this order must agree with theirs or
    // a click loads the wrong preset.
    int populateMenuRecursively(const PresetBank& bank, juce::PopupMenu& menu, int firstId) const
    {
        int id = firstId;
        for (int i = 0; i < bank.getNumItems(); ++i)
            menu.addItem(id++, std::visit([](auto* node) { return node->name; }, bank.getItem(i)), true,
                         false);
        for (int i = 0; i < bank.getNumSubBanks(); ++i)
        {
            const auto* sub = bank.getSubBank(i);
            // A skipped bank uses up no ids. The test looks one level down only, so a bank that
            // holds nothing but empty banks still gets its own sub-menu.
            if (sub == nullptr || (sub->getNumItems() == 0 && sub->getNumSubBanks() == 0))
                continue;
            juce::PopupMenu subMenu;
            id = populateMenuRecursively(*sub, subMenu, id);
            menu.addSubMenu(sub->name, subMenu);
        }
        return id;
    }
};

// Holds the open name prompt; callbacks reach it only while it exists.
struct PopupWrapper
{
    // The weak references are cleared before the window goes, so a callback set off by closing the
    // window already finds the holder gone.
    ~PopupWrapper()
    {
        masterReference.clear();
        window.reset();
    }
    std::unique_ptr<juce::AlertWindow> window;
    JUCE_DECLARE_WEAK_REFERENCEABLE(PopupWrapper)
};

namespace MenuIds
{
// The commands take 1 to 5 because a combo box reserves 0 for "nothing selected". Presets are
// counted up from firstPreset, so a new command needs firstPreset moved up with it, or its id
// would clash with the first preset.
inline constexpr int save = 1;
inline constexpr int saveAs = 2;
inline constexpr int revert = 3;
inline constexpr int setAsDefault = 4;
inline constexpr int openFolder = 5;
inline constexpr int firstPreset = 6;
} // namespace MenuIds

using ErrorMessage = Messages::GenericErrorMessage<std::monostate>;

// The preset menu behind the header: the whole preset tree, the favourites and the commands Save,
// Save As.., Revert To Saved, Set Current Preset As Default and Open User Preset Folder. The shown
// text follows the current preset and gains "*" while the live state differs from it. Every failure
// is posted as an error message to the instance's message bus.
template <typename AppContext>
class PresetMenuModel : public StateHandling::ComboBoxModel,
                        public Snapshots::SnapshotStateProvider::Listener,
                        private PresetBankListener,
                        private juce::ValueTree::Listener,
                        private PresetManager::Listener,
                        private juce::ChangeListener,
                        private juce::AsyncUpdater
{
public:
    // Asks the user for a name and answers (true for OK) later on the message thread.
    using NamePrompt = std::function<void(std::function<void(bool, juce::String)>)>;

    // Only registers for notifications; the menu stays empty until a refresh finds a combo box.
    // The context is kept by reference and must outlive the model, since the destructor still
    // unregisters through it.
    explicit PresetMenuModel(AppContext& context)
        : appContext(context)
    {
        appContext.rootBank.addListener(this);
        appContext.parameters.state.addListener(this);
        appContext.snapshotManager.addListener(this);
        appContext.presetManager.addListener(this);
        appContext.undoManager.addChangeListener(this);
        menuBuilder = std::make_unique<PresetPopupMenuBuilder>();
    }

    // The order matters: first no source can call in any more, then the prompt is dropped so that
    // late answers do nothing, and last the queued update is cancelled, when nothing is left that
    // could queue another.
    ~PresetMenuModel() override
    {
        appContext.rootBank.removeListener(this);
        appContext.parameters.state.removeListener(this);
        appContext.snapshotManager.removeListener(this);
        appContext.presetManager.removeListener(this);
        appContext.undoManager.removeChangeListener(this);
        namePrompt.reset();
        menuBuilder.reset();
        cancelPendingUpdate();
    }

    AppContext& appContext;
    // Set by savePreset once the file is written and cleared by onPresetAdded when a preset of
    // that name arrives. A second save before then replaces the awaited name.
    bool hasPendingPreset = false;
    juce::String pendingPresetName;
    // Read while the items are built, so a change shows at the next refresh.
    bool showSetAsDefaultItem = true;

    // Tests and hosts without a desktop replace how folders are opened and how names are asked for.
    void setLauncher(DesktopLauncher& newLauncher) { launcher = &newLauncher; }
    // An empty function brings back the built-in window.
    void setNamePrompt(NamePrompt prompt) { customPrompt = std::move(prompt); }
    juce::AlertWindow* getNamePromptWindow() const { return namePrompt ? namePrompt->window.get() : nullptr; }

    // The items come first, because the text update selects an id that must already be in the box.
    void refresh() override
    {
        populateItems();
        updateDisplayedText();
    }

    void populateItems() override
    {
        clearItems();
        if (!comboBox)
            return;
        auto& box = comboBox->get();
        auto& root = appContext.rootBank;

        juce::StringArray favourites;
        const auto favouriteText =
            appContext.favouritePresetsPreference.getState().getProperty("Value").toString();
        if (favouriteText.isNotEmpty())
        {
            // The empty last argument means quotation marks have no special meaning and stay part
            // of a path. Blank entries, such as one left by a trailing delimiter, are then removed
            // from the back so that the remaining indices stay valid.
            favourites.addTokens(favouriteText, FileNames::favouriteStringDelimiter, "");
            for (int i = favourites.size(); --i >= 0;)
                if (favourites[i].trim().isEmpty())
                    favourites.remove(i);
        }

        const auto defaultPath =
            appContext.defaultPresetPreference.getState().getProperty("Value").toString();
        // Items of another type than PresetContainer are passed over. The flags are set on the
        // node the root finds for the id.
        for (auto it = root.begin(); !it.isAtEnd(); ++it)
            if (const auto item = *it; auto* const* container = std::get_if<PresetContainer*>(&item))
                if (auto found = root.template findItem<PresetContainer>((*container)->id))
                {
                    auto& preset = found->get();
                    const auto path = getFullNamePath(preset);
                    // Favourites must match exactly, while the default path ignores case.
                    // isFavourite is rewritten on each pass, but isDefault is only ever switched
                    // on here; the "Set Current Preset As Default" command clears the old one.
                    preset.isFavourite = favourites.contains(path);
                    preset.isDefault = preset.isDefault || path.equalsIgnoreCase(defaultPath);
                }

        auto* menu = box.getRootMenu();
        // Presets go straight into the box's root menu before the commands are added, so they
        // appear above them, with the favourites between the two.
        menuBuilder->populateMenuRecursively(root, *menu, MenuIds::firstPreset);

        if (!favourites.isEmpty())
        {
            juce::StringArray missing, invalid;
            std::vector<PresetContainer*> found;
            for (const auto& path : favourites)
            {
                auto node = findNodeByPath(path, root);
                // An entry ends in one of three groups: a preset is listed, a path that leads to
                // something else is invalid, and the rest is missing. A favourite that names a
                // bank is therefore reported as the wrong type and not as lost.
                if (auto* preset = node ? dynamic_cast<PresetContainer*>(&node->get()) : nullptr)
                    found.push_back(preset);
                else if (node || namesABank(path))
                    invalid.add(path);
                else
                    missing.add(path);
            }
            juce::String error;
            if (!missing.isEmpty())
                error << "Favourite presets not found: " << missing.joinIntoString(", ");
            if (!invalid.isEmpty())
                error << (error.isEmpty() ? "" : "\n")
                      << "Invalid preset types at paths: " << invalid.joinIntoString(", ");
            // Both groups share one message, posted again each time the menu is filled while such
            // entries remain in the preference.
            if (error.isNotEmpty())
                postError(error);
            if (!found.empty())
            {
                juce::PopupMenu favouriteMenu;
                for (auto* preset : found)
                {
                    // A favourite reuses the id its preset has in the tree, so choosing either
                    // entry runs the same load. An id of 0 means that the tree gave the preset no
                    // place.
                    const auto id = root.getMenuIdForPreset(*preset, MenuIds::firstPreset);
                    if (id != 0)
                        favouriteMenu.addItem(id, preset->name, true, false);
                    else
                        postError("Could not get menu ID for favourite preset: " + preset->name);
                }
                menu->addSubMenu(IDs::BankNames::Favourites, favouriteMenu);
            }
        }

        box.setTextWhenNothingSelected(IDs::Default.toString());
        box.addItem("Save", MenuIds::save);
        box.addItem("Save As..", MenuIds::saveAs);
        box.addItem("Revert To Saved", MenuIds::revert);
        if (showSetAsDefaultItem)
            box.addItem("Set Current Preset As Default", MenuIds::setAsDefault);
        box.addItem("Open User Preset Folder", MenuIds::openFolder);
        // With no current preset Save stays enabled; choosing it then opens the name prompt.
        box.setItemEnabled(MenuIds::save, !currentIsReadOnly());
    }

    // Selects the current preset and shows its name, so "Lead" becomes "Lead*" once the live state
    // differs. Without a current preset the id is 0 and the text empty, and the box shows its
    // "Default" placeholder.
    void updateDisplayedText()
    {
        if (!comboBox)
            return;
        auto& box = comboBox->get();
        const auto current = appContext.presetManager.getCurrentPreset();
        juce::String text = current ? current->get().name : juce::String();
        if (text.isNotEmpty() && !liveStateMatches(current->get()))
            text << "*";
        // No notification is sent, because one would reach comboBoxChanged and load the preset
        // again over the user's edits.
        box.setSelectedId(
            current ? appContext.rootBank.getMenuIdForPreset(current->get(), MenuIds::firstPreset) : 0,
            juce::dontSendNotification);
        // Selecting an id already sets the item's text. Setting an equal text again would make the
        // box search by name and take the first match, which is the wrong one when two banks hold
        // presets of the same name.
        if (box.getText() != text)
            box.setText(text, juce::dontSendNotification);
    }

    // Translates the id back through the tree, with a separate message for an id that leads
    // nowhere, an item that is not a PresetContainer, and a load that was refused.
    void handleLoadPresetAction(int menuId)
    {
        const auto item = appContext.rootBank.getPresetByMenuId(menuId, MenuIds::firstPreset);
        if (!item)
            return postError(IDs::GUIMessages::NotFound);
        auto* const* preset = std::get_if<PresetContainer*>(&*item);
        if (preset == nullptr)
            return postError(IDs::GUIMessages::InvalidItem);
        if (!appContext.presetManager.loadPreset(**preset))
            postError(IDs::GUIMessages::CouldNotOpen);
    }

    // Writes the live state as a preset named name into the folder of the preset at path (empty:
    // the top of the user preset folder). Once written, the preset becomes current when the folder
    // watcher adds it.
    juce::Result savePreset(const juce::String& name, const juce::String& path)
    {
        // Only the test trims the name; the preset is created with the name as given, so callers
        // trim it when they need to.
        if (name.trim().isEmpty())
            return juce::Result::fail("Preset could not be saved. Preset name can not be empty.");
        auto preset = appContext.presetManager.createPreset(name);

        const auto userFolder = userPresetFolder();
        // An empty path selects the top folder, as Save As does; Save passes the current preset's
        // path so that the file lands in the same bank's folder.
        const auto folder = path.isEmpty() ? userFolder : userFolderForPresetPath(userFolder, path);
        // A missing folder is created before writing. An empty folder path, which userPresetFolder
        // gives when there is no application name, takes this branch too.
        if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
            if (const auto created = createPresetFolder(folder); created.failed())
                return created;
        const auto saved = savePresetFile(preset, folder);
        // A failed save leaves the pending name alone, so a preset awaited from an earlier save
        // can still become current.
        if (saved.wasOk())
        {
            // The folder watcher names the preset after its file.
            pendingPresetName =
                folder.getChildFile(presetFileNameFor(preset.name)).getFileNameWithoutExtension();
            hasPendingPreset = true;
        }
        return saved;
    }

    // Gives an empty File when the application has no name; isDirectory is false for it, so
    // callers need no separate test.
    juce::File userPresetFolder() const
    {
        return appContext.appName.isEmpty() ? juce::File()
                                            : StateHandling::getAppSettingsFolder(appContext.appName)
                                                  .getChildFile(FileNames::presetFolderName);
    }

    void comboBoxChanged(juce::ComboBox*) override
    {
        if (!comboBox)
            return postError("Preset Menu controller is not connected to dropdown menu component");
        const auto id = comboBox->get().getSelectedId();
        // Read before the switch, since the selection now names the clicked item and no longer the
        // current preset.
        auto current = appContext.presetManager.getCurrentPreset();
        switch (id)
        {
            case MenuIds::save:
            case MenuIds::saveAs:
            {
                const auto name = current ? current->get().name : juce::String();
                // Save writes directly only for a named preset that may be changed; otherwise it
                // asks for a name, as Save As does. The name is empty when there is no current
                // preset, so testing it first also guards the access to current.
                if (id == MenuIds::save && name.isNotEmpty() && !current->get().isReadOnly)
                {
                    if (const auto result = savePreset(name, current->get().path); result.failed())
                        postError(result.getErrorMessage());
                }
                else
                {
                    openNamePrompt();
                }
                break;
            }
            case MenuIds::revert:
                // When nothing was edited the load is skipped, so no needless undo step is added.
                if (current && !liveStateMatches(current->get()))
                    if (!appContext.presetManager.loadPreset(current->get()))
                        postError(IDs::GUIMessages::CouldNotOpen);
                break;
            case MenuIds::setAsDefault:
                if (current)
                {
                    // The old default is unmarked before the new one is marked. In this order,
                    // choosing the preset that already is the default leaves it marked.
                    const auto previous =
                        appContext.defaultPresetPreference.getState().getProperty("Value").toString();
                    if (auto node = findNodeByPath(previous, appContext.rootBank))
                        if (auto* preset = dynamic_cast<PresetContainer*>(&node->get()))
                            preset->isDefault = false;
                    current->get().isDefault = true;
                    // Stored as the full name path under "Value", which is where populateItems
                    // reads it. The preference is written before the refresh, which compares each
                    // path with it.
                    juce::ValueTree value(IDs::Default);
                    value.setProperty("Value", getFullNamePath(current->get()), nullptr);
                    appContext.defaultPresetPreference.setState(value);
                }
                refresh();
                break;
            case MenuIds::openFolder:
            {
                const auto folder = userPresetFolder();
                // The folder is not created here: one that does not exist yet is reported in the
                // same way as a launcher that fails.
                if (!folder.isDirectory() ||
                    !launcher->launch({DesktopLauncher::opener, folder.getFullPathName()}))
                    postError("Opening preset folder failed, path: " + folder.getFullPathName());
                break;
            }
            // Ids that are not commands are taken as places in the preset tree.
            default:
                handleLoadPresetAction(id);
                break;
        }
        // Choosing a command leaves its label, such as "Revert To Saved", in the box; this puts
        // the current preset's name back.
        updateDisplayedText();
    }

    // The name typed into the prompt never holds a character a file name cannot.
    struct PresetNameFilter : juce::TextEditor::InputFilter
    {
        juce::String filterNewText(juce::TextEditor&, const juce::String& newInput) override
        {
            return newInput.removeCharacters(FileNames::invalidChars);
        }
    };

    void openNamePrompt()
    {
        // The model owns the wrapper, so as long as this weak reference is alive, the captured
        // this is alive as well. The answer may come long after this method has returned.
        juce::WeakReference<PopupWrapper> holder(namePrompt.get());
        auto answer = [this, holder](bool ok, juce::String text)
        {
            if (holder.get() == nullptr)
                return;
            // Names from the prompt are saved to the top folder. One that is empty after trimming
            // is refused by savePreset and reported like any other failure.
            if (ok)
                if (const auto result = savePreset(text.trim(), {}); result.failed())
                    postError(result.getErrorMessage());
        };
        if (customPrompt)
            return customPrompt(std::move(answer));

        namePrompt->window = std::make_unique<juce::AlertWindow>(
            "Save Preset", "Enter a name for the preset:", juce::MessageBoxIconType::QuestionIcon);
        auto& window = *namePrompt->window;
        window.addTextEditor(PresetNameTextBoxId, {}, "Preset Name:", false);
        window.addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
        window.addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
        // The false leaves the filter owned by the model. It must outlive the editor, which holds
        // because the destructor drops the prompt before the members go.
        if (auto* editor = window.getTextEditor(PresetNameTextBoxId))
            editor->setInputFilter(&nameFilter, false);
        // Returns at once; the result arrives in the callback. The last argument keeps JUCE from
        // deleting the window, which belongs to the wrapper.
        window.enterModalState(true,
                               juce::ModalCallbackFunction::create(
                                   [holder, answer](int result)
                                   {
                                       auto* wrapper = holder.get();
                                       if (wrapper == nullptr || wrapper->window == nullptr)
                                           return;
                                       const auto* editor =
                                           wrapper->window->getTextEditor(PresetNameTextBoxId);
                                       // The text is copied out before the window is scheduled for
                                       // deletion, as the editor goes with it.
                                       const auto text =
                                           editor != nullptr ? editor->getText().trim() : juce::String();
                                       // Deleted after this callback has returned.
                                       juce::MessageManager::callAsync(
                                           [holder]
                                           {
                                               if (auto* w = holder.get())
                                                   w->window.reset();
                                           });
                                       // The buttons return 1 for OK and 0 for Cancel, so a
                                       // cancelled prompt reaches the answer as false and saves
                                       // nothing.
                                       answer(result != 0, text);
                                   }),
                               false);
    }

    // The snapshot manager calls this with its locks held, so reading the live state is left to
    // the queued update.
    void snapshotChanged(Snapshots::Snapshot) override { triggerAsyncUpdate(); }

private:
    // Whether the path ("/" then bank names) leads through the root's sub-banks to a bank.
    bool namesABank(const juce::String& path) const
    {
        // "/Leads/Soft" splits into an empty first part, "Leads" and "Soft", and the two names are
        // followed down from the root. A path without the leading slash fails the first test, and
        // one that ends in a preset fails at its last name.
        auto names = juce::StringArray::fromTokens(path, "/", "");
        if (names.isEmpty() || names[0].isNotEmpty())
            return false;
        names.remove(0);
        const PresetBank* bank = &appContext.rootBank;
        for (const auto& name : names)
            if (bank = bank->findSubBankByName(name); bank == nullptr)
                return false;
        return !names.isEmpty();
    }

    bool currentIsReadOnly() const
    {
        const auto current = appContext.presetManager.getCurrentPreset();
        return current && current->get().isReadOnly;
    }

    // Captures the live state into the preset manager's memento and compares that. The memento's
    // earlier contents are overwritten, so nothing may rely on them across this call.
    bool liveStateMatches(PresetContainer& preset) const
    {
        auto& memento = appContext.presetManager.getMemento();
        memento.save();
        return memento.matches(preset.state);
    }

    void postError(const juce::String& text)
    {
        appContext.messageBus.post(ErrorMessage{text, {}}, Messages::MessageBus::ThisInstance);
    }

    // Adding or removing a node shifts the ids counted after it, so the menu is rebuilt at once
    // and not with the queued update.
    void onBankContentsChanged(PresetBank&) override { refresh(); }
    void onPresetRemoved(PresetBank&, const juce::String&) override { refresh(); }
    void onSubBankAdded(PresetBank&, const juce::String&) override { refresh(); }
    void onSubBankRemoved(PresetBank&, const juce::String&) override { refresh(); }
    // The menu is rebuilt first so that the new preset has its item before it is loaded and shown
    // as current.
    void onPresetAdded(PresetBank&, const juce::String& id) override
    {
        refresh();
        if (!hasPendingPreset || !comboBox)
            return;
        auto preset = appContext.rootBank.template findItem<PresetContainer>(id);
        if (preset && preset->get().name.equalsIgnoreCase(pendingPresetName))
        {
            // Cleared before the load, so a notification arriving during it cannot start the same
            // load twice.
            hasPendingPreset = false;
            appContext.presetManager.loadPreset(preset->get());
        }
    }

    // Moving a control can change many properties in a row; the triggers merge into one update on
    // the message thread, which spares a full state comparison for each change.
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override
    {
        triggerAsyncUpdate();
    }
    void onPresetLoaded(const PresetContainer&) override { triggerAsyncUpdate(); }
    void onStateChanged() override { triggerAsyncUpdate(); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { triggerAsyncUpdate(); }

    void handleAsyncUpdate() override
    {
        if (!comboBox)
            return;
        updateDisplayedText();
        comboBox->get().setItemEnabled(MenuIds::save, !currentIsReadOnly());
        // Without a current preset the Revert item is left as it was.
        if (auto current = appContext.presetManager.getCurrentPreset())
            comboBox->get().setItemEnabled(MenuIds::revert, !liveStateMatches(current->get()));
    }

    std::unique_ptr<PresetPopupMenuBuilder> menuBuilder;
    PresetNameFilter nameFilter;
    std::unique_ptr<PopupWrapper> namePrompt = std::make_unique<PopupWrapper>();
    ChildProcessLauncher ownLauncher;
    // Not owned when replaced through setLauncher, so the replacement must live as long as the
    // menu can use it.
    DesktopLauncher* launcher = &ownLauncher;
    NamePrompt customPrompt;
};
} // namespace TarnelDigital::Presets
