#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// The header packets libsndfile 1.2.0 hands libvorbis, read the way it reads them (ogg.c and
// ogg_vorbis.c): libogg's own sync fed in the reads libsndfile makes (its 12 detection bytes, then
// 2048 bytes a time, the first page within 4096 bytes), libogg's stream layer, and what libvorbis
// makes of the identification and comment headers. A fuzz target holds the header check against it.
namespace VARO::Fuzz::LibsndfileVorbisHeaders
{
struct Read
{
    std::vector<std::vector<unsigned char>> packets; // as many as libsndfile gets to
    bool commentsTaken = false;                      // libvorbis took the identification and comment headers
    bool setupUnpacked = false;                      // libvorbis unpacked the third packet as a setup header
    int channels = 0;
    int64_t headerBytes = 0; // page bytes of the stream read in for the comment and setup headers
};

class Reader
{
public:
    Reader(const uint8_t* bytes, size_t size)
        : data(bytes)
        , length(size)
    {
        ogg_sync_init(&sync);
    }

    ~Reader()
    {
        ogg_sync_clear(&sync);
        if (haveStream)
            ogg_stream_clear(&stream);
    }

    // Reads the packets; with unpackSetup, also lets libvorbis unpack the setup header (only for
    // streams the check has found harmless: libvorbis's unpacking of the others is what is guarded).
    // Stops once more than cap bytes of header pages have been read.
    Read read(bool unpackSetup, int64_t cap)
    {
        Read result;
        constexpr size_t detected = 12;
        if (length < detected)
            return result;
        std::memcpy(ogg_sync_buffer(&sync, detected), data, detected);
        ogg_sync_wrote(&sync, detected);
        position = detected;

        ogg_page page;
        if (nextPage(page, 4096 - static_cast<int64_t>(detected)) <= 0 || !ogg_page_bos(&page))
            return result;
        // As ogg.c: initialised with serial 0, then reset to the page's (which also forgets the page
        // number a fresh stream expects).
        ogg_stream_init(&stream, 0);
        ogg_stream_reset_serialno(&stream, ogg_page_serialno(&page));
        haveStream = true;
        ogg_packet packet;
        if (ogg_stream_pagein(&stream, &page) < 0 || ogg_stream_packetout(&stream, &packet) != 1 ||
            !packet.b_o_s)
            return result;
        result.packets.push_back({packet.packet, packet.packet + packet.bytes});
        if (ogg_stream_packetpeek(&stream, nullptr) != 0)
            return result;

        bool ended = false;
        while (result.packets.size() < 3)
        {
            const auto got = ogg_stream_packetout(&stream, &packet);
            if (got < 0)
                break;
            if (got == 1)
            {
                result.packets.push_back({packet.packet, packet.packet + packet.bytes});
                continue;
            }
            if (ended)
                break;
            int found = 0;
            while ((found = nextPage(page, -1)) > 0 && ogg_page_serialno(&page) != stream.serialno)
            {
            }
            if (found <= 0)
                break;
            ended = ogg_page_eos(&page) != 0;
            result.headerBytes += page.header_len + page.body_len;
            if (result.headerBytes > cap)
                break;
            // Room made ahead, as the check does, so that a packet of megabytes costs no copy per page.
            if (stream.body_storage < stream.body_fill + page.body_len + 1024)
            {
                const auto size =
                    std::max<long>(stream.body_fill + page.body_len + 1024, 2 * stream.body_storage);
                if (auto* grown = static_cast<unsigned char*>(
                        std::realloc(stream.body_data, static_cast<size_t>(size))))
                {
                    stream.body_data = grown;
                    stream.body_storage = size;
                }
            }
            if (ogg_stream_pagein(&stream, &page) < 0)
                break;
        }

        if (result.packets.size() == 3)
        {
            vorbis_info info;
            vorbis_comment comment;
            vorbis_info_init(&info);
            vorbis_comment_init(&comment);
            ogg_packet p{result.packets[0].data(), static_cast<long>(result.packets[0].size()), 1, 0, 0, 0};
            if (vorbis_synthesis_headerin(&info, &comment, &p) >= 0)
            {
                result.channels = info.channels;
                p = {result.packets[1].data(), static_cast<long>(result.packets[1].size()), 0, 0, 0, 1};
                vorbis_synthesis_headerin(&info, &comment, &p);
                result.commentsTaken = comment.vendor != nullptr;
                if (unpackSetup)
                {
                    p = {result.packets[2].data(), static_cast<long>(result.packets[2].size()), 0, 0, 0, 2};
                    result.setupUnpacked = vorbis_synthesis_headerin(&info, &comment, &p) == 0;
                }
            }
            vorbis_comment_clear(&comment);
            vorbis_info_clear(&info);
        }
        return result;
    }

private:
    // libsndfile's ogg_sync_next_page: bytes passed over count against readMax, reads do not.
    int nextPage(ogg_page& page, int64_t readMax)
    {
        for (int64_t passed = 0; readMax <= 0 || readMax > passed;)
        {
            const auto synced = ogg_sync_pageseek(&sync, &page);
            if (synced < 0)
            {
                passed -= synced;
                continue;
            }
            if (synced > 0)
                return 1;
            if (readMax == 0)
                return 0;
            const auto wanted = readMax > 0 ? std::min<int64_t>(2048, readMax - passed) : 2048;
            const auto got = std::min<int64_t>(wanted, static_cast<int64_t>(length - position));
            if (got <= 0)
                return 0;
            std::memcpy(ogg_sync_buffer(&sync, static_cast<long>(got)), data + position,
                        static_cast<size_t>(got));
            ogg_sync_wrote(&sync, static_cast<long>(got));
            position += static_cast<size_t>(got);
        }
        return 0;
    }

    const uint8_t* data;
    size_t length;
    size_t position = 0;
    ogg_sync_state sync{};
    ogg_stream_state stream{};
    bool haveStream = false;
};
} // namespace VARO::Fuzz::LibsndfileVorbisHeaders
