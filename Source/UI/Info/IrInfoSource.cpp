/*
 * Turns the text of the displayed IR into an entry tree, a picture and a length line. read tries a
 * text that begins with '<' as entry XML and takes everything else, including XML that does not
 * parse, as a file path. Both branches share the same helpers: decodeArtwork checks the size a
 * picture declares in its header before handing it to the decoder, and readAudioFacts opens the
 * audio under fixed limits. Failures show up as null images, empty texts or "File missing", and
 * nothing is kept between calls.
 */
#include "UI/Info/IrInfoSource.h"

#include "Common/UntrustedImage.h"
#include "IR/SndfileAudioReader.h"
#include "Library/AudioFileTagger.h"
#include "State/IRPropertyIds.h"
#include "td_base/UntrustedXml.h"

#include <cstring>

namespace
{
const juce::Identifier infoImageId{"Image"};
constexpr juce::int64 maxInfoAudioFileBytes = 256 * 1024 * 1024;

bool artworkSizeAllowed(juce::uint32 width, juce::uint32 height)
{
    return width > 0 && height > 0 && width <= static_cast<juce::uint32>(IrInfoSource::maxArtworkSide) &&
           height <= static_cast<juce::uint32>(IrInfoSource::maxArtworkSide);
}

// The casts come before the shifts because a byte promotes to a signed int, which cannot hold a
// first byte of 0x80 or more shifted by 24. The bytes 00 00 10 00 give 4096.
juce::uint32 bigEndian32(const juce::uint8* p)
{
    return (static_cast<juce::uint32>(p[0]) << 24) | (static_cast<juce::uint32>(p[1]) << 16) |
           (static_cast<juce::uint32>(p[2]) << 8) | static_cast<juce::uint32>(p[3]);
}

juce::uint32 bigEndian16(const juce::uint8* p)
{
    return (static_cast<juce::uint32>(p[0]) << 8) | static_cast<juce::uint32>(p[1]);
}

// The dimensions a JPEG declares in its first frame header; false when none is found in the data.
bool jpegDimensions(const juce::uint8* bytes, size_t size, juce::uint32& width, juce::uint32& height)
{
    // Walks from segment to segment, starting behind the two-byte start marker that decodeArtwork
    // has already checked. Each round needs four bytes: the marker and its length field.
    size_t pos = 2;
    while (pos + 4 <= size)
    {
        if (bytes[pos] != 0xFF)
            return false;
        const auto marker = bytes[pos + 1];
        // A repeated 0xFF is padding, so the second one is tried as the start of the marker.
        if (marker == 0xFF)
        {
            ++pos;
            continue;
        }
        // These markers stand alone; reading the next two bytes as a length would jump to a wrong
        // place.
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
        {
            pos += 2;
            continue;
        }
        const auto length = bigEndian16(bytes + pos + 2);
        if (length < 2)
            return false;
        // The range C0 to CF holds the frame headers except for C4, C8 and CC, whose segments
        // carry no dimensions.
        const bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader)
        {
            if (pos + 9 > size)
                return false;
            // After the marker and length (four bytes) comes one precision byte, then the height
            // before the width.
            height = bigEndian16(bytes + pos + 5);
            width = bigEndian16(bytes + pos + 7);
            return true;
        }
        // The length counts its own two bytes but not the marker: a segment at 2 with length 16
        // leads to 20.
        pos += 2 + length;
    }
    return false;
}

juce::Image decodeBase64Artwork(juce::String text)
{
    if (text.startsWith("base64:"))
        text = text.substring(7);
    // Base64 needs four characters for three bytes, so texts up to 5592421 characters pass here.
    // This only avoids decoding a huge text; decodeArtwork applies the exact byte limit.
    if (text.isEmpty() || static_cast<size_t>(text.length()) > IrInfoSource::maxArtworkBytes * 4 / 3 + 16)
        return {};
    juce::MemoryOutputStream decoded;
    if (!juce::Base64::convertFromBase64(decoded, text))
        return {};
    return IrInfoSource::decodeArtwork(decoded.getData(), decoded.getDataSize());
}
} // namespace

namespace IrInfoSource
{
juce::Image decodeArtwork(const void* data, size_t numBytes)
{
    // The PNG height ends at byte 23, so 24 bytes make all the fixed offsets below readable.
    if (data == nullptr || numBytes < 24 || numBytes > maxArtworkBytes)
        return {};
    const auto* bytes = static_cast<const juce::uint8*>(data);
    static constexpr juce::uint8 pngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

    if (std::memcmp(bytes, pngSignature, sizeof(pngSignature)) == 0)
    {
        if (std::memcmp(bytes + 12, "IHDR", 4) != 0 ||
            !artworkSizeAllowed(bigEndian32(bytes + 16), bigEndian32(bytes + 20)))
            return {};
        return VARO::UntrustedImage::decode(data, numBytes, maxArtworkSide);
    }
    if (bytes[0] == 0xFF && bytes[1] == 0xD8)
    {
        juce::uint32 width = 0, height = 0;
        if (!jpegDimensions(bytes, numBytes, width, height) || !artworkSizeAllowed(width, height))
            return {};
        return VARO::UntrustedImage::decode(data, numBytes, maxArtworkSide);
    }
    return {};
}

// Fills facts only on success; after a false return it still holds what the caller put there.
bool readAudioFacts(const juce::File& file, AudioFacts& facts)
{
    if (!file.existsAsFile() || file.getSize() > maxInfoAudioFileBytes)
        return false;
    SndfileAudioReader::Limits limits;
    limits.maxChannels = 64;
    limits.minSampleRate = 1.0;
    limits.maxSampleRate = 768000.0;
    limits.maxLengthSeconds = 600.0;
    juce::String reason;
    auto reader = SndfileAudioReader::openFile(file, limits, reason);
    if (reader == nullptr || reader->sampleRate <= 0.0)
        return false;
    facts.sampleRate = reader->sampleRate;
    facts.bitDepth = static_cast<int>(reader->bitsPerSample);
    facts.numChannels = static_cast<int>(reader->numChannels);
    facts.lengthInSamples = reader->lengthInSamples;
    return true;
}

juce::String lengthText(const AudioFacts& facts)
{
    if (facts.sampleRate <= 0.0)
        return {};
    // The cast cuts off the fraction: 1000 samples at 44100 Hz are 22.67 ms and show as "22 ms".
    const auto ms =
        static_cast<juce::int64>(static_cast<double>(facts.lengthInSamples) / facts.sampleRate * 1000.0);
    return juce::String(ms) + " ms";
}

Content read(const juce::String& displayedInfo)
{
    Content content;
    const auto utf8 = displayedInfo.toStdString();
    if (utf8.size() > maxInfoTextBytes)
    {
        content.entry = juce::ValueTree(IRPropertyIds::EntryId);
        content.lengthText = "File missing";
        return content;
    }

    if (displayedInfo.trimStart().startsWithChar('<'))
    {
        auto parsed = UntrustedXml::parse(utf8.data(), utf8.size(), IRPropertyIds::EntryId.toString(),
                                          maxInfoTextBytes);
        if (parsed.document != nullptr)
        {
            // The picture text leaves the document before the tree is built, so the entry never
            // carries it as a property.
            const auto imageText = parsed.document->getStringAttribute(infoImageId.toString());
            parsed.document->removeAttribute(infoImageId.toString());
            UntrustedXml::removeUnreadableValues(*parsed.document);
            content.entry = juce::ValueTree::fromXml(*parsed.document);
            content.entry.removeAllChildren(nullptr);
            content.artwork = decodeBase64Artwork(imageText);
            const auto path = content.entry.getProperty(IRPropertyIds::FilepathId).toString();
            AudioFacts facts;
            // An XML entry whose file cannot be read keeps an empty length text, unlike the path
            // branch, which reports a missing file.
            if (juce::File::isAbsolutePath(path) && readAudioFacts(juce::File(path), facts))
                content.lengthText = lengthText(facts);
            return content;
        }
    }

    // For "/irs/Amp/Clean.wav" the name becomes "Clean" and the collection "Amp". A relative or
    // empty text sets all three properties to empty strings.
    content.entry = juce::ValueTree(IRPropertyIds::EntryId);
    const auto path = displayedInfo.trim();
    const bool absolute = path.isNotEmpty() && juce::File::isAbsolutePath(path);
    const juce::File file = absolute ? juce::File(path) : juce::File();
    content.entry.setProperty(IRPropertyIds::NameId,
                              absolute ? file.getFileNameWithoutExtension() : juce::String(), nullptr);
    content.entry.setProperty(IRPropertyIds::FilepathId, absolute ? file.getFullPathName() : juce::String(),
                              nullptr);
    content.entry.setProperty(IRPropertyIds::CollectionId,
                              absolute ? file.getParentDirectory().getFileName() : juce::String(), nullptr);
    if (!absolute || !file.existsAsFile())
    {
        content.lengthText = "File missing";
        return content;
    }
    const AudioFileTagger tagger(file);
    // The local keeps the picture bytes alive while they are decoded.
    const auto artwork = tagger.getArtworkData();
    content.artwork = decodeArtwork(artwork.getData(), artwork.getSize());
    AudioFacts facts;
    if (readAudioFacts(file, facts))
    {
        content.entry.setProperty(IRPropertyIds::SampleRateId,
                                  juce::String(static_cast<juce::int64>(facts.sampleRate)), nullptr);
        content.entry.setProperty(IRPropertyIds::BitDepthId, juce::String(facts.bitDepth), nullptr);
        content.entry.setProperty(IRPropertyIds::NumChannelsId, juce::String(facts.numChannels), nullptr);
        content.lengthText = lengthText(facts);
    }
    return content;
}
} // namespace IrInfoSource
