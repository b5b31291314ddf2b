#include "Common/XmlWriting.h"
#include "IR/HostileAudio.h"
#include "IR/IREncoding.h"
#include "IR/IRFileReader.h"
#include "Library/MetadataReader.h"
#include "Plugin/HostState.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "Support/AllocationCounter.h"
#include "Support/HangWatch.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace HostileAudioRoadsTestsFile
{
namespace
{
using VARO::Test::AllocationCounter;
namespace Hostile = VARO::Test::HostileAudio;

constexpr size_t allocationBound = 8u << 20;

struct Fixture
{
    const char* name;
    const char* extension;
    juce::MemoryBlock image;
};

std::vector<Fixture> hostileFixtures()
{
    return {
        {"aiff-0xffff-bit-samples", "aiff", Hostile::aiffWithHugeSampleSize()},
        {"aiff-mark-huge-cue-count", "aiff", Hostile::aiffWithHugeMarkerCount()},
        {"flac-second-streaminfo-0hz", "flac", Hostile::flacWithSecondStreamInfo()},
        {"mp3-intensity-stereo-466", "mp3", Hostile::mp3WithIntensityStereo()},
        {"wav-64ch-768khz-no-data", "wav", Hostile::wavHeaderWithoutData(64, 768000)},
        {"wav-2ch-768khz-no-data", "wav", Hostile::wavHeaderWithoutData(2, 768000)},
        {"wav-info-chunk-overruns", "wav", Hostile::wavWithOverrunningInfoChunk()},
        // Well-formed files, so that the roads' accepting side runs too.
        {"valid-wav-16bit-stereo", "wav",
         Hostile::writeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 48000, Hostile::sineFrames(2, 600))},
        {"valid-aiff-24bit-mono", "aiff",
         Hostile::writeWithSndfile(SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, 44100, Hostile::sineFrames(1, 600))},
        {"valid-flac-24bit-stereo", "flac",
         Hostile::writeWithSndfile(SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 96000, Hostile::sineFrames(2, 600))},
        {"valid-ogg-vorbis-mono", "ogg",
         Hostile::writeWithSndfile(SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 48000, Hostile::sineFrames(1, 2000))},
        {"valid-mp3-stereo", "mp3",
         Hostile::writeWithSndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 2, 44100,
                                   Hostile::sineFrames(2, 2000), 1.0)},
    };
}

template <typename Work> void runWithHangGuard(Work&& work)
{
    auto done = std::async(std::launch::async, std::forward<Work>(work));
    ASSERT_EQ(done.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "decoding hung";
    done.get();
}

// A blob with slot 1 holding the image as its embedded audio.
juce::String blobEmbedding(const juce::MemoryBlock& image, const juce::String& name)
{
    juce::XmlElement root(HostState::rootTag);
    juce::ValueTree impulses(ApplicationState::ImpulsesId);
    juce::ValueTree slot(ImpulseState::ImpulseId);
    slot.setProperty(ImpulseState::IndexId, 1, nullptr);
    juce::ValueTree info(ImpulseState::InfoId);
    info.setProperty(ImpulseState::NameId, name, nullptr);
    info.setProperty(ImpulseState::ImpulseDataId, image.toBase64Encoding(), nullptr);
    slot.appendChild(info, nullptr);
    impulses.appendChild(slot, nullptr);
    root.addChildElement(impulses.createXml().release());
    return XmlWriting::toSingleLine(root);
}

// The fuzz targets pick a file's extension with their first byte, in this order.
uint8_t extensionSelector(const juce::String& extension)
{
    const juce::StringArray order{"wav", "aiff", "flac", "ogg", "mp3"};
    return static_cast<uint8_t>(order.indexOf(extension));
}

// With VARO_WRITE_FUZZ_SEEDS set to the source folder, the fixtures are also written into the fuzz
// corpora there, so that every fuzz run starts from them and the sanitizer tree replays them.
void writeSeeds(const Fixture& fixture, const juce::String& blob)
{
    const char* root = std::getenv("VARO_WRITE_FUZZ_SEEDS");
    if (root == nullptr)
        return;

    const auto corpus = juce::File(root).getChildFile("fuzz/corpus");
    auto write = [&](const char* target, uint8_t prefix, const void* data, size_t size)
    {
        juce::MemoryBlock bytes(&prefix, 1);
        bytes.append(data, size);
        const auto file = corpus.getChildFile(target).getChildFile(fixture.name);
        file.getParentDirectory().createDirectory();
        file.replaceWithData(bytes.getData(), bytes.getSize());
    };

    const auto selector = extensionSelector(fixture.extension);
    write("IRFile", selector, fixture.image.getData(), fixture.image.getSize());
    write("Metadata", selector, fixture.image.getData(), fixture.image.getSize());
    write("EmbeddedIR", 1, fixture.image.getData(), fixture.image.getSize());

    const auto file = corpus.getChildFile("BlobRestore").getChildFile(fixture.name);
    file.getParentDirectory().createDirectory();
    file.replaceWithText(blob);
}

// Each fixture on the three roads outside audio takes: dropped on a slot, found in a library
// folder, embedded in a project. Each is refused, or decoded to audio within the limits, with a
// bounded heap and without hanging.
TEST(HostileAudioRoadsTest, EveryRoadRefusesHostileAudioWithBoundedAllocation)
{
    // A hang on any road fails the test at once: the restore road runs on this thread, and the
    // guard of the other two still waits, as its future must, for a thread that never returns.
    const VARO::Test::HangWatch watch("Taking the hostile fixtures down every road");
    VARO::Test::TemporaryFolder folder;
    PluginProcessor processor;
    auto& state = processor.getApplicationState();
    juce::StringArray messages;
    state.onErrorMessage = [&](const juce::String& message)
    {
        messages.add(message);
    };

    for (const auto& fixture : hostileFixtures())
    {
        SCOPED_TRACE(fixture.name);
        ASSERT_GT(fixture.image.getSize(), 0u);

        const auto file = folder.getChildFile(juce::String(fixture.name) + "." + fixture.extension);
        ASSERT_TRUE(file.replaceWithData(fixture.image.getData(), fixture.image.getSize()));
        const auto blob = blobEmbedding(fixture.image, file.getFileName());
        writeSeeds(fixture, blob);

        // The slot road: opened and decoded as loading does it.
        runWithHangGuard(
            [&]
            {
                AllocationCounter counter;
                if (auto reader = IRFileReader::open(file))
                {
                    juce::AudioBuffer<float> decoded;
                    if (IRFileReader::decode(*reader, decoded))
                    {
                        EXPECT_LE(decoded.getNumChannels(), 2);
                        EXPECT_GE(reader->sampleRate, 8000.0);
                    }
                }
                if (AllocationCounter::isAvailable())
                    EXPECT_LT(counter.getPeakLiveBytes(), allocationBound);
            });

        // The library road.
        runWithHangGuard(
            [&]
            {
                AllocationCounter counter;
                MetadataReader reader;
                if (const auto record = reader.readFile(file))
                {
                    EXPECT_GT(record->sampleRate, 0.0);
                    EXPECT_GT(record->lengthSamples, 0);
                }
                if (AllocationCounter::isAvailable())
                    EXPECT_LT(counter.getPeakLiveBytes(), allocationBound);
            });

        // The blob road: restored as a host does it. A refused image leaves the slot empty and
        // marked unavailable.
        {
            AllocationCounter counter;
            processor.setStateInformation(blob.toRawUTF8(), static_cast<int>(blob.getNumBytesAsUTF8()));
            ASSERT_TRUE(VARO::Test::deliverPostedMessages());
            if (AllocationCounter::isAvailable())
                EXPECT_LT(counter.getPeakLiveBytes(), allocationBound);

            const auto& slot = state.getSlot(1);
            if (!slot.hasIr())
                EXPECT_TRUE(static_cast<bool>(slot.getInfo()[IRPropertyIds::UnavailableId]));
            if (juce::String(fixture.name).startsWith("valid-") && fixture.extension != juce::String("mp3"))
                EXPECT_TRUE(slot.hasIr());
        }
    }

    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
}

// The header-only WAV files must be refused on every road: they hold no audio at all.
TEST(HostileAudioRoadsTest, HeadersWithoutDataAreRefusedEverywhere)
{
    VARO::Test::TemporaryFolder folder;
    MetadataReader metadata;

    for (const int channels : {2, 64})
    {
        SCOPED_TRACE(channels);
        const auto image = Hostile::wavHeaderWithoutData(static_cast<uint16_t>(channels), 768000);
        const auto file = folder.getChildFile("header" + juce::String(channels) + ".wav");
        ASSERT_TRUE(file.replaceWithData(image.getData(), image.getSize()));

        EXPECT_EQ(IRFileReader::open(file), nullptr);
        EXPECT_FALSE(metadata.readFile(file).has_value());

        juce::AudioBuffer<float> decoded;
        double rate = 0.0;
        EXPECT_TRUE(IREncoding::decodeBase64ToBuffer(image.toBase64Encoding(), decoded, rate).failed());
    }
}
} // namespace
} // namespace HostileAudioRoadsTestsFile
