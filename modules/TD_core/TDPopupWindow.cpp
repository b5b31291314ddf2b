/*
 * Draws popup windows whose parts scale with the popup and its parent, and reports their closing
 * only after the click that caused it has finished. In the base class, resized works out the
 * margin, corner size and units, lets the subclass place its children, and then places the veil
 * and the close button. Painting reuses that margin and corner size, so it relies on an earlier
 * layout. PopupWrapper plugs in by overriding the placement hook and paint. The close button and a
 * press on the wrapper's bare area both end in closeWindow, which posts onWindowClose.
 */
#include "TD_core/TDPopupWindow.h"

void PopupQuitButton::paintButton(juce::Graphics& g, bool isMouseOver, bool isButtonDown)
{
    const auto area = getLocalBoundsFloat();
    const auto index = isButtonDown  ? PopupColors::quitButtonDown
                       : isMouseOver ? PopupColors::quitButtonOver
                                     : PopupColors::quitButtonNormal;
    g.setColour((*colours)[static_cast<size_t>(index)]);
    g.fillEllipse(area);

    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    g.setColour(juce::Colours::white);
    g.drawLine(x + 0.31f * w, y + 0.31f * h, x + 0.69f * w, y + 0.69f * h, 1.0f);
    g.drawLine(x + 0.31f * w, y + 0.69f * h, x + 0.69f * w, y + 0.31f * h, 1.0f);
}

void QuitButton::paintButton(juce::Graphics& g, bool, bool)
{
    if (!image.isValid() || image.getWidth() <= 0 || image.getHeight() <= 0)
        return;
    const auto area = getLocalBoundsFloat();
    g.drawImage(image, area.reduced(0.1f * area.getHeight()), juce::RectanglePlacement::stretchToFit);
}

TDPopupWindow::TDPopupWindow()
{
    veil.rounded = true;
    veil.cornerProportion = 0.025f;
    veil.cornerSize = 1.0f;
    veil.opacity = 0.8f;
    veil.callbackOnMouseDown = [] {
    };
    veil.fixedCornerSize = true;

    setQuitButton(new PopupQuitButton());
    logo = getTDImageFromAssets("SettingsLogo");
}

TDPopupWindow::~TDPopupWindow() = default;

// The old button leaves the child list before it is deleted. Null is accepted and leaves the popup
// without a close button. A new button gets no bounds here, only when placeQuitButton next runs.
void TDPopupWindow::setQuitButton(FloatPrecisionTextButton* newButton)
{
    if (quitButton != nullptr)
        removeChildComponent(quitButton.get());
    quitButton.reset(newButton);
    if (quitButton == nullptr)
        return;

    quitButton->onClick = [this]
    {
        closeWindow();
    };
    quitButton->setVisible(true);
    addAndMakeVisible(quitButton.get());
    quitButton->setTitle(componentNames->close.name);
    quitButton->setName(componentNames->close.name);
    quitButton->setDescription(componentNames->close.description);
    quitButton->setHelpText(componentNames->close.helpText);
}

void TDPopupWindow::closeWindow()
{
    setVisible(false);
    // The callback may delete this popup, and with it the button whose click brought us here, so it
    // runs once that click has returned.
    juce::MessageManager::callAsync(
        [safeThis = juce::Component::SafePointer<TDPopupWindow>(this)]
        {
            // The popup may have been deleted after this call was posted; the safe pointer is then
            // null and no callback runs.
            if (safeThis == nullptr)
                return;
            // A copy, so the owner may delete the popup (and its function member) inside the callback.
            if (auto callback = safeThis->onWindowClose)
                callback();
        });
}

float TDPopupWindow::getParentHeightOrZero() const
{
    if (auto* parent = getParentComponent())
        return static_cast<float>(parent->getHeight());
    return 0.0f;
}

juce::Rectangle<float> TDPopupWindow::quitButtonBounds(juce::Rectangle<float> area, float parentHeight)
{
    auto side = parentHeight > 0.0f ? 0.023f * parentHeight : 0.06f * area.getHeight();
    // Never larger than fits inside the popup with its offsets.
    side = juce::jmax(0.0f, juce::jmin(side, area.getWidth() / 1.75f, area.getHeight() / 1.75f));
    return {area.getRight() - 0.75f * side - side, area.getY() + 0.75f * side, side, side};
}

void TDPopupWindow::placeQuitButton()
{
    if (quitButton == nullptr)
        return;
    const auto r = quitButtonBounds(getLocalBoundsFloat(), getParentHeightOrZero());
    quitButton->setBoundsFloat(r.getX(), r.getY(), r.getWidth(), r.getHeight());
}

void TDPopupWindow::resized()
{
    const auto area = getLocalBoundsFloat();
    const auto h = area.getHeight();
    margin = 0.01f * h;
    cornerSize = (h - 2.0f * margin) * 0.015f;
    // Without a parent the layout units follow the popup's own height.
    const auto parentHeight = getParentComponent() != nullptr ? getParentHeightOrZero() : h;
    unit = parentHeight * 0.052f;
    wideUnit = unit * 5.0f;

    // Overrides may read margin, cornerSize, unit and wideUnit, which are current by now;
    // innerBounds is not, as paint sets it.
    placeComponents();

    veil.cornerSize = cornerSize;
    veil.setBoundsFloat(area.getX() + margin, area.getY() + margin, area.getWidth() - 2.0f * margin,
                        area.getHeight() - 2.0f * margin);

    placeQuitButton();
}

void TDPopupWindow::paint(juce::Graphics& g)
{
    const auto area = getLocalBoundsFloat();
    const auto x = area.getX();
    const auto y = area.getY();
    const auto w = area.getWidth();
    const auto h = area.getHeight();
    const auto m = margin;

    if (drawShadow)
    {
        const auto s = 0.2f * m;
        g.setColour(juce::Colour(0x0d000000u));
        // Four faint layers, each inset by a further fifth of the margin, overlap so that the band
        // darkens inwards. At height 500 the insets are 0, 1, 2 and 3, and the card then starts at
        // 5.
        for (int i = 0; i < 4; ++i)
        {
            const auto inset = static_cast<float>(i) * s;
            const auto layerHeight = h - 2.0f * inset;
            g.fillRoundedRectangle(x + inset, y + inset, w - 2.0f * inset, layerHeight, 0.015f * layerHeight);
        }
    }

    innerBounds = {x + m, y + m, w - 2.0f * m, h - 2.0f * m};
    g.setColour((*colours)[PopupColors::cardBackground]);
    g.fillRoundedRectangle(innerBounds, cornerSize);

    if (showLogo && logo.isValid() && !g.getClipBounds().isEmpty())
    {
        const auto parentHeight = getParentComponent() != nullptr ? getParentHeightOrZero() : h;
        const auto size = parentHeight * 0.69f * 0.38f * (compactLogo ? 0.89f : 1.0f);
        g.drawImage(logo, {x + m, y + m, size, 1.088f * size}, juce::RectanglePlacement::stretchToFit);
    }
}

PopupWrapper::PopupWrapper(std::unique_ptr<juce::Component> contentToShow)
    : content(std::move(contentToShow))
{
    showLogo = false;
    if (content != nullptr)
    {
        content->setVisible(true);
        addAndMakeVisible(content.get());
    }
}

void PopupWrapper::mouseDown(const juce::MouseEvent& event)
{
    // A press that began on a child carries that child as originalComponent, so it is ignored even
    // when it is forwarded here.
    if (event.originalComponent == this)
        closeWindow();
}

void PopupWrapper::placeComponents()
{
    if (content == nullptr)
        return;
    const auto area = getLocalBoundsFloat();
    // The height follows the width and the bottom edge stays fixed: in a 400 by 300 window, a
    // ratio of 0.2 gives content 80 high from y = 220. Content taller than the window begins above
    // its top edge.
    const auto height = contentHeightRatio * area.getWidth();
    const auto bounds =
        juce::Rectangle<float>(area.getX(), area.getBottom() - height, area.getWidth(), height);
    if (auto* positioner = dynamic_cast<FloatPrecisionPositioner*>(content.get()))
        positioner->setBoundsFloat(bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight());
    else
        content->setBounds(bounds.getSmallestIntegerContainer());
}

// Replaces the base painting in full, so drawShadow and showLogo have no effect here and
// innerBounds is not updated.
void PopupWrapper::paint(juce::Graphics& g)
{
    if (!drawFrame)
        return;
    const auto area = getLocalBoundsFloat();
    const auto h = area.getHeight();
    const juce::Rectangle<float> card{area.getX() + 0.01f * h, area.getY() + 0.01f * h,
                                      area.getWidth() - 0.02f * h, h - 0.02f * h};
    const auto radius = 0.015f * (h - 0.02f * h);
    g.setColour((*colours)[PopupColors::cardBackground]);
    g.fillRoundedRectangle(card, radius);

    const auto t = juce::jmin(0.01f * h, 1.0f);
    // Inset by half the stroke, so that the border lies wholly inside the card. The stroke is 1%
    // of the height but at most 1: 0.8 at height 80, and 1 from height 100 upwards.
    const juce::Rectangle<float> outline{card.getX() + t / 2.0f, card.getY() + t / 2.0f,
                                         juce::jmax(0.0f, card.getWidth() - t),
                                         juce::jmax(0.0f, card.getHeight() - t)};
    g.setColour((*frameColours)[MetronomeColors::wrapperBorder]);
    g.drawRoundedRectangle(outline, radius, t);
}
