#include "IR/OggPageSearch.h"

#include <algorithm>
#include <array>
#include <vector>

namespace
{
// The Ogg page checksum (CRC-32, polynomial 0x04C11DB7, most significant bit first, no initial or
// final inversion). It is linear: the checksum of a range follows from the checksums of the prefixes
// that end where the range starts and ends, so that of any page in a block whose prefixes are known
// costs a few polynomial products instead of a pass over the page.
namespace OggCrc
{
constexpr juce::uint32 polynomial = 0x04c11db7u;

const std::array<juce::uint32, 256>& table()
{
    static const auto t = []
    {
        std::array<juce::uint32, 256> entries{};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ polynomial : r << 1;
            entries[i] = r;
        }
        return entries;
    }();
    return t;
}

juce::uint32 update(juce::uint32 crc, const unsigned char* data, size_t size)
{
    const auto& t = table();
    for (size_t i = 0; i < size; ++i)
        crc = (crc << 8) ^ t[((crc >> 24) ^ data[i]) & 0xff];
    return crc;
}

// a(x) b(x) mod P(x), bit i of a value holding the coefficient of x^i.
juce::uint32 multiply(juce::uint32 a, juce::uint32 b)
{
    juce::uint32 product = 0;
    for (int i = 31; i >= 0; --i)
    {
        product = (product & 0x80000000u) ? (product << 1) ^ polynomial : product << 1;
        if ((b >> i) & 1)
            product ^= a;
    }
    return product;
}

// x^(8 bytes) mod P: multiplied by the checksum of a range, the checksum of that range followed by
// that many zero bytes.
juce::uint32 power(juce::int64 bytes)
{
    static const auto powers = []
    {
        std::array<juce::uint32, 40> p{}; // x^(8 * 2^k) mod P
        p[0] = 0x100u;
        for (size_t k = 1; k < p.size(); ++k)
            p[k] = multiply(p[k - 1], p[k - 1]);
        return p;
    }();
    juce::uint32 result = 1;
    for (size_t k = 0; bytes > 0 && k < powers.size(); ++k, bytes >>= 1)
        if (bytes & 1)
            result = multiply(result, powers[k]);
    return result;
}
} // namespace OggCrc

} // namespace

//==============================================================================
// The stream read forward in blocks, with the checksum of every prefix of what is held, so that a
// candidate page anywhere in it is checked at once. Only what the page search still needs is kept.
class OggPageSearch::Window
{
public:
    explicit Window(juce::InputStream& s)
        : stream(s)
        , length(s.getTotalLength())
    {
        prefix.push_back(0);
    }

    // Makes the stream up to end available; false when it ends before.
    bool reach(juce::int64 end)
    {
        while (start + static_cast<juce::int64>(data.size()) < end)
        {
            const auto from = start + static_cast<juce::int64>(data.size());
            const auto count = static_cast<int>(std::min<juce::int64>(blockSize, length - from));
            if (count <= 0 || !stream.setPosition(from))
                return false;
            const auto old = data.size();
            data.resize(old + static_cast<size_t>(count));
            if (stream.read(data.data() + old, count) != count)
            {
                data.resize(old);
                return false;
            }
            prefix.resize(data.size() + 1);
            for (auto i = old; i < data.size(); ++i)
                prefix[i + 1] = OggCrc::update(prefix[i], &data[i], 1);
        }
        return true;
    }

    // Lets go of everything before position.
    void release(juce::int64 position)
    {
        const auto drop = position - start;
        if (drop < blockSize || drop > static_cast<juce::int64>(data.size()))
            return;
        data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(drop));
        prefix.erase(prefix.begin(), prefix.begin() + static_cast<std::ptrdiff_t>(drop));
        start = position;
    }

    unsigned char* at(juce::int64 position) { return data.data() + (position - start); }
    juce::int64 end() const { return start + static_cast<juce::int64>(data.size()); }

    // The checksum of the held bytes before position, from wherever the window started.
    juce::uint32 prefixAt(juce::int64 position) const
    {
        return prefix[static_cast<size_t>(position - start)];
    }

private:
    static constexpr juce::int64 blockSize = 1 << 18;
    juce::InputStream& stream;
    juce::int64 length = 0;
    juce::int64 start = 0;
    std::vector<unsigned char> data;
    std::vector<juce::uint32> prefix; // prefix[i]: checksum of the held bytes before data[i]
};

OggPageSearch::OggPageSearch(juce::InputStream& stream)
    : window(std::make_unique<Window>(stream))
{
}

OggPageSearch::~OggPageSearch() = default;

// The next page, valid until the next call. Where passedLimit is given, the search gives up as
// soon as it has passed over that many bytes in front of a page.
std::optional<ogg_page> OggPageSearch::next(juce::int64 passedLimit)
{
    static const char capture[] = "OggS";
    const auto from = position;

    for (;;)
    {
        if (passedLimit >= 0 && position - from >= passedLimit)
            return std::nullopt;

        window->release(position);
        if (!window->reach(position + 27))
            return std::nullopt;

        // The next capture pattern in what is held; where there is none, the search goes on
        // from the last three bytes held once more is read.
        const auto* begin = window->at(position);
        const auto* held = window->at(window->end());
        const auto* found = std::search(begin, held, capture, capture + 4);
        if (found == held)
        {
            position = std::max(position, window->end() - 3);
            if (!window->reach(window->end() + 1))
                return std::nullopt;
            continue;
        }
        position += found - begin;
        if (passedLimit >= 0 && position - from >= passedLimit)
            return std::nullopt;
        if (!window->reach(position + 27))
            return std::nullopt;

        const int segments = window->at(position)[26];
        if (!window->reach(position + 27 + segments))
            return std::nullopt;
        int bodySize = 0;
        for (int i = 0; i < segments; ++i)
            bodySize += window->at(position)[27 + i];
        const auto pageSize = 27 + segments + bodySize;
        if (!window->reach(position + pageSize))
            return std::nullopt;
        auto* header = window->at(position);

        // The checksum of the page as if its checksum field held zeros: that of the page as it
        // is, less that of the field followed by the rest of the page.
        if (pageSize != powers.pageSize)
            powers = {pageSize, OggCrc::power(pageSize), OggCrc::power(pageSize - 26)};
        const auto stored = juce::ByteOrder::littleEndianInt(header + 22);
        const auto checksum =
            window->prefixAt(position + pageSize) ^ OggCrc::multiply(window->prefixAt(position), powers.page);
        if ((checksum ^ OggCrc::multiply(OggCrc::update(0, header + 22, 4), powers.afterField)) != stored)
        {
            ++position;
            continue;
        }

        ogg_page result{};
        result.header = header;
        result.header_len = 27 + segments;
        result.body = header + 27 + segments;
        result.body_len = bodySize;
        position += pageSize;
        return result;
    }
}
