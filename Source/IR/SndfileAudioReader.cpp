/*
 * Turns WAV, AIFF, FLAC, Ogg Vorbis and MP3 data into float samples through libsndfile, and
 * refuses with a readable reason what it will not play. A file passes an extension check and a
 * regular-file check, then joins the path for streams: header inspection, an optional splice to
 * selected pieces, the libsndfile open, and checks on channels, rate and length. Compressed audio
 * is decoded once from end to end before the reader is handed out, so that its length is known to
 * be real. Later reads share one decoder handle, one interleaved block and one current frame
 * position, where -1 means the position is unknown. Io must stay alive and at the same address as
 * long as the handle is open, since libsndfile calls back into it.
 */
#include "IR/SndfileAudioReader.h"

#include "IR/SndfileHeaderCheck.h"

#include <sndfile.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Frames decoded per call into the reader's own interleaved block.
constexpr int framesPerBlock = 1024;

// What is known of one container: name goes into refusal messages, formatName becomes the reader's
// format name. The extensions must be lower case and without a dot, because containerForExtension
// compares them with text brought into that form.
struct ContainerInfo
{
    SndfileAudioReader::Container container;
    const char* name;
    const char* formatName;
    std::initializer_list<const char*> extensions;
};

const ContainerInfo containerInfos[] = {
    {SndfileAudioReader::Container::wav, "WAV", "WAV file", {"wav", "wave"}},
    {SndfileAudioReader::Container::aiff, "AIFF", "AIFF file", {"aif", "aiff", "aifc"}},
    {SndfileAudioReader::Container::flac, "FLAC", "FLAC file", {"flac"}},
    {SndfileAudioReader::Container::ogg, "Ogg Vorbis", "Ogg-Vorbis file", {"ogg", "oga"}},
    {SndfileAudioReader::Container::mp3, "MP3", "MP3 file", {"mp3"}},
};

// Looks the container up in the table. One without an entry trips the assertion in debug builds
// and otherwise gets the WAV entry, so the returned reference is valid either way.
const ContainerInfo& infoFor(SndfileAudioReader::Container container)
{
    for (const auto& info : containerInfos)
        if (info.container == container)
            return info;

    jassertfalse;
    return containerInfos[0];
}

// "WAV", "WAV or AIFF", "WAV, AIFF or FLAC".
juce::String describe(const std::vector<SndfileAudioReader::Container>& containers)
{
    juce::String text;

    for (size_t i = 0; i < containers.size(); ++i)
    {
        if (i > 0)
            text << (i + 1 == containers.size() ? " or " : ", ");

        text << infoFor(containers[i]).name;
    }

    return text;
}

// The container libsndfile found, for the ones we decode; nothing for every other type it knows.
std::optional<SndfileAudioReader::Container> detectedContainer(int format)
{
    // The format value packs container, encoding and byte order into one int, so the container
    // bits are masked out before they are compared.
    switch (format & SF_FORMAT_TYPEMASK)
    {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_RF64:
            return SndfileAudioReader::Container::wav;
        case SF_FORMAT_AIFF:
            return SndfileAudioReader::Container::aiff;
        case SF_FORMAT_FLAC:
            return SndfileAudioReader::Container::flac;
        case SF_FORMAT_OGG:
            // An Ogg stream can carry other codecs than Vorbis, so here the encoding bits decide
            // as well.
            if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
                return SndfileAudioReader::Container::ogg;
            return std::nullopt;
        case SF_FORMAT_MPEG:
            return SndfileAudioReader::Container::mp3;
        default:
            return std::nullopt;
    }
}

// The container a header check found, for the ones we decode.
std::optional<SndfileAudioReader::Container> containerFor(SndfileHeaderCheck::Type type)
{
    // There is no default label, so that a compiler can warn when a Type is added and not handled.
    // For ogg the codec is not looked at here; detectedContainer does that once libsndfile has
    // opened the stream.
    switch (type)
    {
        case SndfileHeaderCheck::Type::wav:
            return SndfileAudioReader::Container::wav;
        case SndfileHeaderCheck::Type::aiff:
            return SndfileAudioReader::Container::aiff;
        case SndfileHeaderCheck::Type::flac:
            return SndfileAudioReader::Container::flac;
        case SndfileHeaderCheck::Type::ogg:
            return SndfileAudioReader::Container::ogg;
        case SndfileHeaderCheck::Type::mp3:
            return SndfileAudioReader::Container::mp3;
        case SndfileHeaderCheck::Type::other:
            break;
    }
    return std::nullopt;
}

// Bytes per sample of the uncompressed encodings, 0 for everything else.
int bytesPerStoredSample(int subtype)
{
    // A result of 0 sends checkDeclaredLength down its slower path, which decodes and counts. An
    // encoding may be listed only if its samples all take the same number of bytes, as the length
    // is checked by a plain division.
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW:
            return 1;
        case SF_FORMAT_PCM_16:
            return 2;
        case SF_FORMAT_PCM_24:
            return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
            return 4;
        case SF_FORMAT_DOUBLE:
            return 8;
        default:
            return 0;
    }
}

// MPEG audio, in an MP3 file or inside a WAV: libsndfile's length for it is an estimate.
bool isMpeg(int subtype)
{
    return subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

// The bit depth the library shows and the content digest covers, as the framework's own readers
// reported it: the stored depth for integer and float audio, 16 for Vorbis, 32 for MP3.
unsigned int bitsPerSampleFor(int subtype)
{
    // This is not the stored size in every case: u-law and A-law take one byte per sample in
    // bytesPerStoredSample but fall to the default of 16 here.
    switch (subtype)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            return 8;
        case SF_FORMAT_PCM_24:
            return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return 32;
        case SF_FORMAT_DOUBLE:
            return 64;
        default:
            return 16;
    }
}

// Pieces of another stream, read one after the other as one stream.
class SplicedInputStream final : public juce::InputStream
{
public:
    // Takes over the source; the pieces are ranges of positions in it, played in the order given.
    // With the pieces 0 to 12 and 100 to 150 the length is 62, and position 20 lies at source byte
    // 108.
    SplicedInputStream(std::unique_ptr<juce::InputStream> sourceToUse,
                       std::vector<juce::Range<juce::int64>> piecesToUse)
        : source(std::move(sourceToUse))
        , pieces(std::move(piecesToUse))
    {
        for (const auto& piece : pieces)
            length += piece.getLength();
    }

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    // Positions outside the stream are moved to its nearest end rather than refused, so this
    // reports success for any request.
    bool setPosition(juce::int64 newPosition) override
    {
        position = std::clamp<juce::int64>(newPosition, 0, length);
        return true;
    }

    // Walks the pieces with start as the place of each in the joined stream, and reads where
    // position falls inside one. A read that crosses a border goes on in the next piece. When the
    // source fails or runs dry, the count so far is returned, and position has advanced by just
    // that much.
    int read(void* destination, int bytes) override
    {
        auto* out = static_cast<char*>(destination);
        int done = 0;
        juce::int64 start = 0;

        for (const auto& piece : pieces)
        {
            const auto end = start + piece.getLength();
            // One piece may take several rounds, as the source can return less than was wanted. An
            // empty piece has start equal to end and is skipped.
            while (done < bytes && position >= start && position < end)
            {
                // Never reads past the end of the piece, since the source bytes behind it do not
                // belong to the joined stream.
                const auto wanted = static_cast<int>(std::min<juce::int64>(bytes - done, end - position));
                if (!source->setPosition(piece.getStart() + (position - start)))
                    return done;
                const auto got = source->read(out + done, wanted);
                if (got <= 0)
                    return done;
                done += got;
                position += got;
            }
            start = end;
        }
        return done;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    std::vector<juce::Range<juce::int64>> pieces;
    juce::int64 length = 0;
    juce::int64 position = 0;
};

juce::String describeNumber(double value)
{
    // Whole values are written without decimals, so 48.0 gives "48" while 44.1 keeps its fraction.
    // Infinities, NaN and very large values must not reach the cast, whose result is undefined
    // outside the 64-bit range.
    if (std::isfinite(value) && std::abs(value) < 1.0e15 && value == std::floor(value))
        return juce::String(static_cast<juce::int64>(value));

    return juce::String(value);
}
} // namespace

// The stream libsndfile reads through: every position is kept within the stream's length.
struct SndfileAudioReader::Io
{
    // The callbacks are lambdas without captures, so that they convert to plain function pointers;
    // they find their Io through the user pointer given to sf_open_virtual. A null stream leaves
    // length at -1, and openStream turns that away before a callback could touch the stream.
    explicit Io(std::unique_ptr<juce::InputStream> s)
        : stream(std::move(s))
    {
        length = stream != nullptr ? stream->getTotalLength() : -1;

        callbacks.get_filelen = [](void* user) -> sf_count_t
        {
            return static_cast<Io*>(user)->length;
        };

        callbacks.seek = [](sf_count_t offset, int whence, void* user) -> sf_count_t
        {
            auto& self = *static_cast<Io*>(user);
            sf_count_t base = 0;

            if (whence == SEEK_CUR)
                base = self.stream->getPosition();
            else if (whence == SEEK_END)
                base = self.length;
            else if (whence != SEEK_SET)
                return -1;

            // Tests the sum before it is formed, because signed overflow is undefined and the
            // clamp below would come too late.
            if ((offset > 0 && base > std::numeric_limits<sf_count_t>::max() - offset) ||
                (offset < 0 && base < std::numeric_limits<sf_count_t>::min() - offset))
                return -1;

            // A seek past either end lands on that end: 10 bytes beyond SEEK_END gives length. The
            // position reported back is the one the stream really reached.
            const auto target = std::clamp<sf_count_t>(base + offset, 0, self.length);
            self.stream->setPosition(target);
            return self.stream->getPosition();
        };

        callbacks.read = [](void* destination, sf_count_t count, void* user) -> sf_count_t
        {
            auto& self = *static_cast<Io*>(user);
            auto* bytes = static_cast<char*>(destination);
            sf_count_t done = 0;

            // Goes on after short reads until the count is met or the stream gives nothing more.
            // The pieces of at most 1 MiB keep each request within the int that the stream's read
            // takes.
            while (done < count)
            {
                const auto chunk = static_cast<int>(std::min<sf_count_t>(count - done, 1 << 20));
                const auto got = self.stream->read(bytes + done, chunk);

                if (got <= 0)
                    break;

                done += got;
            }

            return done;
        };

        // The stream is only ever opened for reading; reporting 0 bytes written makes any write
        // count as failed.
        callbacks.write = [](const void*, sf_count_t, void*) -> sf_count_t
        {
            return 0;
        };
        callbacks.tell = [](void* user) -> sf_count_t
        {
            return static_cast<Io*>(user)->stream->getPosition();
        };
    }

    std::unique_ptr<juce::InputStream> stream;
    juce::int64 length = -1;
    SF_VIRTUAL_IO callbacks{};
};

// The containers of the table except MP3, in the form that openStream takes as its allowed list.
const std::vector<SndfileAudioReader::Container>& SndfileAudioReader::embeddedContainers()
{
    static const std::vector<Container> containers{Container::wav, Container::aiff, Container::flac,
                                                   Container::ogg};
    return containers;
}

std::optional<SndfileAudioReader::Container>
SndfileAudioReader::containerForExtension(const juce::String& extension)
{
    // Brings ".WAV" and "wav" to the same form. An empty extension matches no entry and gives
    // nothing.
    const auto bare = extension.trimCharactersAtStart(".").toLowerCase();

    for (const auto& info : containerInfos)
        for (const auto* candidate : info.extensions)
            if (bare == candidate)
                return info.container;

    return std::nullopt;
}

// The extension narrows the allowed list to a single container, so a FLAC stream in a file named
// .wav is refused by openStream, although FLAC itself is supported.
std::unique_ptr<SndfileAudioReader> SndfileAudioReader::openFile(const juce::File& file, const Limits& limits,
                                                                 juce::String& reason, Refusal* refusal,
                                                                 double* headerRate)
{
    // Set first, so that each early return below already carries the right refusal.
    if (refusal != nullptr)
        *refusal = Refusal::unreadable;

    const auto container = containerForExtension(file.getFileExtension());

    if (!container.has_value())
    {
        reason = "is not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file.";
        return nullptr;
    }

    // Folders, FIFOs and devices are never opened: a FIFO would block the reading thread.
    struct stat status
    {
    };
    const auto path = file.getFullPathName();

    // stat follows symbolic links, so a link to a regular file is accepted. This has to come
    // before createInputStream, which would open the path.
    if (path.isEmpty() || ::stat(path.toRawUTF8(), &status) != 0 || !S_ISREG(status.st_mode))
    {
        reason = "is not a regular file.";
        return nullptr;
    }

    auto stream = file.createInputStream();

    if (stream == nullptr)
    {
        reason = "could not be opened.";
        return nullptr;
    }

    return openStream(std::move(stream), {*container}, limits, reason, refusal, headerRate);
}

// Returns a reader positioned for reading, or null with reason and refusal filled in. On success
// reason is empty and refusal is none. headerRate is written once libsndfile has accepted the
// stream as an allowed container, so a caller can have the rate even when a later check refuses
// it.
std::unique_ptr<SndfileAudioReader> SndfileAudioReader::openStream(std::unique_ptr<juce::InputStream> stream,
                                                                   const std::vector<Container>& allowed,
                                                                   const Limits& limits, juce::String& reason,
                                                                   Refusal* refusal, double* headerRate)
{
    Refusal ignored = Refusal::none;
    // Gives the code below one place to write to, whether or not the caller asked for the refusal.
    // It stays at unreadable until a check names something more exact, and only
    // checkDeclaredLength sets it to none.
    auto& why = refusal != nullptr ? *refusal : ignored;
    why = Refusal::unreadable;
    reason = {};

    const auto names = describe(allowed);
    // The article follows the first name in the list: "is not an AIFF or FLAC file." but "is not a
    // WAV or AIFF file."
    const auto notAllowed =
        juce::String(names.startsWithChar('A') || names.startsWith("MP3") || names.startsWith("Ogg")
                         ? "is not an "
                         : "is not a ") +
        names + " file.";

    if (stream == nullptr)
    {
        reason = "could not be opened.";
        return nullptr;
    }

    auto io = std::make_unique<Io>(std::move(stream));

    if (io->length <= 0)
    {
        reason = io->length == 0 ? "is empty." : "could not be opened.";
        return nullptr;
    }

    // Taken before any splice: the truncation check below compares against the whole stream, while
    // io->length may by then be the total of the pieces.
    const auto streamLength = io->length;

    // libsndfile only ever sees a container we decode, and of a WAV or AIFF only the chunks it decodes
    // from.
    const auto checked = SndfileHeaderCheck::inspect(*io->stream);
    // The inspection works on this same stream and may leave it anywhere, so it is put back to the
    // start.
    io->stream->setPosition(0);
    const auto expected = containerFor(checked.type);
    if (!expected.has_value() || std::find(allowed.begin(), allowed.end(), *expected) == allowed.end())
    {
        reason = notAllowed;
        return nullptr;
    }
    // Tested after the container, so that a stream of a type not allowed is reported as that and
    // not as damaged.
    if (checked.damage.isNotEmpty())
    {
        why = Refusal::damaged;
        reason = checked.damage;
        return nullptr;
    }
    // With no pieces the stream is used as it is. The replacement has to happen before
    // sf_open_virtual is given the address of io, since the old Io is destroyed here after giving
    // up its stream.
    if (!checked.pieces.empty())
        io =
            std::make_unique<Io>(std::make_unique<SplicedInputStream>(std::move(io->stream), checked.pieces));

    // libsndfile expects the format field to be zero when it opens a file for reading, hence the
    // empty braces.
    SF_INFO info{};
    auto* handle = sf_open_virtual(&io->callbacks, SFM_READ, &info, io.get());

    if (handle == nullptr)
    {
        // A RIFF or IFF form is what it says it is; what libsndfile cannot take from it is an
        // encoding or a layout of the samples it does not decode.
        const bool isForm = *expected == Container::wav || *expected == Container::aiff;
        reason = isForm ? juce::String(*expected == Container::wav ? "is a WAV" : "is an AIFF") +
                              " file whose samples are in a form that cannot be decoded."
                        : notAllowed;
        return nullptr;
    }

    // Checks again with what libsndfile itself found. This is where an Ogg stream that holds
    // something other than Vorbis is turned away.
    const auto container = detectedContainer(info.format);

    if (!container.has_value() || std::find(allowed.begin(), allowed.end(), *container) == allowed.end())
    {
        // No reader owns the handle yet, so it is closed by hand; from the construction below on,
        // the reader's destructor does this on every return.
        sf_close(handle);
        reason = notAllowed;
        return nullptr;
    }

    std::unique_ptr<SndfileAudioReader> reader(
        new SndfileAudioReader(std::move(io), handle, *container, infoFor(*container).formatName));

    const auto numChannels = info.channels;
    const auto rate = static_cast<double>(info.samplerate);

    // Written ahead of the checks, so the rate is also known for a stream refused over it.
    if (headerRate != nullptr)
        *headerRate = rate;
    const auto frames = static_cast<juce::int64>(info.frames);

    // A sample chunk that declares more than the stream holds is a damaged or cut file (libsndfile
    // would quietly play what is there), unless its size is one that says the length is unknown.
    if (checked.declaredSampleBytes >= 0 && !checked.sampleSizeIsUnknown &&
        checked.declaredSampleBytes > streamLength - checked.sampleOffset)
    {
        why = Refusal::damaged;
        reason = "is truncated.";
    }
    else if (numChannels <= 0 || numChannels > limits.maxChannels)
    {
        why = Refusal::tooManyChannels;
        reason = numChannels <= 0 ? juce::String("has no channels.")
                                  : "has " + juce::String(numChannels) + " channels; at most " +
                                        juce::String(limits.maxChannels) + " are supported.";
    }
    else if (!(rate >= limits.minSampleRate && rate <= limits.maxSampleRate))
    {
        why = Refusal::rateOutOfRange;
        reason = "has a sample rate of " + describeNumber(rate) + " Hz; rates from " +
                 describeNumber(limits.minSampleRate / 1000.0) + " kHz to " +
                 describeNumber(limits.maxSampleRate / 1000.0) + " kHz are supported.";
    }
    else if (frames <= 0)
    {
        why = Refusal::noSamples;
        reason = "holds no samples.";
    }
    else if (const auto seconds = static_cast<double>(frames) / rate; !(seconds <= limits.maxLengthSeconds))
    {
        why = Refusal::tooLong;
        reason = "is " + juce::String(seconds, 1) + " s long; at most " +
                 describeNumber(limits.maxLengthSeconds) + " s are supported.";
    }
    else
    {
        // These fields must be set before checkDeclaredLength, which works from the channel count,
        // rate, length and format, and compares a fresh open against them. usesFloatingPointData
        // tells callers that the int buffers filled by readSamples hold floats.
        reader->sampleRate = rate;
        reader->numChannels = static_cast<unsigned int>(numChannels);
        reader->lengthInSamples = frames;
        reader->bitsPerSample = bitsPerSampleFor(info.format & SF_FORMAT_SUBMASK);
        reader->usesFloatingPointData = true;
        reader->declaredFrames = frames;
        reader->format = info.format;
        reader->lengthIsEstimate = *container == Container::mp3 || isMpeg(info.format & SF_FORMAT_SUBMASK);
        why = reader->checkDeclaredLength(info.format & SF_FORMAT_SUBMASK, limits, reason);
    }

    // Dropping the reader here closes the handle and releases the stream.
    if (why != Refusal::none)
        return nullptr;

    return reader;
}

// Takes over both the stream and the open handle. The base class gets a null stream because it
// would delete one given to it, and Io already owns it.
SndfileAudioReader::SndfileAudioReader(std::unique_ptr<Io> ioToUse, sf_private_tag* handleToUse,
                                       Container containerToUse, const juce::String& name)
    : juce::AudioFormatReader(nullptr, name)
    , io(std::move(ioToUse))
    , handle(handleToUse)
    , container(containerToUse)
{
}

// The handle is closed in the body, before the members go, so that libsndfile can still call into
// io. It is null when an earlier restart could not open the stream again.
SndfileAudioReader::~SndfileAudioReader()
{
    if (handle != nullptr)
        sf_close(handle);
}

// Settles the length of an accepted stream and leaves the reader ready at its first frame. For
// plain samples a division is enough: stereo 24-bit takes 6 bytes per frame, so a stream of 6044
// bytes allows at most 1007 frames. Everything else is decoded and counted, then opened afresh.
SndfileAudioReader::Refusal SndfileAudioReader::checkDeclaredLength(int subtype, const Limits& limits,
                                                                    juce::String& reason)
{
    const auto channels = static_cast<juce::int64>(numChannels);
    // One block of floats, 2048 for stereo. It is sized here once; moveTo and readSamples decode
    // into the same block and rely on numChannels staying as it is.
    interleaved.assign(static_cast<size_t>(framesPerBlock * channels), 0.0f);

    auto refuse = [&reason](const char* text)
    {
        reason = text;
        return Refusal::damaged;
    };

    // Uncompressed audio: the samples the header announces must all be in the stream.
    if (container == Container::wav || container == Container::aiff)
        if (const auto bytes = bytesPerStoredSample(subtype); bytes > 0)
            return lengthInSamples <= io->length / (channels * bytes) ? Refusal::none
                                                                      : refuse("is truncated.");

    // Everything else: decode the whole stream once, block by block, and count. A header that
    // promises more than the data holds is refused, and so is data that runs on past it. MPEG audio
    // (an MP3, or MP3 inside a WAV) has no length of its own (libsndfile estimates one): the count
    // is its length.
    const auto maxFrames =
        lengthIsEstimate ? static_cast<juce::int64>(limits.maxLengthSeconds * sampleRate) : lengthInSamples;
    juce::int64 decoded = 0;

    // Stops at the end of the data or within one block past maxFrames, so the work stays bounded.
    // With 5000 frames declared, four full blocks and one of 904 give exactly 5000, and the next
    // call returns 0; data that runs on would reach 5120 and end the loop.
    for (;;)
    {
        const auto got = sf_readf_float(handle, interleaved.data(), framesPerBlock);

        if (got <= 0)
            break;

        decoded += got;

        if (decoded > maxFrames)
            break;
    }

    // Comes before the count is judged, since frames counted across a change of channels or rate
    // would not measure one length.
    if (!isUnchanged())
        return refuse("changes its format while it is decoded.");

    if (lengthIsEstimate)
    {
        if (decoded <= 0)
        {
            reason = "holds no samples.";
            return Refusal::noSamples;
        }

        if (decoded > maxFrames)
        {
            reason = "is longer than " + juce::String(limits.maxLengthSeconds, 1) + " s.";
            return Refusal::tooLong;
        }

        // From here on the counted length replaces the estimate. declaredFrames keeps the old
        // value, which is why comparisons against it are skipped for estimated lengths.
        lengthInSamples = decoded;
    }
    else if (decoded < lengthInSamples)
        return refuse("is truncated.");
    else if (decoded > lengthInSamples)
        return refuse("holds more audio than its header says.");

    // Back to the start by opening the stream afresh: libsndfile's seek back in some Ogg Vorbis
    // streams lands short of the first frame and then reads shifted and short.
    decodesForwardOnly = true;
    if (!restart())
        return refuse("could not be read.");

    return Refusal::none;
}

// Closes the decoder and opens the same stream again from its first byte. The position is unknown
// until the new handle proves to describe the same audio as the first open. If the open fails,
// handle stays null, and isUnchanged then makes later reads return silence and false.
bool SndfileAudioReader::restart()
{
    if (handle != nullptr)
        sf_close(handle);
    handle = nullptr;
    position = -1;

    if (!io->stream->setPosition(0))
        return false;

    SF_INFO info{};
    handle = sf_open_virtual(&io->callbacks, SFM_READ, &info, io.get());

    // Callers were told the channels, rate and length of the first open, and interleaved was sized
    // by it, so a stream that now reads differently must not be used.
    if (handle == nullptr || info.format != format || info.channels != static_cast<int>(numChannels) ||
        static_cast<double>(info.samplerate) != sampleRate ||
        (!lengthIsEstimate && static_cast<juce::int64>(info.frames) != declaredFrames))
        return false;

    position = 0;
    return true;
}

// Puts the decoder at the given frame, or leaves position at -1 so that the next read has to move
// again. In a forward-only stream, going from 5000 to 6000 decodes 1000 frames and drops them;
// going back to 3000 reopens and decodes 1024, 1024 and 952.
bool SndfileAudioReader::moveTo(juce::int64 frame)
{
    if (!decodesForwardOnly)
    {
        position = sf_seek(handle, frame, SEEK_SET) == frame ? frame : -1;
        return position == frame;
    }

    // Compressed audio: forward by decoding, from a fresh open where the frame lies behind.
    if ((position < 0 || frame < position) && !restart())
        return false;

    while (position < frame)
    {
        // The last block is cut short so that decoding stops exactly at the wanted frame. The
        // samples land in interleaved and are overwritten by the next read.
        const auto wanted = static_cast<int>(std::min<juce::int64>(framesPerBlock, frame - position));
        const auto got = sf_readf_float(handle, interleaved.data(), wanted);

        if (got <= 0)
        {
            position = -1;
            return false;
        }

        position += got;
    }

    return true;
}

// Asks libsndfile for its current view of the stream and compares it with what was accepted. The
// block size and the sample layout depend on the channel count, so a change partway through must
// stop the reading.
bool SndfileAudioReader::isUnchanged()
{
    if (handle == nullptr)
        return false;

    // Starts at zero, so a command that fills nothing in leaves 0 channels and counts as a change.
    SF_INFO now{};
    sf_command(handle, SFC_GET_CURRENT_SF_INFO, &now, sizeof(now));

    return now.channels == static_cast<int>(numChannels) &&
           static_cast<double>(now.samplerate) == sampleRate &&
           (lengthIsEstimate || static_cast<juce::int64>(now.frames) == declaredFrames);
}

// Fills the int buffers with float samples. Whatever cannot be delivered is set to silence, and
// false reports a failure; asking for frames past the end is not one.
bool SndfileAudioReader::readSamples(int* const* destChannels, int numDestChannels,
                                     int startOffsetInDestBuffer, juce::int64 startSampleInFile,
                                     int numSamples)
{
    // Shortens numSamples to what exists: with a length of 1000, a request for 200 frames from 900
    // leaves 100 to decode and silence after them. A start at or past the end leaves nothing, and
    // the call succeeds below.
    clearSamplesBeyondAvailableLength(destChannels, numDestChannels, startOffsetInDestBuffer,
                                      startSampleInFile, numSamples, lengthInSamples);

    if (numSamples <= 0)
        return true;

    const auto channels = static_cast<int>(numChannels);
    // Silences each given channel from the frame done to the end of the request, so that a failed
    // read leaves no stale data there.
    auto clearFrom = [&](int done)
    {
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                juce::FloatVectorOperations::clear(reinterpret_cast<float*>(destChannels[c]) +
                                                       startOffsetInDestBuffer + done,
                                                   numSamples - done);
    };

    // A negative start has to be caught here, as -1 would equal the mark for an unknown position
    // and skip the move below.
    if (startSampleInFile < 0 || !isUnchanged())
    {
        clearFrom(0);
        return false;
    }

    // Reads that follow on from each other match position and need no seek, which matters most
    // where going back means decoding from the start again.
    if (startSampleInFile != position && !moveTo(startSampleInFile))
    {
        clearFrom(0);
        return false;
    }

    int done = 0;

    while (done < numSamples)
    {
        const auto wanted = std::min(framesPerBlock, numSamples - done);
        const auto got = static_cast<int>(sf_readf_float(handle, interleaved.data(), wanted));

        if (got <= 0)
        {
            clearFrom(done);
            return false;
        }

        for (int c = 0; c < numDestChannels; ++c)
        {
            // A null entry is a channel the caller does not want.
            if (destChannels[c] == nullptr)
                continue;

            auto* out = reinterpret_cast<float*>(destChannels[c]) + startOffsetInDestBuffer + done;

            // Sample c of frame i sits at i * channels + c, so in stereo frame 3 of the right
            // channel is element 7. Destination channels the stream does not have are filled with
            // silence.
            if (c < channels)
                for (int i = 0; i < got; ++i)
                    out[i] = interleaved[static_cast<size_t>(i * channels + c)];
            else
                juce::FloatVectorOperations::clear(out, got);
        }

        done += got;
        // Advanced with each block, so it is still right when a later block fails and the function
        // returns early.
        position += got;
    }

    // Asked once more because the format can change during the reads above; the samples are then
    // left in place but reported as failed.
    return isUnchanged();
}
