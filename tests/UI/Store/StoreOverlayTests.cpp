#include "Support/LoopbackHttpServer.h"
#include "Support/TestSupport.h"
#include "UI/Store/StoreOverlay.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace StoreOverlayTestsFile
{
namespace
{
using Server = VARO::Test::LoopbackHttpServer;

StoreCatalogue::Addresses addressesOf(const Server& server, const std::string& pagePath = "/data/varostudio")
{
    StoreCatalogue::Addresses addresses;
    addresses.origin = server.origin();
    addresses.pagePath = pagePath;
    addresses.allowLoopbackHttp = true;
    return addresses;
}

StoreCatalogue::Addresses unreachable()
{
    StoreCatalogue::Addresses addresses;
    addresses.origin = "http://127.0.0.1:9";
    addresses.allowLoopbackHttp = true;
    return addresses;
}

void simulatePageFinished(StoreOverlay& overlay)
{
    overlay.getBrowser().onPageFinished();
}

void simulatePageInitialised(StoreOverlay& overlay)
{
    overlay.getBrowser().onPageInitialised();
}

//==============================================================================
// Without a window the web view is never started: the panel's own logic, headless.

TEST(StoreOverlayTest, ChildrenFollowThePanelSize)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> icon, close, page, spinner, message;
    };
    const Case cases[] = {
        {1079,
         745,
         {20, 20, 34, 34},
         {1025, 20, 34, 34},
         {28, 56, 1023, 673},
         {514, 367, 50, 50},
         {68, 96, 943, 593}},
        {1100,
         759,
         {20, 20, 34, 34},
         {1046, 20, 34, 34},
         {28, 57, 1044, 686},
         {525, 375, 50, 50},
         {68, 97, 964, 606}},
    };
    for (const auto& c : cases)
    {
        StoreOverlay overlay({}, unreachable());
        overlay.setSize(c.width, c.height);
        ASSERT_NE(overlay.getCloseButton(), nullptr);
        EXPECT_EQ(overlay.getCloseButton()->getBounds(), c.close) << c.width;
        EXPECT_EQ(overlay.getChildComponent(0)->getBounds(), c.icon) << c.width;
        EXPECT_EQ(overlay.getBrowser().getBounds(), c.page) << c.width;
        EXPECT_EQ(overlay.getSpinner().getBounds(), c.spinner) << c.width;
        EXPECT_EQ(overlay.getMessageArea(), c.message) << c.width;
    }
}

TEST(StoreOverlayTest, ThePageIsShownOnlyWhenLoadedAndInitialisedInEitherOrder)
{
    for (const bool initialisedFirst : {true, false})
    {
        StoreOverlay overlay({"A"}, unreachable());
        overlay.setSize(1079, 745);
        EXPECT_TRUE(overlay.getSpinner().isRunning());
        EXPECT_FALSE(overlay.isPageShown());

        if (initialisedFirst)
            simulatePageInitialised(overlay);
        else
            simulatePageFinished(overlay);
        EXPECT_FALSE(overlay.isPageShown());
        EXPECT_TRUE(overlay.getSpinner().isVisible());

        if (initialisedFirst)
            simulatePageFinished(overlay);
        else
            simulatePageInitialised(overlay);
        EXPECT_TRUE(overlay.isPageShown());
        EXPECT_FALSE(overlay.getSpinner().isVisible());
        EXPECT_FALSE(overlay.getSpinner().isRunning());

        // Repeated reports change nothing.
        simulatePageInitialised(overlay);
        simulatePageFinished(overlay);
        EXPECT_TRUE(overlay.isPageShown());
        EXPECT_TRUE(overlay.getErrorMessage().isEmpty());
    }
}

TEST(StoreOverlayTest, AMessageReplacesThePageForGood)
{
    struct Case
    {
        const char* name;
        std::function<void(StoreOverlay&)> cause;
        juce::String message;
    };
    const Case cases[] = {
        {"update message", [](StoreOverlay& o) { o.showErrorMessage(StoreOverlay::updateMessage()); },
         StoreOverlay::updateMessage()},
        {"network error", [](StoreOverlay& o) { o.getBrowser().onNetworkError(); },
         StoreOverlay::unableToConnectMessage()},
        {"helper gone", [](StoreOverlay& o) { o.getBrowser().onHelperEnded(); },
         StoreOverlay::unableToConnectMessage()},
    };
    for (const auto& c : cases)
    {
        StoreOverlay overlay({}, unreachable());
        overlay.setSize(1079, 745);
        c.cause(overlay);
        EXPECT_EQ(overlay.getErrorMessage(), c.message) << c.name;
        EXPECT_FALSE(overlay.getSpinner().isVisible()) << c.name;

        // A page that finishes and says it is ready afterwards never covers the message.
        simulatePageFinished(overlay);
        simulatePageInitialised(overlay);
        EXPECT_FALSE(overlay.isPageShown()) << c.name;
        EXPECT_EQ(overlay.getErrorMessage(), c.message) << c.name;
    }
}

TEST(StoreOverlayTest, TheCloseButtonMayDeleteThePanel)
{
    auto overlay = std::make_unique<StoreOverlay>(juce::StringArray{}, unreachable());
    overlay->onClose = [&]
    {
        overlay.reset();
    };
    overlay->getCloseButton()->triggerClick();
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(overlay, nullptr);
}

TEST(StoreOverlayTest, FolderNamesBecomeAJsonArray)
{
    const auto json = StoreWebView::foldersToJson({"Mesa \"V30\"",
                                                   juce::String::fromUTF8("\xc3\x9c"
                                                                          "ber</script>"),
                                                   "back\\slash\nline"});
    EXPECT_EQ(json, juce::String::fromUTF8("[\"Mesa \\\"V30\\\"\",\"\xc3\x9c"
                                           "ber</script>\",\"back\\\\slash\\nline\"]"));
    EXPECT_EQ(StoreWebView::foldersToJson({}), "[]");
}

//==============================================================================
// Under a display, with the helper: WebKitGTK in a sandbox-less container needs its sandbox off,
// which only these tests ask for.

class StoreWebViewWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(StoreWebView::findHelper().existsAsFile())
            << StoreWebView::findHelper().getFullPathName();
        ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
        window.setBounds(0, 0, 1079, 745);
        window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        window.setVisible(true);
    }

    void show(juce::Component& content)
    {
        window.addAndMakeVisible(content);
        content.setBounds(window.getLocalBounds());
    }

    // The first report line of the page at that path (its query), once it has been requested.
    std::optional<std::string> reportOf(const Server& from, const std::string& path)
    {
        for (const auto& requested : from.requestedPaths())
            if (requested.rfind(path + "?", 0) == 0)
                return juce::URL::removeEscapeChars(juce::String(requested.substr(path.size() + 1)))
                    .toStdString();
        return std::nullopt;
    }

    juce::Component window;
};

// Reads what the bridge offers and reports it to its own server, then says it is ready.
const std::string reportingPage = R"(<html><body>store<script>
async function go() {
  let global = JSON.stringify(window.__VARO_FOLDERS__);
  let native;
  try { native = JSON.stringify(await window.__VARO__.getInstalledFolders()); } catch (e) { native = 'refused'; }
  let direct = (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.varo) ? 'open' : 'closed';
  await fetch('/report?global=' + global + '&native=' + native + '&direct=' + direct);
  if (window.__VARO__) await window.__VARO__.pageInitialized();
}
go();
</script>FRAME</body></html>)";

std::string withFrame(const std::string& page, const std::string& frame)
{
    auto result = page;
    result.replace(result.find("FRAME"), 5, frame);
    return result;
}

TEST_F(StoreWebViewWindowTest, TheStorePageReadsTheFoldersThroughTheBridgeAndNoFrameOfAnotherOriginLoads)
{
    Server store;
    Server other; // another port: another origin
    other.serve("/frame", withFrame(reportingPage, ""));
    store.serve(
        "/data/varostudio",
        withFrame(reportingPage, "<iframe src=\"" + other.url("/frame").toStdString() + "\"></iframe>"));

    const juce::StringArray folders{"Mesa \"V30\"", juce::String::fromUTF8("\xc3\x9c"
                                                                           "ber Room")};
    StoreOverlay overlay(folders, addressesOf(store));
    bool helperEnded = false;
    overlay.getBrowser().onHelperEnded = [&]
    {
        helperEnded = true;
    };
    show(overlay);

    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return overlay.isPageShown() || helperEnded || overlay.getErrorMessage().isNotEmpty(); }));
    if (helperEnded)
        GTEST_SKIP() << "WebKitGTK does not run here";
    ASSERT_TRUE(overlay.isPageShown()) << overlay.getErrorMessage();
    EXPECT_TRUE(overlay.getBrowser().isEmbedded());

    const auto expected = StoreWebView::foldersToJson(folders).toStdString();
    const auto report = reportOf(store, "/report");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(*report, "global=" + expected + "&native=" + expected + "&direct=closed");

    // A frame from another origin is a navigation to another site: refused, never even requested.
    EXPECT_EQ(other.timesRequested("/frame"), 0);
}

TEST_F(StoreWebViewWindowTest, APageOfAnotherOriginGetsNoBridge)
{
    Server store;
    Server other;
    other.serve("/page", withFrame(reportingPage, ""));

    StoreWebView view;
    bool initialised = false, finished = false, ended = false;
    view.onPageInitialised = [&]
    {
        initialised = true;
    };
    view.onPageFinished = [&]
    {
        finished = true;
    };
    view.onHelperEnded = [&]
    {
        ended = true;
    };
    show(view);
    ASSERT_TRUE(view.start(other.url("/page"), store.origin(), {"Mine"}));

    ASSERT_TRUE(
        VARO::Test::runMessageLoopUntil([&] { return reportOf(other, "/report").has_value() || ended; }));
    if (ended)
        GTEST_SKIP() << "WebKitGTK does not run here";
    EXPECT_EQ(*reportOf(other, "/report"), "global=undefined&native=refused&direct=closed");
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return finished; }));
    EXPECT_FALSE(initialised);
}

TEST_F(StoreWebViewWindowTest, WithoutAServerOrAReadyPageThePanelSaysItCannotConnect)
{
    Server store;
    store.serve("/silent", "<html><body>never says it is ready</body></html>");

    struct Case
    {
        const char* name;
        StoreCatalogue::Addresses addresses;
        int readyTimeoutMs;
    };
    const Case cases[] = {
        {"nothing listens", unreachable(), StoreOverlay::defaultReadyTimeoutMs},
        {"never ready", addressesOf(store, "/silent"), 1500},
    };
    for (const auto& c : cases)
    {
        StoreOverlay overlay({}, c.addresses, c.readyTimeoutMs);
        show(overlay);
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return overlay.getErrorMessage().isNotEmpty(); }))
            << c.name;
        EXPECT_EQ(overlay.getErrorMessage(), StoreOverlay::unableToConnectMessage()) << c.name;
        EXPECT_FALSE(overlay.isPageShown()) << c.name;
        window.removeChildComponent(&overlay);
    }
}
} // namespace
} // namespace StoreOverlayTestsFile
