#include "Journeys/JourneySupport.h"
#include "State/IRPropertyIds.h"
#include "State/MixerState.h"
#include "Support/IrFiles.h"
#include "Support/SettingsFiles.h"
#include "UI/Header/Header.h"
#include "UI/LibrarySection/ItemBase.h"
#include "UI/LibrarySection/Library.h"
#include "UI/LibrarySection/LibrarySection.h"
#include "UI/Pentagram/MouseEvents.h"
#include "UI/Pentagram/PentagramHolder.h"
#include "UI/Search/Search.h"

#include <gtest/gtest.h>

namespace FindAndBlendJourneyTestsFile
{
namespace
{
using VARO::Journeys::offlineSound;
using VARO::Journeys::SlotFiles;
using VARO::Journeys::Sound;
using VARO::Test::runMessageLoopUntil;

juce::StringArray listedNames(Search& search)
{
    juce::StringArray names;
    for (const auto& row : search.getImpulseList().getRows())
        names.add(row.getProperty(IRPropertyIds::NameId).toString());
    return names;
}

juce::String slotPath(ApplicationState& state, int slot)
{
    return state.getSlot(slot).captureContents().info.getProperty(ImpulseState::FilepathId).toString();
}

// A point on the name of a row of the IR list, in the row's own component.
juce::Point<float> onRowName(juce::TableListBox& table, juce::Component& row)
{
    auto& header = table.getHeader();
    const auto column = header.getColumnPosition(header.getIndexOfColumnId(ImpulseList::nameColumn, true));
    return {static_cast<float>(column.getX() + 12), row.getHeight() * 0.5f};
}

// A person who knows roughly the name of a cabinet: types part of it in the search, listens to two
// of the IRs found with audition on (each heard alone, exactly as its offline render), drags one
// into slot I and the other into slot III, and drags the blend marker between them; the window's
// processor then sounds like the offline render of those two IRs at the marker's weights.
TEST(FindAndBlendJourney, TypeAuditionDragIntoSlotsAndBlendWithTheMarker)
{
    VARO::Test::forgetTheLibrary();
    VARO::Test::TemporaryFolder disk;
    const auto folder = disk.getChildFile("Cabinets");
    ASSERT_TRUE(folder.createDirectory());
    const juce::StringArray names{"Mesa V30 SM57.wav", "Marshall Greenback SM57.wav", "Mesa V30 R121.wav",
                                  "Orange PPC212 Room.wav"};
    std::map<juce::String, juce::File> files;
    for (int i = 0; i < names.size(); ++i)
        files[names[i]] = VARO::Test::writeIr(folder.getChildFile(names[i]),
                                              {.channels = 2,
                                               .length = 1536,
                                               .scale = 0.9f - 0.15f * static_cast<float>(i),
                                               .decay = 0.002f + 0.003f * static_cast<float>(i),
                                               .kind = VARO::Test::IrShape::Kind::decayingNoise});
    VARO::Test::writeSharedSettings({{"FsLibraryRootDirs", folder.getFullPathName()},
                                     {"DemoPack", "removed"},
                                     {"HideDuplicates", false}});

    VARO::Journeys::StandaloneApp app;
    auto& state = app.state();
    auto& view = app.view();
    ASSERT_EQ(view.getSetupWizard(), nullptr) << "a library is set up";
    app.hearTheSlotsAlone();
    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
        state.clearImpulse(slot);

    // The library's folder, chosen in the tree.
    auto& tree = view.getLibrary().getLibrary().getTree();
    juce::TreeViewItem* folderRow = nullptr;
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            for (int row = 0; row < tree.getNumRowsInTree(); ++row)
                if (auto* item = dynamic_cast<LibraryTree::ItemBase*>(tree.getItemOnRow(row));
                    item != nullptr && item->name == "Cabinets")
                    folderRow = item;
            return folderRow != nullptr;
        }));
    app.click(tree, folderRow->getItemPosition(true)
                        .toFloat()
                        .withHeight(static_cast<float>(folderRow->getItemHeight()))
                        .getCentre());
    auto& search = view.getSearch();
    ASSERT_TRUE(runMessageLoopUntil([&] { return listedNames(search).size() == names.size(); }))
        << listedNames(search).joinIntoString(", ");

    // 1. Search mode, all IRs, and "v30" typed into the field.
    app.click(*search.searchToggleButton);
    ASSERT_TRUE(
        runMessageLoopUntil([&] { return search.isSearchMode() && search.allIRsButton->isShowing(); }));
    app.click(*search.allIRsButton);
    auto& field = search.getSearchEditor();
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            // Another program's window may take the focus on a shared display: click again, as a
            // person would.
            if (!field.hasKeyboardFocus(false))
                app.click(field);
            return field.hasKeyboardFocus(false);
        }));
    app.typeKeys("v30");
    EXPECT_EQ(field.getText(), "v30");
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            auto shown = listedNames(search);
            shown.sort(false);
            return shown == juce::StringArray{"Mesa V30 R121.wav", "Mesa V30 SM57.wav"} &&
                   !search.isAwaitingList();
        }))
        << listedNames(search).joinIntoString(", ");
    app.screenshot("2-1-search-typed.png");

    auto& list = search.getImpulseList();
    auto& table = list.getTable();
    const auto fileOfRow = [&](int row)
    {
        return juce::File(list.getRow(row).getProperty(IRPropertyIds::FilepathId).toString());
    };
    const auto firstFound = fileOfRow(0);
    const auto secondFound = fileOfRow(1);

    // 2. Audition on: each row clicked is heard alone, as the offline render of that IR.
    const SlotFiles empty{};
    auto* device = app.device();
    ASSERT_NE(device, nullptr);
    const auto rate = device->getCurrentSampleRate();
    const auto block = device->getCurrentBufferSizeSamples();
    app.click(view.getHeader().getAuditionSwitch());
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return static_cast<bool>(state.getRuntime().getProperty(ApplicationState::AuditionId)); }));
    for (const auto& [row, file, picture] : {std::tuple{0, firstFound, "2-2-audition-first-result.png"},
                                             std::tuple{1, secondFound, "2-3-audition-second-result.png"}})
    {
        SCOPED_TRACE(file.getFileName());
        auto* rowComponent = table.getComponentForRowNumber(row);
        ASSERT_NE(rowComponent, nullptr);
        app.click(*rowComponent, onRowName(table, *rowComponent));
        ASSERT_TRUE(runMessageLoopUntil([&] { return table.getSelectedRow() == row; }));
        const auto alone = offlineSound(app.processor(), empty, rate, block, file);
        EXPECT_TRUE(app.soundsLike(alone, 1.0e-3))
            << "last distance " << app.lastDistance << ", loudness " << app.lastLoudness << " against "
            << app.expectedLoudness << ", best delay " << app.lastDelay << " leaves "
            << app.lastDelayedDistance;
        app.screenshot(picture);
    }
    const auto firstAlone = offlineSound(app.processor(), empty, rate, block, firstFound);
    const auto secondAlone = offlineSound(app.processor(), empty, rate, block, secondFound);
    EXPECT_GT(VARO::Journeys::distance(firstAlone, secondAlone), 0.05) << "two different cabinets";
    app.click(view.getHeader().getAuditionSwitch());
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return !static_cast<bool>(state.getRuntime().getProperty(ApplicationState::AuditionId)); }));

    // 3. The first result dragged into slot I, the second into slot III.
    auto& pentagram = view.getPentagramHolder().pentagram;
    for (const auto& [row, slot, file, picture] :
         {std::tuple{0, 0, firstFound, "2-4-drag-first-over-slot-1.png"},
          std::tuple{1, 2, secondFound, "2-5-drag-second-over-slot-3.png"}})
    {
        SCOPED_TRACE("slot " + juce::String(slot + 1));
        auto* rowComponent = table.getComponentForRowNumber(row);
        ASSERT_NE(rowComponent, nullptr);
        auto& target = *pentagram.irTargets[slot];
        const auto start = onRowName(table, *rowComponent);
        app.move(*rowComponent, start);
        app.press(*rowComponent, start);
        // Out of the row, then on over the pentagon to the slot's drop target.
        const auto from = app.inWindow(*rowComponent, start);
        const auto to = app.inWindow(target, target.getLocalBounds().toFloat().getCentre());
        for (int step = 1; step <= 16; ++step)
        {
            const auto at = from + (to - from) * (static_cast<float>(step) / 16.0f);
            app.dragTo(app.getWindow(), at);
            VARO::Test::deliverPostedMessages();
        }
        ASSERT_TRUE(runMessageLoopUntil([&] { return target.isShowing() && target.isDragOver(); }))
            << "the slot's drop target lights under the dragged row";
        app.screenshot(picture);
        app.release(app.getWindow(), to);
        ASSERT_TRUE(runMessageLoopUntil([&] { return slotPath(state, slot) == file.getFullPathName(); }))
            << slotPath(state, slot);
        ASSERT_TRUE(runMessageLoopUntil([&] { return !target.isShowing(); })) << "the drag has ended";
    }
    for (int slot : {1, 3, 4})
        EXPECT_FALSE(state.getSlot(slot).hasIr());

    // 4. The marker dragged from where it stands to a point between the corners of slots I and III,
    // nearer to I.
    auto& area = *pentagram.mouseEvents;
    ASSERT_TRUE(runMessageLoopUntil([&] { return area.isInteractive(); }));
    auto& mixer = state.getMixerState();
    const auto markerAt = app.markerPoint();
    const auto corner1 = app.cornerOf(0), corner3 = app.cornerOf(2);
    const auto goal = corner1 + (corner3 - corner1) * 0.3f + (markerAt - (corner1 + corner3) * 0.5f) * 0.2f;
    const auto markerBefore = mixer.getMarker();
    app.dragMarkerTo(goal);
    EXPECT_NE(mixer.getMarker(), markerBefore);

    const auto w1 = state.getSlot(0).normalisedBlendWeight.load();
    const auto w3 = state.getSlot(2).normalisedBlendWeight.load();
    EXPECT_GT(w1, w3) << "nearer to slot I";
    EXPECT_GT(w3, 0.05f) << "slot III is in the blend";
    EXPECT_NEAR(w1 + w3, 1.0f, 1.0e-4f);

    // The sound is the blend of the two IRs at the marker's weights, as an offline render of them.
    SlotFiles inSlots{};
    inSlots[0] = firstFound;
    inSlots[2] = secondFound;
    const auto blend = offlineSound(app.processor(), inSlots, rate, block);
    EXPECT_TRUE(app.soundsLike(blend, 1.0e-3))
        << "last distance " << app.lastDistance << ", loudness " << app.lastLoudness << " against "
        << app.expectedLoudness << ", best delay " << app.lastDelay << " leaves " << app.lastDelayedDistance;
    EXPECT_GT(VARO::Journeys::distance(blend, firstAlone), 0.02) << "not slot I alone";
    EXPECT_GT(VARO::Journeys::distance(blend, secondAlone), 0.02) << "not slot III alone";
    app.screenshot("2-6-blend-between-slots-1-and-3.png");
}
} // namespace
} // namespace FindAndBlendJourneyTestsFile
