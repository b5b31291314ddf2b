/*
 * Checks the audio reader built on libsndfile through its two entries: openFile judges a file
 * together with its extension, and openStream judges an image in memory against a set of
 * containers. Both apply the caller's limits and give back a reader, or null with a reason. Files
 * come from libsndfile's own writer, so decoded samples can be held against known ones; after that
 * come wrong containers, exceeded limits, crafted images, seeks and cut streams. Decoding of
 * crafted images runs under a hang watch, with a counter holding the heap's peak below a fixed
 * bound.
 */
#include "IR/HostileAudio.h"
#include "IR/SndfileAudioReader.h"
#include "Support/AllocationCounter.h"
#include "Support/HangWatch.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <string_view>
#include <type_traits>

namespace SndfileAudioReaderTestsFile
{
namespace
{
using VARO::Test::AllocationCounter;
using Container = SndfileAudioReader::Container;
namespace Hostile = VARO::Test::HostileAudio;

// Every fault here is far below this; a decoder that trusts a hostile header goes far above it.
constexpr size_t allocationBound = 8u << 20;

// Opens an image as embedded audio. The stream reads the image in place, so the image must outlive
// the reader. When the result is null, the reason says why.
std::unique_ptr<SndfileAudioReader> openImage(const juce::MemoryBlock& image, juce::String& reason,
                                              SndfileAudioReader::Limits limits = {})
{
    return SndfileAudioReader::openStream(
        std::make_unique<juce::MemoryInputStream>(image.getData(), image.getSize(), false),
        SndfileAudioReader::embeddedContainers(), limits, reason);
}

// Runs the work under a watch that fails the test and ends the program if it has not finished after
// a generous time, so that a decoder spinning on a crafted header is reported instead of stalling
// the run (waiting for a thread stuck in the decoder would stall it as well).
template <typename Work> void runWithHangGuard(Work&& work)
{
    // The watch covers this scope, and the work runs on the calling thread. A failed ASSERT inside
    // the work leaves only the lambda, not the test that called it.
    const VARO::Test::HangWatch watch("Decoding a hostile image");
    work();
}

// Integer samples that survive the given depth exactly, as libsndfile's full-scale ints, and the
// floats the reader must hand back for them.
struct ExactSamples
{
    // Both lists are interleaved and run in step: frame i of channel c is at i * channels + c.
    std::vector<int> stored;
    std::vector<float> expected;
};

ExactSamples makeExactSamples(int bits, int channels, int frames)
{
    // A float has 24 significant bits, so samples of 32-bit files use only their upper 24. With
    // more, the expected floats would be rounded and an exact comparison would fail.
    const int effective = std::min(bits, 24);
    const int range = 1 << (effective - 1);
    ExactSamples samples;
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
        {
            // Steps through the depth's range, with another step and offset in each channel. At 8
            // bits the range is 128, and frame 7 of channel 0 gives 259 % 256 - 128 = -125.
            const int value = (i * (37 + 11 * c) + 5 * c) % (2 * range) - range;
            // Moves the value to the top of the int, where libsndfile expects full scale; the
            // shift is done unsigned because the value may be negative. At 8 bits, -125 becomes
            // -125 * 2^24, and dividing by 2^31 gives -125/128 = -0.9765625.
            const int full = static_cast<int>(static_cast<unsigned int>(value) << (32 - effective));
            samples.stored.push_back(full);
            samples.expected.push_back(static_cast<float>(static_cast<double>(full) / 2147483648.0));
        }
    return samples;
}

// Writes interleaved samples with libsndfile itself, so the reader is checked against another writer.
template <typename Sample>
bool writeFile(const juce::File& file, int format, int channels, int rate, const std::vector<Sample>& samples)
{
    // Zeroed first, then given the three fields that libsndfile needs to open a file for writing.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    auto* handle = sf_open(file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (handle == nullptr)
        return false;
    const auto frames = static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels));
    sf_count_t written = 0;
    // The two write functions take different sample types, so just the branch that fits the vector
    // is compiled. Both count frames, not single samples.
    if constexpr (std::is_same_v<Sample, float>)
        written = sf_writef_float(handle, samples.data(), frames);
    else
        written = sf_writef_int(handle, samples.data(), frames);
    // Closing completes the header and flushes the data, so it must come before the file is read.
    // A short write is reported to the caller as failure.
    sf_close(handle);
    return written == frames;
}

TEST(SndfileAudioReaderTest, DecodesEveryLosslessFormatAndDepthExactly)
{
    VARO::Test::TemporaryFolder folder;

    const struct
    {
        const char* extension;
        int format;
        int bits;
        bool isFloat;
    } formats[] = {
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8, false},
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, false},
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24, false},
        {"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 32, false},
        {"wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 32, true},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8, false},
        {"aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 16, false},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 24, false},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, 32, false},
        {"aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 32, true},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 8, false},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16, false},
        {"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, false},
    };
    const int rates[] = {44100, 48000, 96000, 192000};

    int fileIndex = 0;
    for (const auto& f : formats)
        for (int channels = 1; channels <= 2; ++channels)
        {
            // The index goes up with each file, so the four rates take turns across formats and
            // channel counts, and the 17 extra frames give each file a length of its own.
            const int rate = rates[fileIndex % 4];
            const int frames = 3000 + 17 * fileIndex;
            // The index moves on here, after the rate and the length were taken from it.
            const auto file = folder.getChildFile("take" + juce::String(fileIndex++) + "." + f.extension);
            SCOPED_TRACE(file.getFileName() + " " + juce::String(f.bits) + " bit, " + juce::String(channels) +
                         " ch, " + juce::String(rate) + " Hz");

            auto samples = makeExactSamples(f.bits, channels, frames);
            // Float files receive the expected values themselves. Integer files receive the
            // full-scale ints, from which libsndfile keeps the upper bits of the depth.
            ASSERT_TRUE(f.isFloat ? writeFile(file, f.format, channels, rate, samples.expected)
                                  : writeFile(file, f.format, channels, rate, samples.stored));

            juce::String reason;
            auto reader = SndfileAudioReader::openFile(file, {}, reason);
            ASSERT_NE(reader, nullptr) << reason;
            EXPECT_EQ(reader->numChannels, static_cast<unsigned int>(channels));
            EXPECT_EQ(reader->sampleRate, rate);
            EXPECT_EQ(reader->lengthInSamples, frames);
            EXPECT_EQ(reader->bitsPerSample, static_cast<unsigned int>(f.bits));

            juce::AudioBuffer<float> decoded(channels, frames);
            ASSERT_TRUE(reader->read(&decoded, 0, frames, 0, true, true));

            // Counted and checked once, so that a broken format gives one failure and not
            // thousands.
            int mismatches = 0;
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    if (decoded.getSample(c, i) != samples.expected[static_cast<size_t>(i * channels + c)])
                        ++mismatches;
            EXPECT_EQ(mismatches, 0);

            // A read from the middle after reading to the end: the reader seeks back.
            juce::AudioBuffer<float> part(channels, 100);
            // The part holds frames 1234 to 1333, so its sample 7 is frame 1241. In a stereo file
            // the last channel's value is at 1241 * 2 + 1 = 2483.
            ASSERT_TRUE(reader->read(&part, 0, 100, 1234, true, true));
            EXPECT_EQ(part.getSample(channels - 1, 7),
                      samples.expected[static_cast<size_t>((1241) * channels + channels - 1)]);
        }
}

TEST(SndfileAudioReaderTest, DecodesLossyFormatsToTheirFullLength)
{
    VARO::Test::TemporaryFolder folder;

    const struct
    {
        const char* extension;
        int format;
    } formats[] = {
        {"ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };

    for (const auto& f : formats)
        for (int channels = 1; channels <= 2; ++channels)
        {
            SCOPED_TRACE(juce::String(f.extension) + " " + juce::String(channels) + " ch");
            constexpr int frames = 20000;
            const auto written = Hostile::sineFrames(channels, frames);
            const auto file = folder.getChildFile("lossy" + juce::String(channels) + "." + f.extension);
            ASSERT_TRUE(writeFile(file, f.format, channels, 44100, written));

            juce::String reason;
            auto reader = SndfileAudioReader::openFile(file, {}, reason);
            ASSERT_NE(reader, nullptr) << reason;
            // MP3 stores frames of 1152 samples and its encoder adds some of its own. As 20000 is
            // no multiple of 1152, an equal length shows that the surplus was removed.
            EXPECT_EQ(reader->lengthInSamples, frames);
            EXPECT_EQ(reader->numChannels, static_cast<unsigned int>(channels));

            juce::AudioBuffer<float> decoded(channels, frames);
            ASSERT_TRUE(reader->read(&decoded, 0, frames, 0, true, true));

            // Lossy, so close rather than equal: the error stays far below the signal.
            double error = 0.0, signal = 0.0;
            for (int i = 0; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                {
                    const double expected = written[static_cast<size_t>(i * channels + c)];
                    error += std::pow(decoded.getSample(c, i) - expected, 2.0);
                    signal += expected * expected;
                }
            EXPECT_LT(error, signal * 0.01);
        }
}

TEST(SndfileAudioReaderTest, RefusesContentThatIsNotWhatTheExtensionOrCallerAllows)
{
    VARO::Test::TemporaryFolder folder;
    const auto samples = makeExactSamples(16, 1, 1000);
    const auto flac = folder.getChildFile("real.flac");
    ASSERT_TRUE(writeFile(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 48000, samples.stored));
    const auto au = folder.getChildFile("real.au");
    ASSERT_TRUE(writeFile(au, SF_FORMAT_AU | SF_FORMAT_PCM_16, 1, 48000, samples.stored));

    // Copies under a false extension: the content stays readable for libsndfile, so the refusal
    // must come from comparing it with the extension.
    const auto disguised = folder.getChildFile("disguised.wav");
    ASSERT_TRUE(flac.copyFileTo(disguised));
    const auto auAsWav = folder.getChildFile("au.wav");
    ASSERT_TRUE(au.copyFileTo(auAsWav));

    juce::String reason;
    // The control: the same FLAC file opens under its own name, so the refusal of its copy is due
    // to the name.
    EXPECT_NE(SndfileAudioReader::openFile(flac, {}, reason), nullptr) << reason;
    EXPECT_EQ(SndfileAudioReader::openFile(disguised, {}, reason), nullptr);
    EXPECT_EQ(reason, "is not a WAV file.");
    EXPECT_EQ(SndfileAudioReader::openFile(auAsWav, {}, reason), nullptr);
    // AU is refused under its own extension as well, although libsndfile has just written it.
    EXPECT_EQ(SndfileAudioReader::openFile(au, {}, reason), nullptr);

    // Embedded audio: MP3 is never accepted, whatever its content.
    const auto mp3 = Hostile::writeWithSndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1, 44100,
                                               Hostile::sineFrames(1, 5000));
    ASSERT_GT(mp3.getSize(), 0u);
    EXPECT_EQ(openImage(mp3, reason), nullptr);
    EXPECT_EQ(reason, "is not a WAV, AIFF, FLAC or Ogg Vorbis file.");

    // No bytes at all have a reason of their own, instead of being called an unknown format.
    EXPECT_EQ(openImage(juce::MemoryBlock(), reason), nullptr);
    EXPECT_EQ(reason, "is empty.");
}

TEST(SndfileAudioReaderTest, RefusesAudioOutsideTheCallersLimits)
{
    // Each case breaks one limit and keeps to the others, so the reason can be compared word for
    // word. The last one has 121600 frames at 8000 Hz, which is 15.2 s.
    const struct
    {
        const char* name;
        int channels;
        int rate;
        int frames;
        const char* reason;
    } cases[] = {
        {"three channels", 3, 48000, 100, "has 3 channels; at most 2 are supported."},
        {"4 kHz", 1, 4000, 100, "has a sample rate of 4000 Hz; rates from 8 kHz to 768 kHz are supported."},
        {"15.2 s", 1, 8000, 121600, "is 15.2 s long; at most 15.1 s are supported."},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto image =
            Hostile::writeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.channels, c.rate,
                                      std::vector<float>(size_t(c.channels * c.frames), 0.25f));
        juce::String reason;
        EXPECT_EQ(openImage(image, reason), nullptr);
        EXPECT_EQ(reason, c.reason);
    }

    // The same three channels are fine for a caller that takes them.
    const auto image =
        Hostile::writeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, 48000, std::vector<float>(300, 0.25f));
    juce::String reason;
    // In order: the most channels, the lowest and the highest rate, and the greatest length in
    // seconds. Here 300 values make 100 frames of three channels.
    EXPECT_NE(openImage(image, reason, {64, 1.0, 768000.0, 15.1}), nullptr) << reason;
}

// Each of these made a decoder we used before hang, allocate gigabytes, report a 0 Hz IR or write
// out of bounds. Through the adapter each is refused, or decoded correctly, with a bounded heap.
juce::MemoryBlock wavWithOverrunningList()
{
    static const unsigned char bytes[] = {
        0x52, 0x49, 0x46, 0x46, 0x2c, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x4c, 0x49, 0x53,
        0x54, 0x66, 0x00, 0x00, 0x00, 0x4b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf7, 0xff, 0xff, 0xff, 0xff,
        0xff, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x2d, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
        0xf7, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x2d};
    // The block copies the bytes, so each caller owns its image.
    return {bytes, sizeof(bytes)};
}

// A WAV with a well-formed information chunk (as many editors write one) still opens.
TEST(SndfileAudioReaderTest, AWavWithAnInformationChunkOpens)
{
    juce::MemoryBlock image;
    {
        // Passed as a plain pointer because the writer takes ownership of the stream. The scope
        // ends before the image is searched, since destroying the writer completes the header and
        // the block.
        auto* out = new juce::MemoryOutputStream(image, false);
        juce::WavAudioFormat wav;
        juce::StringPairArray info;
        info.set(juce::WavAudioFormat::riffInfoSoftware, "VARO Studio");
        info.set(juce::WavAudioFormat::riffInfoTitle, "412 V30 Closed");
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(out, 48000.0, 1, 24, info, 0));
        ASSERT_NE(writer, nullptr);
        juce::AudioBuffer<float> impulse(1, 480);
        impulse.clear();
        impulse.setSample(0, 0, 0.5f);
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(impulse, 0, 480));
    }
    const auto* begin = static_cast<const char*>(image.getData());
    const std::string_view list("LIST");
    // Guards the setup: without a LIST chunk in the image, opening it would prove nothing about
    // information chunks.
    ASSERT_NE(std::search(begin, begin + image.getSize(), list.begin(), list.end()), begin + image.getSize())
        << "the writer wrote no information chunk";
    juce::String reason;
    const auto reader = openImage(image, reason, {2, 1.0, 768000.0, 15.1});
    ASSERT_NE(reader, nullptr) << reason;
    EXPECT_EQ(reader->lengthInSamples, 480);
}

TEST(SndfileAudioReaderTest, HostileImagesAreRefusedWithBoundedAllocation)
{
    const struct
    {
        const char* name;
        juce::MemoryBlock image;
        // Permits decoding without demanding it: such an image may also be refused, as long as a
        // reason is given.
        bool mayDecode;
    } cases[] = {
        {"AIFF with 0xFFFF-bit samples", Hostile::aiffWithHugeSampleSize(), false},
        {"AIFF MARK with a huge cue count", Hostile::aiffWithHugeMarkerCount(), true},
        {"FLAC with a second STREAMINFO at 0 Hz", Hostile::flacWithSecondStreamInfo(), false},
        {"64-channel 768 kHz WAV header without data", Hostile::wavHeaderWithoutData(64, 768000), false},
        {"stereo 768 kHz WAV header without data", Hostile::wavHeaderWithoutData(2, 768000), false},
        // Found by fuzzing: libsndfile read this one's information chunk for minutes.
        {"WAV whose LIST chunk runs past the end", wavWithOverrunningList(), false},
    };

    // Pins the sizes of the built images. A WAV of 44 bytes is a plain header with no sound behind
    // it.
    EXPECT_EQ(Hostile::aiffWithHugeSampleSize().getSize(), 54u);
    EXPECT_EQ(Hostile::wavHeaderWithoutData(64, 768000).getSize(), 44u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_GT(c.image.getSize(), 0u);

        runWithHangGuard(
            [&]
            {
                // Starts before the image is opened, so that what libsndfile allocates while
                // parsing the header counts too, and runs on to take in the decoded buffer.
                AllocationCounter counter;
                juce::String reason;
                // Wide limits, so that 64 channels are not what gets an image refused: the fault
                // in its content has to be found. The lowest rate of 1 Hz still shuts out 0 Hz.
                auto reader = openImage(c.image, reason, {64, 1.0, 768000.0, 15.1});

                if (reader != nullptr)
                {
                    EXPECT_TRUE(c.mayDecode) << "accepted";
                    juce::AudioBuffer<float> decoded(static_cast<int>(reader->numChannels),
                                                     static_cast<int>(reader->lengthInSamples));
                    // The result is not checked, because a crafted stream may fail partway. What
                    // counts is that the read ends, stays within the heap bound and leaves a
                    // usable rate.
                    reader->read(&decoded, 0, decoded.getNumSamples(), 0, true, true);
                    EXPECT_GT(reader->sampleRate, 0.0);
                }
                else
                {
                    EXPECT_TRUE(reason.isNotEmpty());
                }

                // Where the counter is not available its figures mean nothing, so the heap checks
                // are left out there.
                if (AllocationCounter::isAvailable())
                {
                    EXPECT_GT(counter.getLargestBlock(), 0u); // the counter sees libsndfile's own blocks
                    EXPECT_LT(counter.getPeakLiveBytes(), allocationBound);
                }
            });
    }
}

TEST(SndfileAudioReaderTest, IntensityStereoMp3DecodesWithinBoundsOrIsRefused)
{
    const auto mp3 = Hostile::mp3WithIntensityStereo();
    ASSERT_EQ(mp3.getSize(), 466u);

    VARO::Test::TemporaryFolder folder;
    // Goes through a file because embedded audio excludes MP3: openImage would refuse these bytes
    // without decoding them.
    const auto file = folder.getChildFile("intensity.mp3");
    ASSERT_TRUE(file.replaceWithData(mp3.getData(), mp3.getSize()));

    runWithHangGuard(
        [&]
        {
            AllocationCounter counter;
            juce::String reason;
            // Refusal is a valid outcome, but a reader that opens must also deliver the full
            // length it announced.
            if (auto reader = SndfileAudioReader::openFile(file, {}, reason))
            {
                juce::AudioBuffer<float> decoded(static_cast<int>(reader->numChannels),
                                                 static_cast<int>(reader->lengthInSamples));
                EXPECT_TRUE(reader->read(&decoded, 0, decoded.getNumSamples(), 0, true, true));
            }
            if (AllocationCounter::isAvailable())
                EXPECT_LT(counter.getPeakLiveBytes(), allocationBound);
        });
}

// Compressed audio is counted by decoding it once; what is read afterwards, from the start, after
// going back, or after skipping ahead, must be exactly what one decode from the start gives.
// libsndfile's own seeks in Ogg Vorbis give other samples: after a seek back to the start this
// stream reads 1024 frames late and short, and a skip of less than two seconds ahead decodes its
// first block against stale samples.
TEST(SndfileAudioReaderTest, CompressedAudioReadsExactlyWhatOneDecodeFromTheStartGives)
{
    const auto ogg = Hostile::oggWithAudioSplitAfterTheSetupHeader();
    ASSERT_GT(ogg.getSize(), 0u);
    // The reference: one pass by libsndfile from start to end, without the adapter and without a
    // seek.
    const auto fresh = Hostile::decodeWithSndfile(ogg);
    ASSERT_TRUE(fresh.opened);
    ASSERT_EQ(fresh.channels, 2);
    ASSERT_GT(fresh.frames, 10000);

    // The fault the stream shows in libsndfile itself: decoded once, then read again from frame 0.
    {
        // libsndfile calls back into this object for its input, so the object must stay alive
        // until the handle is closed.
        Hostile::MemoryFile source{ogg, 0};
        auto io = source.callbacks();
        SF_INFO info{};
        auto* file = sf_open_virtual(&io, SFM_READ, &info, &source);
        ASSERT_NE(file, nullptr);
        std::vector<float> block(2 * 1024);
        // Decodes to the end and drops the samples, 1024 stereo frames at a time; what matters is
        // the state in which this leaves the decoder.
        while (sf_readf_float(file, block.data(), 1024) > 0)
        {
        }
        sf_count_t again = 0;
        if (sf_seek(file, 0, SEEK_SET) == 0)
            for (sf_count_t got; (got = sf_readf_float(file, block.data(), 1024)) > 0;)
                again += got;
        sf_close(file);
        EXPECT_LT(again, fresh.frames) << "libsndfile reads this stream back whole: the case no longer shows "
                                          "the fault it was made for";
    }

    juce::String reason;
    const auto reader = openImage(ogg, reason, {2, 8000.0, 768000.0, 15.1});
    ASSERT_NE(reader, nullptr) << reason;
    // The announced length must be the number of frames that really decode, since the reads below
    // are placed by it.
    ASSERT_EQ(reader->lengthInSamples, fresh.frames);

    // Reads a stretch and compares it exactly with the same stretch of the reference. Frame 5 of a
    // read from 1000, channel 1, is held against the value at 1005 * 2 + 1 = 2011.
    const auto expectFresh = [&](int start, int count)
    {
        SCOPED_TRACE("frames " + std::to_string(start) + " to " + std::to_string(start + count));
        juce::AudioBuffer<float> got(2, count);
        ASSERT_TRUE(reader->read(&got, 0, count, start, true, true));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(got.getSample(c, i), fresh.interleaved[size_t((start + i) * 2 + c)])
                    << "channel " << c << ", frame " << start + i;
    };
    // The order of the reads is part of the test, as each one starts from where the last one
    // stopped. After frames 1000 to 3999, for example, the read at 9000 has to skip 5000 frames.
    const auto frames = static_cast<int>(fresh.frames);
    expectFresh(0, frames);         // from the start, after the counting decode
    expectFresh(1000, 3000);        // back
    expectFresh(9000, 2000);        // a little way ahead
    expectFresh(frames - 500, 500); // the last page
    expectFresh(0, 100);            // back to the start
}

TEST(SndfileAudioReaderTest, StreamsShorterThanTheirHeaderAreRefused)
{
    const auto flac =
        Hostile::writeWithSndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 48000, Hostile::sineFrames(2, 48000));
    // Makes sure that half of the file still holds the whole header and some audio; otherwise the
    // cut could be refused for a different reason.
    ASSERT_GT(flac.getSize(), 2000u);

    juce::String reason;
    // The control: the whole stream opens, so the refusal below is due to the cut.
    EXPECT_NE(openImage(flac, reason), nullptr) << reason;

    // The first half keeps the header, which still declares 48000 frames. The header alone
    // therefore cannot show the cut; the audio behind it has to be compared with it.
    const juce::MemoryBlock cut(flac.getData(), flac.getSize() / 2);
    EXPECT_EQ(openImage(cut, reason), nullptr);
    EXPECT_EQ(reason, "is truncated.");

    // Uncompressed: the sample chunk's declared size is held against the stream, for WAV and AIFF
    // (libsndfile alone would play the part that is there).
    for (const int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_24, SF_FORMAT_AIFF | SF_FORMAT_PCM_16})
    {
        const auto whole = Hostile::writeWithSndfile(format, 2, 48000, Hostile::sineFrames(2, 4800));
        EXPECT_NE(openImage(whole, reason), nullptr) << reason;

        // The sound takes 28800 bytes in the WAV and 19200 in the AIFF, far more than the headers,
        // so the cut falls inside the sample chunk.
        const juce::MemoryBlock half(whole.getData(), whole.getSize() / 2);
        EXPECT_EQ(openImage(half, reason), nullptr);
        EXPECT_EQ(reason, "is truncated.");
    }
}
} // namespace
} // namespace SndfileAudioReaderTestsFile
