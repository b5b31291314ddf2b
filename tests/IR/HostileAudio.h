#pragma once

#include <juce_core/juce_core.h>

#include <ogg/ogg.h>
#include <sndfile.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

// Small audio images that broke decoders we used before, built byte by byte. Each one is a file a
// user may drop on a slot, find in a library folder or receive inside a project.
namespace VARO::Test::HostileAudio
{
class Bytes
{
public:
    Bytes& text(const char* chars)
    {
        block.append(chars, std::strlen(chars));
        return *this;
    }

    Bytes& be16(uint32_t v) { return raw({uint8_t(v >> 8), uint8_t(v)}); }
    Bytes& be32(uint32_t v) { return raw({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}); }
    Bytes& le16(uint32_t v) { return raw({uint8_t(v), uint8_t(v >> 8)}); }
    Bytes& le32(uint32_t v) { return raw({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }

    // An 80-bit IEEE extended number holding a whole rate, as AIFF stores it.
    Bytes& extended(uint32_t rate)
    {
        int exponent = 63;
        uint64_t mantissa = rate;
        while ((mantissa & (uint64_t(1) << 63)) == 0)
        {
            mantissa <<= 1;
            --exponent;
        }
        be16(uint32_t(16383 + exponent));
        be32(uint32_t(mantissa >> 32));
        return be32(uint32_t(mantissa));
    }

    Bytes& raw(std::initializer_list<uint8_t> values)
    {
        for (auto v : values)
            block.append(&v, 1);
        return *this;
    }

    Bytes& zeros(size_t count)
    {
        block.setSize(block.getSize() + count, true);
        return *this;
    }

    juce::MemoryBlock get() const { return block; }

private:
    juce::MemoryBlock block;
};

// 54 bytes: an AIFF header announcing samples of 0xFFFF bits, and no sound data.
inline juce::MemoryBlock aiffWithHugeSampleSize()
{
    return Bytes()
        .text("FORM")
        .be32(46)
        .text("AIFF")
        .text("COMM")
        .be32(18)
        .be16(1)
        .be32(4)
        .be16(0xFFFF)
        .extended(44100)
        .text("SSND")
        .be32(8)
        .be32(0)
        .be32(0)
        .get();
}

// An AIFF whose MARK chunk claims the largest cue count it can hold, with no markers behind it.
inline juce::MemoryBlock aiffWithHugeMarkerCount()
{
    return Bytes()
        .text("FORM")
        .be32(4 + 26 + 10 + 216)
        .text("AIFF")
        .text("COMM")
        .be32(18)
        .be16(1)
        .be32(100)
        .be16(16)
        .extended(44100)
        .text("MARK")
        .be32(2)
        .be16(0xFFFF)
        .text("SSND")
        .be32(208)
        .be32(0)
        .be32(0)
        .zeros(200)
        .get();
}

// 44 bytes: a WAV header announcing 11.5 M frames with no sound data behind it.
inline juce::MemoryBlock wavHeaderWithoutData(uint16_t channels, uint32_t rate)
{
    constexpr uint32_t frames = 11'500'000;
    const uint32_t blockAlign = channels * 2u;
    return Bytes()
        .text("RIFF")
        .le32(36 + frames * blockAlign)
        .text("WAVE")
        .text("fmt ")
        .le32(16)
        .le16(1)
        .le16(channels)
        .le32(rate)
        .le32(rate * blockAlign)
        .le16(blockAlign)
        .le16(16)
        .text("data")
        .le32(frames * blockAlign)
        .get();
}

// 167 bytes a fuzzer found: "RIFF" declaring 44 bytes, "WAVE", a 16-byte "fmt " chunk (PCM, one
// channel, 83 934 080 Hz), then a top-level "INFO" chunk whose size is 0xFFFFFFFF with 123 bytes of
// mostly 0xFF behind it. libsndfile 1.2.0's sub-chunk parser spins on that chunk for ever, so
// opening it never returns: every road that opens outside audio must refuse it as damaged first.
inline juce::MemoryBlock wavWithOverrunningInfoChunk()
{
    static const unsigned char bytes[] = {
        // "RIFF", 44, "WAVE"
        0x52, 0x49, 0x46, 0x46, 0x2c, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45,
        // "fmt ", 16: format 1, 1 channel, 83 934 080 Hz, 96 000 bytes a second, 2-byte frames, 16 bits
        0x66, 0x6d, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0xbb, 0x00, 0x05, 0x00,
        0x77, 0x01, 0x00, 0x02, 0x00, 0x10, 0x00,
        // "INFO", 0xFFFFFFFF
        0x49, 0x4e, 0x46, 0x4f, 0xff, 0xff, 0xff, 0xff,
        // The 123 bytes there are of it.
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xbf, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x20};
    return {bytes, sizeof(bytes)};
}

// A block of memory libsndfile reads from or writes into, through its virtual file interface.
struct MemoryFile
{
    juce::MemoryBlock data;
    sf_count_t position = 0;

    SF_VIRTUAL_IO callbacks() const
    {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void* user) -> sf_count_t
        {
            return sf_count_t(static_cast<MemoryFile*>(user)->data.getSize());
        };
        io.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t
        {
            auto& s = *static_cast<MemoryFile*>(user);
            const sf_count_t base = whence == SEEK_CUR   ? s.position
                                    : whence == SEEK_END ? sf_count_t(s.data.getSize())
                                                         : 0;
            s.position = base + offset;
            return s.position;
        };
        io.read = [](void* destination, sf_count_t count, void* user) -> sf_count_t
        {
            auto& s = *static_cast<MemoryFile*>(user);
            const auto available = std::max<sf_count_t>(0, sf_count_t(s.data.getSize()) - s.position);
            const auto n = std::max<sf_count_t>(0, std::min(count, available));
            std::memcpy(destination, static_cast<const char*>(s.data.getData()) + s.position, size_t(n));
            s.position += n;
            return n;
        };
        io.write = [](const void* source, sf_count_t count, void* user) -> sf_count_t
        {
            auto& s = *static_cast<MemoryFile*>(user);
            if (size_t(s.position + count) > s.data.getSize())
                s.data.setSize(size_t(s.position + count), true);
            std::memcpy(static_cast<char*>(s.data.getData()) + s.position, source, size_t(count));
            s.position += count;
            return count;
        };
        io.tell = [](void* user) -> sf_count_t
        {
            return static_cast<MemoryFile*>(user)->position;
        };
        return io;
    }
};

// Audio written by libsndfile into memory, for images of compressed formats.
inline juce::MemoryBlock writeWithSndfile(int format, int channels, int rate,
                                          const std::vector<float>& interleaved, double compression = -1.0)
{
    MemoryFile sink;
    auto io = sink.callbacks();
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    auto* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (file == nullptr)
        return {};
    if (compression >= 0.0)
    {
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof(mode));
        sf_command(file, SFC_SET_COMPRESSION_LEVEL, &compression, sizeof(compression));
    }
    sf_writef_float(file, interleaved.data(), sf_count_t(interleaved.size() / size_t(channels)));
    sf_close(file);
    return sink.data;
}

// What libsndfile alone decodes from an image: every frame, read from one open, as floats. Only for
// images libsndfile is known to return from.
struct Decoded
{
    bool opened = false;
    int channels = 0;
    sf_count_t frames = 0;
    std::vector<float> interleaved;
};

inline Decoded decodeWithSndfile(const juce::MemoryBlock& image)
{
    MemoryFile source{image, 0};
    auto io = source.callbacks();
    SF_INFO info{};
    auto* file = sf_open_virtual(&io, SFM_READ, &info, &source);
    Decoded decoded;
    if (file == nullptr)
        return decoded;
    decoded.opened = true;
    decoded.channels = info.channels;
    std::vector<float> block(size_t(1024 * std::max(1, info.channels)));
    for (sf_count_t got; (got = sf_readf_float(file, block.data(), 1024)) > 0;)
    {
        decoded.interleaved.insert(decoded.interleaved.end(), block.begin(),
                                   block.begin() + std::ptrdiff_t(got * info.channels));
        decoded.frames += got;
    }
    sf_close(file);
    return decoded;
}

inline std::vector<float> sineFrames(int channels, int frames)
{
    std::vector<float> samples(size_t(channels * frames));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[size_t(i * channels + c)] = 0.5f * std::sin(0.03f * float(i) * float(c + 1));
    return samples;
}

// A stereo Ogg Vorbis stream (half a second of noise at 44.1 kHz) paged as encoders of libvorbis
// 1.0's time paged it: the first audio packets share the setup header's page, and the third starts
// there and runs on into the next page. The packets are libsndfile's own encoding; only the pages
// are laid out anew (with a fixed serial number, so the bytes are the same on every run).
// libsndfile 1.2.0 seeks back in such a stream to the page after the setup header and loses the
// first part of the split packet: what it reads after a seek to the start is shifted and short.
inline juce::MemoryBlock oggWithAudioSplitAfterTheSetupHeader()
{
    std::vector<float> noise(2 * 22050);
    uint32_t x = 12345;
    for (auto& sample : noise)
    {
        x = x * 1664525u + 1013904223u;
        sample = 0.5f * float(int32_t(x)) / 2147483648.0f;
    }
    const auto encoded = writeWithSndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 44100, noise);

    // The packets, with the granule position each audio packet ends on.
    struct Packet
    {
        std::vector<unsigned char> bytes;
        int64_t granule = 0;
    };
    std::vector<Packet> packets;
    int64_t finalGranule = 0;
    {
        ogg_sync_state sync;
        ogg_sync_init(&sync);
        auto* buffer = ogg_sync_buffer(&sync, long(encoded.getSize()));
        std::memcpy(buffer, encoded.getData(), encoded.getSize());
        ogg_sync_wrote(&sync, long(encoded.getSize()));
        ogg_stream_state stream;
        bool started = false;
        vorbis_info info;
        vorbis_comment comment;
        vorbis_info_init(&info);
        vorbis_comment_init(&comment);
        ogg_page page;
        ogg_packet packet;
        int64_t granule = 0;
        long previousBlock = -1;
        while (ogg_sync_pageout(&sync, &page) == 1)
        {
            if (!started)
                ogg_stream_init(&stream, ogg_page_serialno(&page));
            started = true;
            ogg_stream_pagein(&stream, &page);
            if (ogg_page_granulepos(&page) >= 0)
                finalGranule = ogg_page_granulepos(&page);
            while (ogg_stream_packetout(&stream, &packet) == 1)
            {
                Packet p{{packet.packet, packet.packet + packet.bytes}, 0};
                if (packets.size() < 3)
                    vorbis_synthesis_headerin(&info, &comment, &packet);
                else
                {
                    const auto block = vorbis_packet_blocksize(&info, &packet);
                    if (previousBlock >= 0)
                        granule += (previousBlock + block) / 4;
                    previousBlock = block;
                    p.granule = granule;
                }
                packets.push_back(std::move(p));
            }
        }
        if (started)
            ogg_stream_clear(&stream);
        ogg_sync_clear(&sync);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    if (packets.size() < 8 || packets[5].bytes.size() <= 255)
        return {};
    packets.back().granule = finalGranule;

    juce::MemoryBlock out;
    std::vector<unsigned char> lacing, body;
    int64_t pageGranule = -1;
    int flags = 2; // the first page begins the stream
    uint32_t sequence = 0;
    const auto add = [&](const Packet& p, size_t from, size_t count, bool ends)
    {
        body.insert(body.end(), p.bytes.begin() + long(from), p.bytes.begin() + long(from + count));
        for (; count >= 255; count -= 255)
            lacing.push_back(255);
        if (ends)
        {
            lacing.push_back((unsigned char)count);
            pageGranule = p.granule;
        }
    };
    const auto emit = [&](bool last)
    {
        unsigned char header[27 + 255] = {'O', 'g', 'g', 'S', 0};
        header[5] = (unsigned char)(flags | (last ? 4 : 0));
        for (int i = 0; i < 8; ++i)
            header[6 + i] = (unsigned char)(uint64_t(pageGranule) >> (8 * i));
        for (int i = 0; i < 4; ++i)
            header[14 + i] = (unsigned char)(0x56415230u >> (8 * i));
        for (int i = 0; i < 4; ++i)
            header[18 + i] = (unsigned char)(sequence >> (8 * i));
        header[26] = (unsigned char)lacing.size();
        std::memcpy(header + 27, lacing.data(), lacing.size());
        ogg_page page{header, long(27 + lacing.size()), body.data(), long(body.size())};
        ogg_page_checksum_set(&page);
        out.append(page.header, size_t(page.header_len));
        out.append(page.body, size_t(page.body_len));
        ++sequence;
        lacing.clear();
        body.clear();
        pageGranule = -1;
        flags = 0;
    };

    add(packets[0], 0, packets[0].bytes.size(), true);
    emit(false);
    // The comment and setup headers, two audio packets, and the first 255 bytes of the third.
    for (size_t i = 1; i < 5; ++i)
        add(packets[i], 0, packets[i].bytes.size(), true);
    add(packets[5], 0, 255, false);
    emit(false);
    flags = 1; // the next page goes on with that packet
    add(packets[5], 255, packets[5].bytes.size() - 255, true);
    for (size_t i = 6; i < packets.size(); ++i)
    {
        add(packets[i], 0, packets[i].bytes.size(), true);
        if (i + 1 == packets.size())
            emit(true);
        else if (body.size() >= 4096 || lacing.size() > 200)
            emit(false);
    }
    return out;
}

// A valid 16-bit mono FLAC stream with a second STREAMINFO block after the first, announcing 0 Hz.
inline juce::MemoryBlock flacWithSecondStreamInfo()
{
    const auto flac = writeWithSndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 44100, sineFrames(1, 4000));
    if (flac.getSize() < 42)
        return {};

    const auto* bytes = static_cast<const uint8_t*>(flac.getData());
    juce::MemoryBlock result;
    result.append(bytes, 4); // "fLaC"

    // The first block, no longer the last one.
    uint8_t first[38];
    std::memcpy(first, bytes + 4, sizeof(first));
    const bool wasLast = (first[0] & 0x80) != 0;
    first[0] &= 0x7f;
    result.append(first, sizeof(first));

    // Its copy with the 20-bit rate field (bits 80..99 of the body) cleared.
    uint8_t second[38];
    std::memcpy(second, first, sizeof(second));
    second[0] = wasLast ? 0x80 : 0x00;
    second[4 + 10] = 0;
    second[4 + 11] = 0;
    second[4 + 12] &= 0x0f;
    result.append(second, sizeof(second));

    result.append(bytes + 42, flac.getSize() - 42);
    return result;
}

// A stereo MP3 whose frames are all switched to joint stereo with intensity stereo on, cut to
// 466 bytes: the decoder then walks its intensity-stereo tables with side information that was
// never meant for them.
inline juce::MemoryBlock mp3WithIntensityStereo()
{
    auto mp3 =
        writeWithSndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100, sineFrames(2, 8000), 1.0);
    auto* bytes = static_cast<uint8_t*>(mp3.getData());

    // Walks the MPEG-1 layer III frames by their headers.
    static constexpr int kbits[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static constexpr int rates[] = {44100, 48000, 32000, 0};
    size_t i = 0;
    if (mp3.getSize() > 10 && std::memcmp(bytes, "ID3", 3) == 0)
        i = 10 + ((size_t(bytes[6]) << 21) | (size_t(bytes[7]) << 14) | (size_t(bytes[8]) << 7) | bytes[9]);

    while (i + 4 <= mp3.getSize() && bytes[i] == 0xff && (bytes[i + 1] & 0xfe) == 0xfa)
    {
        const int bitrate = kbits[bytes[i + 2] >> 4] * 1000;
        const int rate = rates[(bytes[i + 2] >> 2) & 3];
        if (bitrate == 0 || rate == 0)
            break;
        bytes[i + 3] = uint8_t((bytes[i + 3] & 0x0f) | 0x40 | 0x10); // joint stereo, intensity on
        i += size_t(144 * bitrate / rate + ((bytes[i + 2] >> 1) & 1));
    }

    if (mp3.getSize() > 466)
        mp3.setSize(466);
    return mp3;
}
} // namespace VARO::Test::HostileAudio
