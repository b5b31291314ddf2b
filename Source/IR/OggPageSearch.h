#pragma once

#include <juce_core/juce_core.h>

#include <ogg/ogg.h>

#include <memory>
#include <optional>

// Ogg pages found in a stream as libogg's sync finds them: a page is an "OggS" whose whole page
// checksum holds, and is taken whole; anything else is passed over to the next "OggS". A candidate
// page that runs past the end of the stream ends the search, as libogg then waits for the rest of it
// for good.
//
// libogg checksums the whole candidate page at each "OggS" it meets, so junk full of them costs it
// a pass over up to 65 kB each. Here the checksum of every prefix of what is held is kept (the
// checksum is linear), and a candidate page costs a few polynomial products instead.
class OggPageSearch
{
public:
    // Reads the stream from its start (it must know its length).
    explicit OggPageSearch(juce::InputStream& stream);
    ~OggPageSearch();

    // The next page, valid until the next call. Where passedLimit is given, the search gives up as
    // soon as it has passed over that many bytes in front of a page.
    std::optional<ogg_page> next(juce::int64 passedLimit = -1);

private:
    class Window;
    std::unique_ptr<Window> window;
    juce::int64 position = 0;
    // The powers of x for the last page size met: junk between pages tends to repeat one.
    struct
    {
        juce::int64 pageSize = -1;
        juce::uint32 page = 0, afterField = 0;
    } powers;

    JUCE_DECLARE_NON_COPYABLE(OggPageSearch)
};
