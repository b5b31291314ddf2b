// The built bundles, loaded as a host loads them, with a library folder holding files that once made
// the library worker spin for good or crashed the host (a WAV with an overrunning chunk, an Ogg
// Vorbis stream whose setup header libvorbis sorts on the stack, paged behind a fragment libogg
// drops): the instance lists and hashes the good files, and the host can still release it.

#include "Host/PluginHost.h"
#include "IR/HostileAudio.h"
#include "IR/VorbisStreams.h"
#include "Support/HangWatch.h"
#include "Support/SettingsFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sqlite3.h>

namespace HostedLibraryScanTestsFile
{
namespace
{
using VARO::Test::PluginFormatKind;
using VARO::Test::PluginHost;

constexpr int goodFiles = 9;

// Rows of the library's own database, read as another process would (read-only, without waiting
// for the instance's writer).
struct Listed
{
    int hashed = 0;
    int damagedListed = 0;
};

Listed readLibrary()
{
    Listed listed;
    const auto path = Directories::getDefaultAppDir().getChildFile(".ir_browser.db").getFullPathName();
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        sqlite3_close(db);
        return listed;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, contentHash FROM files WHERE isDir = 0", -1, &statement,
                           nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW)
        {
            const juce::String name(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
            const bool hashed =
                sqlite3_column_type(statement, 1) != SQLITE_NULL && sqlite3_column_bytes(statement, 1) > 0;
            if (name == "Damaged.wav" || name == "Damaged.ogg")
                ++listed.damagedListed;
            else if (hashed && name.startsWith("Cab "))
                ++listed.hashed;
        }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return listed;
}

void writeImpulse(const juce::File& file, int index)
{
    juce::AudioBuffer<float> impulse(1, 480);
    impulse.clear();
    impulse.setSample(0, 0, 0.8f);
    impulse.setSample(0, 10 + index, -0.3f);
    std::unique_ptr<juce::OutputStream> out(file.createOutputStream().release());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(out.get(), 48000.0, 1, 24, {}, 0));
    ASSERT_NE(writer, nullptr);
    out.release();
    ASSERT_TRUE(writer->writeFromAudioSampleBuffer(impulse, 0, impulse.getNumSamples()));
}

class HostedLibraryScan : public ::testing::TestWithParam<PluginFormatKind>
{
};

TEST_P(HostedLibraryScan, AFolderHoldingDamagedFilesIsListedAndTheHostCanReleaseThePlugin)
{
    VARO::Test::TemporaryFolder folder;
    for (int i = 0; i < goodFiles; ++i)
        writeImpulse(folder.getChildFile("Cab " + juce::String(i + 1) + ".wav"), i);
    const auto damaged = VARO::Test::HostileAudio::wavWithOverrunningInfoChunk();
    ASSERT_TRUE(folder.getChildFile("Damaged.wav").replaceWithData(damaged.getData(), damaged.getSize()));
    VARO::Test::VorbisStreams::Stream crashing;
    crashing.setup.books = {{1, 2, 0}, {1, 1u << 20, 0}};
    crashing.setupBehindFragment = true;
    const auto ogg = VARO::Test::VorbisStreams::build(crashing);
    ASSERT_TRUE(folder.getChildFile("Damaged.ogg").replaceWithData(ogg.getData(), ogg.getSize()));
    VARO::Test::writeSharedSettings({{"FsLibraryRootDirs", folder.get().getFullPathName()}});

    {
        const VARO::Test::HangWatch watch("Scanning a library folder that holds damaged files, then "
                                          "releasing the plug-in");
        juce::String error;
        auto instance = PluginHost::shared().load(GetParam(), 48000.0, 256, error);
        ASSERT_NE(instance, nullptr) << error;
        instance->prepareToPlay(48000.0, 256);

        Listed listed;
        EXPECT_TRUE(VARO::Test::runMessageLoopUntil(
            [&]
            {
                listed = readLibrary();
                return listed.hashed == goodFiles && listed.damagedListed == 2;
            }))
            << "hashed " << listed.hashed << " of " << goodFiles << ", damaged files listed "
            << listed.damagedListed << " of 2";

        instance->releaseResources();
        instance.reset();
    }

    VARO::Test::forgetTheLibrary();
}

INSTANTIATE_TEST_SUITE_P(Formats, HostedLibraryScan,
                         ::testing::Values(PluginFormatKind::vst3, PluginFormatKind::lv2),
                         [](const auto& info)
                         { return info.param == PluginFormatKind::vst3 ? "VST3" : "LV2"; });
} // namespace
} // namespace HostedLibraryScanTestsFile
