/*
 * Checks that a project saved by one processor opens in another with its parameters, slots,
 * routing, browser state and window size, and that partial or refused input falls back to defined
 * values. The round-trip tests fill the fixture's source processor, save it with blobOf and
 * restore the text into a separate processor. Other tests feed handwritten text, or a one-slot
 * blob built from the state's own ids, to see what is kept, replaced or reported. The last test
 * works on plain value trees, without a processor.
 */
#include "Common/XmlWriting.h"
#include "IR/ContentHash.h"
#include "IR/IREncoding.h"
#include "Plugin/HostState.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "Support/HostBlob.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

namespace HostStateTestsFile
{
namespace
{
using VARO::Test::blobOf;
using VARO::Test::restore;

// A blob with one saved slot whose INFO carries the given path, digest and embedded audio.
juce::String blobWithOneSlot(int index, const juce::String& name, const juce::String& path,
                             const juce::String& digest, const juce::AudioBuffer<float>& audio)
{
    // The tags and properties come from the constants of the state classes, so the blob follows
    // them if they are renamed.
    juce::XmlElement root(HostState::rootTag);
    juce::ValueTree impulses(ApplicationState::ImpulsesId);
    juce::ValueTree slot(ImpulseState::ImpulseId);
    slot.setProperty(ImpulseState::IndexId, index, nullptr);
    juce::ValueTree info(ImpulseState::InfoId);
    info.setProperty(ImpulseState::NameId, name, nullptr);
    info.setProperty(ImpulseState::FilepathId, path, nullptr);
    // Stored as given and not derived from the path, so a test can pair a path with a digest that
    // is not its own.
    info.setProperty(ImpulseState::FilepathHashId, digest, nullptr);
    info.setProperty(ImpulseState::ImpulseDataId, IREncoding::encodeBufferToBase64(audio, 48000.0), nullptr);
    slot.appendChild(info, nullptr);
    impulses.appendChild(slot, nullptr);
    // addChildElement takes ownership of the element, hence the release() of the unique pointer.
    root.addChildElement(impulses.createXml().release());
    return XmlWriting::toSingleLine(root);
}

// The id must name an existing parameter, as the lookup result is dereferenced without a check.
juce::AudioProcessorParameter& param(PluginProcessor& processor, const juce::String& id)
{
    return *processor.getApplicationState().getParameterState().getParameter(id);
}

// Members are built in the order they are declared: app refers into source and so has to come
// after it, and folder outlives both because it is destroyed last.
class HostStateTest : public ::testing::Test
{
protected:
    VARO::Test::TemporaryFolder folder;
    PluginProcessor source;
    ApplicationState& app = source.getApplicationState();
};

TEST_F(HostStateTest, ASavedProjectRestoresEverythingInAFreshInstance)
{
    // The name holds characters outside ASCII, so it also tests that the text encoding survives
    // the save. CharPointer_UTF8 tells juce::String how to read the bytes.
    const auto first = VARO::Test::writeIr(
        folder.getChildFile(juce::CharPointer_UTF8("\xc3\x84mp Greenback \xe2\x9c\x93.wav")),
        {.channels = 1, .scale = 0.9f, .decay = 0.02f});
    const auto second =
        VARO::Test::writeIr(folder.getChildFile("V30.wav"), {.channels = 2, .scale = 0.7f, .decay = 0.02f});
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(first), 0), "");
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(second), 2), "");
    ASSERT_EQ(app.loadAudition(VARO::Test::irEntryFor(second)), "");
    param(source, "input").setValueNotifyingHost(0.25f);
    param(source, "enabled").setValueNotifyingHost(0.0f);
    param(source, "ir3eqB2Gain").setValueNotifyingHost(0.8f);
    // Set to false because a project without this value is restored as stereo; only false proves
    // that the setting was saved.
    app.getRuntime().setProperty(ApplicationState::RoutingIsStereoId, false, nullptr);
    // The browsed folder is a library root (the shared settings carry it to the new instance).
    app.addLibraryRootDir(folder.get());
    app.librarySelectedItem().setValue("fsr-" + folder.get().getFullPathName());
    app.displayedDirectory().setValue(folder.get());
    app.searchScope().setValue("allIRs");
    app.setWindowSize(945, 621);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    const auto blob = blobOf(source);
    // The whole project is written as a single line.
    EXPECT_FALSE(blob.containsChar('\n'));
    EXPECT_TRUE(blob.startsWith("<PluginState>"));
    EXPECT_FALSE(blob.contains("SpectrumData"));

    // The files are gone by the time the project is opened again.
    first.deleteFile();
    second.deleteFile();

    PluginProcessor restored;
    auto& target = restored.getApplicationState();
    // The checks below follow without delivering messages, so the state has to be in place when
    // restore returns.
    restore(restored, blob);

    EXPECT_FLOAT_EQ(param(restored, "input").getValue(), 0.25f);
    EXPECT_FLOAT_EQ(param(restored, "enabled").getValue(), 0.0f);
    EXPECT_FLOAT_EQ(param(restored, "ir3eqB2Gain").getValue(), 0.8f);
    for (const int slot : {0, 2})
    {
        auto& original = app.getSlot(slot);
        auto& copy = target.getSlot(slot);
        EXPECT_EQ(copy.name().get(), original.name().get());
        EXPECT_EQ(copy.getInfo()[ImpulseState::FilepathHashId],
                  original.getInfo()[ImpulseState::FilepathHashId]);
        // An assertion and not an expectation, since the lines below dereference the pointer.
        ASSERT_NE(copy.getCurrentIR(), nullptr);
        // The samples are compared for exact equality, with no tolerance: the embedded audio has
        // to be lossless.
        const auto& a = original.getCurrentIR()->buffer;
        const auto& b = copy.getCurrentIR()->buffer;
        ASSERT_EQ(a.getNumChannels(), b.getNumChannels());
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int i = 0; i < a.getNumSamples(); ++i)
                ASSERT_EQ(a.getSample(c, i), b.getSample(c, i));
    }
    EXPECT_EQ(target.getSlot(0).name().get(), first.getFileName());
    EXPECT_TRUE(first.getFileName().startsWith(juce::CharPointer_UTF8("\xc3\x84mp")));
    EXPECT_EQ(target.getAuditionSlot().name().get(), "V30.wav");
    // getValue() is public in the base class, while JUCE's own parameter classes override it as
    // private, hence the cast.
    EXPECT_EQ(
        static_cast<juce::AudioProcessorParameter*>(target.getAuditionSlot().getEnabledParam())->getValue(),
        1.0f);
    EXPECT_FALSE(static_cast<bool>(target.getRuntime()[ApplicationState::RoutingIsStereoId]));
    EXPECT_EQ(target.librarySelectedItem().get(), "fsr-" + folder.get().getFullPathName());
    EXPECT_EQ(target.displayedDirectory().get(), folder.get());
    EXPECT_EQ(target.searchScope().get(), "allIRs");
    EXPECT_EQ(target.getWindowSize(), std::make_pair(945, 621));
    EXPECT_FALSE(target.getUndoManager().canUndo());
    // Compares everything from the impulses to the end of the blob; what comes before them is not
    // covered by this check.
    EXPECT_EQ(blobOf(restored).fromFirstOccurrenceOf("<IMPULSES", true, false),
              blob.fromFirstOccurrenceOf("<IMPULSES", true, false));
    app.removeLibraryRootDir(folder.get()); // the shared settings of later tests know no such root
}

TEST_F(HostStateTest, AProjectSavedRightAfterItWasOpenedIsTheBytesOpened)
{
    const auto ir =
        VARO::Test::writeIr(folder.getChildFile("Cab.wav"), {.channels = 2, .scale = 0.8f, .decay = 0.02f});
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(ir), 1), "");
    ASSERT_EQ(app.loadAudition(VARO::Test::irEntryFor(ir)), "");
    param(source, "input").setValueNotifyingHost(0.4f);
    param(source, "enabled").setValueNotifyingHost(0.0f);
    app.setWindowSize(900, 600);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    const auto saved = blobOf(source);

    PluginProcessor opened;
    restore(opened, saved);
    // Whatever the restore has posted must run first, so that a late change to the state would
    // show in the second save.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    const auto savedAgain = blobOf(opened);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both blobs with all their audio.
    EXPECT_TRUE(savedAgain == saved);
    // Where they differ, if they do, is easier to read in the part before the audio.
    EXPECT_EQ(savedAgain.upToFirstOccurrenceOf("<IMPULSES", false, false),
              saved.upToFirstOccurrenceOf("<IMPULSES", false, false));

    // One more generation, made from the second save, shows that repeated opening and saving does
    // not drift.
    PluginProcessor openedAgain;
    restore(openedAgain, savedAgain);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_TRUE(blobOf(openedAgain) == savedAgain);
}

TEST_F(HostStateTest, OlderBlobsAndMissingSectionsFallBackSensibly)
{
    PluginProcessor target;
    auto& state = target.getApplicationState();
    // The size and autoalign are set beforehand so that the two fallbacks can be told apart: an
    // unusable size keeps the 800 by 600 already there, whereas a missing autoalign is reset from
    // 1 to 0.
    state.setWindowSize(800, 600);
    param(target, "autoalign").setValueNotifyingHost(1.0f);

    // No "autoalign" in the saved parameters, no "stereo", a zero width.
    restore(target, "<PluginState><Parameters><PARAMETERS><PARAM id=\"input\" value=\"-6\"/></PARAMETERS>"
                    "</Parameters><RoutingState/><EditorSize Width=\"0\" Height=\"500\"/></PluginState>");
    EXPECT_EQ(param(target, "autoalign").getValue(), 0.0f);
    // The saved value is in the parameter's own units, so it is read with get(); getValue() would
    // return it normalised to the range 0 to 1.
    EXPECT_FLOAT_EQ(dynamic_cast<juce::AudioParameterFloat&>(param(target, "input")).get(), -6.0f);
    EXPECT_TRUE(static_cast<bool>(state.getRuntime()[ApplicationState::RoutingIsStereoId]));
    // The zero width rejects the size as a pair: the height of 500 is not taken over on its own.
    EXPECT_EQ(state.getWindowSize(), std::make_pair(800, 600));

    // With autoalign present the saved 1 wins, so the reset to 0 applies just when the parameter
    // is absent.
    restore(target, "<PluginState><Parameters><PARAMETERS><PARAM id=\"autoalign\" value=\"1\"/></PARAMETERS>"
                    "</Parameters></PluginState>");
    EXPECT_EQ(param(target, "autoalign").getValue(), 1.0f);
}

TEST_F(HostStateTest, OnlyAPluginStateRootIsAcceptedButChildTagsIgnoreCase)
{
    PluginProcessor target;
    auto& state = target.getApplicationState();
    // The first text is well formed and has a usable size, but its root differs from PluginState
    // in case. The size must stay at the 0 by 0 of a new instance, for this text as for the two
    // that are no XML document.
    for (const auto* blob :
         {"<pluginstate><EditorSize Width=\"700\" Height=\"460\"/></pluginstate>", "not xml", ""})
    {
        restore(target, blob);
        EXPECT_EQ(state.getWindowSize(), std::make_pair(0, 0)) << blob;
    }

    // The saved tag is IMPULSES in capitals; the lower-case child is read all the same, and its
    // selection of 3 arrives.
    restore(target, "<PluginState><impulses Selected=\"3\"/></PluginState>");
    EXPECT_EQ(state.selectedImpulse().get(), 3);
}

TEST_F(HostStateTest, RefusedEmbeddedAudioLeavesTheSlotEmptyAndMarked)
{
    PluginProcessor target;
    auto& state = target.getApplicationState();
    juce::StringArray messages;
    state.onErrorMessage = [&](const juce::String& message)
    {
        messages.add(message);
    };

    // The digest passed below matches the path, so the third channel is what is meant to get this
    // audio refused.
    juce::AudioBuffer<float> threeChannels(3, 64);
    threeChannels.clear();
    restore(target, blobWithOneSlot(1, "Surround.wav", "/irs/Surround.wav",
                                    ContentHash::hashPath("/irs/Surround.wav"), threeChannels));
    // Waits for the first message, then delivers what is still queued, so that a second message
    // would be seen by the count of one below.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !messages.isEmpty(); }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages()); // and nothing after it

    auto& restored = state.getSlot(1);
    EXPECT_FALSE(restored.hasIr());
    // The blob did carry a digest. It is cleared along with the refused audio, and the slot is
    // marked unavailable so that it differs from one that was simply empty.
    EXPECT_EQ(restored.getInfo()[ImpulseState::FilepathHashId].toString(), "");
    EXPECT_TRUE(static_cast<bool>(restored.getInfo()[IRPropertyIds::UnavailableId]));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains("Surround.wav"));
}

TEST_F(HostStateTest, EmbeddedAudioIsCachedOnlyUnderItsOwnPathsDigest)
{
    // A blob claiming another file's digest cannot replace the audio cached under that digest.
    const auto victim = VARO::Test::writeIr(folder.getChildFile("Victim.wav"),
                                            {.channels = 1, .scale = 0.5f, .decay = 0.02f});
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(victim), 0), "");
    // The digest is a hash of the path, not of the samples, and it is the key under which the
    // cache is asked for the audio.
    const auto victimDigest = ContentHash::hashPath(victim.getFullPathName());
    // Taken before the restore, so that the same lookup afterwards can be compared with it.
    const auto before = source.irCache->get(victimDigest);

    // Silent and 32 samples long, so it is different audio from the file cached above.
    juce::AudioBuffer<float> other(1, 32);
    other.clear();
    PluginProcessor target;
    restore(target, blobWithOneSlot(4, "Other.wav", "/elsewhere/Other.wav", victimDigest, other));
    EXPECT_EQ(source.irCache->get(victimDigest), before);
    // The slot ends up with the digest worked out from its own path, not with the one the blob
    // claimed.
    EXPECT_EQ(target.getApplicationState().getSlot(4).getInfo()[ImpulseState::FilepathHashId].toString(),
              ContentHash::hashPath("/elsewhere/Other.wav"));
}

TEST(ParamPresence, FindsAndInjectsMissingParameters)
{
    juce::ValueTree state("Preset");
    juce::ValueTree parameters(ApplicationState::ParametersId);
    juce::ValueTree input("PARAM");
    input.setProperty("id", "input", nullptr);
    parameters.appendChild(input, nullptr);
    state.appendChild(parameters, nullptr);

    EXPECT_TRUE(ParamPresence::containsParam(state, "input"));
    EXPECT_FALSE(ParamPresence::containsParam(state, "autoalign"));

    // parameters and the child inside state are handles to the same shared tree, so the injected
    // child shows up through parameters: one child becomes two.
    ParamPresence::injectMissingParam(state, "autoalign", 0.0f);
    ASSERT_EQ(parameters.getNumChildren(), 2);
    EXPECT_EQ(parameters.getChild(1)["id"].toString(), "autoalign");
    // The parameter is there by now, so the second call must not add another, although it passes a
    // different value.
    ParamPresence::injectMissingParam(state, "autoalign", 1.0f);
    EXPECT_EQ(parameters.getNumChildren(), 2);

    // A tree without a parameters child is left as it is; no such child is created for the
    // injected value.
    juce::ValueTree noTarget("Other");
    ParamPresence::injectMissingParam(noTarget, "autoalign", 0.0f);
    EXPECT_EQ(noTarget.getNumChildren(), 0);
}
} // namespace
} // namespace HostStateTestsFile
