/*
 * Digests the product list and gives each product its picture, from a folder of PNG files or from
 * the network. Image data has its size read from the header bytes first and is decoded only when
 * that size is within the limit, so a small file declaring a huge picture is turned away before
 * pixels are allocated. A downloaded picture is encoded again as PNG and stored under a name
 * derived from the product identifier, where the next fetch finds it.
 */
#include "State/StoreCatalogue.h"

#include "Common/UntrustedImage.h"
#include "IR/ContentHash.h"

#include <algorithm>

namespace
{
uint32_t storeBigEndian32(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// Walks the JPEG segments from just after the two-byte start marker until a frame header gives the
// size. Nothing is returned when the data ends first or a segment does not begin with 0xff.
std::optional<std::pair<int, int>> storeJpegDimensions(const uint8_t* bytes, size_t size)
{
    size_t position = 2;
    while (position + 4 <= size)
    {
        if (bytes[position] != 0xff)
            return std::nullopt;
        const auto marker = bytes[position + 1];
        if (marker == 0xff)
        {
            ++position; // fill byte
            continue;
        }
        // These markers stand alone with no length field, so reading one would take the following
        // bytes for a length.
        if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))
        {
            position += 2;
            continue;
        }
        const size_t length = (size_t(bytes[position + 2]) << 8) | bytes[position + 3];
        // The length counts its own two bytes, so a smaller value is malformed.
        if (length < 2)
            return std::nullopt;
        // The three codes left out lie within the frame header range but are not frame headers;
        // 0xc4, for example, holds Huffman tables.
        const bool startOfFrame =
            marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
        if (startOfFrame)
        {
            // Marker, length and precision take five bytes, then come two of height and two of
            // width, nine in all; the loop has only vouched for four.
            if (position + 9 > size)
                return std::nullopt;
            const int height = (bytes[position + 5] << 8) | bytes[position + 6];
            const int width = (bytes[position + 7] << 8) | bytes[position + 8];
            return std::make_pair(width, height);
        }
        // Two marker bytes plus the length: a segment at 2 with length 16 is followed by one at
        // 20.
        position += 2 + length;
    }
    return std::nullopt;
}
} // namespace

juce::String StoreCatalogue::computeCatalogueHash(const std::vector<PackInfo>& packs)
{
    auto sorted = packs;
    // Sorting a copy makes the digest independent of the page's product order: b:Two and a:One are
    // hashed as "a:One|b:Two|". Products sharing an identifier keep their relative order, so
    // swapping those does change it.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PackInfo& a, const PackInfo& b)
                     { return a.productId.compare(b.productId) < 0; });

    juce::String text;
    for (const auto& pack : sorted)
        text << pack.productId << ":" << pack.productName << "|";
    return ContentHash::hashBytes(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::File StoreCatalogue::imageCacheFile(const juce::File& cacheFolder, const juce::String& productId)
{
    auto isSafeName = [&]
    {
        // Demanding a letter or digit first rules out names such as "..", and the loop below
        // narrows the accepted letters to ASCII.
        if (productId.isEmpty() || productId.length() > 64 ||
            !juce::CharacterFunctions::isLetterOrDigit(productId[0]))
            return false;
        for (auto c : productId)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '_' || c == '-'))
                return false;
        return true;
    };
    if (isSafeName())
        return cacheFolder.getChildFile(productId + ".png");
    return cacheFolder.getChildFile(
        "id-" + ContentHash::hashBytes(productId.toRawUTF8(), productId.getNumBytesAsUTF8()) + ".png");
}

std::optional<std::pair<int, int>> StoreCatalogue::readImageDimensions(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    static constexpr uint8_t pngSignature[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    // 24 bytes cover the signature (8), the first chunk's length and type (4 each), and width and
    // height (4 each).
    if (size >= 24 && std::equal(std::begin(pngSignature), std::end(pngSignature), bytes) &&
        std::equal(bytes + 12, bytes + 16, "IHDR"))
    {
        const auto width = storeBigEndian32(bytes + 16);
        const auto height = storeBigEndian32(bytes + 20);
        // Larger values would not fit the int pair returned.
        if (width > 0x7fffffff || height > 0x7fffffff)
            return std::nullopt;
        return std::make_pair(static_cast<int>(width), static_cast<int>(height));
    }
    // GIF stores its sizes low byte first: 0x40 0x01 is 64 + 256 = 320.
    if (size >= 10 && (std::equal(bytes, bytes + 6, "GIF87a") || std::equal(bytes, bytes + 6, "GIF89a")))
        return std::make_pair(bytes[6] | (bytes[7] << 8), bytes[8] | (bytes[9] << 8));
    if (size >= 4 && bytes[0] == 0xff && bytes[1] == 0xd8)
        return storeJpegDimensions(bytes, size);
    return std::nullopt;
}

juce::Image StoreCatalogue::decodeImage(const void* data, size_t size)
{
    // PNG and JPEG only, decoded by the system's libpng and libjpeg; the framework's own GIF decoder
    // is not trusted with data from the network.
    if (size >= 3 && std::equal(static_cast<const char*>(data), static_cast<const char*>(data) + 3, "GIF"))
        return {};
    const auto dimensions = readImageDimensions(data, size);
    if (!dimensions || dimensions->first <= 0 || dimensions->second <= 0 ||
        dimensions->first > maxImageDimension || dimensions->second > maxImageDimension)
        return {};
    // A null image reports zero width and height, so a failed decode passes the check below and is
    // returned as null.
    auto image = VARO::UntrustedImage::decode(data, size, maxImageDimension);
    // A GIF's frames or a JPEG's later frame could declare more than its first header said.
    if (image.getWidth() > maxImageDimension || image.getHeight() > maxImageDimension)
        return {};
    return image;
}

void StoreCatalogue::downloadAndCacheImages(SharedState& state, std::vector<PackInfo>& packs,
                                            const juce::File& cacheFolder, const Addresses& addresses,
                                            const HttpReader::Limits& imageLimits)
{
    (void)cacheFolder.createDirectory();
    const auto policy = addresses.policy();

    for (auto& pack : packs)
    {
        if (state.cancelled.load())
            return;

        const auto file = imageCacheFile(cacheFolder, pack.productId);
        // An oversized cache file is not even loaded; like one that fails to decode, it leads to a
        // new download.
        if (file.existsAsFile() && file.getSize() <= static_cast<juce::int64>(maxImageBytes))
        {
            juce::MemoryBlock data;
            if (file.loadFileAsData(data))
                pack.image = decodeImage(data.getData(), data.getSize());
            if (pack.image.isValid())
                continue;
        }

        if (pack.imageUrl.isEmpty())
            continue;
        const auto data = HttpReader::read(pack.imageUrl, policy, imageLimits, state.cancelled);
        if (!data)
            continue;
        pack.image = decodeImage(data->getData(), data->getSize());
        // From here on a failure costs only the cache entry: the pack keeps its decoded image, and
        // a later fetch downloads it again.
        if (!pack.image.isValid() || file.isDirectory())
            continue;

        // Written beside the file and renamed over it, so a reader never sees half an image.
        juce::TemporaryFile temporary(file);
        {
            // The inner scope closes the stream before the rename, which on Windows would fail on
            // a file still open.
            auto stream = temporary.getFile().createOutputStream();
            juce::PNGImageFormat png;
            if (stream == nullptr || !png.writeImageToStream(pack.image, *stream))
                continue;
            stream->flush();
            if (stream->getStatus().failed())
                continue;
        }
        (void)temporary.overwriteTargetFileWithTemporary();
    }
}
