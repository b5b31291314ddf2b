#pragma once

#include "TD_core/TDPopupWindow.h"
#include "TD_core/TDSettingsComponent.h"

// The contents of the preferences window: a centred title above the settings contents.
class TDPreferencesComponent : public FloatPrecisionComponent
{
public:
    explicit TDPreferencesComponent(bool standalone);

    void resized() override;

    TDSettingsComponent settings;

private:
    float titleHeight = 0.0f;
    VellisCentredLabel title{"Audio Settings"};
    juce::SharedResourcePointer<TDFonts> fonts;
    juce::SharedResourcePointer<TDColors> colours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDPreferencesComponent)
};

// The maker's settings window of plug-in builds: a popup around its preferences contents.
class TDPreferencesWindow : public PopupWrapper
{
public:
    explicit TDPreferencesWindow(bool standalone);

    void paint(juce::Graphics&) override {}

    TDPreferencesComponent& getPreferences() noexcept { return *preferences; }

private:
    TDPreferencesComponent* preferences;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDPreferencesWindow)
};
