#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

struct sf_private_tag;

// The one decoder for audio from outside the process (IR files, embedded IR images, library
// files): libsndfile behind the framework's reader interface.
//
// Opening checks everything a hostile header could use to make us allocate or spin before a single
// sample is read: the detected container must be one the caller allows (for a file, the one its
// extension names), the channel count, rate and length must lie within the caller's limits, and
// the declared length must fit the data (for uncompressed audio by arithmetic on the stream size;
// for compressed audio by decoding the stream once in small blocks and counting). Rate, channels
// and length are read again after that pass and on every read; a change refuses the input.
// Compressed audio is read back from a fresh open after that pass, and a read that goes back opens
// it afresh again and decodes forward, so every read gives exactly what one decode from the start
// gives.
//
// Samples are delivered as floats (uncompressed integer audio scaled by 2^(bits - 1)).
class SndfileAudioReader final : public juce::AudioFormatReader
{
public:
    enum class Container
    {
        wav,
        aiff,
        flac,
        ogg,
        mp3
    };

    // Why an input was refused, for callers that word their own messages.
    enum class Refusal
    {
        none,
        unreadable,      // not a container the caller allows, empty, or no stream
        tooManyChannels, // also no channels at all
        rateOutOfRange,
        tooLong,
        noSamples,
        damaged // declared length does not fit the data, or the format changed while decoding
    };

    // What a caller agrees to decode. Checked after opening, before any sample is read.
    struct Limits
    {
        int maxChannels = 2;
        double minSampleRate = 8000.0;
        double maxSampleRate = 768000.0;
        double maxLengthSeconds = 15.1;
    };

    // The containers embedded audio may use: MP3 has no signature worth the name and is never
    // accepted from a document.
    static const std::vector<Container>& embeddedContainers();

    // The container a file name extension names ("wav", ".AIFF", ...), if any.
    static std::optional<Container> containerForExtension(const juce::String& extension);

    // headerRate, when given, receives the rate the header declares (for messages about it).
    //
    // Opens a regular file whose extension names a container and whose content is that container.
    // On failure returns null and sets reason to a short predicate ("is truncated.") that callers
    // put after their own subject ("The file ...").
    static std::unique_ptr<SndfileAudioReader> openFile(const juce::File& file, const Limits& limits,
                                                        juce::String& reason, Refusal* refusal = nullptr,
                                                        double* headerRate = nullptr);

    // Opens audio held in a stream (which must know its total length) whose content is one of the
    // allowed containers. The reader owns the stream.
    static std::unique_ptr<SndfileAudioReader> openStream(std::unique_ptr<juce::InputStream> stream,
                                                          const std::vector<Container>& allowed,
                                                          const Limits& limits, juce::String& reason,
                                                          Refusal* refusal = nullptr,
                                                          double* headerRate = nullptr);

    ~SndfileAudioReader() override;

    Container getContainer() const noexcept { return container; }

    bool readSamples(int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override;

private:
    struct Io;

    SndfileAudioReader(std::unique_ptr<Io> io, sf_private_tag* handle, Container container,
                       const juce::String& formatName);

    bool isUnchanged();
    Refusal checkDeclaredLength(int subtype, const Limits& limits, juce::String& reason);
    bool restart();
    bool moveTo(juce::int64 frame);

    std::unique_ptr<Io> io;
    sf_private_tag* handle = nullptr;
    Container container;
    juce::int64 declaredFrames = 0;
    bool lengthIsEstimate = false; // MPEG: libsndfile estimates the length; the counted one is used
    // Compressed audio, counted by decoding it: it is only ever decoded forward from a fresh open,
    // never sought in (libsndfile's seek in some Ogg Vorbis streams lands off the frame it names).
    bool decodesForwardOnly = false;
    int format = 0; // libsndfile's format code, as first opened
    juce::int64 position = 0;
    std::vector<float> interleaved;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SndfileAudioReader)
};
