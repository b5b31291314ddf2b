#include "Library/Database/DatabaseRowHelpers.h"
#include "Library/Database/DatabaseTestSupport.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>

namespace DatabaseMarksTestsFile
{
using namespace VARO::Test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

namespace
{
class DatabaseMarksTest : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        database = openDatabase();
        ASSERT_TRUE(database->isOpen());
    }

    juce::Result insert(const juce::String& contentHash, const IRAnalysis::IRAnalysisData* data,
                        const juce::String& creator = "Maker")
    {
        return database->insertAnalysis(contentHash, creator, "Pack", 48000.0, 24, 1, 2048,
                                        "https://example.com", data);
    }

    juce::int64 blobBytes(const char* column, const juce::String& contentHash)
    {
        return queryInteger(*database,
                            std::string("SELECT IFNULL(length(") + column +
                                "), -1) FROM analysis WHERE contentHash = ?1",
                            contentHash);
    }

    std::unique_ptr<FileBrowserDatabase> database;
};

std::vector<float> ramp(size_t count, float start)
{
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = start - 0.37f * static_cast<float>(i);
    return values;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

const IRAnalysis::IRAnalysisData fullAnalysis{ramp(1200, 3.5f), ramp(512, -0.25f)};
} // namespace

// ---- Analysis rows -------------------------------------------------------------------------------

TEST_F(DatabaseMarksTest, AnalysisBlobsRoundTripBitForBit)
{
    ASSERT_TRUE(insert("full", &fullAnalysis).wasOk());

    EXPECT_TRUE(database->hasAnalysis("full"));
    EXPECT_EQ(blobBytes("heatmapBaseDb", "full"), 4800);
    EXPECT_EQ(blobBytes("spectrumBaseDb", "full"), 2048);
    const auto data = database->queryAnalysisData("full");
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(sameBits(data->heatmapBaseDb, fullAnalysis.heatmapBaseDb));
    EXPECT_TRUE(sameBits(data->spectrumBaseDb, fullAnalysis.spectrumBaseDb));
}

TEST_F(DatabaseMarksTest, EmptyVectorsAreStoredAsNullAndNeverDiscardTheOther)
{
    struct Case
    {
        const char* label;
        IRAnalysis::IRAnalysisData data;
        bool storesHeatmap, storesSpectrum;
    };
    const Case cases[] = {
        {"both empty", {}, false, false},
        {"heatmap only", {fullAnalysis.heatmapBaseDb, {}}, true, false},
        {"spectrum only", {{}, fullAnalysis.spectrumBaseDb}, false, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(insert(c.label, &c.data).wasOk());
        EXPECT_TRUE(database->hasAnalysis(c.label));
        EXPECT_EQ(blobBytes("heatmapBaseDb", c.label), c.storesHeatmap ? 4800 : -1);
        EXPECT_EQ(blobBytes("spectrumBaseDb", c.label), c.storesSpectrum ? 2048 : -1);

        const auto data = database->queryAnalysisData(c.label);
        ASSERT_EQ(data.has_value(), c.storesHeatmap || c.storesSpectrum);
        if (data)
        {
            EXPECT_TRUE(sameBits(data->heatmapBaseDb, c.data.heatmapBaseDb));
            EXPECT_TRUE(sameBits(data->spectrumBaseDb, c.data.spectrumBaseDb));
        }
    }
}

TEST_F(DatabaseMarksTest, SpectrumDataArrivingLaterFillsInTheStoredRow)
{
    const IRAnalysis::IRAnalysisData heatmapOnly{fullAnalysis.heatmapBaseDb, {}};
    ASSERT_TRUE(insert("late", nullptr, "First Maker").wasOk());
    EXPECT_FALSE(database->queryAnalysisData("late").has_value());

    ASSERT_TRUE(insert("late", &heatmapOnly, "Second Maker").wasOk());
    ASSERT_TRUE(insert("late", &fullAnalysis, "Third Maker").wasOk());

    const auto data = database->queryAnalysisData("late");
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(sameBits(data->heatmapBaseDb, fullAnalysis.heatmapBaseDb));
    EXPECT_TRUE(sameBits(data->spectrumBaseDb, fullAnalysis.spectrumBaseDb));
    // The metadata stays that of the first insert.
    EXPECT_THAT(queryTexts(*database, "SELECT creator FROM analysis"), ElementsAre("First Maker"));
}

TEST_F(DatabaseMarksTest, StoredSpectrumDataIsNeverReplaced)
{
    const IRAnalysis::IRAnalysisData other{ramp(1200, 9.0f), ramp(512, 9.0f)};
    ASSERT_TRUE(insert("kept", &fullAnalysis, "It's \"quoted\"").wasOk());
    ASSERT_TRUE(insert("kept", &other, "Someone else").wasOk());

    const auto data = database->queryAnalysisData("kept");
    ASSERT_TRUE(data.has_value());
    EXPECT_TRUE(sameBits(data->heatmapBaseDb, fullAnalysis.heatmapBaseDb));
    EXPECT_THAT(queryTexts(*database, "SELECT creator FROM analysis"), ElementsAre("It's \"quoted\""));
    EXPECT_EQ(queryInteger(*database, "SELECT COUNT(*) FROM analysis"), 1);
}

TEST_F(DatabaseMarksTest, RaggedBlobReadsAsEmpty)
{
    ASSERT_TRUE(insert("ragged", &fullAnalysis).wasOk());
    database->sqlppConnection.execute("UPDATE analysis SET heatmapBaseDb = zeroblob(4801)");

    const auto data = database->queryAnalysisData("ragged");
    ASSERT_TRUE(data.has_value());
    EXPECT_THAT(data->heatmapBaseDb, IsEmpty());
    EXPECT_TRUE(sameBits(data->spectrumBaseDb, fullAnalysis.spectrumBaseDb));
}

TEST_F(DatabaseMarksTest, OrphanSweepRemovesOnlyAnalysesNoFileCarries)
{
    auto invalid = makeFileEntry("/Lib/broken.wav", "carried-by-invalid");
    invalid.isValidIR = false;
    storeRows(*database, {makeFileEntry("/Lib/good.wav", "carried"), invalid});
    for (const auto* digest : {"carried", "carried-by-invalid", "orphan-1", "orphan-2"})
        storeAnalysisRow(*database, digest);

    EXPECT_THAT(database->findOrphanAnalysis(), UnorderedElementsAre("orphan-1", "orphan-2"));

    ASSERT_TRUE(database->deleteFile(invalid.pathHash).wasOk());
    const auto orphans = database->findOrphanAnalysis();
    EXPECT_THAT(orphans, UnorderedElementsAre("orphan-1", "orphan-2", "carried-by-invalid"));

    // Between listing and deleting, a newly found file takes on one of the listed digests.
    storeRows(*database, {makeFileEntry("/Lib/new.wav", "orphan-2")});
    for (const auto& digest : orphans)
        ASSERT_TRUE(database->deleteAnalysis(digest).wasOk());

    EXPECT_THAT(queryTexts(*database, "SELECT contentHash FROM analysis"),
                UnorderedElementsAre("carried", "orphan-2"));
    EXPECT_TRUE(database->deleteAnalysis("never-stored").wasOk());
    EXPECT_THAT(database->findOrphanAnalysis(), IsEmpty());
}

// ---- Favourites ----------------------------------------------------------------------------------

TEST_F(DatabaseMarksTest, FavouritesAreKeyedByDigestAndFileName)
{
    ASSERT_TRUE(database->addFavourite("digest", "V30.wav").wasOk());
    ASSERT_TRUE(database->addFavourite("digest", "V30.wav").wasOk());
    ASSERT_TRUE(database->addFavourite("digest", "V30 copy.wav").wasOk());
    ASSERT_TRUE(database->addFavourite("other", "a|b.wav").wasOk());
    EXPECT_EQ(queryInteger(*database, "SELECT COUNT(*) FROM favourites"), 3);

    auto keys = database->getAllFavouriteKeys();
    EXPECT_EQ(keys,
              (std::unordered_set<std::string>{"digest|V30.wav", "digest|V30 copy.wav", "other|a|b.wav"}));

    ASSERT_TRUE(database->removeFavourite("digest", "V30 copy.wav").wasOk());
    ASSERT_TRUE(database->removeFavourite("digest", "never stored.wav").wasOk());
    keys = database->getAllFavouriteKeys();
    EXPECT_EQ(keys, (std::unordered_set<std::string>{"digest|V30.wav", "other|a|b.wav"}));
}

TEST_F(DatabaseMarksTest, FavouritesListShowsEveryValidFileOfAMarkByName)
{
    auto invalid = makeFileEntry("/Lib/C/Zed.wav", "zed");
    invalid.isValidIR = false;
    storeRows(*database,
              {makeFileEntry("/Lib/A/V30.wav", "v30"), makeFileEntry("/Lib/B/V30.wav", "v30"),
               makeFileEntry("/Lib/A/Greenback.wav", "gb"), makeFileEntry("/Lib/A/V30 other name.wav", "v30"),
               invalid, makeFileEntry("/Lib/A/Unmarked.wav", "plain")});
    storeAnalysisRow(*database, "gb", "Celestion", "Vintage");
    for (const auto& [digest, name] :
         {std::pair{"v30", "V30.wav"}, std::pair{"gb", "Greenback.wav"}, std::pair{"zed", "Zed.wav"}})
        ASSERT_TRUE(database->addFavourite(digest, name).wasOk());

    const auto favourites = database->queryFavourites();
    EXPECT_THAT(pathsOf(favourites), ElementsAre("/Lib/A/Greenback.wav", "/Lib/A/V30.wav", "/Lib/B/V30.wav"));
    ASSERT_FALSE(favourites.empty());
    EXPECT_EQ(favourites[0].creator, "Celestion");

    // The invalid file still carries its mark, so the clean-up keeps it.
    ASSERT_TRUE(database->cleanupOrphanedFavouritesAndRecentlyUsed().wasOk());
    EXPECT_EQ(database->getAllFavouriteKeys().count("zed|Zed.wav"), 1u);
}

TEST_F(DatabaseMarksTest, CleanupRemovesMarksOnceNoFileCarriesThem)
{
    const auto a = makeFileEntry("/Lib/A/V30.wav", "v30");
    const auto b = makeFileEntry("/Lib/B/V30.wav", "v30");
    const auto solo = makeFileEntry("/Lib/A/Solo.wav", "solo");
    storeRows(*database, {a, b, solo});
    for (const auto& entry : {a, solo})
    {
        ASSERT_TRUE(database->addFavourite(entry.contentHash, entry.name).wasOk());
        ASSERT_TRUE(database->recordRecentlyUsed(entry.contentHash, entry.name).wasOk());
    }

    ASSERT_TRUE(database->deleteFile(a.pathHash).wasOk());
    ASSERT_TRUE(database->deleteFile(solo.pathHash).wasOk());
    ASSERT_TRUE(database->cleanupOrphanedFavouritesAndRecentlyUsed().wasOk());

    // An identical file elsewhere keeps the V30 marks alive.
    EXPECT_EQ(database->getAllFavouriteKeys(), (std::unordered_set<std::string>{"v30|V30.wav"}));
    EXPECT_THAT(queryTexts(*database, "SELECT contentHash FROM recently_used"), ElementsAre("v30"));
}

TEST_F(DatabaseMarksTest, VariantDigestsAreListedOnce)
{
    auto variant = [](const juce::String& path, const juce::String& digest)
    {
        auto entry = makeFileEntry(path, digest);
        entry.normalizedPath = "Cab/SM57.wav";
        return entry;
    };
    auto folder = makeFolderEntry("/Lib/Cab/SM57.wav folder");
    folder.normalizedPath = "Cab/SM57.wav";
    storeRows(*database,
              {variant("/Lib/Cab/44.1kHz/SM57.wav", "d44"), variant("/Lib/Cab/48kHz/SM57.wav", "d48"),
               variant("/Lib/Copy/Cab/48kHz/SM57.wav", "d48"), variant("/Lib/Cab/96kHz/SM57.wav", {}),
               folder});

    auto digests = database->queryContentHashesByNormalizedPath("Cab/SM57.wav");
    std::sort(digests.begin(), digests.end());
    EXPECT_THAT(digests, ElementsAre("d44", "d48"));
    EXPECT_THAT(database->queryContentHashesByNormalizedPath("Other.wav"), IsEmpty());
}

// ---- Recently used -------------------------------------------------------------------------------

class RecentlyUsedTest : public DatabaseMarksTest
{
protected:
    // Stores uses at the given times, each with a valid file row named after it.
    void storeUses(const std::vector<juce::int64>& times, juce::int64 firstIndex = 0)
    {
        std::vector<IREntry> files;
        for (size_t i = 0; i < times.size(); ++i)
        {
            const auto index = firstIndex + static_cast<juce::int64>(i);
            const auto name = juce::String::formatted("use-%03d.wav", (int)index);
            files.push_back(makeFileEntry("/Lib/" + name, "digest-" + juce::String(index)));
            database->sqlppConnection.execute("INSERT INTO recently_used (contentHash, fileName, usedAt)"
                                              " VALUES (?1, ?2, ?3)",
                                              files.back().contentHash, name, times[i]);
        }
        storeRows(*database, files);
    }

    juce::int64 usesStored() { return queryInteger(*database, "SELECT COUNT(*) FROM recently_used"); }
};

TEST_F(RecentlyUsedTest, RecordingStampsOnePairPerDigestAndName)
{
    EXPECT_EQ(database->recordRecentlyUsed({}, "a.wav").getErrorMessage(),
              "recordRecentlyUsed: contentHash is empty");
    EXPECT_EQ(usesStored(), 0);

    database->sqlppConnection.execute("INSERT INTO recently_used VALUES ('d', 'a.wav', 5)");
    ASSERT_TRUE(database->recordRecentlyUsed("d", "a.wav").wasOk());
    ASSERT_TRUE(database->recordRecentlyUsed("d", "").wasOk());
    EXPECT_EQ(usesStored(), 2);
    EXPECT_GT(queryInteger(*database, "SELECT usedAt FROM recently_used WHERE fileName = 'a.wav'"),
              1700000000);
}

TEST_F(RecentlyUsedTest, RecordingTrimsToTheFiftyNewestByTime)
{
    struct Case
    {
        const char* label;
        bool oldestTwoShareASecond;
        juce::int64 expectedRows;
    };
    for (const auto& c : {Case{"distinct times", false, 50}, Case{"tie at the 50th", true, 51}})
    {
        SCOPED_TRACE(c.label);
        database->exec("DELETE FROM recently_used; DELETE FROM files;");
        std::vector<juce::int64> times;
        for (int i = 0; i < 50; ++i)
            times.push_back(1000 + i);
        if (c.oldestTwoShareASecond)
            times[0] = times[1];
        storeUses(times);

        ASSERT_TRUE(database->recordRecentlyUsed("fresh", "fresh.wav").wasOk());

        EXPECT_EQ(usesStored(), c.expectedRows);
        EXPECT_EQ(queryInteger(*database, "SELECT COUNT(*) FROM recently_used WHERE contentHash = 'fresh'"),
                  1);
        EXPECT_EQ(queryInteger(*database, "SELECT COUNT(*) FROM recently_used WHERE usedAt = 1001"),
                  c.oldestTwoShareASecond ? 2 : 1);
    }
}

TEST_F(RecentlyUsedTest, ListShowsTheTwentyNewestValidFilesFirst)
{
    std::vector<juce::int64> times;
    for (int i = 0; i < 30; ++i)
        times.push_back(2000 + i);
    storeUses(times);
    // The newest use of all names a file that is no longer a valid IR: not listed.
    database->sqlppConnection.execute("UPDATE files SET isValidIR = 0 WHERE name = 'use-029.wav'");

    const auto recent = database->queryRecentlyUsed();

    ASSERT_EQ(recent.size(), 20u);
    for (size_t i = 0; i < recent.size(); ++i)
        EXPECT_EQ(recent[i].name, juce::String::formatted("use-%03d.wav", 28 - (int)i));
    EXPECT_THAT(errors, IsEmpty());
}
} // namespace DatabaseMarksTestsFile
