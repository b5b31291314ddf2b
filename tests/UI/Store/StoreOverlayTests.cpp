/*
 * Exercises the store panel and its web view in two ways. The headless tests build a panel with no
 * window and call the browser's callbacks by hand, which isolates the panel's choice between
 * spinner, page and message. The windowed tests put a panel in a real desktop window, so a helper
 * process loads pages from loopback servers. They then judge the outcome by the panel's state, by
 * the requests the servers recorded and by pixels read back from the X server. Everything after
 * showing the panel is asynchronous, so those tests pump the message loop until a condition holds
 * and include failure outcomes in many waits to stop early.
 */
#include "Support/LoopbackHttpServer.h"
#include "Support/TestSupport.h"
#include "UI/Store/StoreOverlay.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fstream>
#include <optional>

namespace StoreOverlayTestsFile
{
namespace
{
using Server = VARO::Test::LoopbackHttpServer;

// Points a panel at a test server. The loopback flag is set because the server's origin is a local
// test address, and the default path is the one the windowed tests serve their store page under.
StoreCatalogue::Addresses addressesOf(const Server& server, const std::string& pagePath = "/data/varostudio")
{
    StoreCatalogue::Addresses addresses;
    addresses.origin = server.origin();
    addresses.pagePath = pagePath;
    addresses.allowLoopbackHttp = true;
    return addresses;
}

// An address for the headless tests, which need one to construct a panel but make no request to
// it, because no web view starts without a window.
StoreCatalogue::Addresses unreachable()
{
    StoreCatalogue::Addresses addresses;
    addresses.origin = "http://127.0.0.1:9";
    addresses.allowLoopbackHttp = true;
    return addresses;
}

// Calls the handler on the panel's browser directly, so the panel reacts as it would to a finished
// load although no helper is running.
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
    // Traced for 1079 by 745: the close button starts at 1079 - 20 - 34 = 1025, the page leaves 28
    // on both sides (1079 - 56 = 1023) and 16 below (745 - 56 - 673). The spinner is centred on
    // the page rather than the panel, 56 + 673 / 2 - 25 = 367 after truncation, and the message
    // area is the page reduced by 40 on every side. The second size catches offsets that are not
    // constant: the page's top moves from 56 to 57.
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
        // The icon is found by its position as the first child, so adding another child behind it
        // would make this check measure the wrong component.
        EXPECT_EQ(overlay.getChildComponent(0)->getBounds(), c.icon) << c.width;
        EXPECT_EQ(overlay.getBrowser().getBounds(), c.page) << c.width;
        EXPECT_EQ(overlay.getSpinner().getBounds(), c.spinner) << c.width;
        EXPECT_EQ(overlay.getMessageArea(), c.message) << c.width;
    }
}

TEST(StoreOverlayTest, ThePageIsShownOnlyWhenLoadedAndInitialisedInEitherOrder)
{
    // The load report and the page's own ready message are separate callbacks, so neither order
    // may be assumed and both are run against a new panel.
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
        // One report alone must not reveal the page, whichever it is; the spinner stays until the
        // second arrives.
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
        // Brings about the failure on the panel it is given. A message is permanent for a panel,
        // so each case runs on a new one.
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
    // The handler destroys the panel, its button and this very function object while the click is
    // still being dispatched. Code in the panel that runs after calling it must therefore not
    // touch any member.
    overlay->onClose = [&]
    {
        overlay.reset();
    };
    overlay->getCloseButton()->triggerClick();
    // triggerClick posts the click instead of handling it at once, so the handler runs only when
    // the posted messages are delivered.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(overlay, nullptr);
}

TEST(StoreOverlayTest, FolderNamesBecomeAJsonArray)
{
    // The literal is split because a hex escape swallows every hex digit after it: joined up, the
    // b and e of the next letters would become part of the escape for 9c.
    const auto json = StoreWebView::foldersToJson({"Mesa \"V30\"",
                                                   juce::String::fromUTF8("\xc3\x9c"
                                                                          "ber</script>"),
                                                   "back\\slash\nline"});
    // Quotes, backslashes and newlines are escaped, while the non-ASCII letter stays as UTF-8 and
    // the slash of the closing tag is left alone.
    EXPECT_EQ(json, juce::String::fromUTF8("[\"Mesa \\\"V30\\\"\",\"\xc3\x9c"
                                           "ber</script>\",\"back\\\\slash\\nline\"]"));
    // No folders must still give a valid array, not an empty string or null.
    EXPECT_EQ(StoreWebView::foldersToJson({}), "[]");
}

//==============================================================================
// Under a display, with the helper: WebKitGTK in a sandbox-less container needs its sandbox off,
// which only these tests ask for.

class StoreWebViewWindowTest : public ::testing::Test
{
protected:
    // A skip or a fatal failure here keeps the test body from running. A missing display skips,
    // but with a display a missing helper is a failure. The environment variable is set before a
    // test can start the helper, because a process receives its environment at launch.
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "no display";
        ASSERT_TRUE(StoreWebView::findHelper().existsAsFile())
            << StoreWebView::findHelper().getFullPathName();
        ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
        window.setBounds(0, 0, 1079, 745);
        // Creates the native peer, which ScreenReader needs in order to read the window's pixels.
        window.addToDesktop(juce::ComponentPeer::windowIsTemporary);
        window.setVisible(true);
    }

    // The window does not own the content. Panels are locals of the test body, so they go before
    // the fixture's window, and a JUCE component leaves its parent when destroyed. Filling the
    // window from 0,0 also makes panel coordinates equal window coordinates, which the screen
    // reads rely on.
    void show(juce::Component& content)
    {
        window.addAndMakeVisible(content);
        content.setBounds(window.getLocalBounds());
    }

    // The first report line of the page at that path (its query), once it has been requested.
    std::optional<std::string> reportOf(const Server& from, const std::string& path)
    {
        // rfind limited to position 0 is a prefix test, and the question mark in the prefix keeps
        // out longer paths that merely begin alike. Escapes are undone so the result can be
        // compared with plain JSON.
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
    // 5 is the length of the FRAME marker. The page must contain it: with no match, replace would
    // get npos and throw std::out_of_range. An empty frame simply removes the marker.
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
    // Assigning here replaces the panel's own handler, the one that shows the cannot-connect
    // message. From now on a helper that ends sets only this flag, so the wait below has to watch
    // it separately.
    overlay.getBrowser().onHelperEnded = [&]
    {
        helperEnded = true;
    };
    show(overlay);

    // Waits for success or either kind of failure, so a broken run ends at once with its cause
    // instead of timing out.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return overlay.isPageShown() || helperEnded || overlay.getErrorMessage().isNotEmpty(); }));
    if (helperEnded)
        GTEST_SKIP() << "WebKitGTK does not run here";
    ASSERT_TRUE(overlay.isPageShown()) << overlay.getErrorMessage();
    EXPECT_TRUE(overlay.getBrowser().isEmbedded());

    const auto expected = StoreWebView::foldersToJson(folders).toStdString();
    // The page awaits its request to /report before it calls pageInitialized, so by the time the
    // panel shows the page the report has already been made and needs no wait of its own.
    const auto report = reportOf(store, "/report");
    ASSERT_TRUE(report.has_value());
    // The page produces both values with JSON.stringify, so equality also requires foldersToJson
    // to escape exactly as the browser does. The last field shows that the raw WebKit message
    // handler is out of the page's reach.
    EXPECT_EQ(*report, "global=" + expected + "&native=" + expected + "&direct=closed");

    // A frame from another origin is a navigation to another site: refused, never even requested.
    EXPECT_EQ(other.timesRequested("/frame"), 0);
}

TEST_F(StoreWebViewWindowTest, APageOfAnotherOriginGetsNoBridge)
{
    Server store;
    Server other;
    other.serve("/page", withFrame(reportingPage, ""));

    // Uses the web view without a panel, because start takes the page's address and the permitted
    // origin separately and this test needs them to differ.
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
    // With no bridge, JSON.stringify of the missing global gives undefined, and calling through
    // the missing object throws inside the page's try block, which records refused.
    EXPECT_EQ(*reportOf(other, "/report"), "global=undefined&native=refused&direct=closed");
    // The load itself still completes; only the ready message is absent, since the page sends it
    // through the bridge.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return finished; }));
    EXPECT_FALSE(initialised);
}

// What the display shows of a window (its embedded windows included), read from the X server on a
// connection of the test's own; Xlib is looked up at run time as the editor's code does.
class ScreenReader
{
public:
    // A missing library or function leaves the connection null, and read then returns a null image
    // instead of failing here.
    ScreenReader()
    {
        library = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;
        openDisplay = reinterpret_cast<decltype(openDisplay)>(::dlsym(library, "XOpenDisplay"));
        closeDisplay = reinterpret_cast<decltype(closeDisplay)>(::dlsym(library, "XCloseDisplay"));
        getImage = reinterpret_cast<decltype(getImage)>(::dlsym(library, "XGetImage"));
        if (openDisplay != nullptr && closeDisplay != nullptr && getImage != nullptr)
            display = openDisplay(nullptr);
    }
    ~ScreenReader()
    {
        // The connection must be closed before the library is unloaded, because closeDisplay
        // points into that library.
        if (display != nullptr)
            closeDisplay(display);
        if (library != nullptr)
            ::dlclose(library);
    }

    // The area of the window's peer, as shown; a null image when it cannot be read.
    juce::Image read(juce::Component& window, juce::Rectangle<int> area)
    {
        auto* peer = window.getPeer();
        if (display == nullptr || peer == nullptr || area.isEmpty())
            return {};
        // The area is in the window's own coordinates. X requires the window to be viewable and
        // the area to lie on screen and within it, otherwise the request is an error.
        auto* image = getImage(display, reinterpret_cast<Window>(peer->getNativeHandle()), area.getX(),
                               area.getY(), static_cast<unsigned>(area.getWidth()),
                               static_cast<unsigned>(area.getHeight()), AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        juce::Image result(juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                // Goes through the image's own function table, so no further Xlib symbol has to be
                // looked up.
                const auto pixel = image->f.get_pixel(image, x, y);
                // Reads the pixel as eight bits each of red, green and blue from the top down:
                // 0x8090b0 gives 128, 144 and 176.
                result.setPixelAt(x, y,
                                  juce::Colour(static_cast<juce::uint8>((pixel >> 16) & 0xff),
                                               static_cast<juce::uint8>((pixel >> 8) & 0xff),
                                               static_cast<juce::uint8>(pixel & 0xff)));
            }
        // XGetImage hands the image to its caller, who has to release it; the pixels have been
        // copied by now.
        image->f.destroy_image(image);
        return result;
    }

private:
    void* library = nullptr;
    Display* (*openDisplay)(const char*) = nullptr;
    int (*closeDisplay)(Display*) = nullptr;
    XImage* (*getImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
    // Non-null only when the library, all three functions and the connection were obtained, so
    // testing this one pointer is enough before a read.
    Display* display = nullptr;
};

// Share of the pixels that are (nearly) white.
double whiteShare(const juce::Image& image)
{
    int white = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            white += (c.getRed() > 235 && c.getGreen() > 235 && c.getBlue() > 235) ? 1 : 0;
        }
    // A null image counts as entirely white, so a failed read cannot pass for a screen without a
    // white page; this also avoids dividing by zero. As an example, 25 white pixels in 100 by 50
    // give 0.005, below the 0.01 the tests allow.
    return image.isValid() ? double(white) / (image.getWidth() * image.getHeight()) : 1.0;
}

// Pixels close to the message's colour (the text's cores; its edges blend into the background).
int messagePixels(const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            // Each channel may differ by up to 15, so red passes from 113 to 143. A null image has
            // no pixels and yields 0, which fails the tests' minimum.
            count += (std::abs(c.getRed() - 0x80) < 16 && std::abs(c.getGreen() - 0x90) < 16 &&
                      std::abs(c.getBlue() - 0xb0) < 16)
                         ? 1
                         : 0;
        }
    return count;
}

// The web content processes the helper started (without a sandbox they are its own children).
std::vector<pid_t> webProcessesOf(pid_t helper)
{
    std::vector<pid_t> found;
    if (auto* folder = ::opendir("/proc"))
    {
        while (const auto* entry = ::readdir(folder))
        {
            // atoi gives 0 for names that are not numbers, which filters out the entries of /proc
            // that are not processes.
            const auto pid = std::atoi(entry->d_name);
            if (pid <= 0)
                continue;
            // A process may end between the listing and this read. The text is then empty, no
            // brackets are found and the entry is skipped.
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
            // "pid (comm) state ppid ...": the name may hold spaces, so read after its last ')'.
            const auto close = text.rfind(')');
            const auto open = text.find('(');
            if (close == std::string::npos || open == std::string::npos)
                continue;
            const auto name = text.substr(open + 1, close - open - 1);
            char state = 0;
            int parent = 0;
            // Linux cuts process names to 15 characters, hence the missing last letter. For "4711
            // (WebKitWebProces) S 4700" the scan starts after the bracket and reads state S and
            // parent 4700.
            if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == helper &&
                name.rfind("WebKitWebProces", 0) == 0)
                found.push_back(pid);
        }
        ::closedir(folder);
    }
    return found;
}

TEST_F(StoreWebViewWindowTest, WhenThePageCannotBeShownThePanelSaysItCannotConnect)
{
    ScreenReader screen;
    Server failing;
    failing.serve("/data/varostudio", Server::Response{500, "text/html", "<html><body>error</body></html>"});
    Server hanging;
    hanging.serve("/data/varostudio", Server::Response{200, "text/html", {}, {}, true});
    // Takes a port that was just in use and released, so a connection to it should find no
    // listener.
    const auto closedPort = []
    {
        Server gone; // its port is free again once it has stopped
        return gone.origin();
    }();

    StoreCatalogue::Addresses nameThatDoesNotResolve;
    // The .invalid top-level domain is reserved and does not resolve in public DNS, so this case
    // fails at name lookup.
    nameThatDoesNotResolve.origin = "http://nonexistent.invalid";
    nameThatDoesNotResolve.allowLoopbackHttp = true; // a test's address: the helper does run
    StoreCatalogue::Addresses nothingListens;
    nothingListens.origin = closedPort;
    nothingListens.allowLoopbackHttp = true;

    // Returns false while the helper has no web process yet. The caller polls it from the message
    // loop, so it is retried until there was something to kill.
    const auto killWebProcesses = [](StoreOverlay& overlay)
    {
        const auto helper = overlay.getBrowser().getHelperProcessId();
        const auto processes = helper > 0 ? webProcessesOf(helper) : std::vector<pid_t>{};
        for (const auto pid : processes)
            ::kill(pid, SIGKILL);
        return !processes.empty();
    };
    const auto killHelper = [](StoreOverlay& overlay)
    {
        const auto helper = overlay.getBrowser().getHelperProcessId();
        // The check for a positive id matters: kill with 0 would signal the test's own process
        // group.
        return helper > 0 && ::kill(helper, SIGKILL) == 0;
    };

    struct Case
    {
        const char* name;
        StoreCatalogue::Addresses addresses;
        // Run once the page has been asked for (while it loads): true when it did its part.
        std::function<bool(StoreOverlay&)> whileLoading;
    };
    // The first three cases fail by themselves and have no action. The last two need a load that
    // is still in progress, so they use the hanging server and kill a process during it.
    const Case cases[] = {
        {"name that does not resolve", nameThatDoesNotResolve, {}},
        {"nothing listens", nothingListens, {}},
        {"server error", addressesOf(failing), {}},
        {"web process killed", addressesOf(hanging), killWebProcesses},
        {"helper killed", addressesOf(hanging), killHelper},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StoreOverlay overlay({}, c.addresses);
        show(overlay);

        if (c.whileLoading)
        {
            // The two killing cases share one server whose count keeps growing, so the wait
            // compares with the count at this point rather than with zero.
            const auto asked = hanging.timesRequested("/data/varostudio");
            ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
                [&] {
                    return hanging.timesRequested("/data/varostudio") > asked ||
                           overlay.getErrorMessage().isNotEmpty();
                }));
            // A message already present would mean the load failed for another reason, and the
            // kill would prove nothing.
            ASSERT_TRUE(overlay.getErrorMessage().isEmpty());
            ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return c.whileLoading(overlay); }));
        }

        // The message is drawn where the page would be: no white page over it, its text on screen.
        const auto page = overlay.getBrowser().getBounds();
        const auto message = overlay.getMessageArea();
        // Declared outside the polled condition so that a timeout can print the figures of the
        // last reading.
        juce::Image pagePixels, messageArea;
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
            [&]
            {
                if (overlay.getErrorMessage().isEmpty())
                    return false;
                pagePixels = screen.read(window, page);
                messageArea = screen.read(window, message);
                // Both halves are needed: few white pixels rule out a page lying over the panel,
                // and enough text-coloured ones show that the message was really drawn.
                return whiteShare(pagePixels) < 0.01 && messagePixels(messageArea) > 40;
            }))
            << "white share " << whiteShare(pagePixels) << ", message pixels " << messagePixels(messageArea);
        EXPECT_EQ(overlay.getErrorMessage(), StoreOverlay::unableToConnectMessage());
        EXPECT_FALSE(overlay.isPageShown());
        EXPECT_FALSE(overlay.getSpinner().isVisible());
        EXPECT_FALSE(overlay.getSpinner().isRunning());
        // Empties the window for the next case while the panel still exists; the panel itself goes
        // at the end of this pass.
        window.removeChildComponent(&overlay);
    }
}

TEST_F(StoreWebViewWindowTest, APageThatNeverSaysItIsReadyStaysHiddenBehindTheSpinner)
{
    ScreenReader screen;
    Server store;
    store.serve("/data/varostudio",
                "<html><body style=\"background:#fff\">never says it is ready</body></html>");

    StoreOverlay overlay({}, addressesOf(store));
    bool helperEnded = false;
    overlay.getBrowser().onHelperEnded = [&]
    {
        helperEnded = true;
    };
    show(overlay);
    // Waits for the load alone, since this page never sends the ready message and would never be
    // shown.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return overlay.isPageLoaded() || helperEnded; }));
    if (helperEnded)
        GTEST_SKIP() << "WebKitGTK does not run here";

    // Loaded, never ready: nothing of the (white) page reaches the screen and the spinner turns on,
    // with no time limit.
    const auto page = overlay.getBrowser().getBounds();
    EXPECT_TRUE(VARO::Test::holdsFor(
        [&]
        {
            // The web view must not even be embedded yet. An unreadable screen counts as fully
            // white, so it fails this check rather than passing it.
            return overlay.getSpinner().isRunning() && overlay.getErrorMessage().isEmpty() &&
                   !overlay.isPageShown() && !overlay.getBrowser().isEmbedded() &&
                   whiteShare(screen.read(window, page)) < 0.01;
        },
        1500));
}

TEST_F(StoreWebViewWindowTest, ReopeningTheStoreTriesAgain)
{
    ScreenReader screen;
    Server store;
    store.serve("/data/varostudio", Server::Response{500, "text/html", "<html><body>busy</body></html>"});
    {
        // The first panel lives in its own scope, so it is destroyed before the second is created,
        // as when a user closes and reopens the store.
        StoreOverlay first({}, addressesOf(store));
        show(first);
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return first.getErrorMessage().isNotEmpty(); }));
        window.removeChildComponent(&first);
    }

    // Replaces the answer for the same path with a page that reports ready, so the second panel
    // can succeed where the first failed.
    store.serve("/data/varostudio", withFrame(reportingPage, ""));
    StoreOverlay second({}, addressesOf(store));
    bool helperEnded = false;
    second.getBrowser().onHelperEnded = [&]
    {
        helperEnded = true;
    };
    show(second);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return second.isPageShown() || helperEnded || second.getErrorMessage().isNotEmpty(); }));
    if (helperEnded)
        GTEST_SKIP() << "WebKitGTK does not run here";
    EXPECT_TRUE(second.isPageShown()) << second.getErrorMessage();
    EXPECT_TRUE(second.getBrowser().isEmbedded());
    // One request for each panel: the failed one did not retry on its own, and the new one really
    // asked again.
    EXPECT_EQ(store.timesRequested("/data/varostudio"), 2);
}
} // namespace
} // namespace StoreOverlayTestsFile
