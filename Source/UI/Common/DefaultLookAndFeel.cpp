/*
 * Paints and lays out the plug-in's menus, alert windows, scroll bars and tree marks, and picks
 * typefaces for their fonts. Fonts pass through withOwnTypeface, which searches the faces
 * registered by addTypeface or addEmbeddedTypefaces and binds the match to the font; until faces
 * are registered, fonts stay as they came. createAlertWindow attaches an AlertEditorPlacer to the
 * window it makes. The placer and drawAlertBox walk the window's children in the same order with
 * the same steps, so the labels painted by one line up with the editors moved by the other.
 */
#include "UI/Common/DefaultLookAndFeel.h"

#include "UI/Common/VAROStyle.h"

namespace VAROStyle
{
namespace
{
const juce::Colour whiteText{0xe6ffffffu};
} // namespace

AlertEditorPlacer::AlertEditorPlacer(juce::Component& alertWindow)
    : window(&alertWindow)
{
    // Registering on the window lets editors added after construction be found through
    // componentChildrenChanged; the direct call handles those already there.
    alertWindow.addComponentListener(this);
    placeEditors();
}

AlertEditorPlacer::~AlertEditorPlacer()
{
    // The window and the editors may be gone before the placer, so each SafePointer is tested
    // before its listener is removed.
    if (window != nullptr)
        window->removeComponentListener(this);
    for (auto& editor : editors)
        if (editor != nullptr)
            editor->removeComponentListener(this);
}

void AlertEditorPlacer::placeEditors()
{
    // Moving an editor below calls componentMovedOrResized synchronously, which would start this
    // pass again from inside itself; placing stops that.
    if (window == nullptr || placing)
        return;

    const juce::ScopedValueSetter<bool> guard(placing, true);
    // top is the label row of the current editor. With two editors 24 high, the labels start at 76
    // and 130 (76 + 24 + 30) and the editors at 96 and 150.
    auto top = firstLabelTop;
    for (auto* child : window->getChildren())
    {
        auto* editor = dynamic_cast<juce::TextEditor*>(child);
        if (editor == nullptr)
            continue;

        // The pass runs again after layout changes, so an editor already listed must not be added
        // twice. Entries of deleted editors turn null and match nothing.
        if (std::none_of(editors.begin(), editors.end(),
                         [editor](const auto& known) { return known == editor; }))
        {
            editor->addComponentListener(this);
            editors.emplace_back(editor);
        }

        if (editor->getY() != top + labelHeightWithGap)
            editor->setTopLeftPosition(editor->getX(), top + labelHeightWithGap);

        top += editor->getHeight() + rowGap;
    }
}

void AlertEditorPlacer::componentMovedOrResized(juce::Component&, bool, bool)
{
    placeEditors();
}

void AlertEditorPlacer::componentChildrenChanged(juce::Component&)
{
    placeEditors();
}

void AlertEditorPlacer::componentBeingDeleted(juce::Component& component)
{
    // This serves the window and the editors alike. The SafePointer to the window turns null by
    // itself, after which isFinished reports true.
    component.removeComponentListener(this);
}

DefaultLookAndFeel::DefaultLookAndFeel()
{
    // The scroll-bar colours are read back through findColour when a bar is drawn. The popup and
    // alert drawing below uses the PopupStyle constants directly, so changing a PopupMenu or
    // AlertWindow colour here does not change what those methods paint.
    setColour(juce::ScrollBar::trackColourId, scrollBarTrack);
    setColour(juce::ScrollBar::thumbColourId, scrollBarThumb);
    setColour(juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    // Transparent, so the menu window is not opaque and only the rounded shape shows.
    setColour(juce::PopupMenu::backgroundColourId,
              PopupStyle::background.withAlpha(static_cast<juce::uint8>(0)));
    setColour(juce::PopupMenu::highlightedBackgroundColourId, PopupStyle::primaryButton);
    setColour(juce::PopupMenu::textColourId, PopupStyle::bodyText);
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour(juce::AlertWindow::backgroundColourId, PopupStyle::background);
    // The alert box draws its editors' labels itself; the framework's own stay invisible.
    setColour(juce::AlertWindow::textColourId, juce::Colours::transparentBlack);
    setColour(juce::AlertWindow::outlineColourId, PopupStyle::border);
    setColour(juce::TextButton::buttonColourId, PopupStyle::primaryButton);
    setColour(juce::TextButton::textColourOffId, whiteText);
    setColour(juce::ComboBox::outlineColourId, PopupStyle::border);
    setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff0f1218u));
    setColour(juce::TextEditor::textColourId, whiteText);
    setColour(juce::TextEditor::highlightColourId, PopupStyle::primaryButton);
    setColour(juce::TextEditor::highlightedTextColourId, juce::Colours::white);
    setColour(juce::TextEditor::outlineColourId, PopupStyle::border);
    setColour(juce::TextEditor::focusedOutlineColourId, PopupStyle::primaryButtonHover);
    setColour(juce::CaretComponent::caretColourId, juce::Colour(0xb2ffffffu));
}

DefaultLookAndFeel::~DefaultLookAndFeel()
{
    // The base class keeps its own reference to the default face and is destroyed after this
    // class's members, embedded among them. Dropping the references here gives up the faces while
    // the shared typefaces are still held.
    setDefaultSansSerifTypeface(nullptr);
    defaultFace = nullptr;
    typefaces.clear();
}

void DefaultLookAndFeel::addTypeface(juce::Typeface::Ptr typeface)
{
    // Null is dropped here, so the searches can dereference each entry without testing it.
    if (typeface != nullptr)
        typefaces.add(std::move(typeface));
}

void DefaultLookAndFeel::addEmbeddedTypefaces()
{
    // The shared typefaces are acquired on the first call and then kept. A second call appends the
    // faces again, but the searches still return the first match.
    if (embedded == nullptr)
        embedded = std::make_unique<juce::SharedResourcePointer<EmbeddedTypefaces>>();

    for (const auto& face : (*embedded)->getAll())
        addTypeface(face);

    defaultFace = (*embedded)->getStyle("Regular");
    if (defaultFace != nullptr)
        setDefaultSansSerifTypeface(defaultFace);
}

juce::Typeface::Ptr DefaultLookAndFeel::findRegisteredTypeface(const juce::Font& font) const
{
    if (typefaces.isEmpty())
        return nullptr;

    const auto name = font.getTypefaceName();
    const auto style = font.getTypefaceStyle();

    // The default name is a placeholder and not the name of a real face, so only the style is
    // compared. A style with no registered face gives null; withOwnTypeface then turns to
    // defaultFace.
    if (name == juce::Font::getDefaultSansSerifFontName())
    {
        for (const auto& face : typefaces)
            if (face->getStyle() == style)
                return face;
        return nullptr;
    }

    // The whole list is searched for an exact match first: in a single loop, a Regular face
    // registered early would win over the Bold one of the same name that was asked for.
    for (const auto& face : typefaces)
        if (face->getName() == name && face->getStyle() == style)
            return face;

    for (const auto& face : typefaces)
        if (face->getName() == name)
            return face;

    return nullptr;
}

juce::Font DefaultLookAndFeel::withOwnTypeface(const juce::Font& font) const
{
    auto face = findRegisteredTypeface(font);
    // Where the framework's own choice applies, the base look-and-feel gives its default sans-serif
    // face to every default-named font; bind that too.
    if (face == nullptr && font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        face = defaultFace;
    if (face == nullptr)
        return font;

    // A font made from a typeface starts with default measurements, so the properties of the
    // original are copied over one by one. The style needs no copying, as the face carries it.
    juce::Font bound(face);
    bound.setHeight(font.getHeight());
    bound.setHorizontalScale(font.getHorizontalScale());
    bound.setExtraKerningFactor(font.getExtraKerningFactor());
    bound.setUnderline(font.isUnderlined());
    return bound;
}

juce::Font DefaultLookAndFeel::makeFont(float height, int styleFlags) const
{
    // Style flags become a style name inside juce::Font: bold asks for "Bold" and plain for
    // "Regular", which is then compared with the registered faces.
    return withOwnTypeface(juce::Font(height, styleFlags));
}

juce::Font DefaultLookAndFeel::makeFont(float height, const juce::String& style) const
{
    return withOwnTypeface(juce::Font(juce::Font::getDefaultSansSerifFontName(), style, height));
}

juce::Typeface::Ptr DefaultLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    if (auto face = findRegisteredTypeface(font))
        return face;
    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}

void DefaultLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width,
                                       int height, bool isScrollbarVertical, int thumbStartPosition,
                                       int thumbSize, bool isMouseOver, bool /*isMouseDown*/)
{
    // The track is 6 thick whatever the thickness of the bar, and sits at its left or top edge.
    const auto w = getDefaultScrollbarWidth();
    const auto track =
        isScrollbarVertical ? juce::Rectangle<int>(x, y, w, height) : juce::Rectangle<int>(x, y, width, w);

    // A 6-thick track gets an inset of 1, leaving 4, and a corner of (6 - 2) / 2 = 2, so its ends
    // are half circles.
    const auto inset = juce::jmin(track.getWidth(), track.getHeight()) < 16 ? 1 : 2;
    const auto trackArea = track.toFloat().reduced(static_cast<float>(inset));
    const auto trackCorner = static_cast<float>(w - 2 * inset) / 2.0f;
    juce::Path trackPath;
    trackPath.addRoundedRectangle(trackArea.getX(), trackArea.getY(), trackArea.getWidth(),
                                  trackArea.getHeight(), trackCorner, trackCorner, true, true, true, true);
    g.setColour(bar.findColour(juce::ScrollBar::trackColourId));
    g.fillPath(trackPath);

    auto thumbColour = bar.findColour(juce::ScrollBar::thumbColourId);
    if (isMouseOver)
    {
        const auto lift = [](juce::uint8 c)
        {
            // A channel goes a fifth of the way to 255: 0 becomes 51 and 255 stays.
            return static_cast<juce::uint8>(255.0 - 0.8 * (255.0 - static_cast<double>(c)));
        };
        thumbColour = juce::Colour(lift(thumbColour.getRed()), lift(thumbColour.getGreen()),
                                   lift(thumbColour.getBlue()), thumbColour.getAlpha());
    }

    // The thumb is one unit smaller on each side. A start of 10 and a size of 40 give 11 and 38; a
    // size below 2 gives no length instead of a negative one.
    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<int>(x + 1, thumbStartPosition + 1, juce::jmax(0, w - 2),
                                                  juce::jmax(0, thumbSize - 2))
                           : juce::Rectangle<int>(thumbStartPosition + 1, y + 1, juce::jmax(0, thumbSize - 2),
                                                  juce::jmax(0, w - 2));
    g.setColour(thumbColour);
    g.fillRoundedRectangle(thumb.toFloat(), 2.0f);
}

juce::AlertWindow*
DefaultLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
                                      const juce::String& button1, const juce::String& button2,
                                      const juce::String& button3, juce::MessageBoxIconType /*iconType*/,
                                      int numButtons, juce::Component* associatedComponent)
{
    auto* window = juce::LookAndFeel_V4::createAlertWindow(title, message, button1, button2, button3,
                                                           juce::MessageBoxIconType::NoIcon, numButtons,
                                                           associatedComponent);

    styleAlertButtons(*window);

    // The caller gets the window and decides when it is deleted, so placers are kept here and
    // finished ones are swept out when another alert is made.
    std::erase_if(placers, [](const auto& placer) { return placer->isFinished(); });
    placers.push_back(std::make_unique<AlertEditorPlacer>(*window));
    return window;
}

void DefaultLookAndFeel::styleAlertButtons(juce::Component& window)
{
    for (auto* child : window.getChildren())
    {
        auto* button = dynamic_cast<juce::TextButton*>(child);
        if (button == nullptr)
            continue;

        // An alert window stores a button's return value as its command ID. A text button with no
        // command set also has ID 0 and gets the secondary colours.
        const auto cancelling =
            button->getButtonText().equalsIgnoreCase("Cancel") || button->getCommandID() == 0;
        button->setColour(juce::TextButton::buttonColourId,
                          cancelling ? PopupStyle::secondaryButton : PopupStyle::primaryButton);
        button->setColour(juce::TextButton::buttonOnColourId,
                          cancelling ? PopupStyle::secondaryButtonHover : PopupStyle::primaryButtonHover);
        button->setColour(juce::TextButton::textColourOffId, whiteText);
        button->setColour(juce::TextButton::textColourOnId, juce::Colours::white);
        // The framework outlines text buttons in the combo-box outline colour.
        button->setColour(juce::ComboBox::outlineColourId, PopupStyle::border);
    }
}

void DefaultLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& window,
                                      const juce::Rectangle<int>& /*textArea*/, juce::TextLayout& /*layout*/)
{
    const auto width = window.getWidth();
    const auto height = window.getHeight();

    g.setColour(PopupStyle::background);
    g.fillRect(0, 0, width, height);

    const auto band = juce::jmin(height, 44);
    g.setColour(PopupStyle::headerBackground);
    g.fillRect(0, 0, width, band);

    g.setColour(whiteText);
    g.setFont(getAlertWindowTitleFont());
    g.drawText(window.getName(), juce::Rectangle<int>(16, 0, juce::jmax(0, width - 32), band),
               juce::Justification::centred, true);

    g.setColour(PopupStyle::divider);
    g.fillRect(0, band, width, 1);

    // Each text editor gets a label above it; AlertEditorPlacer keeps the editors in their places.
    g.setFont(getAlertWindowFont());
    g.setColour(PopupStyle::bodyText);
    // These steps must match placeEditors. The label is 14 high in a row of 20, which leaves 6
    // above the editor; the editors' heights enter here, not their y.
    auto top = AlertEditorPlacer::firstLabelTop;
    for (auto* child : window.getChildren())
        if (auto* editor = dynamic_cast<juce::TextEditor*>(child))
        {
            g.drawText(alertEditorLabel, juce::Rectangle<int>(editor->getX(), top, editor->getWidth(), 14),
                       juce::Justification::centredLeft, true);
            top += editor->getHeight() + AlertEditorPlacer::rowGap;
        }

    g.setColour(PopupStyle::border);
    g.drawRect(juce::Rectangle<float>(0.5f, 0.5f, static_cast<float>(juce::jmax(0, width - 1)),
                                      static_cast<float>(juce::jmax(0, height - 1))),
               1.5f);
}

int DefaultLookAndFeel::getAlertBoxWindowFlags()
{
    return juce::ComponentPeer::windowHasDropShadow;
}

juce::Font DefaultLookAndFeel::getAlertWindowTitleFont()
{
    return makeFont(18.0f, juce::Font::bold);
}

juce::Font DefaultLookAndFeel::getAlertWindowMessageFont()
{
    return makeFont(16.0f);
}

juce::Font DefaultLookAndFeel::getAlertWindowFont()
{
    return makeFont(15.0f);
}

void DefaultLookAndFeel::drawTreeviewPlusMinusBox(juce::Graphics& g, const juce::Rectangle<float>& area,
                                                  juce::Colour /*backgroundColour*/, bool isOpen,
                                                  bool isMouseOver)
{
    // The margin comes from the width on both axes. A 20 by 20 area gives a margin of 6, an inner
    // square of 8 and r = 4; the mark is then 8 along its base and 4 deep, pointing down when open
    // and right when closed.
    const auto margin = 0.3f * area.getWidth();
    const juce::Rectangle<float> inner(area.getX() + margin, area.getY() + margin,
                                       juce::jmax(0.0f, area.getWidth() - 2.0f * margin),
                                       juce::jmax(0.0f, area.getHeight() - 2.0f * margin));
    const auto cx = inner.getCentreX();
    const auto cy = inner.getCentreY();
    const auto r = juce::jmin(inner.getWidth(), inner.getHeight()) / 2.0f;

    juce::Path mark;
    if (isOpen)
        mark.addTriangle(cx - r, cy - r / 2.0f, cx + r, cy - r / 2.0f, cx, cy + r / 2.0f);
    else
        mark.addTriangle(cx - r / 2.0f, cy - r, cx + r / 2.0f, cy, cx - r / 2.0f, cy + r);

    g.setColour(juce::Colour(isMouseOver ? 0xffe0e0e0u : 0xff999999u));
    g.fillPath(mark);
}

void DefaultLookAndFeel::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    // Without semi-transparent windows (an X server without a compositor) the framework makes every
    // menu window opaque, and rounded corners would leave unpainted pixels: the menu is square then.
    const auto corner = juce::Desktop::canUseSemiTransparentWindows() ? 6.0f : 0.0f;
    g.setColour(PopupStyle::background);
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), corner);
    g.setColour(PopupStyle::border);
    // The half-unit offset centres the one-unit line on the edge pixels, so it is not smeared over
    // two.
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(juce::jmax(0, width - 1)),
                           static_cast<float>(juce::jmax(0, height - 1)), corner, 1.0f);
}

void DefaultLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                           bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                           bool hasSubMenu, const juce::String& text,
                                           const juce::String& /*shortcutKeyText*/,
                                           const juce::Drawable* /*icon*/, const juce::Colour* textColour)
{
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();

    if (isSeparator)
    {
        g.setColour(PopupStyle::divider);
        // A separator 10 high puts its line at y + 4, since (10 - 1) / 2 rounds down; the line
        // stops 8 short of the item on both sides.
        g.fillRect(x + 8, y + (juce::jmax(0, h) - 1) / 2, juce::jmax(0, w - 16), 1);
        return;
    }

    const juce::Rectangle<int> highlight(x + 2, y + 1, juce::jmax(0, w - 4), juce::jmax(0, h - 2));
    if (isActive && isHighlighted)
    {
        g.setColour(PopupStyle::primaryButton);
        g.fillRoundedRectangle(highlight.toFloat(), 4.0f);
    }

    juce::Colour colour;
    // A colour given by the menu wins over both the inactive and the highlighted colour. 0x66 is
    // 40 percent opacity.
    if (textColour != nullptr)
        colour = *textColour;
    else if (!isActive)
        colour = PopupStyle::bodyText.withAlpha(static_cast<juce::uint8>(0x66));
    else
        colour = isHighlighted ? juce::Colours::white : PopupStyle::bodyText;

    // A ticked item has no tick mark: bold text is its only sign.
    auto font = getPopupMenuFont();
    // boldened returns a font without the bound face, so it has to be bound again to reach the
    // registered Bold one.
    if (isTicked)
        font = withOwnTypeface(font.boldened());

    g.setColour(colour);
    g.setFont(font);
    g.drawFittedText(text, juce::Rectangle<int>(x + 12, y + 1, juce::jmax(0, w - 24), juce::jmax(0, h - 2)),
                     juce::Justification::centredLeft, 1);

    if (hasSubMenu)
    {
        // For w = 100 and h = 30 the arrow starts at x + 86, is centred on y + 15 and ends in a
        // tip at x + 91.
        const auto a = static_cast<float>(x + 2 + juce::jmax(0, w - 4) - 12);
        const auto c = static_cast<float>(y + 1 + juce::jmax(0, h - 2) / 2);
        juce::Path arrow;
        arrow.addTriangle(a, c - 4.0f, a, c + 4.0f, a + 5.0f, c);
        g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x99)));
        g.fillPath(arrow);
    }
}

juce::Font DefaultLookAndFeel::getPopupMenuFont()
{
    return makeFont(17.0f);
}

void DefaultLookAndFeel::getIdealPopupMenuItemSize(const juce::String& text, bool isSeparator,
                                                   int /*standardMenuItemHeight*/, int& idealWidth,
                                                   int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = 10;
        return;
    }

    idealHeight = 30;
    // Text 100.3 wide gives 101 + 32 = 133. Drawing insets the text by 12 on each side, so 8
    // remain spare.
    idealWidth = static_cast<int>(std::ceil(getPopupMenuFont().getStringWidthFloat(text))) + 32;
}

juce::Font DefaultLookAndFeel::getLabelFont(juce::Label& label)
{
    return withOwnTypeface(label.getFont());
}

juce::Font DefaultLookAndFeel::getTextButtonFont(juce::TextButton& button, int buttonHeight)
{
    // The base class decides size and style; only the typeface is bound, here and in the two
    // methods after it.
    return withOwnTypeface(juce::LookAndFeel_V4::getTextButtonFont(button, buttonHeight));
}

juce::Font DefaultLookAndFeel::getComboBoxFont(juce::ComboBox& box)
{
    return withOwnTypeface(juce::LookAndFeel_V4::getComboBoxFont(box));
}

juce::Font DefaultLookAndFeel::getSliderPopupFont(juce::Slider& slider)
{
    return withOwnTypeface(juce::LookAndFeel_V4::getSliderPopupFont(slider));
}
} // namespace VAROStyle
