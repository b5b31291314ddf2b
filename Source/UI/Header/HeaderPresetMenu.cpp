/*
 * Shows the current preset's name in the header and turns clicks on the name, the menu and the two
 * arrows into loads and saves. A polling timer copies the name out of a hidden combo box kept by
 * the preset menu model and repaints when it differs. Menu choices go back through that same combo
 * box, except for the reset and for saves that need a file, which go to the owner's callbacks.
 * Until connectToPresetSystem has run there is no model: the name comes from the runtime state,
 * and stepping and saving do nothing.
 */
#include "UI/Header/HeaderPresetMenu.h"

#include "State/ApplicationState.h"
#include "UI/Common/PanelArt.h"
#include "td_presets/PresetFiles.h"

namespace Presets = TarnelDigital::Presets;
using Presets::PresetBank;
using Presets::PresetContainer;
using Presets::PresetPromise;
namespace MenuIds = Presets::MenuIds;

namespace
{
constexpr int namePollIntervalMs = 250;
const juce::String factoryDefaultName{"Factory Default"};
} // namespace

HeaderPresetMenu::HeaderPresetMenu(ApplicationState& state)
    : loadedPresetName(state.getRuntime(), ApplicationState::LoadedPresetId, nullptr, factoryDefaultName)
{
    getProperties().set("Tooltip", "presetName");
    previousButton = VARO::PanelArt::button("PreviousPreset", "Button_preset_left");
    nextButton = VARO::PanelArt::button("NextPreset", "Button_preset_right");
    jassert(previousButton != nullptr && nextButton != nullptr);
    previousButton->getProperties().set("Tooltip", "loadPreviousPreset");
    nextButton->getProperties().set("Tooltip", "loadNextPreset");
    addAndMakeVisible(*nextButton);
    addAndMakeVisible(*previousButton);
    // Added as a child but left invisible: only its text, its root menu and its selected id are
    // used.
    addChildComponent(comboBox);
    startTimer(namePollIntervalMs);
    // Run once by hand so that a name is there for the first paint instead of after the first
    // interval.
    timerCallback();
}

HeaderPresetMenu::~HeaderPresetMenu()
{
    // The timer callback reads the model and the combo box, so it stops before either goes. The
    // model was handed the combo box and is released while that still exists.
    stopTimer();
    presetMenuModel.reset();
}

void HeaderPresetMenu::connectToPresetSystem(VAROAppContext& contextToUse)
{
    context = &contextToUse;
    // Any earlier model is destroyed before the new one is built, so two models never share the
    // combo box.
    presetMenuModel.reset();
    presetMenuModel = std::make_unique<Model>(contextToUse);
    presetMenuModel->setComboBox(comboBox);
    presetMenuModel->refresh();
    timerCallback();
    // The arrows get their handlers only here, so a click before the preset system exists has no
    // effect. Connecting again replaces the handlers.
    previousButton->onClick = [this]
    {
        stepPreset(-1);
    };
    nextButton->onClick = [this]
    {
        stepPreset(1);
    };
    for (auto* button : {previousButton.get(), nextButton.get()})
        button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void HeaderPresetMenu::resized()
{
    previousButton->setBounds(1, -1, 40, 40);
    nextButton->setBounds(329, -1, 40, 40);
    // The name area overlaps the inner edge of the left arrow (30 against 41), where the arrow,
    // being a child, takes the mouse. At a width of 370 the name runs from 30 to 340 and the combo
    // box sits at x 185 with no size.
    nameArea = {30, 0, getWidth() - 60, getHeight()};
    comboBox.setBounds(30 + (getWidth() - 60) / 2, getHeight() / 2, 0, 0);
}

void HeaderPresetMenu::paint(juce::Graphics& g)
{
    g.setColour(juce::Colour(0x2955608Eu));
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
    g.setColour(juce::Colour(hovered ? 0xFFE4EDFFu : 0xADE4EDFFu));
    g.setFont(VARO::PanelArt::font(17.5f, "Medium"));
    // One line at a minimum horizontal scale of 1.0: a name that is too long is cut short with an
    // ellipsis, not squeezed.
    g.drawFittedText(shownName, nameArea, juce::Justification::centred, 1, 1.0f);
}

void HeaderPresetMenu::timerCallback()
{
    // The name comes from the model's combo box text, which the model keeps in step with the current
    // preset from the manager's notifications: the timer takes no lock a host restore may hold.
    juce::String name;
    if (presetMenuModel != nullptr)
    {
        const auto text = comboBox.getText();
        // The model marks unsaved changes with a trailing asterisk, which is split off and put
        // back after a space: "Pad*" is shown as "Pad *", and a lone "*" as "Factory Default *".
        const auto modified = text.endsWithChar('*');
        name = modified ? text.dropLastCharacters(1) : text;
        if (name.isEmpty())
            name = factoryDefaultName;
        if (modified)
            name << " *";
    }
    else
    {
        name = loadedPresetName.get();
    }
    // Comparing first keeps a timer that runs four times a second from repainting an unchanged
    // name.
    if (name != shownName)
    {
        shownName = name;
        repaint();
    }
}

void HeaderPresetMenu::setHovered(bool shouldBeHovered)
{
    if (hovered == shouldBeHovered)
        return;
    hovered = shouldBeHovered;
    setMouseCursor(hovered ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void HeaderPresetMenu::mouseMove(const juce::MouseEvent& event)
{
    setHovered(nameArea.contains(event.getPosition()));
}

void HeaderPresetMenu::mouseExit(const juce::MouseEvent&)
{
    setHovered(false);
}

void HeaderPresetMenu::mouseDown(const juce::MouseEvent& event)
{
    // The whole component outside the arrows opens the menu, not just the name area that lights up
    // on hover. The flag stops a second menu from being opened over the first.
    if (event.eventComponent != this || menuOpen)
        return;
    showMenu();
}

juce::PopupMenu HeaderPresetMenu::buildMenu()
{
    juce::PopupMenu menu;
    // Works on a copy, so the extra entries don't pile up in the combo box's own menu each time it
    // opens.
    if (auto* root = comboBox.getRootMenu())
        menu = *root;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.addSeparator();
    menu.addItem(emptyAllAndResetId, "Empty All And Reset", true, false);
    return menu;
}

void HeaderPresetMenu::showMenu()
{
    auto menu = buildMenu();
    auto* mainView = getParentComponent() != nullptr ? getParentComponent()->getParentComponent() : nullptr;
    const auto screen = getScreenBounds();
    // The target is a strip one pixel high along the bottom edge, so the menu drops below the
    // name. With a grandparent present the menu is shown inside that component instead of in a
    // desktop window of its own.
    auto options = juce::PopupMenu::Options()
                       .withTargetScreenArea({screen.getX() + 1, screen.getBottom(), screen.getWidth(), 1})
                       .withMinimumWidth(getWidth())
                       .withMaximumNumColumns(1)
                       .withStandardItemHeight(30)
                       .withItemThatMustBeVisible(comboBox.getSelectedId());
    if (mainView != nullptr)
        options = options.withParentComponent(mainView);
    menuOpen = true;
    menu.showMenuAsync(options,
                       [safe = juce::Component::SafePointer<HeaderPresetMenu>(this)](int result)
                       {
                           if (auto* self = safe.getComponent())
                           {
                               self->menuOpen = false;
                               self->setHovered(false);
                               self->handleMenuResult(result);
                           }
                       });
}

void HeaderPresetMenu::handleMenuResult(int result)
{
    if (result == 0)
        return;
    if (result == emptyAllAndResetId)
    {
        if (onEmptyAllAndReset)
            onEmptyAllAndReset();
        return;
    }

    const auto saving = result == MenuIds::save || result == MenuIds::saveAs;
    if (!saving || !onSaveAs)
    {
        // Selecting the id in the combo box hands the choice to the model. Save ids take this way
        // too when no onSaveAs is set.
        comboBox.setSelectedId(result, juce::sendNotificationAsync);
        return;
    }

    const auto current = context != nullptr ? context->presetManager.getCurrentPreset() : std::nullopt;
    const auto readOnly = current && current->get().isReadOnly;
    const auto name = current ? current->get().name : juce::String();
    // Plain Save stays with the model only when there is a named, writable current preset. Save
    // As, and Save with no such preset, ask for a file. A read-only "Pad" suggests an empty name,
    // a writable one suggests "Pad".
    if (result == MenuIds::save && current && name.isNotEmpty() && !readOnly)
    {
        comboBox.setSelectedId(result, juce::sendNotificationAsync);
        return;
    }

    onSaveAs(readOnly ? juce::String() : name,
             [safe = juce::Component::SafePointer<HeaderPresetMenu>(this)](const juce::File& file)
             {
                 if (auto* self = safe.getComponent())
                     self->saveToFile(file);
             });
}

juce::Result HeaderPresetMenu::saveToFile(const juce::File& file)
{
    // An empty path counts as nothing to save and not as an error, so no message is posted.
    if (file.getFullPathName().isEmpty() || context == nullptr || presetMenuModel == nullptr)
        return juce::Result::ok();

    // The preset is named after the file without its extension, invalid characters and outer
    // spaces, so a file name can still end up empty here.
    const auto name = file.getFileNameWithoutExtension().removeCharacters(Presets::FileNames::invalidChars).trim();
    auto result = juce::Result::ok();
    if (name.isEmpty())
        result = juce::Result::fail("Preset could not be saved. Preset name can not be empty.");

    const auto folder = file.getParentDirectory();
    if (result.wasOk() && !folder.isDirectory())
        result = Presets::createPresetFolder(folder);

    if (result.wasOk())
    {
        auto preset = context->presetManager.createPreset(name);
        // Armed before the write: the folder watcher may report the new file at once.
        presetMenuModel->pendingPresetName =
            folder.getChildFile(Presets::presetFileNameFor(name)).getFileNameWithoutExtension();
        presetMenuModel->hasPendingPreset = true;
        result = Presets::savePresetFile(preset, folder);
    }

    if (result.failed())
    {
        // Nothing was written: nothing may be loaded when a preset of that name turns up later.
        presetMenuModel->hasPendingPreset = false;
        presetMenuModel->pendingPresetName.clear();
        juce::Logger::writeToLog("Preset save failed: " + result.getErrorMessage());
        postError(result.getErrorMessage());
    }
    return result;
}

void HeaderPresetMenu::postError(const juce::String& text)
{
    if (context != nullptr)
        context->messageBus.post(Presets::ErrorMessage{text, {}}, TarnelDigital::Messages::MessageBus::ThisInstance);
}

void HeaderPresetMenu::stepPreset(int direction)
{
    if (context == nullptr || presetMenuModel == nullptr)
        return;

    // The menu ids run through the tree depth-first, promised preset files included.
    auto& root = context->rootBank;
    // Ids run from first to first + count - 1. With three presets, stepping forward from first + 2
    // wraps to first, and stepping back from first wraps to first + 2.
    const auto count = static_cast<int>(root.getTotalPresetCount());
    if (count <= 0)
        return;
    const auto first = MenuIds::firstPreset;
    const auto last = first + count - 1;
    const auto currentPreset = context->presetManager.getCurrentPreset();
    const auto current = currentPreset ? root.getMenuIdForPreset(currentPreset->get(), first) : 0;

    int target;
    // With no current preset, or one outside the range, forward starts at the first preset and
    // back at the last.
    if (current < first || current > last)
        target = direction > 0 ? first : last;
    else if (direction > 0)
        target = current == last ? first : current + 1;
    else
        target = current == first ? last : current - 1;

    const auto item = root.getPresetByMenuId(target, first);
    if (!item)
        return;
    if (std::holds_alternative<PresetContainer*>(*item))
    {
        presetMenuModel->handleLoadPresetAction(target);
        return;
    }

    // A preset file that has not been read yet is read now, takes the promise's place in its bank
    // (keeping its id) and is loaded like any other, so it becomes the current preset.
    auto* promise = std::get<PresetPromise*>(*item);
    // Loaded into a local preset before the tree is edited, so a file that fails to load keeps its
    // promise in the bank.
    PresetContainer preset;
    if (!promise->load(preset).wasOk())
        return postError("Could not open preset: " + promise->name);
    preset.name = promise->name;
    preset.id = promise->id;
    // The bank id is read while the promise is still in the tree; nothing uses the promise after
    // the removal. A parent that is not a bank falls back to the root.
    const auto* bank = dynamic_cast<const PresetBank*>(promise->parent);
    const auto bankId = bank != nullptr ? bank->id : root.id;
    root.removePreset(preset.id);
    root.addPreset(preset, bankId);
    // The menu id is looked up afresh instead of reusing target, because ids follow the tree's
    // order and the tree has just been edited.
    if (auto added = root.findItem<PresetContainer>(preset.id))
        presetMenuModel->handleLoadPresetAction(root.getMenuIdForPreset(added->get(), first));
    else
        postError("Could not open preset: " + preset.name);
}
