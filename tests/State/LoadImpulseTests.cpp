/*
 * Exercises how impulse response files get into the slots of an ApplicationState, and what a load
 * changes around them: cache, slot info, parameters, selection, undo history, audition slot and
 * spectra. A typical test writes audio into a temporary folder, wraps its path in a value tree
 * entry and hands that to a load call, which returns an empty string on success or an error title
 * on refusal. The longer error text travels separately through onErrorMessage and arrives only
 * once posted messages are delivered, so tests settle before reading it. Cached audio is found by
 * a hash of the file's path, and slot, cache and engine are checked against each other through it.
 */
#include "Common/Directories.h"
#include "IR/ContentHash.h"
#include "IR/HostileAudio.h"
#include "Library/AudioTestFiles.h"
#include "Plugin/EngineBindings.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "Support/EmptySlots.h"
#include "Support/HangWatch.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include <sys/stat.h>

namespace LoadImpulseTestsFile
{
namespace
{
// A short decaying IR in the format of the file's extension, written at that format's usual depth;
// the samples scale with the seed.
juce::File writeShortIr(const juce::File& file, int channels = 1, double seconds = 0.05,
                        double rate = 48000.0, float seed = 1.0f)
{
    // Lower-casing lets the depth choice below ignore the case of the extension: .wav gets 24
    // bits, .ogg gets 0, and the rest, such as B.aiff, get 16.
    const auto ext = file.getFileExtension().toLowerCase();
    // The defaults give 0.05 * 48000 = 2400 samples at scale 0.5. A negative seed flips the
    // signal: -0.5 gives scale -0.25, the same shape inverted at half the level.
    return VARO::Test::writeIr(file, {.channels = channels,
                                      .length = static_cast<int>(seconds * rate),
                                      .scale = 0.5f * seed,
                                      .kind = VARO::Test::IrShape::Kind::decayingSine,
                                      .sampleRate = rate,
                                      .bits = ext == ".wav" ? 24 : (ext == ".ogg" ? 0 : 16)});
}

// Builds a fresh tree on each call, so a test may change one entry without touching another. The
// digest hashes the path and not the audio, so a file rewritten in place keeps its digest. Without
// it the load has to work the digest out itself.
juce::ValueTree entryFor(const juce::File& file, bool withDigest = true)
{
    juce::ValueTree entry(IRPropertyIds::EntryId);
    // The name goes in without its extension, while the tests expect the slot to show it with one,
    // so a slot name of "Kept.wav" cannot have been copied from here.
    entry.setProperty(IRPropertyIds::NameId, file.getFileNameWithoutExtension(), nullptr);
    entry.setProperty(IRPropertyIds::FilepathId, file.getFullPathName(), nullptr);
    if (withDigest)
        entry.setProperty(IRPropertyIds::FilepathHashId, ContentHash::hashPath(file.getFullPathName()),
                          nullptr);
    entry.setProperty(IRPropertyIds::CreatorId, "Tarnel", nullptr);
    entry.setProperty(IRPropertyIds::CollectionId, "Vintage 4x12", nullptr);
    return entry;
}

class LoadImpulseTest : public ::testing::Test
{
protected:
    LoadImpulseTest()
    {
        // Messages are kept in order of arrival, which lets a test match them by index to the
        // loads that caused them.
        app.onErrorMessage = [this](const juce::String& message)
        {
            messages.add(message);
        };
    }

    float value(juce::AudioProcessorParameter* param) const { return param->getValue(); }

    // Delivers posted error messages.
    void settle() { ASSERT_TRUE(VARO::Test::deliverPostedMessages()); }

    VARO::Test::TemporaryFolder folder;
    VARO::Test::EmptySlotsProcessor processor;
    // Bound to the processor declared just above. Members are initialised in declaration order, so
    // this line has to stay below it.
    ApplicationState& app = processor.getApplicationState();
    juce::StringArray messages;
};

// Puts each bad file through three routes, the public load, the internal load and the audition
// load, and checks that the good IR loaded beforehand survives them all.
TEST_F(LoadImpulseTest, RefusedFilesLeaveTheSlotAsItWasAndSayWhy)
{
    // One of them is a damaged file that libsndfile 1.2.0 never returns from opening.
    const VARO::Test::HangWatch watch("Loading refused files into a slot and the audition slot");
    const auto kept = writeShortIr(folder.getChildFile("Kept.wav"));
    ASSERT_EQ(app.loadImpulseEntry(entryFor(kept), 1), "");

    // Opening a named pipe for reading normally blocks until something opens it for writing, and
    // nothing here does. A loader that simply opened the path would therefore hang, so the pipe
    // has to be refused before that.
    const auto fifo = folder.getChildFile("pipe.wav");
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    // A directory with an audio extension exists on disk, yet is expected to be reported as not
    // found: the path must lead to a file, not merely exist.
    folder.getChildFile("Folder.wav").createDirectory();
    folder.getChildFile("Garbage.wav").replaceWithText("this is not audio at all");
    const auto damaged = VARO::Test::HostileAudio::wavWithOverrunningInfoChunk();
    ASSERT_TRUE(folder.getChildFile("Damaged.wav").replaceWithData(damaged.getData(), damaged.getSize()));

    // The title is the specific reason returned by the internal and audition loads; the public
    // load returns a general title for each of these. The message is the full text shown to the
    // user.
    const struct
    {
        juce::File file;
        const char* title;
        const char* message; // empty: no message
    } cases[] = {
        {folder.getChildFile("Missing.wav"), "File not found",
         "Missing.wav is no longer available. The file or its folder may have been moved or removed."},
        {folder.getChildFile("Folder.wav"), "File not found",
         "Folder.wav is no longer available. The file or its folder may have been moved or removed."},
        {writeShortIr(folder.getChildFile("Long.wav"), 1, 15.2, 8000.0), "File too long",
         "Long.wav exceeds the maximum IR length of 15.1 seconds."},
        {writeShortIr(folder.getChildFile("Slow.wav"), 1, 0.5, 4000.0), "Unsupported sample rate",
         "Slow.wav has a sample rate of 4000 Hz. Rates from 8 kHz to 768 kHz are supported."},
        {writeShortIr(folder.getChildFile("Three.wav"), 3), "Too many channels",
         "Three.wav has too many channels. Only mono and stereo IRs are supported."},
        {folder.getChildFile("Garbage.wav"), "Unable to load file",
         "Garbage.wav could not be read as audio. Supported formats are WAV, AIFF, FLAC, Ogg Vorbis and "
         "MP3."},
        {fifo, "Unable to load file",
         "pipe.wav could not be read as audio. Supported formats are WAV, AIFF, FLAC, Ogg Vorbis and MP3."},
        {folder.getChildFile("Damaged.wav"), "Unable to load file",
         "Damaged.wav is damaged: its information chunk runs past the end of the file."},
    };

    settle(); // the blend marker follows the first load
    // The good load above left a step behind. Clearing it makes the canUndo check after the loop
    // speak for the refused loads alone.
    app.getUndoManager().clearUndoHistory();
    for (const auto& c : cases)
    {
        // The refused action is not recorded; the check's own title is the load's.
        messages.clear();
        EXPECT_EQ(app.loadImpulseEntry(entryFor(c.file), 1), "Unable to load file") << c.file.getFileName();
        EXPECT_EQ(app.loadImpulseInternal(entryFor(c.file), 1, true), c.title) << c.file.getFileName();
        EXPECT_EQ(app.loadAudition(entryFor(c.file)), c.title) << c.file.getFileName();
        settle();
        // Three loads were made, so three messages are due, in the same order: index 0 belongs to
        // the public load and index 2 to the audition load.
        ASSERT_EQ(messages.size(), 3) << c.file.getFileName();
        EXPECT_EQ(messages[0], c.message);
        EXPECT_EQ(messages[2], c.message);
        EXPECT_EQ(app.getSlot(1).name().get(), "Kept.wav");
        EXPECT_FALSE(app.getAuditionSlot().hasIr()) << c.file.getFileName();
    }
    EXPECT_FALSE(app.getUndoManager().canUndo());

    messages.clear();
    // A missing path and a slot index out of range are refused through the return value only.
    // Nothing is sent to onErrorMessage, which the empty list confirms after settling.
    auto noPath = entryFor(kept);
    noPath.setProperty(IRPropertyIds::FilepathId, "", nullptr);
    EXPECT_EQ(app.loadImpulseEntry(noPath, 1), "Unable to load file");
    EXPECT_EQ(app.loadImpulseEntry(entryFor(kept), 7), "Invalid slot");
    settle();
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(LoadImpulseTest, JustUnderTheLengthLimitLoads)
{
    EXPECT_EQ(
        app.loadImpulseEntry(entryFor(writeShortIr(folder.getChildFile("Edge.wav"), 2, 15.05, 8000.0)), 0),
        "");
}

TEST_F(LoadImpulseTest, EveryReadableFormatLoadsIntoTheCache)
{
    // Every file goes into slot 2, so each load after the first also replaces an IR that is
    // already there.
    for (const auto* name : {"A.wav", "B.aiff", "C.aif", "D.flac", "E.ogg"})
    {
        const auto file = writeShortIr(folder.getChildFile(name), 2);
        ASSERT_EQ(app.loadImpulseEntry(entryFor(file), 2), "") << name;
        const auto digest = ContentHash::hashPath(file.getFullPathName());
        const auto cached = processor.irCache->get(digest);
        ASSERT_NE(cached, nullptr) << name;
        EXPECT_EQ(cached->buffer.getNumChannels(), 2) << name;
        EXPECT_EQ(cached->sampleRate, 48000.0) << name;
        // This compares pointers, not samples: the slot and the cache must share one decoded
        // object and not hold two equal copies.
        EXPECT_EQ(app.getSlot(2).getCurrentIR(), cached) << name;
    }

    // The MP3 comes from a helper of its own, and only its name and its presence in the cache are
    // checked, not its channels or rate.
    const auto mp3 = folder.getChildFile("F.mp3");
    ASSERT_TRUE(VARO::Test::writeSilentMp3(mp3));
    ASSERT_EQ(app.loadImpulseEntry(entryFor(mp3), 2), "");
    EXPECT_EQ(app.getSlot(2).name().get(), "F.mp3");
    EXPECT_NE(processor.irCache->get(ContentHash::hashPath(mp3.getFullPathName())), nullptr);
}

TEST_F(LoadImpulseTest, ALoadFillsInfoResetsTheSlotAndSwitchesItOn)
{
    auto& slot = app.getSlot(3);
    // These values are moved off their defaults first, since a reset could not be seen otherwise.
    // Phase, delay and trim must return to zero, while solo must survive the load.
    slot.getPhaseParam()->setValueNotifyingHost(1.0f);
    slot.getSoloParam()->setValueNotifyingHost(1.0f);
    slot.getDelayParam()->setValueNotifyingHost(0.7f);
    slot.getFilterState().getTrim()->setValueNotifyingHost(0.9f);

    const auto file = writeShortIr(folder.getChildFile("Greenback 57.wav"));
    ASSERT_EQ(app.loadImpulseEntry(entryFor(file), 3), "");

    const auto info = slot.getInfo();
    EXPECT_EQ(info[ImpulseState::NameId].toString(), "Greenback 57.wav");
    EXPECT_EQ(info[ImpulseState::FilepathId].toString(), file.getFullPathName());
    EXPECT_EQ(info[ImpulseState::FilepathHashId].toString(), ContentHash::hashPath(file.getFullPathName()));
    EXPECT_EQ(info[IRPropertyIds::CreatorId].toString(), "Tarnel");
    EXPECT_EQ(info[IRPropertyIds::CollectionId].toString(), "Vintage 4x12");
    // The entry carries no image, so the slot must report an empty one.
    EXPECT_EQ(info[ImpulseState::ImageId].toString(), "");

    // No content digest in the entry: it is computed from the decoded audio.
    const auto& cached = slot.getCurrentIR()->buffer;
    // The expected digest covers the samples together with rate, bit depth and length. The 24 is
    // the depth writeShortIr uses for .wav, so changing it there breaks this comparison.
    EXPECT_EQ(info[ImpulseState::ContentHashId].toString(),
              ContentHash::hashDecodedContent(cached, 48000.0, 24, cached.getNumSamples()));

    // Nothing in this test switched the slot on, so the 1 here comes from the load itself, as does
    // the selection of slot 3 checked below.
    EXPECT_EQ(value(slot.getEnabledParam()), 1.0f);
    EXPECT_EQ(value(slot.getSoloParam()), 1.0f);
    EXPECT_EQ(value(slot.getPhaseParam()), 0.0f);
    EXPECT_EQ(value(slot.getDelayParam()), 0.0f);
    EXPECT_FLOAT_EQ(slot.getFilterState().getTrim()->get(), 0.0f);
    EXPECT_EQ(app.selectedImpulse().get(), 3);
}

TEST_F(LoadImpulseTest, AnEntryWithoutAPathDigestGetsOne)
{
    const auto file = writeShortIr(folder.getChildFile("NoDigest.wav"));
    const auto entry = entryFor(file, false);
    ASSERT_EQ(app.loadImpulseEntry(entry, 0), "");
    const auto digest = ContentHash::hashPath(file.getFullPathName());
    // The digest worked out during the load must equal the one a caller would have supplied, or
    // the same file would be cached under two keys.
    EXPECT_EQ(app.getSlot(0).getInfo()[ImpulseState::FilepathHashId].toString(), digest);
    EXPECT_NE(processor.irCache->get(digest), nullptr);
    EXPECT_FALSE(entry.hasProperty(IRPropertyIds::FilepathHashId)); // the caller's tree is left alone
}

// Rewriting a file in place leaves its path digest unchanged, so a change of digest cannot tell
// anyone that the audio is new. The audio listener covers that case.
TEST_F(LoadImpulseTest, ReloadingAChangedFileUnderTheSameDigestReachesTheListeners)
{
    struct Listener : ImpulseState::AudioListener
    {
        int calls = 0;
        void slotAudioReplaced(ImpulseState&) override { ++calls; }
    } listener;
    auto& slot = app.getSlot(4);
    slot.addAudioListener(&listener);

    const auto file = writeShortIr(folder.getChildFile("Edited.wav"), 1, 0.05, 48000.0, 1.0f);
    ASSERT_EQ(app.loadImpulseEntry(entryFor(file), 4), "");
    // The first load brings a new digest, and the listener stays silent for it. It is called only
    // for the second load, where the digest is the same but the audio differs.
    EXPECT_EQ(listener.calls, 0);
    // Holding this pointer keeps the first IR readable after the slot has moved on, for the
    // comparison of samples below.
    const auto before = slot.getCurrentIR();

    writeShortIr(file, 1, 0.05, 48000.0, -0.5f);
    ASSERT_EQ(app.loadImpulseEntry(entryFor(file), 4), "");
    EXPECT_EQ(listener.calls, 1);
    EXPECT_NE(slot.getCurrentIR(), before);
    // The seed goes from 1 to -0.5, so sample 10 must be -0.5 times its old value. The tolerance
    // leaves room for rounding to 24 bits, where one step is about 1.2e-7.
    EXPECT_NEAR(slot.getCurrentIR()->buffer.getSample(0, 10), -0.5f * before->buffer.getSample(0, 10), 1e-5f);
    slot.removeAudioListener(&listener);
}

TEST_F(LoadImpulseTest, UndoAndRedoOfLoadsAndClears)
{
    auto& undo = app.getUndoManager();
    auto& slot = app.getSlot(1);
    const auto first = writeShortIr(folder.getChildFile("First.wav"));
    const auto second = writeShortIr(folder.getChildFile("Second.wav"), 2);

    ASSERT_EQ(app.loadImpulseEntry(entryFor(first), 1), "");
    // The load's step has no name. An empty description does not mean an empty history here, since
    // the undos below still reach this step.
    EXPECT_EQ(undo.getUndoDescription(), "");
    // These changes must not become undo steps of their own: further down, two undos are expected
    // to go back past both loads to the empty slot.
    slot.getPhaseParam()->setValueNotifyingHost(1.0f);
    slot.getSoloParam()->setValueNotifyingHost(1.0f);
    slot.getFilterState().getBand(2).gain->setValueNotifyingHost(0.8f);

    ASSERT_EQ(app.loadImpulseEntry(entryFor(second), 1), "");
    EXPECT_EQ(value(slot.getPhaseParam()), 0.0f);

    // Undo a load over an IR: the earlier IR and every earlier parameter come back, slot re-selected.
    app.selectedImpulse().setValue(4);
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(app.selectedImpulse().get(), 1);
    EXPECT_EQ(slot.name().get(), "First.wav");
    EXPECT_EQ(value(slot.getPhaseParam()), 1.0f);
    EXPECT_EQ(value(slot.getSoloParam()), 1.0f);
    EXPECT_FLOAT_EQ(value(slot.getFilterState().getBand(2).gain), 0.8f);

    // Redo resets again.
    ASSERT_TRUE(undo.redo());
    EXPECT_EQ(slot.name().get(), "Second.wav");
    EXPECT_EQ(value(slot.getPhaseParam()), 0.0f);
    EXPECT_EQ(value(slot.getSoloParam()), 1.0f);

    // Undo both loads: the slot ends empty with every parameter at its default.
    ASSERT_TRUE(undo.undo());
    ASSERT_TRUE(undo.undo());
    EXPECT_FALSE(slot.hasIr());
    EXPECT_EQ(value(slot.getEnabledParam()), 0.0f);
    EXPECT_EQ(value(slot.getSoloParam()), 0.0f);
    EXPECT_EQ(slot.getInfo()[ImpulseState::FilepathHashId].toString(), "");

    // Clearing an empty slot is still a step, and undoing it selects nothing.
    app.clearImpulse(2);
    // Slot 0 is selected so that an undo which selected the cleared slot 2 would show.
    app.selectedImpulse().setValue(0);
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(app.selectedImpulse().get(), 0);

    // Clear and undo brings the IR back.
    ASSERT_EQ(app.loadImpulseEntry(entryFor(first), 2), "");
    app.clearImpulse(2);
    EXPECT_FALSE(app.getSlot(2).hasIr());
    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(app.getSlot(2).name().get(), "First.wav");
}

TEST_F(LoadImpulseTest, UndoAndRedoNeedNoFilesAndKeepTheHistory)
{
    auto& undo = app.getUndoManager();
    auto& slot = app.getSlot(0);
    // The engine follows slot 0 and takes up its IR asynchronously, so the test can check the
    // audio that reaches it as well as the slot's own state.
    BoundEngine engine(app, 0, processor.irCache);

    const auto first = writeShortIr(folder.getChildFile("Gone.wav"), 1, 0.05, 48000.0, 1.0f);
    const auto next = writeShortIr(folder.getChildFile("Next.wav"), 2, 0.05, 48000.0, -0.7f);
    ASSERT_EQ(app.loadImpulseEntry(entryFor(first), 0), "");
    const auto firstIR = slot.getCurrentIR();
    // Copying an AudioBuffer copies its samples. The later comparisons thus run against
    // independent data, not against an object that the undo history may hand back.
    const juce::AudioBuffer<float> firstSamples(firstIR->buffer);
    ASSERT_EQ(app.loadImpulseEntry(entryFor(next), 0), "");
    const auto nextIR = slot.getCurrentIR();
    const juce::AudioBuffer<float> nextSamples(nextIR->buffer);
    app.clearImpulse(0);
    settle();

    // The files go, and so does everything the shared cache held.
    ASSERT_TRUE(first.deleteFile());
    ASSERT_TRUE(next.deleteFile());
    // Eight entries more than the cache can hold, each under its own key ("filler 0", "filler 1"
    // and so on), push out both IRs.
    for (int i = 0; i < static_cast<int>(processor.irCache->getMaxEntries()) + 8; ++i)
        processor.irCache->put("filler " + juce::String(i), juce::AudioBuffer<float>(1, 1), 48000.0);
    messages.clear();

    const auto sameSamples = [](const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        // Shape is compared first, so memcmp never reads past the shorter buffer. It also tells
        // the mono first IR from the stereo second one. The match is bit for bit, with no
        // tolerance.
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c),
                            sizeof(float) * static_cast<size_t>(a.getNumSamples())) != 0)
                return false;
        return true;
    };

    const struct
    {
        const char* what;
        bool isUndo;
        const char* name;
        const juce::AudioBuffer<float>* samples; // null: empty slot
    } steps[] = {
        {"undo the clear", true, "Next.wav", &nextSamples},
        {"undo the second load", true, "Gone.wav", &firstSamples},
        {"undo the first load", true, "", nullptr},
        {"redo the first load", false, "Gone.wav", &firstSamples},
        {"redo the second load", false, "Next.wav", &nextSamples},
        {"redo the clear", false, "", nullptr},
        {"undo the clear again", true, "Next.wav", &nextSamples},
    };
    // The history holds load, load, clear, with everything done. Three undos empty the slot, three
    // redos return to the clear, and the last undo stops between the second load and the clear.
    // That is why both undo and redo remain possible after the loop.
    for (const auto& step : steps)
    {
        ASSERT_TRUE(step.isUndo ? undo.undo() : undo.redo()) << step.what;
        EXPECT_EQ(slot.name().get(), step.name) << step.what;
        // The engine may still be building when undo or redo returns, so its state is read only
        // once that has finished.
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !engine.isBuilding(); })) << step.what;
        EXPECT_EQ(engine.irLoaded.load(), step.samples != nullptr) << step.what;
        if (step.samples == nullptr)
            continue;
        ASSERT_NE(slot.getCurrentIR(), nullptr) << step.what;
        EXPECT_TRUE(sameSamples(slot.getCurrentIR()->buffer, *step.samples)) << step.what;
        ASSERT_NE(engine.getLoadedIR(), nullptr) << step.what;
        EXPECT_TRUE(sameSamples(engine.getLoadedIR()->buffer, *step.samples)) << step.what;
    }

    EXPECT_TRUE(undo.canUndo());
    EXPECT_TRUE(undo.canRedo());
    settle();
    EXPECT_TRUE(messages.isEmpty()) << messages.joinIntoString("\n");
}

TEST_F(LoadImpulseTest, AuditionLoadsAreNotUndoable)
{
    const auto file = writeShortIr(folder.getChildFile("Audition.wav"));
    EXPECT_EQ(app.loadAudition(entryFor(file)), "");
    // The ordinary load call accepts the audition index too, and must then leave the history alone
    // just as loadAudition does. The same holds for clearing it.
    EXPECT_EQ(app.loadImpulseEntry(entryFor(file), ImpulseState::auditionSlotIndex), "");
    EXPECT_TRUE(app.getAuditionSlot().hasIr());
    EXPECT_FALSE(app.getUndoManager().canUndo());
    app.clearImpulse(ImpulseState::auditionSlotIndex);
    EXPECT_FALSE(app.getAuditionSlot().hasIr());
    EXPECT_FALSE(app.getUndoManager().canUndo());
}

TEST_F(LoadImpulseTest, ExternalFileGoesToTheSlotSelectedWhenItIsChosen)
{
    const auto file = writeShortIr(folder.getChildFile("Chosen.wav"));
    std::function<void(const juce::File&)> pending;
    juce::File startFolder;
    app.chooseIrFile = [&](const juce::File& start, std::function<void(const juce::File&)> onChosen)
    {
        startFolder = start;
        pending = std::move(onChosen);
    };

    // The chooser starts in the impulses folder once it exists, and before that in a folder that
    // exists (it is not created just to be proposed).
    app.loadExternalIRInto(-1);
    EXPECT_EQ(startFolder, Directories::getDocumentsDir());
    EXPECT_TRUE(startFolder.isDirectory());
    const auto impulses = juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                              .getChildFile("Tarnel Digital/VARO Studio/Impulses");
    EXPECT_FALSE(impulses.exists());
    ASSERT_TRUE(impulses.createDirectory());
    app.loadExternalIRInto(-1);
    EXPECT_EQ(startFolder, impulses);
    // Two levels above Impulses is the topmost folder that createDirectory may have made, so
    // deleting there removes the whole chain. A folder left behind would fail the exists check on
    // the next run.
    impulses.getParentDirectory().getParentDirectory().deleteRecursively();
    // The selection changes after the chooser was opened but before the file is chosen. The file
    // must land in slot 3, so -1 is resolved when the callback runs.
    app.selectedImpulse().setValue(3);
    pending(file);
    EXPECT_EQ(app.getSlot(3).name().get(), "Chosen.wav");
    // A file picked from disk brings no library details, so the name of its parent folder serves
    // as the collection.
    EXPECT_EQ(app.getSlot(3).getInfo()[IRPropertyIds::CollectionId].toString(), folder.get().getFileName());

    app.loadExternalIRInto(0);
    pending(juce::File()); // cancelled
    EXPECT_FALSE(app.getSlot(0).hasIr());
}

TEST_F(LoadImpulseTest, OnlyTheLatestIrsSpectrumLands)
{
    // A long, slow-to-analyse IR and a short one of another colour: the long one's spectrum is
    // ready last, so it would overwrite the short one's if a finished spectrum did not check that its
    // IR is still the slot's.
    const auto slow = writeShortIr(folder.getChildFile("Slow.wav"), 2, 2.0, 48000.0);
    juce::AudioBuffer<float> bright(1, 2400);
    // The sign flips on every sample, which puts the energy at the very top of the spectrum. The
    // decay takes the level from 0.5 to about 0.004 over the 2400 samples, against 96000 per
    // channel in the slow IR.
    for (int i = 0; i < bright.getNumSamples(); ++i)
        bright.setSample(0, i, (i % 2 == 0 ? 0.5f : -0.5f) * std::exp(-0.002f * static_cast<float>(i)));
    const auto fast = folder.getChildFile("Fast.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE(VARO::Test::writeAudioFile(fast, wav, bright, 48000.0, 24));

    // Every spectrum asked for so far has been computed and its result delivered.
    const auto spectraDone = [this]
    {
        // The order matters: a finished computation still has to deliver its result through the
        // message loop, so messages are delivered only after the count has reached zero.
        return VARO::Test::waitUntil([this] { return app.getSlotSpectra().getNumInProgress() == 0; }) &&
               VARO::Test::deliverPostedMessages();
    };
    const auto spectrumOf = [](const ImpulseState& slot)
    {
        return slot.getInfo()[ImpulseState::SpectrumDataId].toString();
    };

    // Each IR's own spectrum, from a slot of its own.
    ASSERT_EQ(app.loadImpulseEntry(entryFor(slow), 1), "");
    ASSERT_EQ(app.loadImpulseEntry(entryFor(fast), 2), "");
    ASSERT_TRUE(spectraDone());
    const auto slowSpectrum = spectrumOf(app.getSlot(1));
    const auto fastSpectrum = spectrumOf(app.getSlot(2));
    ASSERT_TRUE(slowSpectrum.isNotEmpty());
    ASSERT_TRUE(fastSpectrum.isNotEmpty());
    // If the two spectra were equal, the final comparison would pass whichever of them had landed.
    ASSERT_NE(slowSpectrum, fastSpectrum);

    auto& slot = app.getSlot(0);
    ASSERT_EQ(app.loadImpulseEntry(entryFor(slow), 0), "");
    // The second load follows with no wait, so the slow IR's analysis can still be under way when
    // the slot changes hands.
    ASSERT_EQ(app.loadImpulseEntry(entryFor(fast), 0), "");
    ASSERT_TRUE(spectraDone());
    EXPECT_EQ(spectrumOf(slot), fastSpectrum);

    // Clearing while a spectrum is on its way writes nothing.
    const auto info = slot.getInfo();
    ASSERT_EQ(app.loadImpulseEntry(entryFor(slow), 0), "");
    app.clearImpulse(0);
    ASSERT_TRUE(spectraDone());
    // A ValueTree is a handle to shared data, so the one taken before the load also shows later
    // writes. The property must be absent altogether, which means the fast IR's earlier spectrum
    // has to be gone too.
    EXPECT_FALSE(info.hasProperty(ImpulseState::SpectrumDataId));
}
} // namespace
} // namespace LoadImpulseTestsFile
