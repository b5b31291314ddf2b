#pragma once

#include "TD_core/FloatPrecisionComponents.h"
#include "TD_core/TDSettingsLookAndFeel.h"
#include "TD_core/TDSharedResources.h"
#include "TD_core/VellisLabels.h"

#include <functional>

// A tick box of the settings rows: a filled rounded square when ticked, its outline otherwise.
class TDSettingsTickToggleButton : public FloatPrecisionToggleButton
{
public:
    TDSettingsTickToggleButton() = default;
    void paintButton(juce::Graphics& g, bool, bool) override;

private:
    juce::SharedResourcePointer<TDColors> colours;
};

// One row of the settings contents: a right-aligned title followed by its choices.
class TDBaseSettingsComponent : public FloatPrecisionComponent
{
public:
    explicit TDBaseSettingsComponent(const juce::String& title);

    void resized() override;
    virtual juce::String getOnText() const = 0;
    juce::String getRowTitle() const { return titleLabel.getText(); }

    float titleColumnWidth = 0.0f;
    float onColumnWidth = 0.0f;

protected:
    struct AccessibilityText
    {
        juce::String name, description, helpText;
    };

    VellisLabel titleLabel;
    juce::SharedResourcePointer<TDFonts> fonts;
};

// A row with two tick boxes of which exactly one is ticked ("On"/"Off", "Mono"/"Stereo"). A row
// bound to a key of the maker's settings file stores a user's choice there. Ticking a box from the
// program (setChoice) reports nothing and stores nothing.
class TDToggleSettingComponent : public TDBaseSettingsComponent
{
public:
    TDToggleSettingComponent(const juce::String& title, const juce::String& key, int radioGroupId);

    void resized() override;
    juce::String getOnText() const override { return onLabel.getText(); }

    void setButtonLabels(const juce::String& onText, const juce::String& offText);
    void setAccessibilityTexts(const TDComponentNames::Texts& onTexts,
                               const TDComponentNames::Texts& offTexts);

    // Ticks "on" or "off" without reporting or storing anything.
    void setChoice(bool on);
    bool isOn() const { return onBox.getToggleState(); }

    std::function<void(bool)> onChange;
    bool invert = false;

    TDSettingsTickToggleButton& getOnBox() noexcept { return onBox; }
    TDSettingsTickToggleButton& getOffBox() noexcept { return offBox; }
    const juce::String& getKey() const noexcept { return key; }

private:
    // A user's choice: report it and store it under the row's key.
    void userChose(bool on);

    VellisLabel onLabel{"On", juce::Justification::centredLeft};
    VellisLabel offLabel{"Off", juce::Justification::centredLeft};
    TDSettingsTickToggleButton onBox;
    TDSettingsTickToggleButton offBox;
    juce::String key;
};

// A titled rounded panel holding rows.
class TDSettingsSectionComponent : public FloatPrecisionComponent
{
public:
    explicit TDSettingsSectionComponent(const juce::String& name);

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::String getSectionName() const { return titleLabel.getText(); }
    juce::String getLongestTitle() const;
    juce::String getLongestOnText() const;
    TDBaseSettingsComponent* findItem(const juce::String& rowTitle) const;

    juce::OwnedArray<TDBaseSettingsComponent> items;
    float unit = 1.0f;
    float panelX = 1.0f;
    float panelTop = 1.0f;
    float titleColumnWidth = 0.0f;

private:
    VellisLabel titleLabel;
    juce::SharedResourcePointer<TDColors> colours;
    juce::SharedResourcePointer<TDFonts> fonts;
};

// The maker's settings contents: a column of titled sections of two-choice rows ("Input mode:" in
// "Audio", "Show tooltips:" in "Preferences").
class TDSettingsComponent : public FloatPrecisionComponent
{
public:
    TDSettingsComponent(bool standalone, bool unused);
    ~TDSettingsComponent() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    void updateSection(const juce::String& name, bool shouldExist);
    TDSettingsSectionComponent* getSection(const juce::String& name) const;
    TDSettingsSectionComponent* getAudioSection() const { return getSection("Audio"); }
    const juce::OwnedArray<TDSettingsSectionComponent>& getSections() const noexcept { return sections; }

    void addStereoOption();
    void removeStereoOption();
    void addDspQualityOption();
    void addShowTooltipSettingsOption();

    // The height a section takes in contents of the given width.
    float sectionHeight(const TDSettingsSectionComponent& section, float width) const;

    struct SectionSorter
    {
        static int compareElements(TDSettingsSectionComponent* a, TDSettingsSectionComponent* b);
    };

    std::function<void(bool)> setMonoStatus = [](bool) {
    };
    std::function<void(bool)> setUltraQualityStatus = [](bool) {
    };
    std::function<void(bool)> setTooltipsStatus = [](bool) {
    };
    std::function<void(bool)> setValuePopupsStatus = [](bool) {
    };

    bool stereo = false;
    bool standaloneFlag;
    bool dspQuality = false;
    bool tooltipOption = false;

private:
    TDSettingsLookAndFeel look;
    juce::OwnedArray<TDSettingsSectionComponent> sections;
    juce::SharedResourcePointer<TDFonts> fonts;
    juce::SharedResourcePointer<TDColors> colours;
    juce::SharedResourcePointer<TDComponentNames> names;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDSettingsComponent)
};
