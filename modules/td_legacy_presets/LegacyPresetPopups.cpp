#include "td_legacy_presets/LegacyPresetPopups.h"

#include "td_legacy_presets/StateAndPresetManager.h"

namespace TD_Core
{
namespace LegacyPopupsDetail
{
void placeByCentre(FloatPrecisionPositioner& item, juce::Point<float> origin, float width, float height,
                   float cx, float cy)
{
    item.setBoundsFloat(origin.x + cx - width / 2, origin.y + cy - height / 2, width, height);
}
} // namespace LegacyPopupsDetail

PresetManagerQuitButton::PresetManagerQuitButton()
{
    setName("quit");
    setButtonText("quit");
}

void PresetManagerQuitButton::paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto area = floatDrawingArea(*this, *this);
    const auto& palette = *colors;
    juce::Colour cross = palette[6];
    if (isButtonDown || isMouseOver)
    {
        g.setColour(palette[isButtonDown ? 1 : 2].withAlpha(static_cast<juce::uint8>(0xcc)));
        g.fillRoundedRectangle(area, 0.2f * area.getHeight());
        cross = palette[5];
    }
    const auto x0 = area.getX(), y0 = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour(cross);
    g.drawLine(x0 + 0.31f * w, y0 + 0.31f * h, x0 + 0.69f * w, y0 + 0.69f * h, 1.0f);
    g.drawLine(x0 + 0.31f * w, y0 + 0.69f * h, x0 + 0.69f * w, y0 + 0.31f * h, 1.0f);
}

PresetPopupWindow::PresetPopupWindow()
{
    addAndMakeVisible(closeButton);
    closeButton.onClick = [this]
    {
        setVisible(false);
        if (onWindowClose)
            onWindowClose();
    };
}

void PresetPopupWindow::disposeLater()
{
    setVisible(false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent(this);
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<juce::Component>(this)]
                                    { delete safe.getComponent(); });
}

void PresetPopupWindow::paint(juce::Graphics& g)
{
    const auto area = floatDrawingArea(*this, *this);
    g.setColour((*colors)[0]);
    g.fillRoundedRectangle(area, 0.025f * juce::jmin(area.getWidth(), area.getHeight()));
}

void PresetPopupWindow::resized()
{
    placeComponents();
    placeVeil();
    const auto area = floatDrawingArea(*this, *this);
    const float side = getParentComponent() != nullptr ? 0.04f * static_cast<float>(getParentHeight())
                                                       : 0.06f * area.getHeight();
    closeButton.setBoundsFloat(area.getX() + 0.3f * side, area.getY() + 0.3f * side, side, side);
}

PresetTextEditor::PresetTextEditor()
    : juce::TextEditor({}, 0)
    , FloatPrecisionPositioner(static_cast<juce::Component&>(*this))
{
    setMultiLine(false);
    setIndents(0, 0);
    setJustification(juce::Justification::centred);
    setInputRestrictions(maxNameLength, {});
    const auto& palette = *colors;
    setColour(juce::TextEditor::textColourId, palette[5]);
    setColour(juce::TextEditor::highlightedTextColourId, palette[5]);
    setColour(juce::TextEditor::backgroundColourId, palette[3]);
    setColour(juce::TextEditor::highlightColourId, palette[4]);
}

// ---- Save panel ----------------------------------------------------------------------------------

PresetSaveComponent::PresetSaveComponent(PresetBrowserView* ownerBrowser)
    : owner(ownerBrowser)
{
    nameEditor.onTextChange = [] {
    };
    nameEditor.onReturnKey = [this]
    {
        save();
    };
    nameEditor.onEscapeKey = [this]
    {
        cancelButton.triggerClick();
    };
    saveButton.onClick = [this]
    {
        save();
    };
    cancelButton.onClick = [this]
    {
        cancel();
    };
    saveButton.highlighted = true;
    saveButton.highlightColour = juce::Colours::white;
    for (auto* child :
         std::initializer_list<juce::Component*>{&title, &nameEditor, &saveButton, &cancelButton})
        addAndMakeVisible(child);
}

void PresetSaveComponent::resized()
{
    const auto area = floatDrawingArea(*this, *this);
    const auto origin = area.getPosition();
    const float W = area.getWidth(), H = area.getHeight();
    const float t = 0.13f * H;
    LegacyPopupsDetail::placeByCentre(title, origin, 7 * t, t, 0.5f * W, 0.28f * H);
    title.setFont((*fonts)[1].withHeight(t));
    const float o = 0.12f * H;
    nameEditor.applyFontToAllText((*fonts)[0].withHeight(0.8f * o), true);
    LegacyPopupsDetail::placeByCentre(nameEditor, origin, 13 * o, o, 0.5f * W, 0.57f * H);
    LegacyPopupsDetail::placeByCentre(saveButton, origin, 6.32f * o, o, 0.3f * W, 0.81f * H);
    LegacyPopupsDetail::placeByCentre(cancelButton, origin, 6.32f * o, o, 0.7f * W, 0.81f * H);
}

void PresetSaveComponent::save()
{
    const auto text = nameEditor.getText();
    if (text.isEmpty())
        return;
    if (owner == nullptr)
    {
        disposeLater();
        return;
    }

    auto& manager = *owner->manager;
    const auto name = StateAndPresetManager::cleanPresetName(text);
    juce::Result stored = juce::Result::ok();
    {
        const juce::ScopedValueSetter<bool> internally(manager.isChangingStateInternally, true);
        const auto wasModified = manager.presetWasModified;
        manager.presetWasModified = false;
        stored = manager.storePreset(name);
        if (stored.wasOk())
            stored = manager.loadExternalPreset(name)
                         ? juce::Result::ok()
                         : juce::Result::fail("The stored preset could not be loaded back.");
        else
            manager.presetWasModified = wasModified;
        owner->presetsAvailableChanged(false);
    }
    if (stored.failed())
    {
        // Nothing pretends to have been saved: the panel stays open and says why.
        title.setText(stored.getErrorMessage(), juce::dontSendNotification);
        return;
    }
    close();
    owner->setUndoRedoEnabled(false);
    disposeLater();
}

void PresetSaveComponent::close()
{
    if (owner == nullptr)
        return;
    owner->parentComponent.removeChildComponent(this);
    owner->isSavePanelOpen = false;
    if (owner->onSavePanelClosed)
        owner->onSavePanelClosed();
}

void PresetSaveComponent::cancel()
{
    close();
    disposeLater();
}

// ---- Delete panel --------------------------------------------------------------------------------

PresetDeleteComponent::PresetDeleteComponent(PresetBrowserView* ownerBrowser,
                                             const juce::String& nameToDelete)
    : owner(ownerBrowser)
    , presetName(nameToDelete)
{
    deleteButton.onClick = [this]
    {
        deletePreset();
    };
    cancelButton.onClick = [this]
    {
        cancel();
    };
    deleteButton.highlighted = true;
    deleteButton.highlightColour = juce::Colours::crimson;
    presetLabel.setText(presetName.isNotEmpty() ? "Delete \"" + presetName + "\""
                                                : "No user preset to delete",
                        juce::dontSendNotification);
    deleteButton.setEnabled(presetName.isNotEmpty());
    for (auto* child :
         std::initializer_list<juce::Component*>{&title, &presetLabel, &deleteButton, &cancelButton})
        addAndMakeVisible(child);
}

void PresetDeleteComponent::resized()
{
    const auto area = floatDrawingArea(*this, *this);
    const auto origin = area.getPosition();
    const float W = area.getWidth(), H = area.getHeight();
    const float t = 0.22f * H;
    LegacyPopupsDetail::placeByCentre(title, origin, 7 * t, t, 0.5f * W, 0.25f * H);
    title.setFont((*fonts)[1].withHeight(t));
    LegacyPopupsDetail::placeByCentre(presetLabel, origin, 0.9f * W, 0.5f * t, 0.5f * W, 0.45f * H);
    presetLabel.setFont((*fonts)[1].withHeight(0.4f * t));
    const float m = 0.17f * H;
    LegacyPopupsDetail::placeByCentre(deleteButton, origin, 3.5f * m, m, 0.33f * W, 0.7f * H);
    LegacyPopupsDetail::placeByCentre(cancelButton, origin, 3.5f * m, m, 0.67f * W, 0.7f * H);
}

void PresetDeleteComponent::deletePreset()
{
    if (owner == nullptr)
    {
        disposeLater();
        return;
    }
    const auto deleted = presetName.isNotEmpty() ? owner->manager->deleteUserPreset(presetName)
                                                 : juce::Result::fail("No user preset to delete.");
    if (deleted.failed())
    {
        presetLabel.setText(deleted.getErrorMessage(), juce::dontSendNotification);
        deleteButton.setEnabled(false);
        return;
    }
    owner->presetsAvailableChanged(false);
    close();
    owner->setUndoRedoEnabled(false);
    disposeLater();
}

void PresetDeleteComponent::close()
{
    if (owner == nullptr)
        return;
    owner->parentComponent.removeChildComponent(this);
    owner->isDeletePanelOpen = false;
    if (owner->onDeletePanelClosed)
        owner->onDeletePanelClosed();
}

void PresetDeleteComponent::cancel()
{
    close();
    disposeLater();
}
} // namespace TD_Core
