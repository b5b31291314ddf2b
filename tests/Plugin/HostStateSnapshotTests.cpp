/*
 * Checks that the text a processor saves for the host carries both snapshots with their audio, and
 * that odd snapshot sections leave a processor in a consistent state. The first test fills A and B
 * in one processor, saves it, removes the files and crowds the cache, then restores the text into
 * a second processor and compares slot by slot. The second feeds handwritten sections to a fresh
 * processor per case and checks the current snapshot, the error message and the first slot of both
 * snapshots. Posted messages have to be delivered before the source is saved and before error
 * messages are counted.
 */
#include "IR/IRCache.h"
#include "Plugin/HostState.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/SavedSlotAudio.h"
#include "Support/CachedAudio.h"
#include "Support/HostBlob.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace HostStateSnapshotTestsFile
{
using TarnelDigital::Snapshots::Snapshot;

namespace
{
using VARO::Test::blobOf;
using VARO::Test::floodTheCache;
using VARO::Test::restore;
using VARO::Test::sameAudio;

} // namespace

TEST(HostStateSnapshots, BothSnapshotsTravelWithTheProjectBitForBit)
{
    VARO::Test::TemporaryFolder folder;
    PluginProcessor source;
    auto& app = source.getApplicationState();
    auto& snapshots = *source.getSnapshotManager();

    std::vector<juce::File> files;
    for (int slot = 0; slot < 5; ++slot)
    {
        // The shape depends on the slot, so audio restored into the wrong slot shows up in the
        // comparison: slot 0 gets 1 channel and 1000 samples, slot 3 gets 2 channels and 1300.
        files.push_back(VARO::Test::writeIr(folder.getChildFile("A" + juce::String(slot) + ".wav"),
                                            {.channels = 1 + slot % 2,
                                             .length = 1000 + 100 * slot,
                                             .scale = 0.2f + 0.1f * static_cast<float>(slot),
                                             .decay = 0.002f,
                                             .kind = VARO::Test::IrShape::Kind::decayingNoise}));
        ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(files.back()), slot), "");
    }
    app.getParameterState().getParameter("output")->setValueNotifyingHost(0.25f);
    app.selectedImpulse().setValue(1);
    // These shared pointers keep the reference audio alive for the comparisons, whatever the
    // snapshot switch and the cache do with it later.
    std::vector<std::shared_ptr<const IRCache::CachedIR>> audioA, audioB;
    for (int slot = 0; slot < 5; ++slot)
        audioA.push_back(app.getSlot(slot).getCurrentIR());

    // What is loaded and set from here on belongs to B, so A's audio has to be collected before
    // this call.
    snapshots.setSnapshot(Snapshot::B);
    for (int slot = 0; slot < 5; ++slot)
    {
        // Slot for slot, B has the other channel count than A (2 against 1 in slot 0, 1 against 2
        // in slot 1), so a mix-up of the two snapshots cannot pass.
        files.push_back(VARO::Test::writeIr(folder.getChildFile("B" + juce::String(slot) + ".wav"),
                                            {.channels = 2 - slot % 2,
                                             .length = 900 + 50 * slot,
                                             .scale = -0.3f - 0.1f * static_cast<float>(slot),
                                             .decay = 0.002f,
                                             .kind = VARO::Test::IrShape::Kind::decayingNoise}));
        ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(files.back()), slot), "");
        audioB.push_back(app.getSlot(slot).getCurrentIR());
    }
    app.getParameterState().getParameter("output")->setValueNotifyingHost(0.75f);
    app.selectedImpulse().setValue(4);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    const auto blob = blobOf(source);
    EXPECT_TRUE(blob.contains("<Snapshots><Snapshots"));
    // The blob has to hold the audio itself, because the files and the cached copies are about to
    // go.
    EXPECT_FALSE(blob.contains("AudioRef"));

    // The files are gone and forty other IRs went through the cache before the project is opened.
    for (auto& file : files)
        file.deleteFile();
    floodTheCache();

    PluginProcessor restored;
    auto& target = restored.getApplicationState();
    restore(restored, blob);
    auto& restoredSnapshots = *restored.getSnapshotManager();
    // Flooded again after the restore: A is not the current snapshot now, so its audio must be
    // held by the restored instance and not just by the cache.
    floodTheCache();

    EXPECT_EQ(restoredSnapshots.getCurrentSnapshot(), Snapshot::B);
    // Opening a project is not a step the user can undo.
    EXPECT_FALSE(target.getUndoManager().canUndo());
    EXPECT_FLOAT_EQ(target.getParameterState().getParameter("output")->getValue(), 0.75f);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_TRUE(
            sameAudio(target.getSlot(slot).getCurrentIR().get(), audioB[static_cast<size_t>(slot)].get()))
            << "B, slot " << slot;

    restoredSnapshots.setSnapshot(Snapshot::A);
    EXPECT_FLOAT_EQ(target.getParameterState().getParameter("output")->getValue(), 0.25f);
    for (int slot = 0; slot < 5; ++slot)
    {
        EXPECT_EQ(target.getSlot(slot).name().get(), "A" + juce::String(slot) + ".wav");
        EXPECT_TRUE(
            sameAudio(target.getSlot(slot).getCurrentIR().get(), audioA[static_cast<size_t>(slot)].get()))
            << "A, slot " << slot;
    }
    EXPECT_EQ(target.selectedImpulse().get(), 1);

    // Going back to B shows that the visit to A left B's selection and audio as they were
    // restored.
    restoredSnapshots.setSnapshot(Snapshot::B);
    EXPECT_EQ(target.selectedImpulse().get(), 4);
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_TRUE(
            sameAudio(target.getSlot(slot).getCurrentIR().get(), audioB[static_cast<size_t>(slot)].get()))
            << "B again, slot " << slot;

    // Saved again, the project carries the same audio.
    const auto again = blobOf(restored);
    // The cut ends at the first closing tag, which is the inner one because the two elements are
    // nested. Only lengths are compared, so a failure prints two numbers and not the embedded
    // audio.
    EXPECT_EQ(again.fromFirstOccurrenceOf("<Snapshots>", true, false)
                  .upToFirstOccurrenceOf("</Snapshots>", true, false)
                  .length(),
              blob.fromFirstOccurrenceOf("<Snapshots>", true, false)
                  .upToFirstOccurrenceOf("</Snapshots>", true, false)
                  .length());
}

TEST(HostStateSnapshots, HostileSnapshotSectionsAreReadSafely)
{
    // The Data of this slot is refused on restore, so each copy of this text in a section adds one
    // to the expected refusedIrs.
    const juce::String impulse =
        "<ImpulseState><IMPULSES Selected=\"2\"><IMPULSE Index=\"0\"><INFO Name=\"X\" "
        "FilepathHash=\"h\" Data=\"999999999.AAAA\"/></IMPULSE></IMPULSES></ImpulseState>";
    // The attributes go in verbatim, so an empty string gives a Snapshot element without an Id.
    const auto snapshot = [&impulse](const juce::String& attributes)
    {
        return "<Snapshot " + attributes + "><PARAMETERS/>" + impulse + "<PresetMetadata/></Snapshot>";
    };
    struct Case
    {
        juce::String section;
        Snapshot current; // where the instance stands after the restore
        int refusedIrs;   // how many embedded IRs the error message names (0: no message)
    };
    // In these sections 1 stands for B. 4294967297 is 2^32 + 1, which would become 1 if cut to 32
    // bits, yet A is expected. In the second case both snapshots carry the refused IR, one of them
    // without an Id, hence 2. The last two cases embed no IR and must stay silent, even with 3000
    // elements under the same id.
    const Case cases[] = {
        // Unknown ids: the snapshot with id 7 is no snapshot; its IR is refused all the same.
        {"<Snapshots CurrentSnapshot=\"5\" HasInitializedAllSnapshots=\"1\">" + snapshot("Id=\"7\"") +
             "</Snapshots>",
         Snapshot::A, 1},
        {"<Snapshots CurrentSnapshot=\"1\">" + snapshot("") + snapshot("Id=\"1\"") + "</Snapshots>",
         Snapshot::B, 2},
        {"<Snapshots CurrentSnapshot=\"99999999999999\">" + snapshot("Id=\"-3\"") + "</Snapshots>",
         Snapshot::A, 1},
        // Numbers that wrap round to B as 32-bit integers are no B either.
        {"<Snapshots CurrentSnapshot=\"4294967297\">" + snapshot("Id=\"4294967297\"") + "</Snapshots>",
         Snapshot::A, 1},
        {"<Snapshot Id=\"0\"/>", Snapshot::A, 0},
        {"<Snapshots>" + juce::String::repeatedString("<Snapshot Id=\"0\"/>", 3000) + "</Snapshots>",
         Snapshot::A, 0},
    };
    for (const auto& c : cases)
    {
        // Cut to 120 characters because the last section repeats its element 3000 times.
        SCOPED_TRACE(c.section.substring(0, 120).toStdString());
        PluginProcessor processor;
        juce::StringArray messages;
        processor.getApplicationState().onErrorMessage = [&messages](const juce::String& m)
        {
            messages.add(m);
        };
        restore(processor, "<PluginState><Snapshots>" + c.section + "</Snapshots></PluginState>");
        // Applied at once on the message thread; its error message is posted.
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        ASSERT_NE(processor.getSnapshotManager(), nullptr);
        EXPECT_EQ(processor.getSnapshotManager()->getCurrentSnapshot(), c.current);
        if (c.refusedIrs == 0)
            EXPECT_TRUE(messages.isEmpty()) << messages.joinIntoString("\n");
        else
        {
            ASSERT_EQ(messages.size(), 1) << messages.joinIntoString("\n");
            EXPECT_TRUE(messages[0].startsWith("Some IRs saved with this project could not be restored:"));
            // The message is one heading line followed by one line per refused IR, so two refused
            // IRs give three lines and 3 - 1 = 2.
            EXPECT_EQ(juce::StringArray::fromLines(messages[0]).size() - 1, c.refusedIrs) << messages[0];
        }
        EXPECT_FALSE(processor.getApplicationState().getUndoManager().canUndo());
        // The refused "X" never shows, in either snapshot: slot 1 is empty, or keeps the cabinet of the
        // instance's own snapshot (the Factory Default's), and a named slot always holds audio.
        for (const auto letter : {c.current == Snapshot::A ? Snapshot::B : Snapshot::A, c.current})
        {
            // The other snapshot is visited first and the expected one last, so the loop ends
            // where the restore left the instance. With B expected the order is A, then B.
            processor.getSnapshotManager()->setSnapshot(letter);
            const auto& slot = processor.getApplicationState().getSlot(0);
            EXPECT_NE(slot.getInfo()[ImpulseState::NameId].toString(), "X");
            EXPECT_EQ(slot.hasIr(), slot.getCurrentIR() != nullptr);
            EXPECT_EQ(slot.name().get().isNotEmpty(), slot.hasIr()) << slot.name().get();
        }
        EXPECT_EQ(processor.getSnapshotManager()->getCurrentSnapshot(), c.current);
    }
}
} // namespace HostStateSnapshotTestsFile
