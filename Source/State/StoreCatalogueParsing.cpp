#include "State/StoreCatalogue.h"

#include "td_base/UntrustedXml.h"

#include <algorithm>
#include <limits>
#include <string_view>

// The store page and its scripts come from the network: they are searched as text, never run. The
// searches work on the UTF-8 bytes (every marker is ASCII, so every cut falls between characters)
// and only move forward, so the work grows with the text's length.

namespace
{
using StoreText = std::string_view;
constexpr auto storeNpos = StoreText::npos;

// A piece of the page as text; a piece that is not whole UTF-8 (a cut inside a character) gives the
// empty text, since the string class would read past the end of one.
juce::String storeToString(StoreText text)
{
    if (!UntrustedXml::isValidUtf8(text.data(), text.size()))
        return {};
    return juce::String::fromUTF8(text.data(), static_cast<int>(text.size()));
}

struct StoreScriptTag
{
    size_t tagStart = 0;  // "<script"
    size_t bodyStart = 0; // just after the tag's ">"
};

// The next "<script ... >" tag at or after from.
std::optional<StoreScriptTag> nextStoreScriptTag(StoreText html, size_t from)
{
    const auto s = html.find("<script", from);
    if (s == storeNpos)
        return std::nullopt;
    const auto e = html.find('>', s);
    if (e == storeNpos)
        return std::nullopt;
    return StoreScriptTag{s, e + 1};
}

// The text between the first double quote at or after from and the next one; nothing when either
// is missing. end receives the position of the closing quote.
std::optional<StoreText> storeQuotedAfter(StoreText text, size_t from, size_t* end = nullptr)
{
    const auto q1 = text.find('"', from);
    if (q1 == storeNpos)
        return std::nullopt;
    const auto q2 = text.find('"', q1 + 1);
    if (q2 == storeNpos)
        return std::nullopt;
    if (end != nullptr)
        *end = q2;
    return text.substr(q1 + 1, q2 - q1 - 1);
}

juce::String storeTextField(StoreText object, StoreText key)
{
    const auto k = object.find(key);
    if (k == storeNpos)
        return {};
    const auto c = object.find(':', k);
    if (c == storeNpos)
        return {};
    const auto value = storeQuotedAfter(object, c);
    return value ? storeToString(*value) : juce::String();
}

juce::StringArray storeKeywordsOf(StoreText object)
{
    juce::StringArray keywords;
    const auto k = object.find("folderKeywords");
    if (k == storeNpos)
        return keywords;
    const auto lb = object.find('[', k);
    const auto rb = object.find(']', k);
    if (lb == storeNpos || rb == storeNpos || lb >= rb)
        return keywords;

    const auto list = object.substr(lb + 1, rb - lb - 1);
    size_t position = 0;
    while (position < list.size())
    {
        size_t end = 0;
        const auto keyword = storeQuotedAfter(list, position, &end);
        if (!keyword)
            break;
        keywords.add(storeToString(*keyword).toLowerCase());
        position = end + 1;
    }
    return keywords;
}

StoreText storeUtf8Of(const juce::String& text)
{
    return StoreText(text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace

std::optional<juce::String> StoreCatalogue::findInlineCatalogueScript(const juce::String& page)
{
    const auto html = storeUtf8Of(page);
    size_t p = 0;
    while (p < html.size())
    {
        const auto tag = nextStoreScriptTag(html, p);
        if (!tag)
            return std::nullopt;
        p = tag->bodyStart;
        if (html.substr(tag->tagStart, tag->bodyStart - tag->tagStart).find("src=") != storeNpos)
            continue;

        const auto t = html.find("</script>", p);
        if (t == storeNpos)
            return std::nullopt;
        const auto body = html.substr(p, t - p);
        if (body.find("PRODUCT_FOLDER_MAP") != storeNpos)
            return storeToString(body);
        p = t + 9;
    }
    return std::nullopt;
}

juce::StringArray StoreCatalogue::findLinkedScriptUrls(const juce::String& page, const juce::String& origin,
                                                       const juce::String& contentHost)
{
    const auto html = storeUtf8Of(page);
    juce::StringArray urls;
    size_t p = 0;
    while (p < html.size())
    {
        const auto tag = nextStoreScriptTag(html, p);
        if (!tag)
            break;
        p = tag->bodyStart;

        const auto text = html.substr(tag->tagStart, tag->bodyStart - tag->tagStart);
        const auto a = text.find("src=\"");
        if (a == storeNpos)
            continue;
        const auto b = text.find('"', a + 5);
        if (b == storeNpos)
            continue;

        auto address = storeToString(text.substr(a + 5, b - a - 5));
        if (address.startsWith("//"))
            address = "https:" + address;
        else if (address.startsWith("/"))
            address = origin + address;

        if (address.startsWith(origin) || (contentHost.isNotEmpty() && address.contains(contentHost)))
            urls.add(address);
    }
    return urls;
}

int StoreCatalogue::readNotificationVersion(const juce::String& scriptText)
{
    const auto script = storeUtf8Of(scriptText);
    const auto i = script.find("NOTIFICATION_VERSION");
    if (i == storeNpos)
        return 0;
    const auto e = script.find('=', i);
    if (e == storeNpos)
        return 0;

    // As C's atoi reads it (leading white space, a sign, digits), saturating instead of overflowing.
    auto c = e + 1;
    while (c < script.size() && (script[c] == ' ' || (script[c] >= '\t' && script[c] <= '\r')))
        ++c;
    bool negative = false;
    if (c < script.size() && (script[c] == '-' || script[c] == '+'))
        negative = script[c++] == '-';
    constexpr auto limit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
    long long value = 0;
    for (; c < script.size() && script[c] >= '0' && script[c] <= '9'; ++c)
        value = std::min(value * 10 + (script[c] - '0'), limit);
    if (negative)
        value = -value;
    return static_cast<int>(std::clamp(value, static_cast<long long>(std::numeric_limits<int>::min()),
                                       static_cast<long long>(std::numeric_limits<int>::max())));
}

juce::String StoreCatalogue::readMinSupportedVersion(const juce::String& scriptText)
{
    const auto script = storeUtf8Of(scriptText);
    const auto i = script.find("MIN_SUPPORTED_VERSION");
    if (i == storeNpos)
        return {};
    const auto e = script.find('=', i);
    if (e == storeNpos)
        return {};
    const auto value = storeQuotedAfter(script, e);
    return value ? storeToString(*value) : juce::String();
}

std::vector<StoreCatalogue::PackInfo> StoreCatalogue::readProducts(const juce::String& scriptText)
{
    const auto script = storeUtf8Of(scriptText);
    std::vector<PackInfo> packs;
    const auto i = script.find("PRODUCT_FOLDER_MAP");
    if (i == storeNpos)
        return packs;
    const auto b = script.find('[', i);
    if (b == storeNpos)
        return packs;

    // Brackets count wherever they are, quoted text included.
    int depth = 0;
    auto end = storeNpos;
    for (auto position = b; position < script.size(); ++position)
    {
        if (script[position] == '[')
            ++depth;
        else if (script[position] == ']' && --depth == 0)
        {
            end = position;
            break;
        }
    }
    if (end == storeNpos)
        return packs;

    const auto map = script.substr(b + 1, end - b - 1);
    size_t p = 0;
    while (p < map.size())
    {
        const auto o1 = map.find('{', p);
        if (o1 == storeNpos)
            break;
        const auto o2 = map.find('}', o1);
        if (o2 == storeNpos)
            break;
        const auto object = map.substr(o1, o2 - o1 + 1);
        p = o2 + 1;

        PackInfo pack;
        pack.productId = storeTextField(object, "productId");
        pack.productName = storeTextField(object, "productName");
        pack.imageUrl = storeTextField(object, "imageUrl");
        pack.folderKeywords = storeKeywordsOf(object);
        if (pack.productId.isNotEmpty() && !pack.folderKeywords.isEmpty())
            packs.push_back(std::move(pack));
    }
    return packs;
}
