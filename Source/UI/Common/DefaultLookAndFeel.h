#pragma once

#include "UI/Common/EmbeddedTypefaces.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace VAROStyle
{
// Keeps the text editors of one alert window in the places the product's alert box gives them: a
// label row from y = 76, the editor 20 below it, the next label 30 below the editor. It follows the
// window's children and the editors' bounds, since the framework lays them out again whenever
// something is added.
class AlertEditorPlacer : private juce::ComponentListener
{
public:
    explicit AlertEditorPlacer(juce::Component& window);
    ~AlertEditorPlacer() override;

    static constexpr int firstLabelTop = 76;
    static constexpr int labelHeightWithGap = 20;
    static constexpr int rowGap = 30;

    bool isFinished() const noexcept { return window == nullptr; }

private:
    void placeEditors();
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void componentChildrenChanged(juce::Component&) override;
    void componentBeingDeleted(juce::Component& component) override;

    juce::Component::SafePointer<juce::Component> window;
    std::vector<juce::Component::SafePointer<juce::Component>> editors;
    bool placing = false;

    JUCE_DECLARE_NON_COPYABLE(AlertEditorPlacer)
};

// The product's look-and-feel: LookAndFeel_V4 with the product palette on popup menus, alert
// windows, text editors, text buttons and scroll bars; thin rounded scroll bars; flat dark popup
// menus with a rounded border; a dark alert box with a header band; triangle marks in tree views;
// no resizable-window frame; and typeface matching against its own list of typefaces.
//
// Each editor owns one and sets it on its main view, so every component takes it from its owner.
// It is never installed as the process-wide default, which another plug-in instance may own. For
// the same reason the fonts it hands out (labels, buttons, combo boxes, menus, alert windows, and
// makeFont for views that paint text themselves) carry their typeface with them instead of leaving
// it to the framework's process-wide typeface lookup.
class DefaultLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DefaultLookAndFeel();
    ~DefaultLookAndFeel() override;

    // Appends a typeface to the list that fonts are matched against and keeps a reference to it.
    void addTypeface(juce::Typeface::Ptr typeface);

    // Registers the embedded Montserrat faces (Regular, Medium, Bold, Light, Italic) and makes
    // Regular the default sans-serif face.
    void addEmbeddedTypefaces();

    const juce::Array<juce::Typeface::Ptr>& getTypefaces() const noexcept { return typefaces; }

    // The registered typeface a font resolves to, or null where the framework's own choice applies.
    // The default sans-serif name matches by style alone; any other name matches name and style,
    // then name alone. Comparisons are exact.
    juce::Typeface::Ptr findRegisteredTypeface(const juce::Font& font) const;

    // The same font bound to the typeface this look-and-feel resolves it to (height, scale, kerning
    // and underline kept): the registered match, else for a default-named font the default
    // sans-serif face; the font unchanged when neither applies.
    juce::Font withOwnTypeface(const juce::Font& font) const;

    // A default sans-serif font of that height and style flags, bound as above.
    juce::Font makeFont(float height, int styleFlags = juce::Font::plain) const;

    // The default sans-serif font of that height in a registered style ("Medium", "Light" ...).
    juce::Font makeFont(float height, const juce::String& style) const;

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

    void drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                       bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 6; }

    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3, juce::MessageBoxIconType iconType,
                                         int numButtons, juce::Component* associatedComponent) override;
    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& layout) override;
    int getAlertBoxWindowFlags() override;
    int getAlertWindowButtonHeight() override { return 32; }
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area,
                                  juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;
    int getTreeViewIndentSize(juce::TreeView&) override { return 25; }

    void drawPopupMenuBackground(juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                           const juce::String& text, const juce::String& shortcutKeyText,
                           const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                   int& idealWidth, int& idealHeight) override;

    void drawResizableFrame(juce::Graphics&, int, int, const juce::BorderSize<int>&) override {}

    // Fonts of the framework's own controls, bound to the registered typefaces.
    juce::Font getLabelFont(juce::Label& label) override;
    juce::Font getTextButtonFont(juce::TextButton& button, int buttonHeight) override;
    juce::Font getComboBoxFont(juce::ComboBox& box) override;
    juce::Font getSliderPopupFont(juce::Slider& slider) override;

    // Gives the text buttons among the window's children the product's dialog colours: the
    // secondary pair for a button named "Cancel" (any case) or returning 0, else the primary pair.
    static void styleAlertButtons(juce::Component& window);

    // The label drawn above each text editor of an alert box.
    static constexpr const char* alertEditorLabel = "Preset Name:";

private:
    std::unique_ptr<juce::SharedResourcePointer<EmbeddedTypefaces>> embedded;
    std::vector<std::unique_ptr<AlertEditorPlacer>> placers;
    juce::Array<juce::Typeface::Ptr> typefaces;
    juce::Typeface::Ptr defaultFace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DefaultLookAndFeel)
};
} // namespace VAROStyle
