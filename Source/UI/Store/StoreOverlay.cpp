/*
 * Draws the store panel and picks what fills its page area: a spinner, the web view or a message.
 * The web view is started once, when the panel first shows inside a window; its two ready reports
 * each set a flag, and reveal() swaps the spinner for the page once both are set. A message is the
 * end state, as messageShown blocks a later start or reveal. resized(), paint() and
 * getMessageArea() work out the same margins separately and have to change together.
 */
#include "UI/Store/StoreOverlay.h"

#include "UI/Common/ImageUtils.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/SingleImageResampler.h"

#include <algorithm>
#include <cmath>

namespace
{
// A design quantity scaled to the panel, rounded to the nearest pixel (ties to even).
int storeScaled(int size, float numerator, float denominator)
{
    // Multiplies before dividing: a margin of 16 in a design width of 1100 becomes 825 * 16 / 1100
    // = 12 at a width of 825.
    return static_cast<int>(std::nearbyint(static_cast<float>(size) * numerator / denominator));
}
} // namespace

StoreOverlay::StoreOverlay(const juce::StringArray& installedFolders,
                           const StoreCatalogue::Addresses& storeAddresses)
    : backgroundImage(ImageUtils::loadImageResource("background_store_window.png"))
    , storeIcon(VARO::PanelArt::svg("button_store=default.svg"))
    , closeButton(VARO::PanelArt::button("CloseButton", "Button_clear"))
    , folders(installedFolders)
    , addresses(storeAddresses)
{
    setName("StoreOverlay");

    if (storeIcon != nullptr)
    {
        addAndMakeVisible(*storeIcon);
        storeIcon->setInterceptsMouseClicks(false, false);
    }
    if (closeButton != nullptr)
    {
        addAndMakeVisible(*closeButton);
        closeButton->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        closeButton->getProperties().set("Tooltip", "storeClose");
        closeButton->onClick = [this]
        {
            if (onClose)
                onClose(); // may delete this panel
        };
    }

    addAndMakeVisible(spinner);
    spinner.initFrames(LoadingSpinner::FrameSet::list);
    spinner.setFramesPerSecond(12.0f);
    spinner.start();

    // Added hidden: the page loads behind the spinner, and the helper's window is embedded only
    // after reveal() makes this visible.
    addChildComponent(browser);
    browser.onPageFinished = [this]
    {
        pageLoaded = true;
        reveal();
    };
    // The two reports may come in either order; the later one makes reveal() act.
    browser.onPageInitialised = [this]
    {
        pageInitialised = true;
        reveal();
    };
    browser.onNetworkError = [this]
    {
        showErrorMessage(unableToConnectMessage());
    };
    browser.onHelperEnded = [this]
    {
        if (!messageShown)
            showErrorMessage(unableToConnectMessage());
    };
    browser.onNewWindow = [this](const juce::String& address)
    {
        if (onOpenAddress)
            onOpenAddress(address);
    };

    backgroundResampler = std::make_unique<VARO::Imaging::SingleImageResampler>(*this, backgroundImage);

    // Until the panel shows in a window (its owner may show the overlay around it later, or open the
    // editor window later), the timer looks for that.
    startTimer(100);
}

StoreOverlay::~StoreOverlay()
{
    stopTimer();
}

void StoreOverlay::parentHierarchyChanged()
{
    startBrowserWhenShowing();
}

void StoreOverlay::visibilityChanged()
{
    startBrowserWhenShowing();
}

void StoreOverlay::startBrowserWhenShowing()
{
    // The web view needs a window to be embedded in; it is started the first time the panel shows.
    if (browserStarted || messageShown || !isShowing() || getPeer() == nullptr)
        return;
    // Set before the attempt and kept after a failure, so a panel tries only once.
    browserStarted = true;

    // Any non-empty value of the variable counts as offline, and the helper is then not spawned;
    // addresses that allow loopback http override it.
    const bool offline =
        juce::SystemStats::getEnvironmentVariable(StoreCatalogue::offlineVariable, {}).isNotEmpty() &&
        !addresses.allowLoopbackHttp;
    stopTimer();
    if (offline || !browser.start(addresses.pageUrl(), addresses.origin, folders))
        showErrorMessage(unableToConnectMessage());
}

void StoreOverlay::timerCallback()
{
    startBrowserWhenShowing();
}

void StoreOverlay::reveal()
{
    // Repeated reports end here once the page is up, as do reports that arrive after a message.
    if (!pageInitialised || !pageLoaded || browser.isVisible() || messageShown)
        return;
    stopTimer();
    spinner.stop();
    browser.setVisible(true);
}

// May run before the browser was started, which then stays unstarted. An empty text draws nothing
// but still keeps the page hidden.
void StoreOverlay::showErrorMessage(const juce::String& text)
{
    messageShown = true;
    stopTimer();
    errorMessage = text;
    spinner.stop();
    browser.setVisible(false);
    repaint();
}

// The browser's rectangle less 40 pixels on each side. At 1100 x 759 both margins are 16, c is 12
// and d is 41, which gives x 68, y 97, width 964 and height 606; a panel too small for that gets a
// size of 0.
juce::Rectangle<int> StoreOverlay::getMessageArea() const
{
    const int w = getWidth(), h = getHeight();
    const int mx = storeScaled(w, 16.0f, 1100.0f), my = storeScaled(h, 16.0f, 759.0f);
    const int iw = std::max(0, w - 2 * mx), ih = std::max(0, h - 2 * my);
    const int c = storeScaled(iw, 12.0f, 1068.0f), d = storeScaled(ih, 41.0f, 727.0f);
    return {mx + c + 40, my + d + 40, std::max(0, iw - 2 * c - 80), std::max(0, ih - d - 80)};
}

void StoreOverlay::resized()
{
    const int w = getWidth(), h = getHeight();
    const int mx = storeScaled(w, 16.0f, 1100.0f), my = storeScaled(h, 16.0f, 759.0f);
    const int iw = std::max(0, w - 2 * mx), ih = std::max(0, h - 2 * my);
    const int a = storeScaled(iw, 4.0f, 1068.0f), b = storeScaled(ih, 34.0f, 727.0f);
    const int c = storeScaled(iw, 12.0f, 1068.0f), d = storeScaled(ih, 41.0f, 727.0f);

    // The icon and button stay 34 pixels while the row height b scales, so the centring offset
    // turns negative in a small panel (b = 17 gives -8).
    const int rowY = my + a + (b - 34) / 2;
    if (storeIcon != nullptr)
        storeIcon->setBounds(mx + a, rowY, 34, 34);
    if (closeButton != nullptr)
        closeButton->setBounds(mx + iw - a - 34, rowY, 34, 34);
    browser.setBounds(mx + c, my + d, iw - 2 * c, ih - d);
    spinner.setBounds(browser.getX() + browser.getWidth() / 2 - 25,
                      browser.getY() + browser.getHeight() / 2 - 25, 50, 50);
}

void StoreOverlay::paint(juce::Graphics& g)
{
    if (backgroundResampler != nullptr && backgroundImage.isValid())
        backgroundResampler->drawImage(g, 0);

    const int w = getWidth(), h = getHeight();
    const int mx = storeScaled(w, 16.0f, 1100.0f), my = storeScaled(h, 16.0f, 759.0f);
    const int iw = std::max(0, w - 2 * mx), ih = std::max(0, h - 2 * my);
    const int a = storeScaled(iw, 4.0f, 1068.0f), b = storeScaled(ih, 34.0f, 727.0f);

    g.setColour(juce::Colour(0xffa6b7d7));
    g.setFont(VARO::PanelArt::font(14.0f, "Medium"));
    // Starts where the 34 pixel icon ends.
    g.drawText("Store", mx + a + 34, my + a, 100, b, juce::Justification::centredLeft, true);

    if (errorMessage.isNotEmpty())
    {
        g.setColour(juce::Colour(0xff8090b0));
        g.setFont(VARO::PanelArt::font(14.0f));
        g.drawFittedText(errorMessage, getMessageArea(), juce::Justification::centred, 3);
    }
}
