#include "Library/Database/DatabaseRowHelpers.h"
#include "Library/Database/DatabaseTestSupport.h"

#include <gmock/gmock.h>

#include <functional>
#include <optional>
#include <set>

namespace DatabaseRefusedWritesTestsFile
{
using namespace VARO::Test;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace
{
std::vector<float> ramp(size_t count, float start)
{
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = start - 0.37f * static_cast<float>(i);
    return values;
}

const IRAnalysis::IRAnalysisData fullAnalysis{ramp(1200, 3.5f), ramp(512, -0.25f)};

std::set<juce::String> pathsOf(const FileBrowserDatabase& database)
{
    std::set<juce::String> paths;
    for (const auto& [path, row] : allRowsByPath(database))
        paths.insert(path);
    return paths;
}

// A library with files, an analysis, a favourite and a recently used mark, written and closed; then a
// follower's read-only connection on it, and a connection whose open failed.
class DatabaseRefusedWrites : public DatabaseFixture
{
protected:
    void SetUp() override
    {
        auto writer = openDatabase();
        ASSERT_TRUE(writer->isOpen());
        storeRows(*writer,
                  {makeFolderEntry("/Lib"), makeFolderEntry("/Lib/IRs"),
                   makeFileEntry("/Lib/IRs/a.wav", "hash-a"), makeFileEntry("/Lib/IRs/b.wav", "hash-b")});
        ASSERT_TRUE(writer
                        ->insertAnalysis("stored", "Maker", "Pack", 48000.0, 24, 1, 2048,
                                         "https://example.com", &fullAnalysis)
                        .wasOk());
        ASSERT_TRUE(writer->addFavourite("stored", "a.wav").wasOk());
        ASSERT_TRUE(writer->recordRecentlyUsed("used", "orphan.wav").wasOk());
        writer.reset();
        errors.clear();

        readOnly = openDatabase(true);
        ASSERT_TRUE(readOnly->isOpen());
        closed = std::make_unique<FileBrowserDatabase>(
            folder.getChildFile("missing/.ir_browser.db").getFullPathName(), true);
        ASSERT_FALSE(closed->isOpen());
        closed->onError = [this](const juce::String&, const juce::String& detail)
        {
            closedReports.push_back(detail);
        };
    }

    std::unique_ptr<FileBrowserDatabase> readOnly, closed;
    std::vector<juce::String> closedReports;
};

// Every write through a read-only connection fails with its operation's reason and SQLite's
// "readonly" (or succeeds where nothing needs writing), and changes nothing; through a connection whose
// open failed every write fails. Errors reach onError only where an operation has no result to carry them.
TEST_F(DatabaseRefusedWrites, EveryWriteFailsWithItsReasonAndChangesNothing)
{
    const auto hashA = ContentHash::hashPath("/Lib/IRs/a.wav");
    struct Case
    {
        const char* what;
        // The write; no result for the writes that report through onError only.
        std::function<std::optional<juce::Result>(FileBrowserDatabase&)> write;
        const char* readOnlyStart; // "": succeeds (nothing to write)
        int readOnlyReports;
        const char* closedStart; // null: any failure; a text without ": " at its end is the whole message
        int closedReports;       // -1: not counted
    };
    const Case cases[] = {
        {"a complete analysis row",
         [](FileBrowserDatabase& d)
         { return d.insertAnalysis("stored", {}, {}, 0.0, 0, 0, 0, {}, &fullAnalysis); },
         "", 0, nullptr, -1},
        {"a new analysis row",
         [](FileBrowserDatabase& d)
         { return d.insertAnalysis("new", {}, {}, 0.0, 0, 0, 0, {}, &fullAnalysis); },
         "insertAnalysis step: ", 0, "insertAnalysis failed: ", -1},
        {"an analysis row's removal", [](FileBrowserDatabase& d) { return d.deleteAnalysis("stored"); },
         "deleteAnalysis failed: ", 0, nullptr, -1},
        {"a favourite already there",
         [](FileBrowserDatabase& d) { return d.addFavourite("stored", "a.wav"); }, "", 0, nullptr, -1},
        {"a new favourite", [](FileBrowserDatabase& d) { return d.addFavourite("new", "b.wav"); },
         "addFavourite failed: ", 0, nullptr, -1},
        {"a favourite's removal", [](FileBrowserDatabase& d) { return d.removeFavourite("stored", "a.wav"); },
         "removeFavourite failed: ", 0, nullptr, -1},
        {"a recently used mark",
         [](FileBrowserDatabase& d) { return d.recordRecentlyUsed("used", "orphan.wav"); },
         "recordRecentlyUsed failed: ", 0, nullptr, -1},
        {"the orphan clean-up",
         [](FileBrowserDatabase& d) { return d.cleanupOrphanedFavouritesAndRecentlyUsed(); },
         "exec failed: ", 0, nullptr, -1},
        {"a digest", [&](FileBrowserDatabase& d) { return d.setContentHash(hashA, "other"); },
         "setContentHash failed: ", 0, nullptr, -1},
        {"a validity mark", [&](FileBrowserDatabase& d) { return d.setIsValidIR(hashA, false); },
         "setIsValidIR failed: ", 0, nullptr, -1},
        {"a file's removal", [&](FileBrowserDatabase& d) { return d.deleteFile(hashA); },
         "deleteFile failed: ", 0, nullptr, -1},
        {"a folder's removal",
         [](FileBrowserDatabase& d) { return d.deleteFilesUnderDirInclusive("/Lib/IRs"); },
         "deleteFilesUnderDirInclusive failed: ", 0, nullptr, -1},
        {"a folder's removal but some",
         [](FileBrowserDatabase& d) { return d.deleteFilesUnderDirExcept("/Lib/IRs", {}); },
         "deleteFilesUnderDirExcept failed: ", 0, nullptr, -1},
        {"a move of a folder",
         [](FileBrowserDatabase& d) { return d.updatePathPrefix("/Lib/IRs", "/Moved"); },
         "updatePathPrefix: step UPDATE files: ", 0, nullptr, -1},
        {"one file row",
         [](FileBrowserDatabase& d) -> std::optional<juce::Result>
         {
             d.insertFile(makeFileEntry("/Lib/IRs/c.wav"));
             return std::nullopt;
         },
         nullptr, 1, nullptr, 1},
        {"a batch of file rows",
         [](FileBrowserDatabase& d) {
             return d.insertFiles({makeFileEntry("/Lib/IRs/c.wav"), makeFileEntry("/Lib/IRs/d.wav")});
         },
         "insertFiles: 2 of 2 rows failed", 2, "ScopedTransaction: database handle is null", -1},
    };

    // Reads through the follower's connection work.
    EXPECT_TRUE(readOnly->hasAnalysis("stored"));
    EXPECT_TRUE(readOnly->queryAnalysisData("stored").has_value());
    EXPECT_FALSE(readOnly->hasAnalysis(""));
    const auto pathsBefore = pathsOf(*readOnly);
    const auto favouritesBefore = readOnly->getAllFavouriteKeys();

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        errors.clear();
        const auto result = c.write(*readOnly);
        ASSERT_EQ(result.has_value(), c.readOnlyStart != nullptr);
        if (result.has_value() && juce::String(c.readOnlyStart).isEmpty())
            EXPECT_TRUE(result->wasOk()) << result->getErrorMessage();
        else if (result.has_value())
        {
            EXPECT_THAT(result->getErrorMessage().toStdString(), StartsWith(c.readOnlyStart));
            EXPECT_THAT(result->getErrorMessage().toStdString(), HasSubstr("readonly"));
        }
        EXPECT_EQ(static_cast<int>(errors.size()), c.readOnlyReports) << ::testing::PrintToString(errors);
        for (const auto& error : errors)
            EXPECT_TRUE(error.contains("readonly")) << error;

        closedReports.clear();
        const auto closedResult = c.write(*closed);
        if (closedResult.has_value())
        {
            EXPECT_TRUE(closedResult->failed());
            if (const juce::String start(c.closedStart); start.endsWith(": "))
                EXPECT_THAT(closedResult->getErrorMessage().toStdString(), StartsWith(c.closedStart));
            else if (start.isNotEmpty())
                EXPECT_EQ(closedResult->getErrorMessage(), start);
        }
        if (c.closedReports >= 0)
            EXPECT_EQ(static_cast<int>(closedReports.size()), c.closedReports);
    }

    // Nothing changed.
    EXPECT_EQ(pathsOf(*readOnly), pathsBefore);
    EXPECT_EQ(readOnly->queryByPathHash(hashA)->contentHash, "hash-a");
    EXPECT_TRUE(readOnly->hasAnalysis("stored"));
    EXPECT_FALSE(readOnly->hasAnalysis("new"));
    EXPECT_EQ(readOnly->getAllFavouriteKeys(), favouritesBefore);
}

// Reads through a connection whose open failed find nothing and report their failure once each
// (the lookups of a row and the analysis check alike), and a statement fails.
TEST_F(DatabaseRefusedWrites, ReadsOnAFailedOpenFindNothing)
{
    EXPECT_FALSE(closed->queryByPathHash(ContentHash::hashPath("/x")).has_value());
    EXPECT_FALSE(closed->queryByPath("/x").has_value());
    EXPECT_FALSE(closed->hasAnalysis("stored"));
    ASSERT_EQ(closedReports.size(), 3u);
    EXPECT_THAT(closedReports[0].toStdString(), StartsWith("queryOneFileRow: "));
    EXPECT_THAT(closedReports[1].toStdString(), StartsWith("queryOneFileRow: "));
    EXPECT_THAT(closedReports[2].toStdString(), StartsWith("hasAnalysis: "));
    EXPECT_TRUE(closed->exec("SELECT 1").failed());
}
} // namespace
} // namespace DatabaseRefusedWritesTestsFile
