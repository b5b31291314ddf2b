#include "Common/Directories.h"
#include "Library/AudioTestFiles.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "State/MixerState.h"
#include "State/PentagramHelper.h"
#include "State/SharedSettings.h"
#include "Support/IrFiles.h"
#include "Support/SyntheticMouse.h"
#include "Support/TestSupport.h"
#include "UI/MainComponent.h"
#include "UI/Pentagram/PentagramHolder.h"
#include "UI/Search/ImpulseList/RowCells.h"
#include "UI/Search/Search.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using VARO::Test::runMessageLoopUntil;

namespace IRListLibraryTestsFile
{
namespace
{
using namespace IRPropertyIds;

juce::File libraryAppDir()
{
    return Directories::getDefaultAppDir();
}

void forgetTheListLibrary()
{
    for (const auto* name : {".ir_browser.db", ".ir_browser.db-wal", ".ir_browser.db-shm",
                             SharedSettings::fileName.toRawUTF8(), LeaderElection::recordFileName})
        libraryAppDir().getChildFile(name).deleteFile();
}

// What the processor makes of a decaying click train, rendered offline so that pending IRs are
// installed first. The train runs twice and the second pass is kept, so that smoothed gains and
// weights have reached their targets.
std::vector<float> renderList(PluginProcessor& processor)
{
    processor.setNonRealtime(true);
    processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    std::vector<float> samples;
    for (int pass = 0; pass < 2; ++pass)
    {
        samples.clear();
        for (int b = 0; b < 24; ++b)
        {
            block.clear();
            if (b % 8 == 0)
                for (int channel = 0; channel < 2; ++channel)
                    block.setSample(channel, 0, 0.5f);
            processor.processBlock(block, midi);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    samples.push_back(block.getSample(channel, i));
        }
    }
    return samples;
}

double rmsOf(const std::vector<float>& samples)
{
    double sum = 0.0;
    for (const auto value : samples)
        sum += double(value) * value;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

// The largest difference between two renders, relative to the larger peak.
double differenceBetween(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 1.0;
    double peak = 0.0, difference = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        peak = std::max({peak, std::abs(double(a[i])), std::abs(double(b[i]))});
        difference = std::max(difference, std::abs(double(a[i]) - double(b[i])));
    }
    return peak > 0.0 ? difference / peak : 0.0;
}

// A library of a few hundred IRs in one root, scanned and analysed by the real library worker,
// shown by the real IR list of a real main view.
class IRListLibraryTest : public ::testing::Test
{
protected:
    static constexpr int numIrs = 240;

    IRListLibraryTest()
    {
        forgetTheListLibrary();
        root.createDirectory();
        for (int i = 0; i < numIrs; ++i)
        {
            VARO::Test::IrShape shape;
            shape.length = 200 + (i * 37) % 400; // sizes differ and do not follow the names
            shape.decay = 0.005f + 0.0001f * static_cast<float>(i);
            shape.bits = 24;
            shape.channels = i % 3 == 0 ? 2 : 1;
            VARO::Test::writeIr(root.getChildFile("Cab " + juce::String(i).paddedLeft('0', 3) + ".wav"),
                                shape);
        }
        juce::ValueTree settings(SharedSettings::settingsType);
        settings.setProperty(SharedSettings::rootsKey, root.getFullPathName(), nullptr);
        settings.setProperty(SharedSettings::demoPackKey, SharedSettings::demoPackRemoved, nullptr);
        libraryAppDir().createDirectory();
        EXPECT_TRUE(
            SharedSettings::writeFile(settings, libraryAppDir().getChildFile(SharedSettings::fileName)));

        processor = std::make_unique<PluginProcessor>();
        processor->setupWizardDismissed = true;
        view = &processor->getMainComponent();
        view->setBounds(0, 0, 1260, 870);
    }

    ~IRListLibraryTest() override
    {
        processor.reset();
        forgetTheListLibrary();
    }

    ApplicationState& app() { return processor->getApplicationState(); }
    ImpulseList& list() { return view->getSearch().getImpulseList(); }

    // Shows the root and waits until every IR is listed with its analysis.
    void showTheAnalysedLibrary()
    {
        app().setDisplayedDirectory(root);
        ASSERT_TRUE(runMessageLoopUntil(
            [&]
            {
                const auto& rows = list().getRows();
                if (rows.size() != numIrs)
                    return false;
                for (const auto& row : rows)
                    if (row.getProperty(ContentHashId).toString().isEmpty() ||
                        static_cast<double>(row.getProperty(SampleRateId)) <= 0.0)
                        return false;
                return true;
            },
            120000));
    }

    juce::StringArray names()
    {
        juce::StringArray result;
        for (const auto& row : list().getRows())
            result.add(row.getProperty(NameId).toString());
        return result;
    }

    int rowOf(const juce::String& name)
    {
        const auto& rows = list().getRows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows.getReference(i).getProperty(NameId).toString() == name)
                return i;
        return -1;
    }

    VARO::Test::TemporaryFolder folders;
    const juce::File root = folders.getChildFile("Cabinets");
    std::unique_ptr<PluginProcessor> processor;
    MainComponent* view = nullptr;
};
} // namespace

TEST_F(IRListLibraryTest, RowsSortKeepTheSelectionByDigestAndToggleFavourites)
{
    showTheAnalysedLibrary();
    auto expected = names();
    expected.sortNatural();
    EXPECT_EQ(names(), expected) << "sorted by name at start";

    // The Name sort through the table, the size sort through the worker's other column.
    list().toggleNameSort();
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return names()[0] == "Cab " + juce::String(numIrs - 1).paddedLeft('0', 3) + ".wav"; }));
    processor->getApplicationState().getFileBrowserService().getBackend().enqueueCommand(
        SetSortOrderCmd{4, 0});
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            const auto& rows = list().getRows();
            for (int i = 1; i < rows.size(); ++i)
                if (juce::File(rows[i - 1].getProperty(FilepathId).toString()).getSize() >
                    juce::File(rows[i].getProperty(FilepathId).toString()).getSize())
                    return false;
            return rows.size() == numIrs;
        }));
    processor->getApplicationState().getFileBrowserService().getBackend().enqueueCommand(
        SetSortOrderCmd{0, 0});
    ASSERT_TRUE(runMessageLoopUntil([&] { return names()[0] == "Cab 000.wav"; }));

    // The details cell of a stereo row.
    const auto stereoRow = rowOf("Cab 003.wav");
    list().getTable().scrollToEnsureRowIsOnscreen(stereoRow);
    auto* details = dynamic_cast<ImpulseList::DetailsCell*>(
        list().getTable().getCellComponent(ImpulseList::detailsColumn, stereoRow));
    ASSERT_NE(details, nullptr);
    EXPECT_EQ(details->label.text, "48k / 24bit");
    EXPECT_TRUE(details->isStereo);

    // Select a row, then favour another from its own cell: the new list keeps the selection.
    list().getTable().selectRow(rowOf("Cab 005.wav"));
    const auto selectedHash = app().selectedListIR().get();
    ASSERT_EQ(selectedHash, list().getRow(rowOf("Cab 005.wav")).getProperty(FilepathHashId).toString());
    const auto favouriteRow = rowOf("Cab 007.wav");
    auto* favourite = dynamic_cast<Favourite*>(
        list().getTable().getCellComponent(ImpulseList::favouriteColumn, favouriteRow));
    ASSERT_NE(favourite, nullptr);
    const auto before = app().getImpulseListViewModel().lastGeneration;
    favourite->getShownButton()->triggerClick();
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            return app().getImpulseListViewModel().lastGeneration > before &&
                   static_cast<bool>(list().getRow(rowOf("Cab 007.wav")).getProperty(FavouriteId));
        }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(list().getTable().getSelectedRow(), rowOf("Cab 005.wav"));
    EXPECT_EQ(app().selectedListIR().get(), selectedHash);
}

TEST_F(IRListLibraryTest, ThumbnailsAreTheStoredSpectraRendered)
{
    // The worker analyses all the IRs in the background; on a slow machine the first row's answer
    // may take longer than the list's time-out, which would turn it into a blank picture. The test
    // waits for the answer itself: its time-out only catches a hang.
    auto& cache = list().getThumbnailCache();
    cache.requestTimeoutMs = std::numeric_limits<juce::uint32>::max();
    showTheAnalysedLibrary();
    const auto digest = list().getRow(0).getProperty(ContentHashId).toString();
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            list().tick();
            return cache.hasEntry(digest);
        }));

    FileBrowserDatabase reader(libraryAppDir().getChildFile(".ir_browser.db").getFullPathName(), true);
    const auto stored = reader.queryAnalysisData(digest);
    ASSERT_TRUE(stored.has_value());
    const auto expected = SpectrogramImageCache::renderHeatStrip(stored->heatmapBaseDb, cache.settings);
    const auto shown = cache.getImage(digest);
    ASSERT_TRUE(expected.isValid());
    ASSERT_EQ(shown.getBounds(), expected.getBounds());
    for (int x = 0; x < expected.getWidth(); ++x)
        EXPECT_EQ(shown.getPixelAt(x, 0), expected.getPixelAt(x, 0)) << x;
    EXPECT_FALSE(cache.findEntry(digest)->blank);
}

// A row dropped onto a slot, or double-clicked, puts that row's IR into that slot and no other, and
// the slot then sounds exactly as it does with that file loaded the ordinary way.
TEST_F(IRListLibraryTest, ARowDraggedOntoASlotOrDoubleClickedLoadsThereAndPlays)
{
    showTheAnalysedLibrary();
    const auto silent = rmsOf(renderList(*processor));
    const auto slotsWithIr = [&]
    {
        juce::Array<int> slots;
        for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
            if (app().getSlot(slot).hasIr())
                slots.add(slot);
        return slots;
    };
    const auto slotsBefore = slotsWithIr();
    ASSERT_FALSE(slotsBefore.contains(2));
    ASSERT_FALSE(slotsBefore.contains(4));

    // The slot names the row's file, by its path and the digest of that path.
    const auto expectHolds = [&](int slot, const juce::String& name)
    {
        SCOPED_TRACE(name);
        const auto file = root.getChildFile(name);
        const auto entry = VARO::Test::irEntryFor(file);
        const auto info = app().getSlot(slot).getInfo();
        EXPECT_EQ(info[ImpulseState::NameId].toString(), name);
        EXPECT_EQ(info[ImpulseState::FilepathId].toString(), file.getFullPathName());
        EXPECT_EQ(info[ImpulseState::FilepathHashId].toString(), entry[FilepathHashId].toString());
        EXPECT_TRUE(app().getSlot(slot).hasIr());
    };
    // The processor sounds the same when the file is loaded into that slot the ordinary way, and
    // differently with the neighbouring row's file there (the comparison tells them apart).
    const auto expectSoundsAsLoaded = [&](int slot, const juce::String& name, const juce::String& neighbour)
    {
        SCOPED_TRACE(name);
        const auto heard = renderList(*processor);
        ASSERT_EQ(app().loadImpulseEntry(VARO::Test::irEntryFor(root.getChildFile(neighbour)), slot), "");
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        EXPECT_GT(differenceBetween(renderList(*processor), heard), 1.0e-2);
        ASSERT_EQ(app().loadImpulseEntry(VARO::Test::irEntryFor(root.getChildFile(name)), slot), "");
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        EXPECT_LT(differenceBetween(renderList(*processor), heard), 1.0e-5);
    };

    // A synthetic drag of the selected row onto the third slot's drop target.
    const auto row = rowOf("Cab 010.wav");
    list().getTable().selectRow(row);
    juce::SparseSet<int> selected;
    selected.addRange({row, row + 1});
    const auto description = list().getDragSourceDescription(selected);
    auto& target = *view->getPentagramHolder().pentagram.irTargets[2];
    const juce::DragAndDropTarget::SourceDetails details(description, &list().getTable(), {});
    ASSERT_TRUE(target.isInterestedInDragSource(details));
    target.itemDragEnter(details);
    target.itemDropped(details);
    ASSERT_TRUE(app().getSlot(2).hasIr());
    expectHolds(2, "Cab 010.wav");
    auto expectedSlots = slotsBefore;
    expectedSlots.addUsingDefaultSort(2);
    EXPECT_EQ(slotsWithIr(), expectedSlots);
    EXPECT_EQ(app().selectedImpulse().get(), 2);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_GT(std::abs(rmsOf(renderList(*processor)) - silent), 1.0e-4) << "the dropped IR is heard";

    // The list marks the row as loaded in slot III.
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return list().getRow(rowOf("Cab 010.wav")).getProperty(LoadedSlotId).toString() == "III"; }));
    expectSoundsAsLoaded(2, "Cab 010.wav", "Cab 011.wav");

    // A double-click loads into the selected slot.
    app().selectedImpulse().setValue(4, nullptr);
    ASSERT_FALSE(app().getSlot(4).getEnabledParam()->get()) << "the slot starts switched off";
    const auto other = rowOf("Cab 020.wav");
    list().cellDoubleClicked(other, ImpulseList::nameColumn, VARO::Test::eventOn(list(), {100.0f, 10.0f}));
    ASSERT_TRUE(app().getSlot(4).hasIr());
    expectHolds(4, "Cab 020.wav");
    expectHolds(2, "Cab 010.wav");
    expectedSlots.addUsingDefaultSort(4);
    EXPECT_EQ(slotsWithIr(), expectedSlots);
    EXPECT_TRUE(app().getSlot(4).getEnabledParam()->get()) << "a load switches its slot on";
    // The marker stays between the corners of the first two slots, where the third has no weight; on
    // this slot's corner the slot is heard alone.
    app().getMixerState().setMarker(PentagramHelper::corners[4]);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    expectSoundsAsLoaded(4, "Cab 020.wav", "Cab 021.wav");
}
} // namespace IRListLibraryTestsFile
