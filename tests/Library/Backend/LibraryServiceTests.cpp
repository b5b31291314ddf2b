/*
 * Drives a library service end to end: rows go straight into its database through a separate
 * writer connection, commands are sent to the service's worker, and the snapshots that reach a
 * recording listener are compared with the expected rows, trees, answers or errors. The worker
 * answers later than the send, so a test first waits, with settle, waitForList or waitForAnswer,
 * and only then reads the listener. Rows are mostly written before the service starts, so they are
 * there when its roots are added. The later tests hold the database lock, tear services down in
 * mid-work, or run a second service on the same database.
 */
#include "Library/AudioTestFiles.h"
#include "Library/Backend/LibraryServiceFixture.h"

#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <thread>

namespace LibraryServiceTestsFile
{
using namespace VARO::Test;

namespace
{
// A small library whose names hold the characters that break hand-made SQL and LIKE patterns.
class SmallLibraryTest : public LibraryServiceFixture
{
protected:
    // Order matters here: rows, analyses, favourites and recent uses are written before the
    // service starts, and the roots are added last, so a settled list already reflects all of it.
    // A failed ASSERT in SetUp makes the test framework skip the test body, so the tests can rely
    // on this data being complete.
    void SetUp() override
    {
        root = folder.getChildFile("Cabs").getFullPathName();
        secondRoot = folder.getChildFile("More").getFullPathName();

        auto writer = openWriter();
        // The row order is part of the test data, because the sizes and the invalid mark below go
        // by index. The last file lies under neither root and so must never show up in a list,
        // even for a search on V30. The UTF-8 literals are split before letters such as d and e,
        // because a hex escape would otherwise swallow them as further hex digits.
        std::vector<IREntry> rows{
            folderRow(root + "/Marshall"),
            folderRow(root + "/Fender"),
            folderRow(root + "/\xc3\x9cnic\xc3\xb6"
                             "de"),
            fileRow(root + "/Marshall/V30 'Mix'.wav", "c-v30"),
            fileRow(root + "/Marshall/Greenback \"57\".wav", "c-green"),
            fileRow(root + "/Fender/100% Room.wav", "c-room"),
            fileRow(root + "/Fender/under_score.wav", "c-under"),
            fileRow(root + "/Fender/broken.wav"),
            fileRow(root + "/\xc3\x9cnic\xc3\xb6"
                           "de/\xc3\x89p\xc3\xa9"
                           "e Cr\xc3\xa8me.wav",
                    "c-epee"),
            fileRow(secondRoot + "/alpha.wav", "c-alpha"),
            fileRow(folder.getChildFile("Elsewhere/V30 outside.wav").getFullPathName(), "c-out"),
        };
        // Sizes run from 10 to 20 in row order, so no two rows tie when sorted by size: the V30
        // file at index 3 gets 13, the one at index 4 gets 14, and alpha.wav at index 9 gets 19.
        juce::int64 size = 10;
        for (auto& row : rows)
            row.fileSize = size++;
        // Index 7 is broken.wav. It stays in the table and counts towards the total, but no list
        // may show it. Inserting a row above it would move the mark to another file.
        rows[7].isValidIR = false;
        ASSERT_TRUE(writer->insertFiles(rows).wasOk());

        // Creators and collections for the sort columns.
        const std::vector<std::pair<const char*, const char*>> makers{
            {"c-v30", "Zeta"},   {"c-green", "alpha"}, {"c-room", "Mid"},
            {"c-under", "beta"}, {"c-epee", "Omega"},  {"c-alpha", "gamma"}};
        // The creators mix upper and lower case on purpose: alpha, beta, gamma, Mid, Omega, Zeta
        // is the order when case is ignored, while plain byte order would put Mid, Omega and Zeta
        // first. Each collection is the creator plus a fixed suffix, so both columns sort the
        // files the same way.
        for (const auto& [digest, creator] : makers)
            ASSERT_TRUE(writer
                            ->insertAnalysis(digest, creator, juce::String(creator) + " Pack", 48000.0, 24, 1,
                                             100, {}, nullptr)
                            .wasOk());

        ASSERT_TRUE(writer->addFavourite("c-v30", "V30 'Mix'.wav").wasOk());
        // The use times run against the name order: alpha.wav was used at 100 and the Greenback
        // file at 200, so newest first gives Greenback, then alpha. A list that fell back to
        // sorting by name would be caught.
        ASSERT_TRUE(writer
                        ->exec("INSERT INTO recently_used (contentHash, fileName, usedAt) VALUES "
                               "('c-alpha', 'alpha.wav', 100), ('c-green', 'Greenback \"57\".wav', 200)")
                        .wasOk());

        startService();
        send(AddRootCmd{root});
        send(AddRootCmd{secondRoot});
        ASSERT_NE(settle(), nullptr);
    }

    juce::String root, secondRoot;
};

// These names must match the rows inserted in SetUp character for character, since the lists are
// compared by name.
const juce::String v30 = "V30 'Mix'.wav";
const juce::String green = "Greenback \"57\".wav";
const juce::String room = "100% Room.wav";
const juce::String under = "under_score.wav";
const juce::String epee = juce::String::fromUTF8("\xc3\x89p\xc3\xa9"
                                                 "e Cr\xc3\xa8me.wav");
const juce::String alpha = "alpha.wav";
} // namespace

TEST_F(SmallLibraryTest, EveryListModeAndSortShowsExactlyTheRightRows)
{
    // Each case starts from the same reset state, sends its commands in order and compares the
    // whole list, so a wrong order fails just as a missing or extra row does. The commands come
    // from a function because the paths depend on the temporary folder, which is known only at run
    // time.
    struct Case
    {
        const char* what;
        std::function<std::vector<BackendCommand>(const juce::String& root)> commands;
        std::vector<juce::String> expected;
    };

    // The first case fixes the default name order: case is ignored, so alpha comes before
    // Greenback and under_score before V30, and the name starting with an accented letter comes
    // after the ASCII ones.
    const std::vector<Case> cases{
        {"everything, by name",
         [](auto&) { return std::vector<BackendCommand>{}; },
         {room, alpha, green, under, v30, epee}},
        {"folder in view",
         [](auto& r) { return std::vector<BackendCommand>{SetViewPathCmd{r + "/Fender"}}; },
         {room, under}},
        {"whole library while a folder is in view",
         [](auto& r)
         {
             // The folder stays set while the scope widens, so this shows that an active search
             // over all files overrides the folder in view and does not need it cleared first.
             return std::vector<BackendCommand>{SetViewPathCmd{r + "/Fender"}, SetSearchActiveCmd{true},
                                                SetSearchScopeCmd{SearchScope::allIRs}};
         },
         {room, alpha, green, under, v30, epee}},
        {"name prefix",
         [](auto&) {
             return std::vector<BackendCommand>{SetSearchTermCmd{"v3", true}};
         },
         {v30}},
        {"apostrophe",
         [](auto&) {
             return std::vector<BackendCommand>{SetSearchTermCmd{"'Mix", false}};
         },
         {v30}},
        {"double quotes",
         [](auto&) {
             return std::vector<BackendCommand>{SetSearchTermCmd{"\"57\"", false}};
         },
         {green}},
        {"percent is literal",
         [](auto&) {
             // As an unescaped LIKE wildcard the percent sign would match every name. Only the one
             // name that really contains it may come back. The underscore case below works the
             // same way, with the wildcard for a single character.
             return std::vector<BackendCommand>{SetSearchTermCmd{"%", true}};
         },
         {room}},
        {"underscore is literal",
         [](auto&) {
             return std::vector<BackendCommand>{SetSearchTermCmd{"_", true}};
         },
         {under}},
        {"non-ASCII, other case",
         [](auto&)
         {
             // The search text begins with a lower-case accented letter while the stored name
             // begins with the upper-case one, so case folding has to work beyond ASCII.
             return std::vector<BackendCommand>{SetSearchTermCmd{juce::String::fromUTF8("\xc3\xa9p\xc3\xa9"
                                                                                        "e"),
                                                                 false}};
         },
         {epee}},
        {"AND OR NOT are words",
         [](auto&) {
             // Taken as a search operator, OR could let the V30 file through. As an ordinary word
             // it has to match too, and no listed V30 file has such a word, so the list is empty.
             return std::vector<BackendCommand>{SetSearchTermCmd{"V30 OR", false}};
         },
         {}},
        {"a match in the root's own path does not count",
         [](auto&) {
             // Every file of the first root has this word in its full path. Matching on the full
             // path would list all of them, so only the part below the root may count.
             return std::vector<BackendCommand>{SetSearchTermCmd{"Cabs", true}};
         },
         {}},
        {"files marked invalid are never listed",
         [](auto&) {
             return std::vector<BackendCommand>{SetSearchTermCmd{"broken", true}};
         },
         {}},
        {"search within the folder in view",
         [](auto& r) {
             return std::vector<BackendCommand>{SetViewPathCmd{r + "/Marshall"},
                                                SetSearchTermCmd{"wav", false}};
         },
         {green, v30}},
        {"favourites", [](auto&) { return std::vector<BackendCommand>{SetFilterCmd{1}}; }, {v30}},
        {"favourites of another folder",
         [](auto& r) {
             return std::vector<BackendCommand>{SetFilterCmd{1}, SetViewPathCmd{r + "/Fender"}};
         },
         {}},
        {"recently used, newest first",
         [](auto&) { return std::vector<BackendCommand>{SetFilterCmd{2}}; },
         {green, alpha}},
        {"recently used, oldest first",
         [](auto&) {
             // The default order value shows the newest use first in this view, and the descending
             // flag turns it round, so the same flag that gives Z to A by name gives oldest first
             // here.
             return std::vector<BackendCommand>{SetFilterCmd{2}, SetSortOrderCmd{0, 1}};
         },
         {alpha, green}},
        {"name descending",
         [](auto&) {
             return std::vector<BackendCommand>{SetSortOrderCmd{0, 1}};
         },
         {epee, v30, under, green, alpha, room}},
        {"creator",
         [](auto&) {
             return std::vector<BackendCommand>{SetSortOrderCmd{1, 0}};
         },
         {green, under, alpha, room, epee, v30}},
        {"collection descending",
         [](auto&) {
             return std::vector<BackendCommand>{SetSortOrderCmd{2, 1}};
         },
         {v30, epee, room, alpha, under, green}},
        {"size",
         [](auto&) {
             return std::vector<BackendCommand>{SetSortOrderCmd{4, 0}};
         },
         {v30, green, room, under, epee, alpha}},
        {"unknown column: path order",
         [](auto&) {
             // A column number the list does not know must still give a fixed order. By full path,
             // Fender comes before Marshall and the accented folder, and alpha.wav comes last
             // because its root, More, sorts after Cabs.
             return std::vector<BackendCommand>{SetSortOrderCmd{9, 0}};
         },
         {room, under, green, v30, epee, alpha}},
    };

    for (const auto& testCase : cases)
    {
        SCOPED_TRACE(testCase.what);
        // The service lives through all the cases, so every setting a case may have changed is put
        // back first. Without this, the favourites filter of one case would silently narrow the
        // next.
        for (auto&& command : std::vector<BackendCommand>{
                 SetSearchTermCmd{"", true}, SetFilterCmd{0}, SetViewPathCmd{""}, SetSortOrderCmd{0, 0},
                 SetSearchActiveCmd{false}, SetSearchScopeCmd{SearchScope::currentFolder}})
            send(std::move(command));
        for (auto&& command : testCase.commands(root))
            send(std::move(command));
        const auto snapshot = settle();
        ASSERT_NE(snapshot, nullptr);
        EXPECT_EQ(namesOf(*snapshot), testCase.expected);
        // The total counts all eleven inserted rows, the three folders, the invalid file and the
        // file outside the roots included, so it must not move with the search, the filter or the
        // folder in view.
        EXPECT_EQ(snapshot->totalFileCount, 11);
        for (const auto& entry : snapshot->entries)
            EXPECT_EQ(entry.favourite, entry.name == v30) << entry.name;
    }
}

TEST_F(SmallLibraryTest, CommandsComeBackAsSnapshotsInOrderAndAnIdleWorkerPublishesNothing)
{
    send(SetViewPathCmd{root + "/Marshall"});
    send(SetSortOrderCmd{0, 1});
    send(SetSearchTermCmd{"green", false});
    // Only when all three commands have been applied is the list just this one file, but earlier
    // snapshots may arrive on the way. The wait therefore looks for the content and does not count
    // snapshots.
    const auto last =
        waitForList([](const IRListSnapshot& s) { return namesOf(s) == std::vector<juce::String>{green}; });
    ASSERT_NE(last, nullptr);

    // Lists and trees are delivered in pairs: the same number of each, with equal generations at
    // each index. Generations must strictly rise, so that a receiver can tell a newer snapshot
    // from an older one.
    ASSERT_EQ(listener.lists.size(), listener.trees.size());
    for (size_t i = 0; i < listener.lists.size(); ++i)
    {
        EXPECT_EQ(listener.lists[i]->generation, listener.trees[i]->generation);
        if (i > 0)
            EXPECT_GT(listener.lists[i]->generation, listener.lists[i - 1]->generation);
    }

    // Commands that change nothing, and a quiet worker, publish nothing.
    const auto delivered = listener.lists.size();
    send(SetViewPathCmd{root + "/Marshall"});
    send(SetSearchTermCmd{"green", false});
    send(SetVisiblePathHashesCmd{{ContentHash::hashPath(root + "/Marshall/V30 'Mix'.wav")}});
    send(SetDawSampleRateCmd{0.5});
    // The count is compared only after the worker has taken everything sent. Checked earlier, it
    // would be unchanged simply because the worker had not got that far.
    ASSERT_TRUE(workerHasHandledEverythingSent());
    EXPECT_EQ(listener.lists.size(), delivered);
}

TEST_F(SmallLibraryTest, ABurstOfKeystrokesCoalescesIntoFewSnapshotsEndingWithTheLastText)
{
    // The whole burst is in the queue before the worker takes any of it, as when it was busy.
    auto& backend = service->getBackend();
    const auto before = listener.lists.size();
    constexpr int keystrokes = 100;
    // Holding the commands makes the burst independent of thread timing: 99 filler texts, x0 to
    // x98, then the real one, then the list request are all queued before the worker sees the
    // first. The request goes in last so that its answer has to reflect the final text.
    backend.holdCommands();
    for (int i = 0; i < keystrokes - 1; ++i)
        service->setSearchTerm("x" + juce::String(i), true);
    service->setSearchTerm("under", true);
    const auto request = requestList();
    backend.releaseHeldCommands({});

    const auto answer = waitForAnswer(request);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(namesOf(*answer), std::vector<juce::String>{under}) << "the answer shows the last text";
    ASSERT_TRUE(workerHasHandledEverythingSent());
    // One snapshot per keystroke would make at least 100, so anything below that shows that some
    // were merged. The exact number is left open, as it depends on how the worker groups its work.
    EXPECT_LT(listener.lists.size() - before, static_cast<size_t>(keystrokes));
    EXPECT_EQ(namesOf(*listener.lists.back()), std::vector<juce::String>{under});
}

// A request is answered with a list even when the commands before it change nothing, and the answer
// is built after them.
TEST_F(SmallLibraryTest, EveryListRequestIsAnsweredEvenWhenNothingChanged)
{
    send(SetViewPathCmd{root + "/Fender"});
    const auto first = waitForAnswer(requestList());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(namesOf(*first), (std::vector<juce::String>{room, under}));

    // Each command repeats a value already in force, so on its own it gives the worker no reason
    // to publish a list. Any list that answers has to come from the request sent after it.
    const std::vector<std::pair<const char*, BackendCommand>> unchanged{
        {"the same folder", SetViewPathCmd{root + "/Fender"}},
        {"the same filter", SetFilterCmd{0}},
        {"the same scope", SetSearchScopeCmd{SearchScope::currentFolder}},
        {"the same search mode", SetSearchActiveCmd{false}},
        {"the same empty text", SetSearchTermCmd{{}, true}},
        {"the same order", SetSortOrderCmd{0, 0}},
        {"nothing at all", SetVisiblePathHashesCmd{}},
    };
    for (const auto& [what, command] : unchanged)
    {
        send(command);
        const auto request = requestList();
        const auto answer = waitForAnswer(request);
        ASSERT_NE(answer, nullptr) << what;
        // The answer may carry a higher request number than the one asked for, since one list can
        // answer several requests at once. A lower number would mean that the list was built
        // before this request.
        EXPECT_GE(answer->request, request) << what;
        EXPECT_EQ(namesOf(*answer), (std::vector<juce::String>{room, under})) << what;
    }
}

TEST_F(SmallLibraryTest, RowsOfARemovedRootLeaveTheListsAndTheTree)
{
    send(RemoveRootCmd{secondRoot});
    const auto snapshot = settle();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(namesOf(*snapshot), (std::vector<juce::String>{room, green, under, v30, epee}));
    ASSERT_FALSE(listener.trees.empty());
    ASSERT_EQ(listener.trees.back()->roots.size(), 1u);
    EXPECT_EQ(listener.trees.back()->roots[0].path, root);

    // alpha.wav still has its entry in the recent uses, but its root is gone, so the list must
    // leave it out. Removing a root has to reach the filtered views as well as the plain folder
    // list.
    send(SetFilterCmd{2});
    EXPECT_EQ(namesOf(*settle()), std::vector<juce::String>{green});
}

TEST_F(SmallLibraryTest, AnalysisRequestsAnswerEveryDigestAskedFor)
{
    const std::vector<float> heatmap(1200, -6.0f);
    std::vector<float> spectrum(512);
    // The values fall in steps of an eighth, from 0 down to -63.875, which a float holds exactly.
    // The comparisons below can therefore ask for equality with no tolerance.
    for (size_t i = 0; i < spectrum.size(); ++i)
        spectrum[i] = -static_cast<float>(i) / 8.0f;
    const IRAnalysis::IRAnalysisData stored{heatmap, spectrum};
    ASSERT_TRUE(openWriter()->insertAnalysis("c-full", "", "", 48000.0, 24, 1, 100, {}, &stored).wasOk());

    // A request with nothing but a blank digest must produce no answer at all. The next one asks
    // for four, one blank and one repeated, and gets a single answer with two entries. A digest
    // with no stored analysis is still present, with empty data, so the asker knows it need not
    // wait.
    send(QueryAnalysisDataCmd{{""}});
    send(QueryAnalysisDataCmd{{"c-full", "", "c-unknown", "c-full"}});
    ASSERT_TRUE(runMessageLoopUntil([&] { return !listener.analyses.empty(); }));
    // Settling once more gives a wrongly sent second answer time to arrive before the answers are
    // counted.
    settle();
    ASSERT_EQ(listener.analyses.size(), 1u);
    const auto& answer = listener.analyses[0];
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer.at("c-full").heatmapBaseDb, heatmap);
    EXPECT_EQ(answer.at("c-full").spectrumBaseDb, spectrum);
    EXPECT_TRUE(answer.at("c-unknown").heatmapBaseDb.empty());
    EXPECT_TRUE(answer.at("c-unknown").spectrumBaseDb.empty());
}

TEST_F(SmallLibraryTest, AReadErrorIsShownOnceAndTheWorkerRecoversWhenStatementsSucceedAgain)
{
    auto writer = openWriter();
    // Dropping the table makes the favourites query fail for real, with the database file itself
    // still readable, so the worker meets a statement error and not a missing database.
    ASSERT_TRUE(writer->exec("DROP TABLE favourites").wasOk());
    send(SetFilterCmd{1});
    settle();
    ASSERT_TRUE(runMessageLoopUntil([&] { return !listener.errors.empty(); }));
    EXPECT_EQ(listener.errors, std::vector<juce::String>{FileBrowserBackend::databaseErrorMessage});
    EXPECT_TRUE(service->getBackend().isDatabaseUnavailable());

    ASSERT_TRUE(writer
                    ->exec("CREATE TABLE favourites (contentHash TEXT NOT NULL, fileName TEXT NOT NULL "
                           "DEFAULT '', PRIMARY KEY (contentHash, fileName))")
                    .wasOk());
    settle();
    EXPECT_FALSE(service->getBackend().isDatabaseUnavailable());

    // The second failure sets the unavailable state again but adds no second message: the state
    // follows each failure and recovery, while the user is told once.
    ASSERT_TRUE(writer->exec("DROP TABLE favourites").wasOk());
    settle();
    EXPECT_TRUE(service->getBackend().isDatabaseUnavailable());
    EXPECT_EQ(listener.errors.size(), 1u);
}

//==============================================================================
TEST_F(LibraryServiceFixture, TheFolderTreeFollowsTheRowsAndSurvivesRowsThatLoop)
{
    const auto root = folder.getChildFile("Lib").getFullPathName();
    const auto inner = root + "/Inner";
    const auto removed = folder.getChildFile("Gone").getFullPathName();
    {
        auto writer = openWriter();
        std::vector<IREntry> rows{
            folderRow(root + "/b10"),     folderRow(root + "/B2"),     folderRow(inner),
            folderRow(inner + "/Deep"),   fileRow(inner + "/one.wav"), fileRow(inner + "/two.wav"),
            fileRow(root + "/b10/x.wav"), folderRow(removed + "/Sub")};
        rows.back().parentDir = removed;
        auto invalid = fileRow(inner + "/bad.wav");
        invalid.isValidIR = false;
        rows.push_back(invalid);

        // A row that names itself as its parent, and a chain deeper than any tree is shown.
        auto loop = folderRow(root + "/b10/Loop");
        loop.parentDir = loop.path;
        rows.push_back(loop);
        juce::String chain = root + "/b10";
        for (int i = 0; i < 300; ++i)
        {
            chain += "/d";
            rows.push_back(folderRow(chain));
        }
        ASSERT_TRUE(writer->insertFiles(rows).wasOk());
    }

    // The demo pack path is set before the service starts. No rows exist for it, yet once added it
    // has to appear as a root like the others.
    demoPack = folder.getChildFile("zz Demo").getFullPathName();
    startService();
    for (const auto& path : {root, inner, removed, demoPack})
        send(AddRootCmd{path});
    send(RemoveRootCmd{removed});
    settle();
    const auto tree = listener.trees.back();

    std::vector<juce::String> rootPaths;
    for (const auto& node : tree->roots)
        rootPaths.push_back(node.path);
    // The demo pack comes first although its name would sort last. The other roots go by folder
    // name, Inner before Lib; by full path the outer folder would come first.
    EXPECT_EQ(rootPaths, (std::vector<juce::String>{demoPack, inner, root}));

    const auto& lib = tree->roots[2];
    ASSERT_EQ(lib.children.size(), 3u);
    EXPECT_EQ(lib.subfolderCount, 3);
    // Compared character by character without case, b10 comes before B2 because 1 is less than 2.
    // The self-parented folder does not turn up among these children either.
    EXPECT_EQ(lib.children[0].name, "b10"); // no natural-number order
    EXPECT_EQ(lib.children[1].name, "B2");
    EXPECT_EQ(lib.children[2].name, "Inner");
    EXPECT_EQ(lib.children[2].irCount, 3); // files marked invalid count
    EXPECT_EQ(lib.children[2].subfolderCount, 1);
    EXPECT_EQ(tree->roots[1].irCount, 3); // a nested root is a root of its own too

    int depth = 0;
    // Follows the last child at each level, starting with b10 itself as depth 1. The stored chain
    // would give 301, so the upper bound shows that the tree was cut off and the lower one that it
    // was not cut too early.
    for (const DirNode* node = &lib.children[0]; node != nullptr;
         node = node->children.empty() ? nullptr : &node->children.back())
        ++depth;
    EXPECT_GE(depth, 100);
    EXPECT_LE(depth, FileBrowserBackend::maxTreeDepth);

    send(SetHideDemoPackCmd{true});
    settle();
    EXPECT_EQ(listener.trees.back()->roots.size(), 2u);
}

TEST_F(LibraryServiceFixture, DuplicatesAreFlaggedOrHiddenAndTheHostRatePicksTheVariant)
{
    const auto root = folder.getChildFile("Pack").getFullPathName();
    {
        auto writer = openWriter();
        std::vector<IREntry> rows;
        // The three SM57 files have different content but the same normalized path, which makes
        // them sample rate variants of one file. The two copy.wav files are the other kind of
        // duplicate: different paths, same digest.
        for (const auto& [rate, digest] : std::vector<std::pair<const char*, const char*>>{
                 {"44.1kHz", "d44"}, {"48kHz", "d48"}, {"96kHz", "d96"}})
        {
            auto row = fileRow(root + "/" + rate + "/SM57.wav", digest);
            row.normalizedPath = "Pack/SM57.wav";
            row.detectedSampleRate = rate;
            rows.push_back(row);
        }
        rows.push_back(fileRow(root + "/A/copy.wav", "same"));
        rows.push_back(fileRow(root + "/B/copy.wav", "same"));
        ASSERT_TRUE(writer->insertFiles(rows).wasOk());
        for (const auto& [digest, rate] : std::vector<std::pair<const char*, double>>{
                 {"d44", 44100.0}, {"d48", 48000.0}, {"d96", 96000.0}})
            ASSERT_TRUE(writer->insertAnalysis(digest, "", "", rate, 24, 1, 10, {}, nullptr).wasOk());
    }

    startService();
    send(AddRootCmd{root});
    send(SetDuplicateVisibilityCmd{DuplicateVisibility::hideVariants});
    send(SetDawSampleRateCmd{48000.0});
    auto snapshot = settle();
    std::vector<juce::String> paths;
    for (const auto& entry : snapshot->entries)
        paths.push_back(entry.path.substring(root.length()));
    // One file is left from each group: the 48 kHz variant, because it equals the host rate, and
    // the first of the two identical copies.
    EXPECT_EQ(paths, (std::vector<juce::String>{"/A/copy.wav", "/48kHz/SM57.wav"}));

    // No variant has this rate. The 48 kHz file is nearer, only 2000 away, but the one expected to
    // stay unflagged is the 96 kHz file, the only variant whose rate is not below the host's. In
    // flagging mode all five files stay listed.
    send(SetDawSampleRateCmd{50000.0});
    send(SetDuplicateVisibilityCmd{DuplicateVisibility::flagVariants});
    snapshot = settle();
    ASSERT_EQ(snapshot->entries.size(), 5u);
    for (const auto& entry : snapshot->entries)
        EXPECT_EQ(entry.duplicateVariant, entry.path.endsWith("/B/copy.wav") ||
                                              (entry.name == "SM57.wav" && !entry.path.contains("96kHz")))
            << entry.path;
}

//==============================================================================
// Another connection holds the write lock longer than the worker's busy timeout: the worker shows
// nothing, keeps answering, and finishes the write once the lock is released.
TEST_F(LibraryServiceFixture, ADatabaseBusyForSixSecondsIsWaitedOutNotReported)
{
    const auto kept = folder.getChildFile("Kept").getFullPathName();
    const auto dropped = folder.getChildFile("Dropped").getFullPathName();
    auto writer = openWriter();
    ASSERT_TRUE(writer->insertFiles({fileRow(kept + "/k.wav"), fileRow(dropped + "/d.wav")}).wasOk());

    startService(LeaderElection::Role::Leader);
    send(AddRootCmd{kept});
    send(AddRootCmd{dropped});
    ASSERT_EQ(namesOf(*settle()), (std::vector<juce::String>{"d.wav", "k.wav"}));

    // BEGIN IMMEDIATE takes SQLite's write lock at once, and the transaction stays open until the
    // COMMIT below. Meanwhile other connections cannot write. The inserted favourite belongs to no
    // file here and changes no list.
    ASSERT_TRUE(writer->exec("BEGIN IMMEDIATE; INSERT INTO favourites VALUES ('held', 'held.wav')").wasOk());
    send(RemoveRootCmd{dropped});
    // The list has to lose the dropped root's file while the lock is still held, so what the user
    // sees must not wait for the database write.
    ASSERT_NE(
        waitForList([](const IRListSnapshot& s) { return namesOf(s) == std::vector<juce::String>{"k.wav"}; }),
        nullptr);
    letTimePass(6000); // the lock is held longer than the busy time-out: time is what is tested
    ASSERT_TRUE(writer->exec("COMMIT").wasOk());

    FileBrowserDatabase reader(databasePath(), true);
    EXPECT_TRUE(waitUntil(
        [&]
        {
            // True only once the dropped root's row is gone while the kept root's row is still
            // there, so a cleanup that deleted too much would run into the time-out instead of
            // passing.
            return !reader.queryByPath(kept + "/k.wav").has_value()
                       ? false
                       : !reader.queryByPath(dropped + "/d.wav").has_value();
        }));
    settle();
    EXPECT_EQ(listener.errors, std::vector<juce::String>{});
    EXPECT_FALSE(service->getBackend().isDatabaseUnavailable());
}

//==============================================================================
namespace
{
// Linux shows one directory per living thread of the process here, named after the thread's id.
// The result is a sorted set because std::includes, used on it below, needs sorted ranges.
std::set<juce::String> threadIds()
{
    std::set<juce::String> ids;
    for (const auto& entry : juce::File("/proc/self/task").findChildFiles(juce::File::findDirectories, false))
        ids.insert(entry.getFileName());
    return ids;
}
} // namespace

TEST_F(LibraryServiceFixture, BuildingAndDestroyingTheServiceWhileItWorksLeavesNoThread)
{
    const auto root = folder.getChildFile("Many").getFullPathName();
    {
        // There are 3000 rows in 40 folders with 500 digests, so each digest is shared by six
        // files. With variants hidden, the worker has enough to do that destruction is likely to
        // find it busy.
        std::vector<IREntry> rows;
        for (int i = 0; i < 3000; ++i)
            rows.push_back(fileRow(root + "/f" + juce::String(i % 40) + "/IR " + juce::String(i) + ".wav",
                                   "c" + juce::String(i % 500)));
        ASSERT_TRUE(openWriter()->insertFiles(rows).wasOk());
    }
    ASSERT_TRUE(deliverPostedMessages());
    // The framework's one timer thread, which the services' elections use, lives as long as the
    // process and starts from the message loop: count once a timer has fired.
    {
        struct Tick : juce::Timer
        {
            void timerCallback() override { fired = true; }
            bool fired = false;
        } tick;
        tick.startTimer(1);
        ASSERT_TRUE(runMessageLoopUntil([&] { return tick.fired; }));
        tick.stopTimer();
    }
    const auto baseline = threadIds();

    for (int round = 0; round < 20; ++round)
    {
        // The recorder is declared before the service and removed from it before the service goes,
        // so no callback can reach a listener that is already destroyed.
        RecordingListener recorder;
        auto busy = std::make_unique<FileBrowserService>(databasePath(), folder.get());
        busy->addListener(&recorder);
        busy->start(48000.0, DuplicateVisibility::hideVariants);
        busy->addRoot(root);
        // Nothing waits for these searches, so the service is destroyed with work queued or
        // running. Even rounds also leave its posted messages undelivered, which means they may
        // arrive after the object has gone.
        for (int i = 0; i < 30; ++i)
            busy->setSearchTerm("IR " + juce::String(i), true);
        if (round % 2 == 1)
            ASSERT_TRUE(deliverPostedMessages()); // every other one goes with its results delivered
        busy->removeListener(&recorder);
        busy.reset();
    }
    ASSERT_TRUE(deliverPostedMessages());
    // Ending threads may stay visible for a moment, so this waits for them, and the check below
    // decides. It asks that no thread is new, not that the sets are equal, since a thread counted
    // in the baseline may have ended meanwhile.
    runMessageLoopUntil(
        [&]
        {
            const auto now = threadIds();
            return std::includes(baseline.begin(), baseline.end(), now.begin(), now.end());
        });
    const auto after = threadIds();
    EXPECT_TRUE(std::includes(baseline.begin(), baseline.end(), after.begin(), after.end()));
}
//==============================================================================
// The search panel's requests, made of this instance's worker while another instance leads and keeps
// scanning and enriching new files: every request is answered by a list.
namespace
{
class ListRequestStressTest : public LibraryServiceFixture
{
protected:
    // Rounds in the suite; VARO_LIST_STRESS_ROUNDS asks for more by hand.
    static int rounds()
    {
        // Text that is not a number reads as 0 and is raised to one round, so the test never
        // passes by doing nothing.
        if (const auto* asked = std::getenv("VARO_LIST_STRESS_ROUNDS"))
            return juce::jmax(1, juce::String(asked).getIntValue());
        return 40;
    }

    // A batch of small audio files in a folder of their own below the root, each a little different
    // so that each is read and enriched.
    void writeBatch(int batch, int files)
    {
        const auto dir = juce::File(root).getChildFile("Batch " + juce::String(batch));
        dir.createDirectory();
        for (int i = 0; i < files; ++i)
        {
            // The length depends on batch and index: file 3 of batch 2 has 400 + 21 + 2 = 423
            // samples. Within a batch no two files are equally long.
            auto buffer = makeExactBuffer(1, 400 + 7 * i + batch);
            juce::WavAudioFormat wav;
            ASSERT_TRUE(writeAudioFile(dir.getChildFile("Cab " + juce::String(batch) + "-" + juce::String(i) +
                                                        (i % 3 == 0 ? " Room.wav" : " V30.wav")),
                                       wav, buffer, 8000.0, 16));
        }
        folders.add(dir.getFullPathName());
    }

    // The second service is stopped and destroyed before the fixture cleans up, as it works on the
    // fixture's database and folder. This also covers a test that ends early at a failed
    // assertion. The pointer may still be null then, and a test may have stopped the worker
    // already, so stopping twice has to be harmless.
    void TearDown() override
    {
        if (leader != nullptr)
            leader->stopWorker();
        leader.reset();
        LibraryServiceFixture::TearDown();
    }

    juce::String root;
    juce::StringArray folders;
    std::unique_ptr<FileBrowserService> leader;
};
} // namespace

TEST_F(ListRequestStressTest, EveryRequestIsAnsweredWhileAnotherInstanceScansAndEnriches)
{
    root = folder.getChildFile("Cabinets").getFullPathName();
    folders.add(root);
    for (int batch = 0; batch < 3; ++batch)
        writeBatch(batch, 30);

    // The roles are set directly and not left to an election: the service under test follows, so
    // the scanning and writing come from the other one, whose role is set before it starts.
    startService(LeaderElection::Role::Follower);
    leader = std::make_unique<FileBrowserService>(databasePath(), folder.get());
    leader->leaderElectionRoleChanged(LeaderElection::Role::Leader);
    leader->start(0.0, DuplicateVisibility::flagVariants);
    leader->addRoot(root); // watched: files written later are scanned and enriched
    send(AddRootCmd{root});

    // The seed is fixed, so the same requests are drawn on each run; only the thread timing
    // differs. The plain remainder is used because the standard fixes the generator's numbers but
    // not those of its distributions. The result runs from 0 to count - 1, so count must be above
    // zero.
    std::mt19937 random(20261217u);
    const auto pick = [&random](int count)
    {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    };
    const juce::StringArray terms{"room", "v30", "cab 1", "batch", "r", "", "no such IR"};
    std::vector<juce::String> pathHashes;
    // These paths repeat the naming in writeBatch and must change with it, or the favourite
    // commands would name files that do not exist. Only the 90 files of the first three batches
    // are covered.
    for (int batch = 0; batch < 3; ++batch)
        for (int i = 0; i < 30; ++i)
            pathHashes.push_back(ContentHash::hashPath(root + "/Batch " + juce::String(batch) + "/Cab " +
                                                       juce::String(batch) + "-" + juce::String(i) +
                                                       (i % 3 == 0 ? " Room.wav" : " V30.wav")));

    const int total = rounds();
    int lost = 0;
    int batch = 3;
    for (int round = 0; round < total; ++round)
    {
        // The other instance gets new files to scan and enrich every few rounds.
        if (round % 8 == 7)
            writeBatch(batch++, 12);

        std::vector<BackendCommand> request;
        switch (pick(8))
        {
            case 0: // typing
                request.emplace_back(SetSearchTermCmd{terms[pick(terms.size())], pick(2) == 0});
                break;
            case 1: // a scope
                request.emplace_back(SetSearchActiveCmd{true});
                request.emplace_back(
                    SetSearchScopeCmd{pick(2) == 0 ? SearchScope::allIRs : SearchScope::currentFolder});
                break;
            case 2: // search mode on or off
                request.emplace_back(SetSearchActiveCmd{pick(2) == 0});
                break;
            case 3: // the favourites filter
                request.emplace_back(SetFilterCmd{pick(2)});
                break;
            case 4: // a favourite marked, then the favourites shown
                // Two times out of three the file is marked, otherwise the mark is taken away, so
                // the favourites list that follows both grows and shrinks.
                request.emplace_back(SetFavouriteCmd{
                    pathHashes[static_cast<size_t>(pick(static_cast<int>(pathHashes.size())))],
                    pick(3) != 0});
                request.emplace_back(SetFilterCmd{1});
                break;
            case 5: // the recently used view
                request.emplace_back(SetFilterCmd{2});
                request.emplace_back(SetSortOrderCmd{0, 0});
                break;
            case 6: // another folder
                request.emplace_back(SetViewPathCmd{folders[pick(folders.size())]});
                break;
            default: // a reveal: out of search and filters, into a folder
                request.emplace_back(SetSearchActiveCmd{false});
                request.emplace_back(SetSearchTermCmd{{}, true});
                request.emplace_back(SetSearchScopeCmd{SearchScope::currentFolder});
                request.emplace_back(SetFilterCmd{0});
                request.emplace_back(SetViewPathCmd{folders[pick(folders.size())]});
                break;
        }

        for (auto& command : request)
            send(std::move(command));
        // The time-out only catches a hang: the panel's spinner gives up after 10 s.
        if (waitForAnswer(requestList()) == nullptr)
            ++lost;
    }
    std::cout << "[ stress   ] " << total << " rounds, " << lost << " requests without an answer\n";
    EXPECT_EQ(lost, 0);

    // Once the other instance has stopped writing, the list follows its last commits: no list is left
    // from an older search index.
    const int files = 3 * 30 + (batch - 3) * 12;
    {
        FileBrowserDatabase reader(databasePath(), true);
        // Rows of the files, of the batch folders and of the root.
        ASSERT_TRUE(waitUntil([&] { return reader.getFileCount() >= files + batch + 1; }));
    }
    // Stopped only after all rows have arrived, so that nothing is left unscanned and no later
    // commit can change the list while it is checked.
    leader->stopWorker();
    // The random rounds may have left any search, filter or folder in force, so each setting that
    // could hide files is set again. The sort order is left alone because it does not affect the
    // count. Every file name begins with the word searched for, so all of them must be listed.
    send(SetSearchActiveCmd{true});
    send(SetSearchScopeCmd{SearchScope::allIRs});
    send(SetFilterCmd{0});
    send(SetSearchTermCmd{"cab", false});
    ASSERT_NE(waitForAnswer(requestList()), nullptr);
    ASSERT_NE(waitForList([files](const IRListSnapshot& s) { return s.listedCount == files && s.complete; }),
              nullptr)
        << "listed: " << listener.lists.back()->listedCount << " of " << files;
}
} // namespace LibraryServiceTestsFile
