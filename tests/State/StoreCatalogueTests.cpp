/*
 * Tests how the store catalogue is found in a web page, parsed, fetched and turned into a
 * notification. The parsing tests call the static functions with literal text, while the fetch
 * tests run a real StoreCatalogue against a server on the loopback address. A fetch works on its
 * own thread, publishes packs, version and ready flag through a shared state, and then reports on
 * the message loop, so a test must first wait for the fetch and then run that loop. Images pass
 * through a cache folder on disk, which the fixture empties around every test.
 */
#include "Common/Directories.h"
#include "IR/ContentHash.h"
#include "State/SharedSettings.h"
#include "State/StoreCatalogue.h"
#include "State/StoreNotification.h"
#include "Support/LoopbackHttpServer.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace StoreCatalogueTestsFile
{
namespace
{
using Server = VARO::Test::LoopbackHttpServer;

std::string pngBytes(int width, int height, juce::Colour colour)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    image.clear(image.getBounds(), colour);
    juce::MemoryOutputStream stream;
    juce::PNGImageFormat().writeImageToStream(image, stream);
    // The length is passed along because image data contains zero bytes, at which a plain C string
    // would end.
    return std::string(static_cast<const char*>(stream.getData()), stream.getDataSize());
}

std::string jpegBytes(int width, int height)
{
    juce::Image image(juce::Image::RGB, width, height, true);
    image.clear(image.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream stream;
    juce::JPEGImageFormat().writeImageToStream(image, stream);
    return std::string(static_cast<const char*>(stream.getData()), stream.getDataSize());
}

// A PNG header that declares a size far beyond any product image, followed by no pixel data.
std::string hugeDeclaredPng()
{
    // The explicit length keeps the zero bytes: 8 of signature, 4 of chunk length and 4 of chunk
    // name make 16.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    bytes += std::string("\x00\x01\x86\xa0\x00\x01\x86\xa0\x08\x06\x00\x00\x00", 13); // 100000 x 100000
    bytes += std::string(4, '\0');
    return bytes;
}

// Writes the products in as they are, so a test can pass malformed ones too. An empty minimum
// leaves the whole definition out rather than defining an empty version.
std::string catalogueScript(int version, const std::string& products, const std::string& minimum = "")
{
    std::string script = "var NOTIFICATION_VERSION = " + std::to_string(version) + ";\n";
    if (!minimum.empty())
        script += "var MIN_SUPPORTED_VERSION = \"" + minimum + "\";\n";
    return script + "var PRODUCT_FOLDER_MAP = [" + products + "];\n";
}

// Ends in a comma so that calls can be joined with +. The last product then leaves a comma before
// the closing bracket, which the reader has to accept.
std::string product(const std::string& id, const std::string& name, const std::string& keyword,
                    const std::string& imageUrl = "")
{
    return "{ productId: \"" + id + "\", productName: \"" + name + "\", folderKeywords: [\"" + keyword +
           "\"], imageUrl: \"" + imageUrl + "\" },";
}

std::string pageWithInline(const std::string& script)
{
    // An unrelated script comes first, so the catalogue is found only if the search goes on past a
    // script that doesn't name the map.
    return "<html><head><script>var x = 1;</script><script type=\"text/javascript\">" + script +
           "</script></head><body></body></html>";
}

juce::File imageCacheFolder()
{
    return Directories::getDefaultAppDir().getChildFile("ImageCache");
}

// One catalogue against the test server, with short limits so that a silent server ends a read in
// about a second.
struct Fetch
{
    explicit Fetch(const Server& server, const std::string& pagePath = "/data/varostudio")
    {
        StoreCatalogue::Addresses addresses;
        addresses.origin = server.origin();
        addresses.pagePath = pagePath;
        addresses.contentHost = "cdn.example.com";
        // The test server speaks plain http, which the address rules refuse unless this is set.
        addresses.allowLoopbackHttp = true;
        catalogue->setAddresses(addresses);

        HttpReader::Limits text;
        text.maxBytes = StoreCatalogue::maxTextBytes;
        text.connectTimeoutMs = 5000;
        // Bounds the wait for a server that has gone quiet; the tests with a silent server take
        // about this long.
        text.stallTimeoutMs = 1000;
        auto image = text;
        image.maxBytes = StoreCatalogue::maxImageBytes;
        catalogue->setReadLimits(text, image);
        catalogue->onReady = [this]
        {
            ++notifications;
        };
    }

    // Runs one fetch to its end; true when it published.
    bool run()
    {
        // A catalogue accepts fetchCatalogue once; after that only retryIfFailed starts another
        // fetch. Calling run() twice on one object therefore tests the retry.
        if (catalogue->hasFetchStarted())
            EXPECT_TRUE(catalogue->retryIfFailed());
        else
            catalogue->fetchCatalogue({"Some Folder"});
        EXPECT_TRUE(VARO::Test::waitUntil([&] { return !catalogue->isFetching(); })) << "the fetch hangs";
        // Without a published catalogue there is no notification to wait for, so a failed fetch
        // returns here and does not run the message loop.
        if (!catalogue->getSharedState()->ready.load())
            return false;
        // The ready flag is set by the fetch, but onReady arrives as a message, so the loop has to
        // run before the count can rise.
        EXPECT_TRUE(VARO::Test::runMessageLoopUntil([&] { return notifications > 0; }));
        return true;
    }

    // Copies the list while holding the lock, so the caller can look through the result after the
    // lock is released.
    std::vector<StoreCatalogue::PackInfo> packs() const
    {
        auto state = catalogue->getSharedState();
        const juce::ScopedLock lock(state->lock);
        return state->packs;
    }

    // Held by pointer so that a test can destroy the catalogue in the middle of a fetch and still
    // read the count below.
    std::unique_ptr<StoreCatalogue> catalogue = std::make_unique<StoreCatalogue>();
    int notifications = 0;
};

class StoreCatalogueFetchTest : public ::testing::Test
{
protected:
    // Emptied before the test as well as after it, as an image left by an aborted run would be
    // taken from the cache and the server never asked.
    void SetUp() override { imageCacheFolder().deleteRecursively(); }
    void TearDown() override { imageCacheFolder().deleteRecursively(); }

    Server server;
};

//==============================================================================
TEST(StoreCatalogueParsingTest, TheCatalogueScriptIsTheFirstInlineScriptThatNamesTheMap)
{
    struct Case
    {
        const char* name;
        const char* page;
        std::optional<const char*> script;
    };
    // The text src anywhere in the tag is enough to skip the body, even as part of data-src. A
    // script counts only when both its opening tag and its end are there, and the map's name
    // outside a script is not considered.
    const Case cases[] = {
        {"inline", "<script>a</script><script>PRODUCT_FOLDER_MAP=[]</script>", "PRODUCT_FOLDER_MAP=[]"},
        {"src in the tag skips the body", "<script data-src=\"x\">PRODUCT_FOLDER_MAP=[1]</script>",
         std::nullopt},
        {"second of two", "<script>PRODUCT_FOLDER_MAP 1</script><script>PRODUCT_FOLDER_MAP 2</script>",
         "PRODUCT_FOLDER_MAP 1"},
        {"unterminated", "<script>PRODUCT_FOLDER_MAP", std::nullopt},
        {"tag never closed", "<script PRODUCT_FOLDER_MAP", std::nullopt},
        {"none", "<html>PRODUCT_FOLDER_MAP</html>", std::nullopt},
        {"non-ASCII before", "<p>\xc3\xbc\xe2\x82\xac</p><script>\xc3\xa9 PRODUCT_FOLDER_MAP</script>",
         "\xc3\xa9 PRODUCT_FOLDER_MAP"},
    };
    for (const auto& c : cases)
    {
        const auto found = StoreCatalogue::findInlineCatalogueScript(juce::String::fromUTF8(c.page));
        ASSERT_EQ(found.has_value(), c.script.has_value()) << c.name;
        if (found)
            EXPECT_EQ(*found, juce::String::fromUTF8(*c.script)) << c.name;
    }
}

TEST(StoreCatalogueParsingTest, LinkedScriptsAreCompletedAndKeptOnlyOnTheStoreOrTheContentHost)
{
    const juce::String page = "<script src=\"/js/a.js\"></script>"
                              "<script src=\"//cdn.example.com/b.js\"></script>"
                              "<script src=\"relative.js\"></script>"
                              "<script src=\"https://evil.example.org/c.js\"></script>"
                              "<script src=\"https://evil.example.org/?cdn.example.com\"></script>"
                              "<script src='/single.js'></script>"
                              "<script async src=\"https://store.example.com/d.js\"></script>"
                              "<script src=\"/js/a.js\"></script>";
    // Five of the eight tags remain, in page order and with the repeated one kept. A leading slash
    // gets the store's origin and a double slash gets https:. The path without a slash, the
    // single-quoted address and the one that names neither host are dropped.
    const auto urls =
        StoreCatalogue::findLinkedScriptUrls(page, "https://store.example.com", "cdn.example.com");
    EXPECT_EQ(urls.joinIntoString(" "),
              "https://store.example.com/js/a.js https://cdn.example.com/b.js "
              "https://evil.example.org/?cdn.example.com https://store.example.com/d.js "
              "https://store.example.com/js/a.js");

    // Kept by the text rule, the address on another host is still refused when it is read.
    HttpReader::AddressPolicy policy;
    policy.hosts = {"store.example.com", "cdn.example.com"};
    // Entry 2 names the content host only in its query. The text rule looks for the name anywhere
    // in the address, whereas this policy compares the actual host.
    EXPECT_FALSE(HttpReader::isAllowed(urls[2], policy));
}

TEST(StoreCatalogueParsingTest, DefinitionsAreReadAsWritten)
{
    struct Case
    {
        const char* script;
        int version;
        const char* minimum;
    };
    // Blanks and line breaks before a number are skipped and reading stops at the first character
    // that is no digit, so "-12x" gives -12. A number too large for int is held at 2147483647, and
    // a quoted one reads as 0. The minimum version is the next complete double-quoted text after
    // its name, which is why '1.0' is passed over and "2.0" taken.
    const Case cases[] = {
        {"NOTIFICATION_VERSION = 7; MIN_SUPPORTED_VERSION = \"1.2.0\";", 7, "1.2.0"},
        {"NOTIFICATION_VERSION=\"7\"", 0, ""},
        {"NOTIFICATION_VERSION =   \n -12x", -12, ""},
        {"NOTIFICATION_VERSION = 99999999999999999999", 2147483647, ""},
        {"NOTIFICATION_VERSION", 0, ""},
        {"MIN_SUPPORTED_VERSION = '1.0'", 0, ""},
        {"MIN_SUPPORTED_VERSION = '1.0'; X = \"2.0\"", 0, "2.0"},
        {"MIN_SUPPORTED_VERSION = \"1.0", 0, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(StoreCatalogue::readNotificationVersion(c.script), c.version) << c.script;
        EXPECT_EQ(StoreCatalogue::readMinSupportedVersion(c.script), c.minimum) << c.script;
    }
}

TEST(StoreCatalogueParsingTest, ProductsNeedAnIdentifierAndAKeyword)
{
    struct Case
    {
        const char* name;
        const char* script;
        const char* ids; // the kept products' identifiers, then their first keywords
    };
    // The end of the map is found by counting brackets, and those inside quoted text count too. In
    // "x]" the bracket closes the map early, so product b is lost; in "k[" it opens a level that
    // nothing closes, so the map has no end and yields no product.
    const Case cases[] = {
        {"two kept, keywords lower-cased",
         "PRODUCT_FOLDER_MAP = [{productId: \"a\", productName: \"A\", folderKeywords: [\"MESA\", \"x\"]},"
         "{\"productId\": \"b\", \"folderKeywords\": [\"Two\"]}]",
         "a b|mesa two"},
        {"dropped without keywords, with empty list or empty id",
         "PRODUCT_FOLDER_MAP = [{productId: \"a\"}, {productId: \"b\", folderKeywords: []},"
         "{productId: \"\", folderKeywords: [\"k\"]}, {productId: \"c\", folderKeywords: [\"k\"]}]",
         "c|k"},
        {"a ] in a name ends the map",
         "PRODUCT_FOLDER_MAP = [{productId: \"a\", folderKeywords: [\"k\"]},"
         "{productId: \"b\", productName: \"x]\", folderKeywords: [\"k\"]}]",
         "a|k"},
        {"unterminated map", "PRODUCT_FOLDER_MAP = [{productId: \"a\", folderKeywords: [\"k[\"]}]", "|"},
        {"same id twice",
         "PRODUCT_FOLDER_MAP = [{productId: \"a\", folderKeywords: [\"k\"]},"
         "{productId: \"a\", folderKeywords: [\"l\"]}]",
         "a a|k l"},
        {"no map", "var x = [{productId: \"a\", folderKeywords: [\"k\"]}]", "|"},
    };
    for (const auto& c : cases)
    {
        juce::StringArray ids, keywords;
        for (const auto& pack : StoreCatalogue::readProducts(c.script))
        {
            ids.add(pack.productId);
            keywords.add(pack.folderKeywords[0]);
        }
        // Identifiers, a bar, then first keywords: "a b|mesa two" stands for two products, and a
        // lone bar for none.
        EXPECT_EQ(ids.joinIntoString(" ") + "|" + keywords.joinIntoString(" "), c.ids) << c.name;
    }
}

TEST(StoreCatalogueParsingTest, TheDigestFollowsIdentifiersAndNamesOnly)
{
    auto pack = [](const char* id, const char* name, const char* keyword, const char* image = "")
    {
        StoreCatalogue::PackInfo info;
        info.productId = id;
        info.productName = name;
        info.folderKeywords.add(keyword);
        info.imageUrl = image;
        return info;
    };
    const auto base = StoreCatalogue::computeCatalogueHash({pack("b", "Beta", "k"), pack("a", "Alpha", "k")});
    // The digest is taken over "identifier:name|" for each product, sorted by identifier. The list
    // above was given with b first, and still has to produce this text.
    const juce::String text("a:Alpha|b:Beta|");
    EXPECT_EQ(base, ContentHash::hashBytes(text.toRawUTF8(), text.getNumBytesAsUTF8()));
    EXPECT_EQ(base, StoreCatalogue::computeCatalogueHash({pack("a", "Alpha", "k"), pack("b", "Beta", "k")}));
    // Another keyword and an image address leave the digest alone, so a change to either doesn't
    // look like a new catalogue.
    EXPECT_EQ(base, StoreCatalogue::computeCatalogueHash(
                        {pack("a", "Alpha", "other", "x"), pack("b", "Beta", "k")}));
    EXPECT_NE(base,
              StoreCatalogue::computeCatalogueHash({pack("a", "Alpha 2", "k"), pack("b", "Beta", "k")}));
    EXPECT_NE(base, StoreCatalogue::computeCatalogueHash({pack("c", "Alpha", "k"), pack("b", "Beta", "k")}));
    // Code-point order: "B" sorts before "a".
    const juce::String mixed("B:|a:|");
    EXPECT_EQ(StoreCatalogue::computeCatalogueHash({pack("a", "", "k"), pack("B", "", "k")}),
              ContentHash::hashBytes(mixed.toRawUTF8(), mixed.getNumBytesAsUTF8()));
}

TEST(StoreCatalogueParsingTest, CacheFilesStayInsideTheirFolderUnderSafeNames)
{
    // Only names are worked out here; the folder is not created and nothing is written to it.
    const juce::File folder("/tmp/cache-folder/ImageCache");
    // Separators, dots, an empty text, non-ASCII letters, a blank, a leading dash or dot and
    // excessive length each make an identifier unfit as a file name. Such an identifier gets a
    // derived name that begins with "id-".
    for (const auto* id : {"../../x", "..", ".", "a/b", "a\\b", "", "x\xc3\xa9", "-rf", ".hidden", "a b",
                           "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})
    {
        const auto file = StoreCatalogue::imageCacheFile(folder, juce::String::fromUTF8(id));
        EXPECT_EQ(file.getParentDirectory(), folder) << id;
        EXPECT_TRUE(file.getFileName().startsWith("id-")) << id;
        EXPECT_TRUE(file.getFileName().endsWith(".png")) << id;
    }
    // An identifier made only of letters, digits, underscore, dash and dot is used unchanged.
    EXPECT_EQ(StoreCatalogue::imageCacheFile(folder, "Mesa_V30-1.2"),
              folder.getChildFile("Mesa_V30-1.2.png"));
    // Replacing each unfit character with the same substitute would give these two one file, and
    // one product would then show the other's image.
    EXPECT_NE(StoreCatalogue::imageCacheFile(folder, "a/b"), StoreCatalogue::imageCacheFile(folder, "a\\b"));
}

TEST(StoreCatalogueParsingTest, ImageSizesAreCheckedBeforeDecoding)
{
    const auto png = pngBytes(40, 30, juce::Colours::red);
    const auto jpeg = jpegBytes(64, 16);
    const auto dimensions = [](const std::string& bytes)
    {
        return StoreCatalogue::readImageDimensions(bytes.data(), bytes.size());
    };
    EXPECT_EQ(dimensions(png), std::make_pair(40, 30));
    EXPECT_EQ(dimensions(jpeg), std::make_pair(64, 16));
    // GIF stores its size after the six signature bytes with the low byte first, so 10 00 is 16
    // wide and 20 00 is 32 high.
    EXPECT_EQ(dimensions(std::string("GIF89a\x10\x00\x20\x00", 10)), std::make_pair(16, 32));
    EXPECT_FALSE(dimensions("<html>not an image</html>"));
    // In a PNG the width takes bytes 16 to 19 and the height bytes 20 to 23; cut to 20 bytes, the
    // data ends just before the height.
    EXPECT_FALSE(dimensions(png.substr(0, 20)));

    EXPECT_TRUE(StoreCatalogue::decodeImage(png.data(), png.size()).isValid());
    EXPECT_TRUE(StoreCatalogue::decodeImage(jpeg.data(), jpeg.size()).isValid());
    const std::string gif("GIF89a\x01\x00\x01\x00\x00\x00\x00;", 14);
    EXPECT_FALSE(StoreCatalogue::decodeImage(gif.data(), gif.size()).isValid()) << "GIF is not decoded";
    const auto huge = hugeDeclaredPng();
    // The size can be read from the header alone. At four bytes a pixel such an image would need
    // 40 GB, so it has to be turned down before any memory is set aside for it.
    EXPECT_EQ(dimensions(huge), std::make_pair(100000, 100000));
    EXPECT_FALSE(StoreCatalogue::decodeImage(huge.data(), huge.size()).isValid());
}

TEST(StoreCatalogueParsingTest, OnlyHttpsAddressesOfTheStoreHostsAreRead)
{
    HttpReader::AddressPolicy product;
    product.hosts = {"store.example.com", "cdn.example.com"};
    // A copy of the product's policy plus the loopback host, so every difference between the two
    // result columns comes from these two additions.
    auto loopback = product;
    loopback.hosts.add("127.0.0.1");
    loopback.allowLoopbackHttp = true;

    struct Case
    {
        const char* address;
        bool inProduct;
        bool inTests;
    };
    // A host fits if it equals a listed one or ends in a dot followed by it, whatever the case of
    // its letters: shop.store.example.com fits, evilstore.example.com does not. What stands before
    // an @ is not the host. Loopback is allowed by its number only, so the name localhost is
    // refused under both policies.
    const Case cases[] = {
        {"https://store.example.com/data", true, true},
        {"https://shop.store.example.com/x.js", true, true},
        {"https://STORE.example.com/x", true, true},
        {"https://store.example.com.evil.org/x", false, false},
        {"https://evilstore.example.com/x", false, false},
        {"https://store.example.com@evil.org/x", false, false},
        {"http://store.example.com/x", false, false},
        {"file:///etc/passwd", false, false},
        {"ftp://store.example.com/x", false, false},
        {"https://store.example.com/a b", false, false},
        {"http://127.0.0.1:8080/x", false, true},
        {"http://localhost:8080/x", false, false},
        {"/relative", false, false},
        {"", false, false},
        // A host whose escapes decode to bytes that are not UTF-8 (found by fuzzing: read past the
        // end of the host's text).
        {"https://%ff%c3.example.com/x", false, false},
        {"https://store.example.com%c3/x", false, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(HttpReader::isAllowed(c.address, product), c.inProduct) << c.address;
        EXPECT_EQ(HttpReader::isAllowed(c.address, loopback), c.inTests) << c.address;
    }
    // The origin has its host in lower case and drops port 443, the default for https; any other
    // port, such as 8123, stays.
    EXPECT_EQ(HttpReader::originOf("https://Store.example.com:443/a?b"), "https://store.example.com");
    EXPECT_EQ(HttpReader::originOf("http://127.0.0.1:8123/x"), "http://127.0.0.1:8123");
}

//==============================================================================
TEST_F(StoreCatalogueFetchTest, AnInlineScriptIsReadAndNoLinkedScriptIsOpened)
{
    // The linked script stands first on the page and has a usable map of its own, so the result
    // shows that an inline catalogue wins regardless of position.
    server.serve(
        "/data/varostudio",
        "<script src=\"/linked.js\"></script>" +
            pageWithInline(catalogueScript(
                4, product("mesa", "Mesa Pack", "MESA") + product("celes", "Celes", "v30"), "1.0.0")));
    server.serve("/linked.js", catalogueScript(9, product("wrong", "Wrong", "w")), "text/javascript");

    Fetch fetch(server);
    ASSERT_TRUE(fetch.run());
    const auto packs = fetch.packs();
    ASSERT_EQ(packs.size(), 2u);
    EXPECT_EQ(packs[0].productName, "Mesa Pack");
    // Served as "MESA": keywords are lower-cased on the way in.
    EXPECT_EQ(packs[0].folderKeywords[0], "mesa");
    EXPECT_EQ(fetch.catalogue->getSharedState()->notificationVersion.load(), 4);
    EXPECT_EQ(server.timesRequested("/linked.js"), 0);
    EXPECT_EQ(fetch.notifications, 1);
}

TEST_F(StoreCatalogueFetchTest, LinkedScriptsAreReadInOrderUpToTheOneWithTheMap)
{
    // Nothing is served under /missing.js, and the search must go on after that failure. The last
    // script has no leading slash and never becomes an address.
    server.serve("/data/varostudio", "<script src=\"/a.js\"></script><script src=\"/missing.js\"></script>"
                                     "<script src=\"/b.js\"></script><script src=\"/c.js\"></script>"
                                     "<script src=\"other.js\"></script>");
    server.serve("/a.js", "var unrelated = 1;", "text/javascript");
    server.serve("/b.js", catalogueScript(2, product("one", "One", "k")), "text/javascript");
    server.serve("/c.js", catalogueScript(3, product("two", "Two", "k")), "text/javascript");

    Fetch fetch(server);
    ASSERT_TRUE(fetch.run());
    EXPECT_EQ(fetch.packs().at(0).productId, "one");
    // The whole list is compared, so an additional request, a repeated one or another order would
    // fail too. /c.js is absent because /b.js already had the map.
    EXPECT_EQ(server.requestedPaths(),
              (std::vector<std::string>{"/data/varostudio", "/a.js", "/missing.js", "/b.js"}));
}

TEST_F(StoreCatalogueFetchTest, PagesWithoutACatalogueOrBeyondTheLimitsPublishNothing)
{
    struct Case
    {
        const char* name;
        Server::Response page;
        std::vector<std::string> mustNotBeRequested;
    };
    Server::Response missing;
    missing.body = pageWithInline("var NOTIFICATION_VERSION = 3; var other = [];");
    Server::Response noProducts;
    noProducts.body = pageWithInline(catalogueScript(3, "{productId: \"x\"}"));
    Server::Response huge;
    // The catalogue at the start is complete and valid, so only the size of the response can be
    // the reason that nothing is published.
    huge.body = pageWithInline(catalogueScript(1, product("a", "A", "k"))) + std::string(1000, ' ');
    huge.repeatBodyBytes = StoreCatalogue::maxTextBytes + 4096;
    Server::Response redirect;
    redirect.status = 302;
    // This is the same server under another name. The page there holds a valid catalogue, so
    // following the redirect would publish it and fail the test.
    redirect.location = "http://localhost:" + std::to_string(server.getPort()) + "/elsewhere";
    Server::Response redirectToFile;
    redirectToFile.status = 301;
    redirectToFile.location = "file:///etc/passwd";
    Server::Response silent;
    // Ends through the stall limit of one second that Fetch sets.
    silent.neverAnswer = true;
    Server::Response empty;

    const Case cases[] = {
        {"missing definition", missing, {}},
        {"no acceptable product", noProducts, {}},
        {"huge response", huge, {}},
        {"redirect to another host", redirect, {"/elsewhere"}},
        {"redirect to a file", redirectToFile, {}},
        {"server that never answers", silent, {}},
        {"empty page", empty, {}},
    };
    server.serve("/elsewhere", pageWithInline(catalogueScript(1, product("a", "A", "k"))));

    for (const auto& c : cases)
    {
        // The position in the table gives each case a path of its own. That works only because c
        // is a reference into the array; with a copy the subtraction would be meaningless.
        const std::string path = "/page-" + std::to_string(&c - cases);
        server.serve(path, c.page);
        Fetch fetch(server, path);
        EXPECT_FALSE(fetch.run()) << c.name;
        EXPECT_EQ(fetch.notifications, 0) << c.name;
        for (const auto& other : c.mustNotBeRequested)
            EXPECT_EQ(server.timesRequested(other), 0) << c.name;
    }
}

TEST_F(StoreCatalogueFetchTest, ClosingWhileTheServerIsSilentEndsTheFetchAndPostsNothing)
{
    Server::Response silent;
    silent.neverAnswer = true;
    server.serve("/data/varostudio", silent);

    Fetch fetch(server);
    HttpReader::Limits patient; // a stall would take the product's full time-out
    patient.stallTimeoutMs = 600000;
    patient.totalTimeoutMs = 600000;
    // Replaces the short limits set by Fetch. With ten minutes allowed, only the cancellation can
    // end the read in reasonable time.
    fetch.catalogue->setReadLimits(patient, patient);
    fetch.catalogue->fetchCatalogue({});
    // The request has reached the server, so the catalogue is destroyed while its thread is
    // waiting for the answer and not before the read has begun.
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return server.timesRequested("/data/varostudio") == 1; }));

    // Shares ownership of the state, so its flags can still be read once the catalogue is gone.
    auto state = fetch.catalogue->getSharedState();
    fetch.catalogue.reset(); // joins the thread: returns only once the read has been cut short
    EXPECT_TRUE(state->cancelled.load());
    EXPECT_FALSE(state->ready.load());
    // Runs whatever has been posted; without this a notification could be waiting unseen and the
    // count would be 0 for the wrong reason.
    EXPECT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(fetch.notifications, 0);
}

TEST_F(StoreCatalogueFetchTest, ImagesLandInTheCacheUnderSafeNamesAndAreReadFromItNextTime)
{
    const auto origin = server.origin().toStdString();
    server.serve("/img/mesa.png", pngBytes(8, 6, juce::Colours::red), "image/png");
    server.serve("/img/x.jpg", jpegBytes(5, 4), "image/jpeg");
    server.serve("/img/huge.png", hugeDeclaredPng(), "image/png");
    server.serve("/img/text.png", "no image here", "image/png");
    // Six products, of which only the first two have an image that can be shown. The others have a
    // file address, a declared size that is too large, text in place of an image, and no address
    // at all. All six stay in the catalogue, as a failed image doesn't cost the product its place.
    server.serve(
        "/data/varostudio",
        pageWithInline(catalogueScript(
            1, product("mesa", "Mesa", "m", origin + "/img/mesa.png") +
                   product("../../x", "Escape", "e", origin + "/img/x.jpg") +
                   product("local", "Local", "l", "file:///usr/share/pixmaps/debian-logo.png") +
                   product("huge", "Huge", "h", origin + "/img/huge.png") +
                   product("text", "Text", "t", origin + "/img/text.png") + product("none", "None", "n"))));

    Fetch first(server);
    ASSERT_TRUE(first.run());
    const auto packs = first.packs();
    ASSERT_EQ(packs.size(), 6u);
    EXPECT_EQ(packs[0].image.getWidth(), 8);
    EXPECT_EQ(packs[1].image.getWidth(), 5);
    for (size_t i = 2; i < packs.size(); ++i)
        EXPECT_FALSE(packs[i].image.isValid()) << packs[i].productId;

    // Only the two decodable images were stored, both as PNG, both inside the cache folder.
    const auto cached = imageCacheFolder().findChildFiles(juce::File::findFilesAndDirectories, true, "*");
    ASSERT_EQ(cached.size(), 2);
    EXPECT_TRUE(imageCacheFolder().getChildFile("mesa.png").existsAsFile());
    const auto escaped = StoreCatalogue::imageCacheFile(imageCacheFolder(), "../../x");
    ASSERT_TRUE(escaped.existsAsFile());
    juce::MemoryBlock stored;
    ASSERT_TRUE(escaped.loadFileAsData(stored));
    // A PNG file begins with one non-letter byte followed by these three letters. This image was
    // served as JPEG, so it was encoded anew before it was stored.
    EXPECT_EQ(std::string(static_cast<const char*>(stored.getData()) + 1, 3), "PNG");
    EXPECT_FALSE(Directories::getDefaultAppDir().getChildFile("x").exists());
    // Followed literally from ImageCache, ../../x climbs to the application folder and then to its
    // parent, which is the place looked at here.
    EXPECT_FALSE(Directories::getDefaultAppDir().getParentDirectory().getChildFile("x").exists());

    // A second fetch takes the cached images without asking for them again.
    Fetch second(server);
    ASSERT_TRUE(second.run());
    EXPECT_EQ(second.packs()[0].image.getWidth(), 8);
    EXPECT_EQ(server.timesRequested("/img/mesa.png"), 1);
    EXPECT_EQ(server.timesRequested("/img/x.jpg"), 1);
    // The text was never stored, so the second fetch asks for it again, unlike the two images
    // above.
    EXPECT_EQ(server.timesRequested("/img/text.png"), 2);
}

TEST_F(StoreCatalogueFetchTest, AFolderNamedLikeTheCacheFileBlocksOnlyTheCache)
{
    const auto origin = server.origin().toStdString();
    server.serve("/img/mesa.png", pngBytes(8, 6, juce::Colours::red), "image/png");
    server.serve("/data/varostudio",
                 pageWithInline(catalogueScript(1, product("mesa", "Mesa", "m", origin + "/img/mesa.png"))));
    // With a folder in its place the cache file can be neither read nor written, so the image has
    // to come from the server.
    ASSERT_TRUE(imageCacheFolder().getChildFile("mesa.png").createDirectory());

    Fetch fetch(server);
    ASSERT_TRUE(fetch.run());
    EXPECT_EQ(fetch.packs()[0].image.getWidth(), 8);
    // The folder is still there: storing the image must not clear the way by deleting it.
    EXPECT_TRUE(imageCacheFolder().getChildFile("mesa.png").isDirectory());
}

TEST_F(StoreCatalogueFetchTest, AFailedFetchIsTriedAgainWhenAskedAndOnlyThen)
{
    Fetch fetch(server);
    EXPECT_FALSE(fetch.catalogue->retryIfFailed()); // nothing has run yet
    // Nothing is served yet under the catalogue's path, so this first fetch fails.
    EXPECT_FALSE(fetch.run());

    server.serve("/data/varostudio", pageWithInline(catalogueScript(1, product("a", "A", "k"))));
    fetch.catalogue->fetchCatalogue({}); // a second start does nothing
    // No thread was started by the call above, although by now the page could be read; only a
    // retry may do that.
    EXPECT_FALSE(fetch.catalogue->isFetching());
    ASSERT_TRUE(fetch.run());                       // the retry
    EXPECT_FALSE(fetch.catalogue->retryIfFailed()); // published: nothing more to do
    // One request for the failed fetch and one for the retry; neither the second start nor the
    // refused retry reached the server.
    EXPECT_EQ(server.timesRequested("/data/varostudio"), 2);
}

TEST_F(StoreCatalogueFetchTest, TheNotificationMarkersChangeWithTheVersionAndTheDigest)
{
    const auto baseProducts = product("a", "Alpha", "k") + product("b", "Beta", "k");
    server.serve("/seen", pageWithInline(catalogueScript(5, baseProducts)));
    Fetch seen(server, "/seen");
    ASSERT_TRUE(seen.run());
    const auto markers = StoreNotification::currentMarkers(*seen.catalogue->getSharedState());
    EXPECT_EQ(markers.version, 5);
    // The digest is text of 32 characters, so an empty or shortened one is noticed here before it
    // is used as the baseline.
    EXPECT_EQ(markers.hash.length(), 32);

    // Plays the part of stored settings in which version 5 and the baseline digest have already
    // been seen; every case is measured against them.
    juce::ValueTree settings(SharedSettings::settingsType);
    settings.setProperty(SharedSettings::lastSeenVersionKey, markers.version, nullptr);
    settings.setProperty(SharedSettings::lastSeenHashKey, markers.hash, nullptr);

    struct Case
    {
        const char* name;
        std::string script;
        bool notification;
        bool unsupported;
    };
    // Either marker is enough for a notification: a higher version with the same products, or the
    // same version with a product added or renamed. Keywords and order are no part of the digest
    // and stay quiet. The last case raises only the minimum: 1.1.1 is below 1.2.0, so the version
    // is unsupported although there is nothing new to announce.
    const Case cases[] = {
        {"unchanged", catalogueScript(5, baseProducts), false, false},
        {"version raised", catalogueScript(6, baseProducts), true, false},
        {"product renamed", catalogueScript(5, product("a", "Alpha II", "k") + product("b", "Beta", "k")),
         true, false},
        {"product added", catalogueScript(5, baseProducts + product("c", "Gamma", "k")), true, false},
        {"keywords and order changed",
         catalogueScript(5, product("b", "Beta", "z") + product("a", "Alpha", "y")), false, false},
        {"newer product required", catalogueScript(5, baseProducts, "1.2.0"), false, true},
    };
    for (const auto& c : cases)
    {
        const std::string path = "/case-" + std::to_string(&c - cases);
        server.serve(path, pageWithInline(c.script));
        Fetch fetch(server, path);
        ASSERT_TRUE(fetch.run()) << c.name;
        const auto flags = StoreNotification::evaluate(*fetch.catalogue->getSharedState(), settings, "1.1.1");
        // The flags are an optional, so this has to hold before the two lines below may look
        // inside.
        ASSERT_TRUE(flags.has_value()) << c.name;
        EXPECT_EQ(flags->hasNotification, c.notification) << c.name;
        EXPECT_EQ(flags->versionUnsupported, c.unsupported) << c.name;
    }
}
} // namespace
} // namespace StoreCatalogueTestsFile
