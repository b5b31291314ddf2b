#pragma once

#include "TD_core/TarnelEditorBase.h"
#include "UI/Header/VaroStudioBurgerMenu.h"

class PluginProcessor;
class MainComponent;
namespace VAROStyle
{
class DefaultLookAndFeel;
}

// The editor window of one plug-in instance. It shows the processor's main view scaled to its size
// (the design size is 1260 x 828; the window keeps that aspect ratio and may be half to twice that
// size), stores its size in the application state, and adds the product's burger menu panel.
class PluginEditor : public TarnelEditorBase, private juce::Timer
{
public:
    explicit PluginEditor(PluginProcessor& processor);
    ~PluginEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

    void placeBurgerMenu() override;
    void showBurgerDropDownMenu() override;
    void hideBurgerDropDownMenu() override;
    juce::Component* getShownBurgerMenu() override;
    bool isBurgerMenuToggle(const juce::Component* component) const override;
    void setupTooltipColor() override {}
    void setupTooltipFontWestern() override {}
    void placeTooltipComponents() override {}

    static constexpr int designWidth = 1260;
    static constexpr int designHeight = 828;

    // The window size for a scale: rounded, halves up.
    static juce::Point<int> sizeForScale(double scale);
    // The scale a new window opens at: the saved width's, or one that fits 75 % of the display's
    // height; then fitted into the display's user area.
    static double initialScale(std::pair<int, int> savedSize, juce::Rectangle<int> userArea);

    double getScale() const noexcept { return scale; }
    VaroStudioBurgerMenu& getBurgerMenu() noexcept { return burgerMenu; }
    MainComponent& getMainView() noexcept { return *mainView; }

private:
    void timerCallback() override;
    // The header's preset menu: its model over the instance's preset system, "Save As" through a
    // save dialog opened on a later message, and "Empty All And Reset".
    void connectPresetMenu();
    void showSavePresetDialog(const juce::String& suggestedName,
                              std::function<void(const juce::File&)> completion);

    PluginProcessor& processor;
    bool initialised = false;
    double scale = 1.0;
    VAROStyle::DefaultLookAndFeel* lookAndFeel;
    MainComponent* mainView;
    VaroStudioBurgerMenu burgerMenu;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginEditor)
};
