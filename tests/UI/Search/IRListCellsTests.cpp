/*
 * Checks the impulse list from its smallest parts up to the whole: text helpers, row cells, the
 * spinner, the drag description and the thumbnail cache first, then an assembled list. Rows are
 * built in memory and handed over with setRows; a tick then turns what is in view into commands,
 * which the fixture's hook collects in a vector, and analysis answers are passed straight to the
 * cache. Cells are bound to properties of value trees, so several tests change the tree and expect
 * the cell to follow. Ticks and spinner frames are driven by hand; the message loop runs where a
 * click or a sort report arrives later.
 */
#include "IR/ContentHash.h"
#include "Library/FileBrowserService.h"
#include "State/IRPropertyIds.h"
#include "Support/ImageCompare.h"
#include "Support/SyntheticMouse.h"
#include "Support/TestSupport.h"
#include "UI/Common/DraggedImpulses.h"
#include "UI/Common/LoadingSpinner.h"
#include "UI/Common/VAROStyle.h"
#include "UI/Search/ImpulseList/ImpulseList.h"
#include "UI/Search/ImpulseList/Name.h"
#include "UI/Search/ImpulseList/RowCells.h"
#include "UI/Search/ImpulseList/SpectrogramPreview.h"
#include "UI/Search/ListRows.h"

#include <gtest/gtest.h>

#include <cmath>

namespace IRListCellsTestsFile
{
namespace
{
using namespace IRPropertyIds;

// Builds a row as the list holds it, without any file on disk. The name is what follows the last
// slash, so "/Lib/Cabs/A.wav" gives "A.wav".
juce::ValueTree listRow(const juce::String& path, double rate = 48000.0, int bits = 24, int channels = 1)
{
    IREntry entry;
    entry.path = path;
    entry.name = path.fromLastOccurrenceOf("/", false, false);
    entry.pathHash = ContentHash::hashPath(path);
    // Derived from the path with a prefix, so the content digest differs from the path digest and
    // a test that mixed the two up would fail. The same path gives the same digest each time.
    entry.contentHash = ContentHash::hashPath("content:" + path);
    entry.sampleRate = rate;
    entry.bitDepth = bits;
    entry.numChannels = channels;
    return ListRows::makeRow(entry);
}

// Analysis data whose heatmap falls from 0 dB at 20 Hz to -60 dB at 20 kHz, and a flat spectrum.
IRAnalysis::IRAnalysisData slopedAnalysis(float flatLevel = -6.0f)
{
    IRAnalysis::IRAnalysisData data;
    // Band i gets -60 * i / count, so the middle band is at -30 dB and the last one stops one step
    // short of -60.
    for (int i = 0; i < IRAnalysis::heatmapBandCount; ++i)
        data.heatmapBaseDb.push_back(-60.0f * static_cast<float>(i) / IRAnalysis::heatmapBandCount);
    data.spectrumBaseDb.assign(IRAnalysis::spectrumBandCount, flatLevel);
    return data;
}

// Tells a blank picture from no picture at all. An invalid image has no pixels, so the loops find
// nothing to object to and the final isValid() decides.
bool fullyTransparent(const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return false;
    return image.isValid();
}

// A list service that never starts its worker: what the list sends is recorded by the test.
class ImpulseListTest : public ::testing::Test
{
protected:
    // The hook is set in the body, when the list is already built, so commands sent from the
    // list's own constructor would not be recorded.
    ImpulseListTest()
    {
        list.sendCommand = [this](BackendCommand command)
        {
            sent.push_back(std::move(command));
        };
        list.getTable().setHeaderHeight(0); // as the search panel keeps it
        // With no header the full height belongs to the rows: 320 / 32 gives ten of them. The
        // counts in the visible-rows test depend on this height.
        list.setBounds(0, 0, 845, 320);
    }

    // Picks the commands of one type out of the variant, in the order they were sent. The result
    // holds copies, so it stays usable after sent is cleared.
    template <typename Command> std::vector<Command> sentOf() const
    {
        std::vector<Command> found;
        for (const auto& command : sent)
            if (const auto* c = std::get_if<Command>(&command))
                found.push_back(*c);
        return found;
    }

    // Two calls with the same count make rows with the same paths and digests. The thumbnail test
    // relies on this when it sets an equal list again.
    void fillRows(int count)
    {
        juce::Array<juce::ValueTree> rows;
        for (int i = 0; i < count; ++i)
            rows.add(listRow("/Lib/Cabs/IR " + juce::String(i).paddedLeft('0', 3) + ".wav"));
        list.setRows(rows);
    }

    // The order of these members matters: the service works in the folder, and the list refers to
    // the service and is bound to both trees, so each has to be built before the list and
    // destroyed after it.
    VARO::Test::TemporaryFolder folder;
    FileBrowserService service{{}, folder.get()};
    juce::ValueTree impulses{"IMPULSES"};
    juce::ValueTree settings{"SETTINGS"};
    ImpulseList list{service, ValueWrapper<int>(impulses, "Selected", nullptr, 0),
                     ValueWrapper<bool>(settings, "IncludePathsInSearch", nullptr, true)};
    std::vector<BackendCommand> sent;
};
} // namespace IRListCellsTestsFile

TEST(IRListText, DetailsAndSlotNumeralsReadOutsideTextSafely)
{
    struct Case
    {
        juce::var rate, bits;
        const char* expected;
    };
    // 44100 / 1000 gives "44.1k", while a rate below 1000 keeps its plain number. A rate of 0 or
    // unreadable text becomes "-", a depth of 0, missing or unreadable drops the part after the
    // slash, and the huge rate is held at 1000000k. Rates may come as numbers or as text.
    for (const auto& c :
         {Case{44100.0, 24, "44.1k / 24bit"}, Case{48000.0, 16, "48k / 16bit"}, Case{96000.0, 0, "96k"},
          Case{"500.0", 24, "500.0 / 24bit"}, Case{0, 24, "- / 24bit"}, Case{"88200.0", {}, "88.2k"},
          Case{"garbage", "x", "-"}, Case{"99999999999999999999", 24, "1000000k / 24bit"}})
        EXPECT_EQ(ImpulseList::DetailsCell::detailsText(c.rate, c.bits), c.expected) << c.rate.toString();

    // An index outside 0..4 never counts as loaded, and empty entries are skipped.
    EXPECT_TRUE(IRListText::isLoadedInSlot("I, III", 2));
    // Entries have to match whole: "III" contains "II", so a plain substring search would wrongly
    // report index 1 as loaded.
    EXPECT_FALSE(IRListText::isLoadedInSlot("I, III", 1));
    // The trailing comma leaves an empty entry. If an index without a numeral were looked up as
    // empty text, it would match that entry.
    EXPECT_FALSE(IRListText::isLoadedInSlot("I,", 5));
    EXPECT_FALSE(IRListText::isLoadedInSlot("I,,", -1));
    // "-1" is what a row holds when it is in no slot; it is not a numeral and must not be read as
    // one.
    EXPECT_FALSE(IRListText::isLoadedInSlot("-1", 0));
    // The blank entry and "X" are dropped; "II" and "IV" become the zero-based indices 1 and 3.
    EXPECT_EQ(IRListText::loadedSlots("II, ,X,IV"), (juce::Array<int>{1, 3}));

    // The folder context: the deepest folder holding the term, its word only.
    EXPECT_EQ(IRListText::folderContext("Cab 1", "/IRs/Big Room/Close Mics/Cab 1.wav", "room"),
              juce::String("Room/") + juce::String(juce::CharPointer_UTF8("\xe2\x80\xa6")) + "/");
    // In the case above, Close Mics lies between the matching folder and the file, which adds a
    // further part to the result. Here the file sits directly in Big Room and the word stands
    // alone.
    EXPECT_EQ(IRListText::folderContext("Cab 1", "/IRs/Big Room/Cab 1.wav", "room"), "Room/");
    // Same folder as before, but now the name itself holds the term, whatever its case, so no
    // folder needs to be shown.
    EXPECT_EQ(IRListText::folderContext("Room Cab", "/IRs/Big Room/Room Cab.wav", "ROOM"), "");
    EXPECT_EQ(IRListText::folderContext("Cab", "Cab.wav", "cab"), "");
}

TEST(IRListCells, NameColoursFollowSelectionAuditionLoadedSlotAndDimming)
{
    juce::ValueTree row(EntryId);
    juce::ValueTree impulses("IMPULSES");
    row.setProperty(LoadedSlotId, "II", nullptr);
    impulses.setProperty("Selected", 1, nullptr);
    NameComp name;
    // The cell gets bindings, not values: from here on, writing to row or impulses is enough to
    // change its colour.
    name.setLoadedSlot(ValueWrapper<juce::String>(row, LoadedSlotId, nullptr, {}));
    name.setSelectedSlot(ValueWrapper<int>(impulses, "Selected", nullptr, 0));
    const juce::Colour accent(0xFFCF5F2Eu);

    struct Case
    {
        bool selected, audition, loaded;
        juce::Colour expected;
    };
    // Slot index 1 is selected, so "I, II" counts as loaded and "-1" does not. A selected row
    // takes the accent when it is auditioned or loaded; an unselected row shows its loaded colour
    // only outside audition mode, which is why the fourth case expects the plain text colour.
    for (const auto& c :
         {Case{true, true, false, accent}, Case{true, false, true, accent},
          Case{true, false, false, VAROStyle::listSelectedText}, Case{false, true, true, VAROStyle::listText},
          Case{false, false, true, VAROStyle::brightOrangeText},
          Case{false, false, false, VAROStyle::listText}})
    {
        row.setProperty(LoadedSlotId, c.loaded ? "I, II" : "-1", nullptr); // the cell follows the row
        name.setRowSelected(c.selected);
        name.setAuditionMode(c.audition);
        EXPECT_EQ(name.getNameColour(), c.expected) << c.selected << c.audition << c.loaded;
    }
    name.setRowSelected(false);
    name.setAuditionMode(false);
    name.setDimmed(true);
    // 0.35 of 255 is 89.25, which is stored as 89, or 0x59.
    EXPECT_EQ(name.getNameColour().getAlpha(), 0x59);

    // Another selected slot: the cell follows the binding without being refreshed.
    row.setProperty(LoadedSlotId, "I", nullptr);
    impulses.setProperty("Selected", 0, nullptr);
    // The name is still dimmed from the step above, so both colours are made opaque and only the
    // hue is compared.
    EXPECT_EQ(name.getNameColour().withAlpha(1.0f), VAROStyle::brightOrangeText.withAlpha(1.0f));
}

TEST(IRListCells, SlotIndicatorShowsAndStepsThroughTheSlotsOfItsRow)
{
    juce::ValueTree row(EntryId);
    juce::ValueTree impulses("IMPULSES");
    impulses.setProperty("Selected", 1, nullptr);
    row.setProperty(LoadedSlotId, "-1", nullptr);
    SlotIndicator indicator;
    indicator.setBounds(0, 0, 34, 32);
    indicator.setLoadedSlot(ValueWrapper<juce::String>(row, LoadedSlotId, nullptr, {}));
    indicator.setSelectedSlot(ValueWrapper<int>(impulses, "Selected", nullptr, 0));
    indicator.updateVisibility();
    std::vector<int> clicked;
    indicator.onSlotClicked = [&](int slot)
    {
        clicked.push_back(slot);
    };

    // Calls the handler directly at the centre of the 34 by 32 cell, so no window or message loop
    // is needed.
    const auto click = [&]
    {
        indicator.mouseDown(VARO::Test::eventOn(indicator, {17.0f, 16.0f}));
    };
    EXPECT_EQ(indicator.getShown(), SlotIndicator::Shown::none);
    click();
    EXPECT_TRUE(clicked.empty());

    row.setProperty(LoadedSlotId, "II", nullptr);
    EXPECT_EQ(indicator.getShown(), SlotIndicator::Shown::on);
    // The row is still loaded in the selected slot; audition mode alone turns the indicator from
    // on to off. Selection and then the mouse each override the state before them.
    indicator.setAuditionMode(true);
    EXPECT_EQ(indicator.getShown(), SlotIndicator::Shown::off);
    indicator.setRowSelected(true);
    EXPECT_EQ(indicator.getShown(), SlotIndicator::Shown::selectedOff);
    indicator.mouseEnter(VARO::Test::eventOn(indicator, {17.0f, 16.0f}));
    EXPECT_EQ(indicator.getShown(), SlotIndicator::Shown::hover);

    row.setProperty(LoadedSlotId, "I, IV", nullptr);
    click();
    click();
    click();
    // The row is in slots 0 and 3 while slot 1 is selected. The first click goes to the next
    // loaded slot, 3, the second wraps round to 0 and the third returns to 3. The callback here
    // only records, so the stepping must not depend on it to write the selection.
    EXPECT_EQ(clicked, (std::vector<int>{3, 0, 3}));
}

TEST(IRListCells, FavouriteWritesTheRowAtOnceAndReportsTheNewState)
{
    juce::ValueTree row(EntryId);
    row.setProperty(FavouriteId, false, nullptr);
    Favourite favourite;
    favourite.setBounds(0, 0, 34, 32);
    // The Value shares the tree's property, so a toggle in the cell is written to the row itself.
    favourite.setFavouriteValue(row.getPropertyAsValue(FavouriteId, nullptr));
    std::vector<bool> reported;
    favourite.onFavouriteToggled = [&](bool state)
    {
        reported.push_back(state);
    };

    // triggerClick() posts a message and returns before the click is handled, hence the wait on
    // the next line.
    favourite.getNormalButton()->triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !reported.empty(); }));
    EXPECT_TRUE(static_cast<bool>(row.getProperty(FavouriteId)));
    favourite.setSelected(true);
    EXPECT_TRUE(favourite.getSelectedButton()->isVisible());
    EXPECT_TRUE(favourite.getSelectedButton()->getToggleState());
    // One report for one click: switching to the selected button carries the state over without
    // reporting it again.
    EXPECT_EQ(reported, std::vector<bool>{true});
}

TEST(LoadingSpinnerTest, RunsThroughItsEightFramesAndHidesWhenStopped)
{
    LoadingSpinner spinner;
    spinner.initFrames(LoadingSpinner::FrameSet::list);
    spinner.setBounds(0, 0, 50, 50);
    EXPECT_EQ(spinner.getVisibleFrame(), -1);
    // Both start as true so that the check fails if the spinner leaves either of them unwritten.
    bool self = true, children = true;
    spinner.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children);

    spinner.start();
    EXPECT_TRUE(spinner.isVisible());
    EXPECT_TRUE(spinner.isRunning());
    EXPECT_EQ(spinner.getVisibleFrame(), 0);
    // Ticks 1 to 7 show frames 1 to 7, and tick 8 wraps to 8 % 8 = 0.
    for (int tick = 1; tick <= 8; ++tick)
    {
        spinner.timerCallback();
        EXPECT_EQ(spinner.getVisibleFrame(), tick % 8);
    }
    // Hiding the frames neither stops the spinner nor loses its place: it stood at frame 0, so the
    // next tick shows frame 1.
    spinner.hideAllFrames();
    EXPECT_TRUE(spinner.isRunning());
    spinner.timerCallback();
    EXPECT_EQ(spinner.getVisibleFrame(), 1);

    // The rate is held within 1 to 60 frames per second: 0 becomes 1 and 100 becomes 60.
    spinner.setFramesPerSecond(0.0f);
    EXPECT_EQ(spinner.getFramesPerSecond(), 1.0f);
    spinner.setFramesPerSecond(100.0f);
    EXPECT_EQ(spinner.getFramesPerSecond(), 60.0f);

    spinner.stop();
    EXPECT_FALSE(spinner.isVisible());
    EXPECT_FALSE(spinner.isRunning());
    EXPECT_EQ(spinner.getVisibleFrame(), -1);
}

TEST(DraggedImpulsesTest, RowsTravelInTheirOrderAndComeBackTyped)
{
    auto row = listRow("/Lib/Cabs/A.wav", 48000.0, 24, 2);
    row.setProperty(FavouriteId, true, nullptr);
    const auto description = DraggedImpulses::makeDescription({row});
    const auto text = description.toString();
    EXPECT_TRUE(text.contains("SampleRate=\"48000.0\" BitDepth=\"24\" NumChannels=\"2\""));
    EXPECT_TRUE(text.contains("Favourite=\"1\""));

    const auto back = juce::ValueTree::fromXml(text);
    ASSERT_EQ(back.getNumChildren(), 1);
    // Compares names by position, so a change in the order of the attributes fails as well as a
    // missing one.
    for (int i = 0; i < row.getNumProperties(); ++i)
        EXPECT_EQ(back.getChild(0).getPropertyName(i), row.getPropertyName(i));

    const auto parsed = DraggedImpulses::parse(description);
    ASSERT_TRUE(parsed.has_value());
    ASSERT_EQ(parsed->size(), 1);
    const auto& entry = parsed->getReference(0);
    // XML attributes are plain text, so a tree read directly from the description holds strings.
    // parse() has to give the rate and the favourite flag their types back.
    EXPECT_TRUE(entry.getProperty(SampleRateId).isDouble());
    EXPECT_EQ(static_cast<double>(entry.getProperty(SampleRateId)), 48000.0);
    EXPECT_EQ(static_cast<int>(entry.getProperty(NumChannelsId)), 2);
    EXPECT_TRUE(entry.getProperty(FavouriteId).isBool());
    EXPECT_EQ(entry.getProperty(FilepathHashId), row.getProperty(FilepathHashId));
}

TEST(DraggedImpulsesTest, HostileDescriptionsAreRefusedOrDefused)
{
    // Wraps the attributes in an entry that is otherwise acceptable, so the outcome depends on
    // them alone.
    const auto ir = [](const juce::String& attributes)
    {
        return juce::var("<DraggedImpulses><IR Filepath=\"/Lib/A.wav\" " + attributes +
                         "/></DraggedImpulses>");
    };
    struct Case
    {
        const char* what;
        juce::var description;
        bool accepted;
    };
    // Two outcomes are kept apart. A wrong structure, a relative path or too much text refuses the
    // whole description, while an unusable number leaves the entry in place and is read as 0.
    const Case cases[] = {
        {"not text", juce::var(42), false},
        {"not XML", juce::var("not xml"), false},
        {"another root", juce::var("<IR Filepath=\"/Lib/A.wav\"/>"), false},
        {"an entity declaration",
         juce::var("<!DOCTYPE d [<!ENTITY e \"x\">]><DraggedImpulses><IR "
                   "Filepath=\"/a&e;.wav\"/></DraggedImpulses>"),
         false},
        {"no entries", juce::var("<DraggedImpulses/>"), false},
        {"a relative path",
         juce::var("<DraggedImpulses><IR Filepath=\"../../etc/x.wav\"/></DraggedImpulses>"), false},
        {"too large",
         juce::var("<DraggedImpulses><IR Filepath=\"/" + juce::String::repeatedString("a", 70000) +
                   "\"/></DraggedImpulses>"),
         false},
        {"numbers out of range", ir("SampleRate=\"1e400\" BitDepth=\"-5\" NumChannels=\"99999999999\""),
         true},
        {"numbers that are not", ir("SampleRate=\"nan\" BitDepth=\"24bit\" NumChannels=\"two\""), true},
    };
    for (const auto& c : cases)
    {
        const auto parsed = DraggedImpulses::parse(c.description);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.what;
        if (parsed)
        {
            const auto& entry = parsed->getReference(0);
            // 1e400 does not fit a double, -5 is no bit depth and 99999999999 exceeds an int.
            // "24bit" also gives 0, so a number followed by other text is not read as far as it
            // goes.
            EXPECT_EQ(static_cast<double>(entry.getProperty(SampleRateId)), 0.0) << c.what;
            EXPECT_EQ(static_cast<int>(entry.getProperty(BitDepthId)), 0) << c.what;
            EXPECT_EQ(static_cast<int>(entry.getProperty(NumChannelsId)), 0) << c.what;
        }
    }

    juce::String six = "<DraggedImpulses>";
    for (int i = 0; i < 6; ++i)
        six << "<IR Filepath=\"/Lib/" << i << ".wav\"/>";
    six << "</DraggedImpulses>";
    const auto parsed = DraggedImpulses::parse(six);
    ASSERT_TRUE(parsed.has_value());
    // Too many entries do not refuse the description; the result is held to maxEntries.
    EXPECT_EQ(parsed->size(), DraggedImpulses::maxEntries);
}

TEST_F(ImpulseListTest, VisibleRowsAndThumbnailRequestsGoOutOnceAndOnlyWhenChanged)
{
    list.tick();
    EXPECT_TRUE(sent.empty()) << "an empty list sends nothing";

    fillRows(100);
    list.tick();
    const auto queries = sentOf<QueryAnalysisDataCmd>();
    const auto visible = sentOf<SetVisiblePathHashesCmd>();
    ASSERT_EQ(queries.size(), 1u);
    ASSERT_EQ(visible.size(), 1u);
    // The view shows rows 0..9 (320 high); analysis is asked for 5 rows beyond, paths for 10 beyond.
    EXPECT_EQ(queries[0].contentHashes.size(), 16u)
        << list.getTable().getViewport()->getViewHeight() << " " << list.getTable().getHeaderHeight();
    EXPECT_EQ(visible[0].pathHashes.size(), 21u);
    EXPECT_EQ(queries[0].contentHashes.front(), list.getRow(0).getProperty(ContentHashId).toString());
    EXPECT_EQ(std::holds_alternative<QueryAnalysisDataCmd>(sent.front()), true) << "analysis first";

    sent.clear();
    list.tick();
    EXPECT_TRUE(sent.empty()) << "nothing new to ask and the same rows in view";

    // Row 40 is at the top now. Even with the extra rows the range does not meet rows 0..15, so
    // there are new digests to ask for as well as new paths in view.
    list.getTable().getViewport()->setViewPosition(0, 32 * 40);
    list.tick();
    EXPECT_EQ(sentOf<SetVisiblePathHashesCmd>().size(), 1u);
    EXPECT_EQ(sentOf<QueryAnalysisDataCmd>().size(), 1u);
}

TEST_F(ImpulseListTest, ThumbnailsAreTheRenderingOfTheStoredSpectrumAndEveryRequestEnds)
{
    juce::uint32 now = 1000;
    auto& cache = list.getThumbnailCache();
    // The cache reads the time through this hook, so the test can pass the time-out by raising now
    // instead of waiting.
    cache.clock = [&]
    {
        return now;
    };
    fillRows(3);
    list.tick();
    ASSERT_EQ(cache.numRequested(), 3u);

    const auto first = list.getRow(0).getProperty(ContentHashId).toString();
    const auto second = list.getRow(1).getProperty(ContentHashId).toString();
    const auto third = list.getRow(2).getProperty(ContentHashId).toString();

    // The first gets analysis data, the second an answer without any; the third is never answered.
    FileBrowserBackend::AnalysisMap answer;
    answer[first.toStdString()] = slopedAnalysis();
    answer[second.toStdString()] = {};
    cache.analysisDataReady(answer);

    // Rendered from the same data with the cache's own settings, so the pictures have to agree
    // pixel for pixel.
    const auto expected =
        SpectrogramImageCache::renderHeatStrip(slopedAnalysis().heatmapBaseDb, cache.settings);
    ASSERT_TRUE(expected.isValid());
    EXPECT_EQ(expected.getWidth(), 100);
    EXPECT_EQ(expected.getHeight(), 32);
    EXPECT_FALSE(fullyTransparent(expected));
    EXPECT_TRUE(VARO::Test::samePixels(cache.getImage(first), expected));
    EXPECT_EQ(cache.findEntry(first)->miniSpectrumDb.size(), 512u);
    // An answer without data still ends the request: the entry becomes a valid, transparent
    // picture. A request that is still open, like the third, has an invalid image and a running
    // spinner.
    EXPECT_TRUE(fullyTransparent(cache.getImage(second)));

    auto* cell = dynamic_cast<SpectrogramPreviewCell*>(
        list.getTable().getCellComponent(ImpulseList::previewColumn, 2));
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->getSpinner().isVisible());
    EXPECT_FALSE(cache.getImage(third).isValid());

    sent.clear();
    list.tick();
    EXPECT_TRUE(sentOf<QueryAnalysisDataCmd>().empty()) << "answered and open requests are not repeated";

    // Moves the clock by exactly the time-out, so a request must already expire when that time is
    // reached and not only after it.
    now += cache.requestTimeoutMs;
    list.tick();
    EXPECT_TRUE(fullyTransparent(cache.getImage(third))) << "the time-out gives a blank picture";
    EXPECT_FALSE(cell->getSpinner().isVisible()) << "and the cell stops its spinner";

    // A newer list lets the blank ones be asked for again, once.
    fillRows(3);
    sent.clear();
    list.tick();
    const auto queries = sentOf<QueryAnalysisDataCmd>();
    ASSERT_EQ(queries.size(), 1u);
    // The first digest is missing because it has a real picture; the unanswered and the empty one
    // are asked for again in row order.
    EXPECT_EQ(queries[0].contentHashes, (std::vector<juce::String>{second, third}));
}

TEST(SpectrogramCacheTest, KeepsTheMostRecentlyUsedPictures)
{
    VARO::Test::TemporaryFolder folder;
    FileBrowserService service({}, folder.get());
    SpectrogramImageCache cache(service);
    cache.maxEntries = 3;
    // Requests first and then answers, since the cache treats data that was not asked for
    // differently, as the end of this test shows.
    const auto deliver = [&](const juce::String& digest)
    {
        cache.markRequested(digest);
        FileBrowserBackend::AnalysisMap answer;
        answer[digest.toStdString()] = slopedAnalysis();
        cache.analysisDataReady(answer);
    };
    deliver("a");
    deliver("b");
    deliver("c");
    EXPECT_TRUE(cache.getImage("a").isValid()); // used: "b" is now the least recently used
    EXPECT_NE(cache.findEntry("b"), nullptr);   // a look-up that is no use
    // From oldest to newest the order is now b, c, a. The fourth picture exceeds the limit of
    // three, so b goes and c, a, d remain.
    deliver("d");
    EXPECT_EQ(cache.size(), 3u);
    EXPECT_TRUE(cache.hasEntry("a"));
    EXPECT_FALSE(cache.hasEntry("b"));
    EXPECT_TRUE(cache.hasEntry("d"));

    // Unrequested data without a heatmap (re-delivered to a new listener) makes nothing.
    FileBrowserBackend::AnalysisMap empty;
    empty["e"] = {};
    cache.analysisDataReady(empty);
    EXPECT_FALSE(cache.hasEntry("e"));
}

TEST_F(ImpulseListTest, ColumnsSortDimmingAndTheDragDescription)
{
    auto rows = juce::Array<juce::ValueTree>{listRow("/Lib/A.wav", 44100.0, 24, 2), listRow("/Lib/B.wav")};
    // rows[1] returns a copy of the handle, but copies of a ValueTree share one node, so the row
    // in the array is changed too.
    rows[1].setProperty(DuplicateVariantId, true, nullptr);
    list.setRows(rows);

    auto& header = list.getTable().getHeader();
    list.setBounds(0, 0, 500, 320);
    EXPECT_EQ(header.getColumnWidth(ImpulseList::nameColumn), 150);

    // The sort: one report at start, then one per toggle within a pass of the message loop.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !sentOf<SetSortOrderCmd>().empty(); }));
    EXPECT_EQ(sentOf<SetSortOrderCmd>().back().direction, 0);
    // The toggle returns false at once and turns direction 0 into 1; the command follows through
    // the message loop, so the test waits for the second one.
    EXPECT_FALSE(list.toggleNameSort());
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return sentOf<SetSortOrderCmd>().size() == 2; }));
    EXPECT_EQ(sentOf<SetSortOrderCmd>().back().direction, 1);
    EXPECT_EQ(sentOf<SetSortOrderCmd>().back().column, 0);

    // Cells: the stereo icon, the details text and the dimmed duplicate.
    auto* details = dynamic_cast<ImpulseList::DetailsCell*>(
        list.getTable().getCellComponent(ImpulseList::detailsColumn, 0));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->label.text, "44.1k / 24bit");
    EXPECT_TRUE(details->stereoIcon->isVisible());
    list.selectRowByIndex(0);
    // The details pointer from before is used again below, so the test counts on the table
    // updating the same component for row 0.
    list.getTable().updateContent();
    EXPECT_TRUE(details->stereoIconSelected->isVisible());
    EXPECT_FALSE(details->stereoIcon->isVisible());
    auto* favourite = list.getTable().getCellComponent(ImpulseList::favouriteColumn, 1);
    ASSERT_NE(favourite, nullptr);
    // JUCE keeps a component's alpha in 8 bits, so 0.35 reads back as 89 / 255, about 0.349; hence
    // the tolerance.
    EXPECT_NEAR(favourite->getAlpha(), 0.35f, 0.01f);

    // The selected row travels; in audition mode nothing does.
    juce::SparseSet<int> selected;
    // The range leaves out its end, so {0, 1} is row 0 alone.
    selected.addRange({0, 1});
    const auto parsed = DraggedImpulses::parse(list.getDragSourceDescription(selected));
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->getReference(0).getProperty(FilepathId).toString(), "/Lib/A.wav");
    list.setAuditionMode(true);
    // JUCE's list box starts no drag when the description is void, so this is how audition mode
    // keeps rows from being dragged.
    EXPECT_TRUE(list.getDragSourceDescription(selected).isVoid());
    EXPECT_TRUE(list.getSelectionBorder().isVisible());
    list.setAuditionMode(false);
    EXPECT_FALSE(list.getSelectionBorder().isVisible());
}

TEST_F(ImpulseListTest, TheTimerRunsOnlyWhileTheTableIsShowing)
{
    EXPECT_FALSE(list.isTicking());
    juce::Component window;
    window.setBounds(0, 0, 900, 400);
    window.addAndMakeVisible(list);
    // A component counts as showing only when it and its parents are visible and the topmost one
    // is on the desktop, so the timer needs this window and not just setVisible on the list.
    window.addToDesktop(0);
    window.setVisible(true);
    EXPECT_TRUE(list.isTicking());
    // The list's own visible flag stays true here; the timer has to react to a change in its
    // parent.
    window.setVisible(false);
    EXPECT_FALSE(list.isTicking());
    window.setVisible(true);
    EXPECT_TRUE(list.isTicking());
    list.setVisible(false);
    EXPECT_FALSE(list.isTicking());
    // The list belongs to the fixture and outlives this local window, so it is taken out first.
    // Removing a child does not delete it.
    window.removeChildComponent(&list);
}
} // namespace
