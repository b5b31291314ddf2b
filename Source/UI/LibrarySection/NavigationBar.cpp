/*
 * Draws the home button and the label beside it, and opens a popup with the full folder name when
 * the label had to be shortened. Painting is what decides whether the label is truncated; the
 * mouse handlers and the hover timer only read that result. A move over a truncated label starts a
 * one-second wait, after which the timer shows the popup. From then on the popup watches the mouse
 * with its own timer and hides itself.
 */
#include "UI/LibrarySection/NavigationBar.h"

#include "UI/Common/IRNameUtils.h"
#include "UI/Common/PanelArt.h"

#include <cmath>

namespace
{
const juce::Colour navigationText{0xffa6b7d7};
const juce::Colour navBarBg{0xff242f4d};
const juce::Identifier tooltipProperty{"Tooltip"};
} // namespace

// Measuring and drawing both go through this font, so the computed widths match the text that is
// painted.
juce::Font NavigationBar::labelFont(float height)
{
    return VARO::PanelArt::font(height, "Regular");
}

//==============================================================================
NavigationBar::AllIRsButton::AllIRsButton()
    : onImage(VARO::PanelArt::svg("button_home=on.svg"))
    , offImage(VARO::PanelArt::svg("button_home=off.svg"))
    , hoverImage(VARO::PanelArt::svg("button_home=hover.svg"))
{
    setName("HomeButton");
    for (auto* image : {onImage.get(), offImage.get(), hoverImage.get()})
        if (image != nullptr)
        {
            // The images are children that cover the whole button, so they must let the mouse
            // through for the button itself to get enter, exit and click events.
            image->setInterceptsMouseClicks(false, false);
            addChildComponent(*image);
        }
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    updateImages();
    getProperties().set(tooltipProperty, "libraryHome");
}

NavigationBar::AllIRsButton::~AllIRsButton() = default;

void NavigationBar::AllIRsButton::updateImages()
{
    for (auto* image : {onImage.get(), offImage.get(), hoverImage.get()})
        if (image != nullptr)
            image->setVisible(false);
    // The on state wins over hovering, so the hover image appears only outside the home state. All
    // three are hidden first, which leaves exactly one or, if that image failed to load, none
    // visible.
    auto* shown = isOn ? onImage.get() : (isHovered ? hoverImage.get() : offImage.get());
    if (shown != nullptr)
        shown->setVisible(true);
}

void NavigationBar::AllIRsButton::mouseEnter(const juce::MouseEvent&)
{
    isHovered = true;
    updateImages();
}

void NavigationBar::AllIRsButton::mouseExit(const juce::MouseEvent&)
{
    isHovered = false;
    updateImages();
}

void NavigationBar::AllIRsButton::mouseUp(const juce::MouseEvent& e)
{
    // A release after a drag does not count as a click.
    if (!e.mouseWasDraggedSinceMouseDown() && onClick)
        onClick();
}

void NavigationBar::AllIRsButton::resized()
{
    for (auto* image : {onImage.get(), offImage.get(), hoverImage.get()})
        if (image != nullptr)
            image->setBounds(getLocalBounds());
}

//==============================================================================
NavigationBar::NavigationBar(ApplicationState&)
{
    setName("NavigationBar");
    allIRsButton.onClick = [this]
    {
        if (onHomeClicked)
            onHomeClicked();
    };
    addAndMakeVisible(allIRsButton);
}

NavigationBar::~NavigationBar()
{
    // The popup keeps a raw pointer to this bar and may sit in a distant parent, so it is
    // destroyed while the bar is still whole.
    stopTimer();
    folderLabelPopup.reset();
}

void NavigationBar::setShowingAllIRs(bool showing)
{
    showingAllIRs = showing;
    allIRsButton.isOn = showing;
    allIRsButton.updateImages();
    repaint();
}

void NavigationBar::setFolderLabelParts(const juce::StringArray& parts)
{
    folderLabelParts = parts;
    repaint();
}

void NavigationBar::resized()
{
    allIRsButton.setBounds(7, 7, 49, 27);
    // The label starts right of the button and runs to the edge: a width of 381 leaves 318 pixels,
    // and a width below 63 leaves an empty area instead of a negative one.
    folderLabelArea = {63, 0, juce::jmax(0, getWidth() - 63), getHeight()};
}

void NavigationBar::paint(juce::Graphics& g)
{
    const auto font = labelFont(16.0f);
    if (showingAllIRs)
    {
        g.setFont(font);
        g.setColour(navigationText);
        g.drawText("All IRs", folderLabelArea.toFloat(), juce::Justification::centredLeft, false);
        return;
    }
    if (folderLabelParts.isEmpty() || folderLabelArea.getWidth() < 1)
    {
        folderLabelTruncated = false;
        return;
    }

    g.setFont(font);
    g.setColour(navigationText);
    // Only the last part is drawn, and the popup shows that same part.
    auto text = folderLabelParts[folderLabelParts.size() - 1];
    if (static_cast<float>(folderLabelArea.getWidth()) >= font.getStringWidthFloat(text))
        folderLabelTruncated = false;
    else
    {
        // Reached only when the full text is too wide. The flag comes from the shortening itself
        // and is what lets mouseMove start the wait for the popup.
        auto [shortened, truncated] = IRNameUtils::middleTruncate(text, font, folderLabelArea.getWidth());
        text = shortened;
        folderLabelTruncated = truncated;
    }
    g.drawText(text, folderLabelArea.toFloat(), juce::Justification::centredLeft, false);
}

void NavigationBar::mouseMove(const juce::MouseEvent& e)
{
    const bool overLabel = !folderLabelParts.isEmpty() && folderLabelArea.contains(e.getPosition());
    if (!overLabel)
    {
        stopTimer();
        getProperties().remove(tooltipProperty);
        return;
    }
    const bool popupShown = folderLabelPopup != nullptr && folderLabelPopup->isVisible();
    // A running timer is not restarted, so the second counts from the first move over the label,
    // not from the last one.
    if (folderLabelTruncated && !popupShown && !isTimerRunning())
        startTimer(1000);
    getProperties().set(tooltipProperty, "libraryFolderLabel");
}

void NavigationBar::mouseExit(const juce::MouseEvent&)
{
    stopTimer();
    getProperties().remove(tooltipProperty);
}

void NavigationBar::timerCallback()
{
    // JUCE timers repeat, so the wait is turned into a single shot here.
    stopTimer();
    // The name or the width may have changed during the wait, so the flag is read again.
    if (!folderLabelTruncated)
        return;
    // The popup is created on first use and then kept; hiding it only detaches it from its parent.
    if (folderLabelPopup == nullptr)
        folderLabelPopup = std::make_unique<FolderLabelPopup>();
    folderLabelPopup->show(this);
}

//==============================================================================
NavigationBar::FolderLabelPopup::FolderLabelPopup()
{
    setName("FolderLabelPopup");
    setAlwaysOnTop(true);
    setInterceptsMouseClicks(true, false);
    setOpaque(false);
}

NavigationBar::FolderLabelPopup::~FolderLabelPopup()
{
    stopTimer();
    if (auto* parent = getParentComponent())
        parent->removeChildComponent(this);
}

void NavigationBar::FolderLabelPopup::show(NavigationBar* bar)
{
    owner = bar;
    if (bar == nullptr || bar->folderLabelParts.isEmpty())
        return;

    // The host is the view just below the window (the main view), so the popup may reach over the
    // neighbouring panels.
    juce::Component* host = nullptr;
    // Climbs from the bar until the parent is the desktop window and takes the component just
    // below it. A bar that is not in a window yet finds no host, and nothing is shown.
    for (auto* c = static_cast<juce::Component*>(bar); c != nullptr; c = c->getParentComponent())
        if (auto* parent = c->getParentComponent(); parent != nullptr && parent->isOnDesktop())
        {
            host = c;
            break;
        }
    if (host == nullptr)
        return;

    const auto w =
        labelFont(17.0f).getStringWidthFloat(bar->folderLabelParts[bar->folderLabelParts.size() - 1]);
    const auto r = host->getLocalArea(bar, bar->folderLabelArea);
    // Three pixels further left plus the text inset of 4 puts the name one pixel right of the
    // label's start. The width grows with the text but never drops below the label's: a name 400.2
    // wide over a 318 label gives 407.
    setBounds(r.getX() - 3, r.getY() + 1, juce::jmax(static_cast<int>(std::ceil(w + 6.0f)), r.getWidth()),
              r.getHeight() - 2);
    host->addAndMakeVisible(this);
    // Raised without taking keyboard focus.
    toFront(false);
    startTimer(100);
}

void NavigationBar::FolderLabelPopup::hide()
{
    // Ends the polling and forgets the bar; show sets all of this up again for the next use.
    stopTimer();
    setVisible(false);
    if (auto* parent = getParentComponent())
        parent->removeChildComponent(this);
    owner = nullptr;
}

void NavigationBar::FolderLabelPopup::paint(juce::Graphics& g)
{
    if (owner == nullptr || owner->folderLabelParts.isEmpty())
        return;
    g.setColour(navBarBg);
    g.fillRoundedRectangle(getLocalBounds().toFloat(), 4.0f);
    g.setFont(labelFont(17.0f));
    g.setColour(navigationText);
    g.drawText(owner->folderLabelParts[owner->folderLabelParts.size() - 1],
               juce::Rectangle<int>(4, 0, juce::jmax(0, getWidth() - 4), getHeight()),
               juce::Justification::centredLeft, false);
}

void NavigationBar::FolderLabelPopup::timerCallback()
{
    // Another application has come to the front, so the popup must not stay floating in the
    // window.
    if (!juce::Process::isForegroundProcess())
    {
        hide();
        return;
    }
    // The popup covers the label and takes its mouse events, so the pointer is polled in screen
    // coordinates. It stays open while the pointer is over either the label or the popup, which
    // can be wider than the label.
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    const bool overLabel = owner != nullptr && owner->isShowing() &&
                           owner->localAreaToGlobal(owner->folderLabelArea).contains(mouse);
    if (!overLabel && !getScreenBounds().contains(mouse))
        hide();
}
