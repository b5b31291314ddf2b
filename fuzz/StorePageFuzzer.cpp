// The store data page and its scripts, read from the network: the catalogue script is found in the
// page, the linked script addresses are completed and checked against the address policy, the three
// definitions are read and the product identifiers name cache files. Every cache file must stay
// inside its folder, and only https addresses of the store's hosts may pass the policy. The first
// input bytes that look like an image header are checked the way downloaded images are.

#include "FuzzSupport.h"

#include "State/StoreCatalogue.h"
#include "td_base/UntrustedXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    // Image headers are checked before any decoding, on the raw bytes.
    if (const auto dimensions = StoreCatalogue::readImageDimensions(data, size))
        if (dimensions->first < 0 || dimensions->second < 0)
            __builtin_trap();
    (void)StoreCatalogue::decodeImage(data, std::min<size_t>(size, 4096));

    // The fetch takes only well-formed UTF-8 as text.
    const auto* chars = reinterpret_cast<const char*>(data);
    if (!UntrustedXml::isValidUtf8(chars, size))
        return 0;
    const auto text = juce::String::fromUTF8(chars, static_cast<int>(size));

    const juce::String origin("https://store.example.com");
    HttpReader::AddressPolicy policy;
    policy.hosts = {"store.example.com", "cdn.example.com"};

    auto checkAddress = [&](const juce::String& address)
    {
        if (HttpReader::isAllowed(address, policy) && !HttpReader::originOf(address).startsWith("https://"))
            __builtin_trap();
    };

    for (const auto& address : StoreCatalogue::findLinkedScriptUrls(text, origin, "cdn.example.com"))
        checkAddress(address);

    const auto script = StoreCatalogue::findInlineCatalogueScript(text).value_or(text);
    (void)StoreCatalogue::readNotificationVersion(script);
    (void)StoreCatalogue::readMinSupportedVersion(script);
    const auto packs = StoreCatalogue::readProducts(script);

    const juce::File folder("/tmp/store-fuzz/ImageCache");
    for (const auto& pack : packs)
    {
        if (pack.productId.isEmpty() || pack.folderKeywords.isEmpty())
            __builtin_trap();
        if (StoreCatalogue::imageCacheFile(folder, pack.productId).getParentDirectory() != folder)
            __builtin_trap();
        checkAddress(pack.imageUrl);
    }
    if (!packs.empty() && StoreCatalogue::computeCatalogueHash(packs).length() != 32)
        __builtin_trap();
    return 0;
}
