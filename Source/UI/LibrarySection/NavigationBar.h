#pragma once

#include "halcyra_ui/SVGComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ApplicationState;

// The strip across the top of the library panel: the home button and one line of text, "All IRs"
// in the home state, else the chosen folder's name (shortened in the middle when it does not fit;
// resting the mouse on a shortened name shows it whole in a popup). The library panel tells it the
// home state and the parts; clicks on the home button reach onHomeClicked.
class NavigationBar : public juce::Component, private juce::Timer
{
public:
    explicit NavigationBar(ApplicationState& state);
    ~NavigationBar() override;

    std::function<void()> onHomeClicked;

    void setShowingAllIRs(bool showing);
    void setFolderLabelParts(const juce::StringArray& parts);

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent&) override {}
    void mouseExit(const juce::MouseEvent& e) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The home button: three images, the on image while in the home state.
    class AllIRsButton : public juce::Component
    {
    public:
        AllIRsButton();
        ~AllIRsButton() override;

        void mouseEnter(const juce::MouseEvent&) override;
        void mouseExit(const juce::MouseEvent&) override;
        void mouseUp(const juce::MouseEvent& e) override;
        void resized() override;
        void updateImages();

        std::function<void()> onClick;
        std::unique_ptr<Halcyra::SVGComponents::StaticImageComponent> onImage, offImage, hoverImage;
        bool isOn = true;
        bool isHovered = false;
    };

    // The whole folder name over the shortened label.
    class FolderLabelPopup : public juce::Component, private juce::Timer
    {
    public:
        FolderLabelPopup();
        ~FolderLabelPopup() override;

        void show(NavigationBar* bar);
        void hide();
        void paint(juce::Graphics& g) override;

        NavigationBar* owner = nullptr;

    private:
        void timerCallback() override;
    };

    AllIRsButton& getHomeButton() noexcept { return allIRsButton; }
    bool isShowingAllIRs() const noexcept { return showingAllIRs; }
    const juce::StringArray& getFolderLabelParts() const noexcept { return folderLabelParts; }
    juce::Rectangle<int> getFolderLabelArea() const noexcept { return folderLabelArea; }
    bool isFolderLabelTruncated() const noexcept { return folderLabelTruncated; }
    FolderLabelPopup* getPopup() const noexcept { return folderLabelPopup.get(); }
    bool isHoverTimerRunning() const { return isTimerRunning(); }
    // The hover timer's tick.
    void openPopupNow() { timerCallback(); }

    static juce::Font labelFont(float height);

private:
    void timerCallback() override;

    AllIRsButton allIRsButton;
    bool showingAllIRs = true;
    juce::StringArray folderLabelParts;
    juce::Rectangle<int> folderLabelArea;
    bool folderLabelTruncated = false;
    std::unique_ptr<FolderLabelPopup> folderLabelPopup;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(NavigationBar)
};
