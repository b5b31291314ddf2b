#pragma once

#include "TD_core/FloatPrecisionComponents.h"
#include "TD_core/PopupPalettes.h"
#include "TD_core/TDSharedResources.h"
#include "TD_core/VellisBackgroundVeil.h"

#include <functional>
#include <memory>

// The round close button of the maker's popups: a red circle with a white cross.
class PopupQuitButton : public FloatPrecisionTextButton
{
public:
    PopupQuitButton() = default;

    void paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    juce::SharedResourcePointer<PopupColors> colours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PopupQuitButton)
};

// A close button that shows one image, the same in every state, inset by a tenth of its height.
class QuitButton : public FloatPrecisionTextButton
{
public:
    explicit QuitButton(juce::Image imageToShow)
        : image(std::move(imageToShow))
    {
    }

    void paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

private:
    juce::Image image;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(QuitButton)
};

// The maker's popup window, drawn inside the editor: a rounded card inside a soft shadow band, the
// maker's logo in its top-left corner and a close button in its top-right corner. Sizes follow the
// popup's own height and its parent's height, so it looks the same at every editor scale.
//
// Closing: the close button hides the popup at once and calls onWindowClose from a posted call, so
// the owner may delete the popup in that callback. The owner shows the popup and then calls
// onWindowOpen itself.
class TDPopupWindow : public FloatPrecisionComponent
{
public:
    TDPopupWindow();
    ~TDPopupWindow() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    // Hooks for subclasses: add children, and place them (resized calls placeComponents first, then
    // places the veil, then the close button).
    virtual void addComponents() {}
    virtual void placeComponents() {}
    virtual void placeQuitButton();

    // Takes ownership of a new close button (the previous one is deleted) and wires it up.
    void setQuitButton(FloatPrecisionTextButton* newButton);
    FloatPrecisionTextButton* getQuitButton() const noexcept { return quitButton.get(); }

    // Hides the popup and reports it through onWindowClose from a posted call.
    void closeWindow();

    // The close button's float rectangle in the popup's local coordinates for a popup of the given
    // local float area and parent height (0 when there is none): a square of side 0.023 x the parent's
    // height (0.06 x the popup's own height without a parent), 0.75 sides from the top and right
    // edges. Every popup of the kit places its close button by this rule, always inside the popup.
    static juce::Rectangle<float> quitButtonBounds(juce::Rectangle<float> localArea, float parentHeight);

    std::function<void()> onWindowClose = [] {
    };
    std::function<void()> onWindowOpen = [] {
    };

protected:
    float getParentHeightOrZero() const;

    juce::SharedResourcePointer<TDComponentNames> componentNames;
    juce::SharedResourcePointer<PopupColors> colours;
    juce::SharedResourcePointer<PopupFonts> fonts;

public:
    float margin = 1.0f;
    float cornerSize = 1.0f;
    float unit = 1.0f;
    float wideUnit = 1.0f;
    juce::Rectangle<float> innerBounds{0.0f, 0.0f, 1.0f, 1.0f};
    bool drawShadow = true;
    bool showLogo = true;
    bool compactLogo = false;

protected:
    std::unique_ptr<FloatPrecisionTextButton> quitButton;

public:
    VellisBackgroundVeil veil;

protected:
    juce::Image logo;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TDPopupWindow)
};

// A popup window around one content component, anchored to its bottom edge at full width, with a
// plain card and a thin border. A press on the window's own area (not on its content) closes it.
class PopupWrapper : public TDPopupWindow
{
public:
    explicit PopupWrapper(std::unique_ptr<juce::Component> contentToShow);

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void placeComponents() override;

    juce::Component* getContent() const noexcept { return content.get(); }

    float contentHeightRatio = 0.1f; // content height as a share of the window's width
    bool drawFrame = true;

private:
    juce::SharedResourcePointer<MetronomeColors> frameColours;
    std::unique_ptr<juce::Component> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PopupWrapper)
};
