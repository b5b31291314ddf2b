// The search box answered from the worker's in-memory index must list exactly what the database's
// statements list: the same rows, in the same order, with the same flags, for every option; so must
// the lists without a search, and a long list that goes out in two parts.

#include "Library/Backend/LibraryServiceFixture.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

namespace SearchIndexTestsFile
{
using namespace VARO::Test;

namespace
{
// Decodes the bytes as UTF-8, because juce::String's own constructor from a char pointer is meant
// for plain ASCII. A hex escape in a literal swallows every hex digit after it, which is why some
// ordinary letters that follow an escape are written as escapes too.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// What a list shows of each row, in order.
std::vector<juce::String> shownRows(const IRListSnapshot& list)
{
    // Each row becomes one string, so a single vector comparison checks the rows, their order and
    // their flags together, and a failure prints the text of the rows that differ.
    std::vector<juce::String> shown;
    for (const auto& entry : list.entries)
        shown.push_back(entry.path + " fav=" + juce::String(static_cast<int>(entry.favourite)) +
                        " dup=" + juce::String(static_cast<int>(entry.duplicateVariant)) +
                        " creator=" + entry.creator + " rate=" + juce::String(entry.sampleRate));
    return shown;
}

// Fills the database with a small library in which nearly every row is there for some search term
// or option of the tests. A row added or renamed here can change the pinned answers and the fixed
// row position used in SetUp.
class SearchIndexTest : public LibraryServiceFixture
{
protected:
    void SetUp() override
    {
        base = folder.get().getFullPathName();
        // The library holds the nested folder, while the other folder and the demo pack lie beside
        // it. A further row goes under Outside, which no test adds as a root.
        library = base + "/Lib";
        nested = library + "/Mesa";
        other = base + "/Other";
        demo = base + "/Demo";

        auto writer = openWriter();
        // Builds one of three rows that share a file name and a normalized path but differ in
        // folder, digest and detected sample rate, which gives the duplicate options a group of
        // variants to work on.
        const auto variant = [&](const char* rateFolder, const char* content, const char* rate)
        {
            auto row = fileRow(nested + "/" + rateFolder + "/Mesa V30-Mix 57.wav", content);
            row.normalizedPath = "mesa/Mesa V30-Mix 57.wav";
            row.detectedSampleRate = rate;
            return row;
        };
        // Three rows carry the digest c-green under the same file name: two copies inside the
        // library and one in the demo pack. The two files made without a digest, broken.wav and no
        // digest yet.wav, cover rows that no analysis can belong to.
        std::vector<IREntry> rows{
            folderRow(library),
            folderRow(nested),
            variant("44k", "c-44", "44.1"),
            variant("48k", "c-48", "48"),
            variant("96k", "c-96", "96"),
            fileRow(library + "/Copies/A/Greenback 57.wav", "c-green"),
            fileRow(library + "/Copies/B/Greenback 57.wav", "c-green"),
            fileRow(library + utf8("/Caf\xc3\xa9/Cr\xc3\xa8me Br\xc3\xbbl\xc3\xa9\x65.wav"), "c-creme"),
            fileRow(library + utf8("/\xc3\x9c\x42\x45R/\xc3\x9c\x62\x65rsteuert Cab.wav"), "c-uber"),
            fileRow(library + "/Fender/Twin AND Deluxe.wav", "c-twin"),
            fileRow(library + "/Fender/V30.Mix.wav", "c-dot"),
            fileRow(library + "/Fender/\"Quoted\" Name.wav", "c-quoted"),
            fileRow(library + "/Fender/100% Room_1.wav", "c-room"),
            fileRow(library + "/Fender/broken.wav"),
            fileRow(library + "/Fender/no digest yet.wav"),
            fileRow(other + "/Room Mic 121.wav", "c-mic"),
            fileRow(demo + "/Demo V30 Cab.wav", "c-demo"),
            fileRow(demo + "/Greenback 57.wav", "c-green"),
            fileRow(base + "/Outside/V30 outside.wav", "c-out"),
        };
        // Sizes repeat every seven rows, so rows 0, 7 and 14 all get 100 and an order by size has
        // ties to settle the same way in both answers. Modification times run from 1000 upwards
        // and are all different.
        for (size_t i = 0; i < rows.size(); ++i)
        {
            rows[i].fileSize = static_cast<juce::int64>(100 - (i % 7));
            rows[i].lastModified = static_cast<juce::int64>(1000 + i);
        }
        // Position 13 is broken.wav, counted from zero with the two folder rows included. A row
        // inserted before it would make another file the invalid one.
        rows[13].isValidIR = false;

        // Analyses before the rows (their words reach the full-text index) ...
        const std::vector<std::array<const char*, 3>> early{{"c-44", "Mesa Boogie", "Rectifier Pack"},
                                                            {"c-48", "Mesa Boogie", "Rectifier Pack"},
                                                            {"c-96", "Mesa Boogie", "Rectifier Pack"},
                                                            {"c-green", "Celestion", "Heritage"},
                                                            {"c-creme", "Zo\xc3\xab", "P\xc3\xa2tisserie"},
                                                            {"c-mic", "Room", "Mics"},
                                                            {"c-demo", "Tarnel", "Demo"}};
        const std::map<juce::String, double> rates{{"c-44", 44100.0}, {"c-48", 48000.0}, {"c-96", 96000.0}};
        for (const auto& [digest, creator, collection] : early)
        {
            // Only the three Mesa digests have a rate in the map; the others fall back to 48000.
            // The lookup asks count first because at throws for a missing key.
            const auto rate = rates.count(digest) != 0 ? rates.at(digest) : 48000.0;
            ASSERT_TRUE(
                writer->insertAnalysis(digest, utf8(creator), utf8(collection), rate, 24, 1, 100, {}, nullptr)
                    .wasOk());
        }
        ASSERT_TRUE(writer->insertFiles(rows).wasOk());
        // ... and one after: its file's full-text entry keeps empty words until the row is written again.
        ASSERT_TRUE(
            writer->insertAnalysis("c-twin", "Ownhammer", "Late Pack", 44100.0, 16, 2, 100, {}, nullptr)
                .wasOk());

        // This digest and file name belong to three rows, so the one favourite concerns both
        // library copies and the demo pack's file, and the favourites filter meets duplicates as
        // well.
        ASSERT_TRUE(writer->addFavourite("c-green", "Greenback 57.wav").wasOk());
        ASSERT_TRUE(
            writer->addFavourite("c-creme", utf8("Cr\xc3\xa8me Br\xc3\xbbl\xc3\xa9\x65.wav")).wasOk());
        ASSERT_TRUE(writer->addFavourite("c-48", "Mesa V30-Mix 57.wav").wasOk());
    }

    juce::String base, library, nested, other, demo;
};
} // namespace

// Each combination of term and options is listed twice by the same backend, first with the index
// switched off and then with it on, and the two lists and folder trees are compared. The
// statements' answer is the reference, so the loop needs no expected rows of its own.
TEST_F(SearchIndexTest, EveryQueryAndOptionListsWhatTheStatementsList)
{
    FileBrowserBackend backend(databasePath());
    backend.setDemoPackPath(demo);
    // The nested folder is added as a root although it lies inside the library root, so both ways
    // of listing have to deal with overlapping roots. The host rate of 48000 equals the detected
    // rate of one of the three Mesa variants.
    backend.applyAndBuildList({AddRootCmd{library}, AddRootCmd{nested}, AddRootCmd{other}, AddRootCmd{demo},
                               SetDawSampleRateCmd{48000.0}});

    // The empty text: the lists without a search (every row, the folder, the favourites).
    const std::vector<juce::String> terms{"",
                                          "m",
                                          "me",
                                          "MES",
                                          "Mesa",
                                          "v30",
                                          "V30-Mix",
                                          "v30-mi",
                                          "mix 57",
                                          "57",
                                          "57.wav",
                                          "v30.mix",
                                          "mesa boog",
                                          "rect",
                                          "recti pack",
                                          "heritage 57",
                                          "creme",
                                          utf8("CR\xc3\x88"),
                                          "brul",
                                          "zoe",
                                          utf8("p\xc3\xa2t"),
                                          utf8("\xc3\xbc\x62\x65r"),
                                          utf8("\xc3\x9c\x42\x45R"),
                                          "uber",
                                          "and",
                                          "AND",
                                          "twin AND",
                                          "deluxe twin",
                                          "\"Quoted\"",
                                          "quo",
                                          "name\"",
                                          "100%",
                                          "room_",
                                          "_1",
                                          "%",
                                          "own",
                                          "late",
                                          "lib",
                                          "fender/",
                                          "/twin",
                                          "cab",
                                          "demo",
                                          "outside",
                                          "   ",
                                          "***",
                                          "a b c",
                                          juce::String::repeatedString("x", 300),
                                          utf8("\xc3\xa9"),
                                          "digest"};

    struct Scope
    {
        juce::String viewPath;
        bool wholeLibrary;
    };
    // The first scope has no view path, the second looks inside one folder, and the third keeps a
    // folder as its view path while the search covers the whole library.
    const std::vector<Scope> scopes{{{}, false}, {library + "/Copies", false}, {library + "/Fender", true}};
    // The sort orders are taken in turn rather than multiplied into the loops. A term has 2 x 3 x
    // 2 x 3 x 2 = 72 combinations, so each of the four orders is used 18 times per term.
    const std::vector<std::pair<int, int>> sorts{{0, 0}, {1, 1}, {4, 0}, {9, 1}};

    int comparisons = 0, nonEmpty = 0;
    for (const auto& term : terms)
        for (const bool paths : {false, true})
            for (const auto& scope : scopes)
                for (const int filter : {0, 1})
                    for (const auto duplicates :
                         {DuplicateVisibility::untouched, DuplicateVisibility::flagVariants,
                          DuplicateVisibility::hideVariants})
                        for (const bool hideDemo : {false, true})
                        {
                            const auto& sort = sorts[static_cast<size_t>(comparisons) % sorts.size()];
                            // Every option that the loops vary is set again in each round, so
                            // nothing carries over from the combination before.
                            const std::vector<BackendCommand> commands{
                                SetSearchTermCmd{term, paths},
                                SetViewPathCmd{scope.viewPath},
                                SetSearchActiveCmd{scope.wholeLibrary},
                                SetSearchScopeCmd{scope.wholeLibrary ? SearchScope::allIRs
                                                                     : SearchScope::currentFolder},
                                SetFilterCmd{filter},
                                SetDuplicateVisibilityCmd{duplicates},
                                SetHideDemoPackCmd{hideDemo},
                                SetSortOrderCmd{sort.first, sort.second}};
                            // The trace cuts the term at 20 characters so that the one of 300
                            // letters doesn't flood the output.
                            SCOPED_TRACE("term '" + term.substring(0, 20) + "' paths " +
                                         juce::String(int(paths)) + " view '" + scope.viewPath + "' filter " +
                                         juce::String(filter) + " duplicates " +
                                         juce::String(static_cast<int>(duplicates)) + " demo " +
                                         juce::String(int(hideDemo)) + " sort " + juce::String(sort.first));

                            // The commands are applied while the index is off. The second call
                            // passes no commands and so lists from the state the backend already
                            // holds, which leaves the index as the only difference between the two
                            // answers.
                            backend.setSearchIndexEnabled(false);
                            const auto statements = backend.applyAndBuildList(commands);
                            const auto statementsTree = backend.buildTree();
                            backend.setSearchIndexEnabled(true);
                            // Read after the statements' list and before the indexed one. The
                            // count is compared only once the tree has been read too, so the list
                            // must add exactly one and the tree nothing.
                            const auto answeredBefore = backend.getIndexedSearches();
                            const auto indexed = backend.applyAndBuildList({});
                            const auto indexedTree = backend.buildTree();
                            ++comparisons;

                            // The folder tree read with the index is the statements' tree.
                            EXPECT_FALSE(statementsTree->roots.empty());
                            // Two empty trees would be equal as well, hence the check before this
                            // one that the reference has roots.
                            EXPECT_TRUE(indexedTree->roots == statementsTree->roots);

                            // Every term here is the index's to answer.
                            EXPECT_EQ(backend.getIndexedSearches(), answeredBefore + 1);
                            EXPECT_EQ(shownRows(*indexed), shownRows(*statements));
                            EXPECT_EQ(indexed->totalFileCount, statements->totalFileCount);
                            nonEmpty += indexed->entries.empty() ? 0 : 1;
                        }
    // Guards against a run that passes by comparing empty lists. The 49 terms with 72 combinations
    // each make 3528 comparisons, so more than 1176 of them must have listed something.
    EXPECT_GT(nonEmpty, comparisons / 3);
    // Switching the index off and on in every round must not cost a rebuild either; the one build
    // serves the whole loop.
    EXPECT_EQ(backend.getSearchIndexBuilds(), 1); // the rows never changed

    // A few answers pinned: diacritics fold, words of an analysis stored after its file do not
    // count, a word holding a dot is a phrase of prefixes' neighbours, punctuation alone is no
    // token, a match in a root's own path does not count.
    const auto namesFor = [&](const juce::String& term, bool paths)
    {
        // Sets the options back from whatever the last round of the loop left in force. The search
        // scope is not among these commands, so it stays at allIRs from that round.
        return namesOf(*backend.applyAndBuildList(
            {SetSearchTermCmd{term, paths}, SetViewPathCmd{}, SetSearchActiveCmd{false}, SetFilterCmd{0},
             SetDuplicateVisibilityCmd{DuplicateVisibility::flagVariants}, SetHideDemoPackCmd{false},
             SetSortOrderCmd{0, 0}}));
    };
    EXPECT_EQ(namesFor("creme", false),
              std::vector<juce::String>{utf8("Cr\xc3\xa8me Br\xc3\xbbl\xc3\xa9\x65.wav")});
    // The creator Ownhammer belongs to c-twin, the digest whose analysis SetUp stores after the
    // rows, so even a search that includes paths finds nothing.
    EXPECT_TRUE(namesFor("own", true).empty());
    // The V30-Mix files are listed too, so the dot need not match literally. Demo V30 Cab.wav
    // stays out because no mix follows its v30. All three rate variants appear, since flagVariants
    // marks duplicates without hiding them.
    EXPECT_EQ(namesFor("v30.mix", false),
              (std::vector<juce::String>{"Mesa V30-Mix 57.wav", "Mesa V30-Mix 57.wav", "Mesa V30-Mix 57.wav",
                                         "V30.Mix.wav"}));
    // Every file of the library lies below a folder named Lib, but that name is part of the root's
    // own path and therefore finds nothing.
    EXPECT_TRUE(namesFor("lib", true).empty());
    // Room Mic 121.wav has no underscore and is listed all the same, so the underscore of the term
    // is not taken literally.
    EXPECT_EQ(namesFor("_1", true), (std::vector<juce::String>{"100% Room_1.wav", "Room Mic 121.wav"}));
}

// The backend keeps its index between lists, so it has to notice that rows were changed through
// another connection and build again before it answers.
TEST_F(SearchIndexTest, TheIndexFollowsRowsWrittenAfterItWasBuilt)
{
    FileBrowserBackend backend(databasePath());
    backend.setDemoPackPath(demo);
    // This first search builds the index while no row matches, so the match found later can only
    // come from rows written afterwards. Only the library is a root here, which keeps the demo
    // pack and the other folder out of the lists below.
    const auto first = backend.applyAndBuildList({AddRootCmd{library}, SetSearchTermCmd{"fresh", false}});
    EXPECT_TRUE(first->entries.empty());

    // Another instance writes: a new row, and a row made invalid.
    {
        // The writer lives in a block of its own, so its connection is closed before the backend
        // lists again.
        auto writer = openWriter();
        ASSERT_TRUE(writer
                        ->insertFiles(
                            {folderRow(library + "/New"), fileRow(library + "/New/Fresh Cab.wav", "c-fresh")})
                        .wasOk());
        ASSERT_TRUE(
            writer->setIsValidIR(ContentHash::hashPath(library + "/Fender/V30.Mix.wav"), false).wasOk());
    }
    // No command is passed, so nothing changes on the backend's side. The term is still "fresh",
    // and a stale index would return the empty list again.
    const auto fresh = backend.applyAndBuildList({});
    EXPECT_EQ(namesOf(*fresh), std::vector<juce::String>{"Fresh Cab.wav"});
    // The folder tree and the row count read with the new index count the new row.
    const auto tree = backend.buildTree();
    // Fatal on failure, because the lines below read the first root directly.
    ASSERT_EQ(tree->roots.size(), 1u);
    const auto added = std::find_if(tree->roots[0].children.begin(), tree->roots[0].children.end(),
                                    [](const DirNode& node) { return node.name == "New"; });
    ASSERT_NE(added, tree->roots[0].children.end());
    EXPECT_EQ(added->irCount, 1);
    // The file made invalid above still counts as a row, so the total grows by the full two.
    EXPECT_EQ(fresh->totalFileCount, first->totalFileCount + 2); // the folder's row and the file's
    const auto v30 = backend.applyAndBuildList({SetSearchTermCmd{"v30", false}});
    // V30.Mix.wav has dropped out because it is now invalid, which leaves the three rate variants.
    // They share one file name, hence a vector of three equal strings.
    EXPECT_EQ(namesOf(*v30), std::vector<juce::String>(3, "Mesa V30-Mix 57.wav"));
    // One build came with the first search and one after the other connection's write. The v30
    // search reused the second, as no row had changed in between.
    EXPECT_EQ(backend.getSearchIndexBuilds(), 2);
}

namespace
{
// More rows than the first part of a list that goes out alone.
class LongListTest : public LibraryServiceFixture
{
protected:
    static constexpr int rowCount = 1300;

    void SetUp() override
    {
        library = folder.get().getFullPathName() + "/Lib";
        std::vector<IREntry> rows;
        // The zero-padded numbers make the order by name the order by number, which expectedNames
        // relies on. The remainder by seven spreads the files over folders: Cab 0008 lies in Pack
        // 1, so neighbours in the list come from different folders.
        for (int i = 0; i < rowCount; ++i)
            rows.push_back(fileRow(library + "/Pack " + juce::String(i % 7) + "/Cab " +
                                       juce::String(i).paddedLeft('0', 4) + ".wav",
                                   "c-" + juce::String(i)));
        ASSERT_TRUE(openWriter()->insertFiles(rows).wasOk());

        // The service delivers only the newest of the lists the worker published since the message
        // loop last ran: the worker's own publications are recorded as well.
        service = std::make_unique<FileBrowserService>(databasePath(), folder.get());
        auto& backend = service->getBackend();
        backend.setDemoPackPath(demoPack);
        // The capture takes a copy of the callback already installed before the assignment
        // replaces it, so the wrapper forwards to that one and not to itself. This happens before
        // start, so that the recording covers the service's lists from the first one on.
        backend.onSnapshots = [this, deliver = backend.onSnapshots](std::shared_ptr<IRListSnapshot> list,
                                                                    std::shared_ptr<DirectorySnapshot> tree)
        {
            {
                // The lock covers only the push. It is released before the list is passed on, so
                // the delivery never runs while a test thread would have to wait for the recorded
                // lists.
                const std::lock_guard<std::mutex> scoped(publishedLock);
                published.push_back(list);
            }
            deliver(std::move(list), std::move(tree));
        };
        service->addListener(&listener);
        service->leaderElectionRoleChanged(LeaderElection::Role::Follower);
        service->start(0.0, DuplicateVisibility::untouched);
        send(AddRootCmd{library});
        // The first search is answered by the statements while the index is built beside them.
        send(SetSearchTermCmd{"cab", false});
        // Every file name holds "cab", so the complete list has all 1300 rows. Waiting for it here
        // gives each test a list already shown, whose generation it can compare with.
        ASSERT_NE(waitForList([](const IRListSnapshot& list)
                              { return list.complete && list.entries.size() == rowCount; }),
                  nullptr);
        // The list may be complete before the build has finished, and the tests count searches
        // answered from the index, so they must not start without one.
        ASSERT_TRUE(waitUntil([this] { return service->getBackend().getSearchIndexBuilds() >= 1; }));
    }

    // The first names in list order. The count may be smaller than the whole, which lets a first
    // part be compared with the head of the full list.
    static std::vector<juce::String> expectedNames(int count)
    {
        std::vector<juce::String> names;
        for (int i = 0; i < count; ++i)
            names.push_back("Cab " + juce::String(i).paddedLeft('0', 4) + ".wav");
        return names;
    }

    // Returns a copy made under the lock, so a test can walk through the lists while the worker
    // goes on publishing.
    std::vector<std::shared_ptr<IRListSnapshot>> publishedLists()
    {
        const std::lock_guard<std::mutex> scoped(publishedLock);
        return published;
    }

    // Every list published since the given one tells the truth about itself.
    void expectListsConsistentFrom(size_t first)
    {
        const auto lists = publishedLists();
        for (auto i = first; i < lists.size(); ++i)
        {
            const auto& list = *lists[i];
            // A first part may hold fewer rows than it announces but never more. A list marked
            // complete must hold exactly the number it announces.
            EXPECT_LE(list.entries.size(), static_cast<size_t>(list.listedCount));
            if (list.complete)
                EXPECT_EQ(list.entries.size(), static_cast<size_t>(list.listedCount));
        }
    }

    juce::String library;
    // Guards the vector below, which the worker's callback fills while the test's thread reads it.
    std::mutex publishedLock;
    std::vector<std::shared_ptr<IRListSnapshot>> published;
};
} // namespace

// Uses two texts that list all 1300 rows: "ca", which begins a word in every file name, and the
// empty text.
TEST_F(LongListTest, TheFirstRowsGoOutFirstAndTheWholeListFollows)
{
    // Lets everything sent by SetUp finish, so that its lists and searches fall before the counts
    // taken next.
    ASSERT_TRUE(workerHasHandledEverythingSent());
    const auto before = publishedLists().size();
    const auto answeredBefore = service->getBackend().getIndexedSearches();
    for (const auto& term : {juce::String("ca"), juce::String()})
    {
        SCOPED_TRACE("term '" + term + "'");
        // Both marks are taken before the text is sent. The position limits the search for a first
        // part to lists of this round, and the generation keeps the wait from accepting the list
        // that is already shown.
        const auto sent = publishedLists().size();
        const auto shown = listener.lists.back()->generation;
        service->setSearchTerm(term, true);
        const auto whole =
            waitForList([&](const IRListSnapshot& list) { return list.complete && list.generation > shown; });
        ASSERT_NE(whole, nullptr);
        EXPECT_EQ(namesOf(*whole), expectedNames(rowCount));

        // The part that went out first is the head of the whole list.
        const auto lists = publishedLists();
        // The first part is looked up among the worker's own publications, because the listener
        // may have been given only the whole list.
        const auto part = std::find_if(lists.begin() + static_cast<std::ptrdiff_t>(sent), lists.end(),
                                       [](const auto& list) { return !list->complete; });
        ASSERT_NE(part, lists.end());
        EXPECT_LT((*part)->generation, whole->generation);
        // The first part already announces all 1300 rows although it holds fewer, and its total
        // count is that of the whole list.
        EXPECT_EQ((*part)->listedCount, rowCount);
        ASSERT_LT((*part)->entries.size(), static_cast<size_t>(rowCount));
        EXPECT_EQ(namesOf(**part), expectedNames(static_cast<int>((*part)->entries.size())));
        EXPECT_EQ((*part)->totalFileCount, whole->totalFileCount);
    }
    // Both lists came from the index: the list without a search too, since the index was current.
    EXPECT_EQ(service->getBackend().getIndexedSearches(), answeredBefore + 2);
    // Each of the two texts counts as one search, although its list went out in two parts.
    expectListsConsistentFrom(before);
}

TEST_F(LongListTest, ABurstOfKeystrokesEndsWithTheWholeListOfTheLastText)
{
    const auto before = publishedLists().size();
    // The two texts alternate, so each keystroke changes the search. How many lists come out
    // depends on timing, so only the last one and the consistency of the others are checked.
    for (int i = 0; i < 100; ++i)
        service->setSearchTerm(i % 2 == 0 ? "cab 1" : "ca", true);
    service->setSearchTerm("CAB", true);

    ASSERT_TRUE(workerHasHandledEverythingSent());
    const auto lists = publishedLists();
    ASSERT_GT(lists.size(), before);
    // Compares pointers: the last list the worker published must be the very object the listener
    // received last. Equal contents would not be enough.
    EXPECT_EQ(lists.back(), listener.lists.back());
    const auto& last = *lists.back();
    EXPECT_TRUE(last.complete);
    // "CAB" in capitals still finds all 1300 names, as the search ignores case.
    EXPECT_EQ(namesOf(last), expectedNames(rowCount));
    expectListsConsistentFrom(before);
}

// Covers the time between a write by another connection and the finished new index: the keystroke
// must not wait for the build, and the list must correct itself without another keystroke.
TEST_F(LongListTest, WhileAnotherConnectionWritesTheLastIndexAnswersAndTheListFollowsTheNewRows)
{
    auto& backend = service->getBackend();
    // Without a search shown, nothing asks for a new index before the keystroke.
    const auto shown = listener.lists.back()->generation;
    // The empty text ends the search that SetUp left shown. Waiting for its complete list and then
    // for the worker to go idle keeps late answers out of the counts below.
    service->setSearchTerm({}, false);
    ASSERT_NE(
        waitForList([&](const IRListSnapshot& list) { return list.generation > shown && list.complete; }),
        nullptr);
    ASSERT_TRUE(workerHasHandledEverythingSent());
    const auto answeredBefore = backend.getIndexedSearches();
    const auto buildsBefore = backend.getSearchIndexBuilds();

    // Another instance's scan commits a row: the index no longer matches the rows.
    ASSERT_TRUE(
        openWriter()
            ->insertFiles({folderRow(library + "/New"), fileRow(library + "/New/Cab Fresh.wav", "c-fresh")})
            .wasOk());
    service->setSearchTerm("fresh", false);

    // The keystroke is answered from the index held, and the list is published again, with the new
    // row, once the index of the new rows has been built.
    const auto followed =
        waitForList([](const IRListSnapshot& list)
                    { return namesOf(list) == std::vector<juce::String>{"Cab Fresh.wav"}; });
    // A first answer from the old index holds no row for "fresh", so the wait passes over it until
    // a list names the new file.
    ASSERT_NE(followed, nullptr);
    EXPECT_EQ(followed->totalFileCount, rowCount + 2); // the folder's row and the file's
    // At least two answers: one for the keystroke and one for the list published again. It is a
    // lower bound, as timing may add further ones.
    EXPECT_GE(backend.getIndexedSearches(), answeredBefore + 2);
    EXPECT_GT(backend.getSearchIndexBuilds(), buildsBefore);

    // The folder tree, read from the same index while the search is shown, follows as well.
    ASSERT_NE(waitForTree(
                  [](const DirectorySnapshot& tree)
                  {
                      return tree.roots.size() == 1 &&
                             std::any_of(tree.roots[0].children.begin(), tree.roots[0].children.end(),
                                         [](const DirNode& node)
                                         { return node.name == "New" && node.irCount == 1; });
                  }),
              nullptr);
}
} // namespace SearchIndexTestsFile
