#pragma once

#include "TD_core/TDPopupWindow.h"
#include "TD_core/TDSettingsComponent.h"

class TDAudioDeviceSelectorComponent;

// A tab of the settings window: a dark cell, lighter while its page is shown.
class TDSettingsTabButton : public FloatPrecisionToggleButton
{
public:
    void paintButton(juce::Graphics& g, bool, bool) override;
    virtual void paintText(juce::Graphics&) {}

protected:
    juce::SharedResourcePointer<TDFonts> fonts;
    juce::SharedResourcePointer<TDColors> colours;
};

class TDPreferencesTabButton : public TDSettingsTabButton
{
public:
    void paintText(juce::Graphics& g) override;
};

class TDInOutTabButton : public TDSettingsTabButton
{
public:
    void paintText(juce::Graphics& g) override;
};

// "Mute on" / "Mute off": the feedback protection of the standalone application.
class TDMuteToggleButton : public FloatPrecisionToggleButton
{
public:
    TDMuteToggleButton();
    void paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    juce::SharedResourcePointer<TDFonts> fonts;
    juce::SharedResourcePointer<TDColors> colours;
};

// The "Input"/"Output" page of the standalone settings window: the feedback protection toggle above
// the audio device panel.
class TDStandaloneInOutSettingsComponent : public FloatPrecisionComponent
{
public:
    TDStandaloneInOutSettingsComponent();
    ~TDStandaloneInOutSettingsComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Takes the audio device panel (built once, in a standalone application).
    void setDeviceSelector(std::unique_ptr<TDAudioDeviceSelectorComponent> selector);
    TDAudioDeviceSelectorComponent* getDeviceSelector() const noexcept { return deviceSelector.get(); }

    TDMuteToggleButton& getMuteToggle() noexcept { return muteToggle; }

private:
    TDSettingsLookAndFeel look;
    TDMuteToggleButton muteToggle;
    VellisCentredLabel feedbackLabel{"Feedback protection:"};
    juce::SharedResourcePointer<TDFonts> fonts;
    juce::SharedResourcePointer<TDColors> colours;
    juce::SharedResourcePointer<TDComponentNames> names;
    std::unique_ptr<TDAudioDeviceSelectorComponent> deviceSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDStandaloneInOutSettingsComponent)
};

// Two tabs at the left ("Input"/"Output" and "Settings") and the page of the ticked one.
class TDTabbedSettingsComponent : public FloatPrecisionComponent
{
public:
    explicit TDTabbedSettingsComponent(TDSettingsComponent& settingsContents);

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

    TDStandaloneInOutSettingsComponent inOut;
    TDInOutTabButton inOutTab;
    TDPreferencesTabButton settingsTab;

private:
    void showTicked();

    TDSettingsComponent& settings;
    juce::SharedResourcePointer<TDColors> colours;
    float lineThickness = 1.0f;
    float cornerRadius = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDTabbedSettingsComponent)
};

// The maker's settings window of standalone builds.
class TDTabbedSettingsWindow : public TDPopupWindow
{
public:
    TDTabbedSettingsWindow();

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics&) override {}
    void placeComponents() override;
    void placeQuitButton() override;

    TDSettingsComponent settings{false, false};
    TDTabbedSettingsComponent tabbed{settings};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDTabbedSettingsWindow)
};
