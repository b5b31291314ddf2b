#pragma once

#include "TD_core/VellisLabels.h"
#include "td_legacy_presets/LegacyPresetBrowserView.h"
#include "td_legacy_presets/LegacyPresetWidgets.h"

namespace TD_Core
{
// The close button of the older browser's popups: a cross, on a rounded fill while pressed or under
// the mouse.
class PresetManagerQuitButton : public FloatPrecisionTextButton
{
public:
    PresetManagerQuitButton();
    void paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

    juce::SharedResourcePointer<PresetManager::Colors> colors;
    juce::SharedResourcePointer<PresetManager::Fonts> fonts;
};

// A rounded popup window with a close button that hides it and calls onWindowClose.
class PresetPopupWindow : public FloatPrecisionComponent
{
public:
    PresetPopupWindow();

    void paint(juce::Graphics& g) override;
    void resized() override;
    virtual void addComponents() {}
    virtual void placeComponents() {}
    virtual void placeVeil() {}
    // Takes the window off the screen and deletes it once the callback that asked for it has
    // returned (or with the browser that opened it, whichever comes first).
    void disposeLater();

    std::function<void()> onWindowClose = [] {
    };
    std::function<void()> onWindowOpen = [] {
    };
    juce::SharedResourcePointer<PresetManager::Colors> colors;
    juce::SharedResourcePointer<PresetManager::Fonts> fonts;
    PresetManagerQuitButton closeButton;
};

// The preset name field: centred, at most 35 characters.
class PresetTextEditor : public juce::TextEditor, public FloatPrecisionPositioner
{
public:
    PresetTextEditor();

    static constexpr int maxNameLength = 35;
    juce::SharedResourcePointer<PresetManager::Colors> colors;
};

// The save panel: the user names the preset; SAVE (or Return) stores it under its cleaned name and
// loads it, CANCEL (or Escape) closes. A name that cannot be stored keeps the panel open with the
// reason shown in its title.
class PresetSaveComponent : public PresetPopupWindow
{
public:
    explicit PresetSaveComponent(PresetBrowserView* owner);
    void resized() override;

    void save();
    void cancel();

    juce::Component::SafePointer<PresetBrowserView> owner;
    VellisCentredLabel title{"Save preset"};
    PresetTextEditor nameEditor;
    PresetManagerPopupWindowButton saveButton{"SAVE"};
    PresetManagerPopupWindowButton cancelButton{"CANCEL"};

private:
    void close();
};

// The delete confirmation for one user preset, named under its title. DELETE removes that preset's
// file and closes; when there is nothing to delete the button is disabled, and when the deletion
// fails the panel stays open with the reason shown.
class PresetDeleteComponent : public PresetPopupWindow
{
public:
    PresetDeleteComponent(PresetBrowserView* owner, const juce::String& presetName);
    void resized() override;

    void deletePreset();
    void cancel();

    juce::Component::SafePointer<PresetBrowserView> owner;
    const juce::String presetName;
    VellisCentredLabel title{"ARE YOU SURE?"};
    VellisCentredLabel presetLabel{"preset_to_delete_label", {}};
    PresetManagerPopupWindowButton deleteButton{"DELETE"};
    PresetManagerPopupWindowButton cancelButton{"CANCEL"};

private:
    void close();
};
} // namespace TD_Core
