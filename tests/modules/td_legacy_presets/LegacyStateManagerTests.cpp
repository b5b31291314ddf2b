/*
 * Checks how the legacy state manager saves, loads, compares and undoes plug-in state, using the
 * manager, parameters and undo manager that the fixture supplies. State leaves the manager as a
 * binary block with XML inside, in a host form with both snapshots or a smaller preset form, and
 * comes back through setStateInformation. The tests watch the live parameter tree, the modified
 * flags and the isPresetBeingLoaded property in that tree. Change messages from the undo manager
 * are posted, so they have to be delivered before a flag is read.
 */
#include "LegacyManagerFixture.h"

namespace LegacyStateManagerTestsFile
{
namespace
{
using TD_Core::SnapshotID;
using TD_Core::StateAndPresetManager;
using VARO::Test::LegacyManagerTest;

// An undoable step of its own, so that the undo manager sends a change message.
void undoableEdit(juce::UndoManager& undoManager, const juce::String& transactionName)
{
    // The recorded undo action holds a reference to this tree's shared data, so it stays valid
    // after the local handle is gone.
    juce::ValueTree scratch("Scratch");
    undoManager.beginNewTransaction(transactionName);
    // A new tree has no "n", which reads as 0, so 1 is written. It has to be a real change:
    // setting an equal value would record no action and send no message.
    scratch.setProperty("n", static_cast<int>(scratch["n"]) + 1, &undoManager);
}

TEST_F(LegacyManagerTest, AFreshManagerMarksTheTreeAndStartsBothSnapshotsFromIt)
{
    EXPECT_TRUE(parameters.state.hasProperty(StateAndPresetManager::isPresetBeingLoadedId));
    EXPECT_FALSE(static_cast<bool>(parameters.state[StateAndPresetManager::isPresetBeingLoadedId]));
    EXPECT_TRUE(manager.aSnapshotState.isEquivalentTo(manager.bSnapshotState));
    EXPECT_EQ(manager.aSnapshotState.getNumChildren(), parameters.state.getNumChildren());
    EXPECT_EQ(manager.getDisplayPresetName(), "DEFAULT");
    // It is one tree with the parameter state, not a copy.
    EXPECT_EQ(manager.parameterState, parameters.state);
}

TEST_F(LegacyManagerTest, UndoableEditsMarkTheCurrentPresetAndSnapshotModified)
{
    struct Case
    {
        const char* transaction;
        bool internally;
        bool presetBeingLoaded;
        bool marksModified;
    };
    // Each of the first three rows has exactly one reason to leave the flags alone: the
    // transaction name, a change made internally, or a preset being loaded. The last row has none
    // of them and must mark the preset modified.
    for (const auto& c : {Case{"Load preset", false, false, false}, Case{"Gain", true, false, false},
                          Case{"Gain", false, true, false}, Case{"Gain", false, false, true}})
    {
        manager.presetWasModified = manager.aSnapshotWasModified = manager.bSnapshotWasModified = false;
        manager.isChangingStateInternally = c.internally;
        parameters.state.setProperty(StateAndPresetManager::isPresetBeingLoadedId, c.presetBeingLoaded,
                                     nullptr);
        undoableEdit(undoManager, c.transaction);
        // The message is asynchronous. Without this step the flags would still show their reset
        // values, and the rows that expect false would pass for no reason.
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());

        EXPECT_EQ(manager.presetWasModified, c.marksModified) << c.transaction << c.internally;
        EXPECT_EQ(manager.aSnapshotWasModified, c.marksModified);
        // Snapshot A is current here, so an edit must leave B's flag alone in every row.
        EXPECT_FALSE(manager.bSnapshotWasModified);
        EXPECT_EQ(manager.getDisplayPresetName(), c.marksModified ? "DEFAULT*" : "DEFAULT");
    }

    // Another broadcaster is not listened to.
    manager.presetWasModified = manager.aSnapshotWasModified = false;
    manager.isChangingStateInternally = false;
    parameters.state.setProperty(StateAndPresetManager::isPresetBeingLoadedId, false, nullptr);
    juce::ChangeBroadcaster other;
    manager.receiveChange(&other);
    EXPECT_FALSE(manager.presetWasModified);
}

TEST_F(LegacyManagerTest, HostBlockHoldsTheSnapshotsAndTheirNamesAndAPresetBlockNeither)
{
    juce::MemoryBlock block;
    manager.getStateInformation(block, true);
    // The layout is a 4-byte magic number, a 4-byte text length, the XML text and one zero byte.
    // Even without text that makes 4 + 4 + 1 = 9 bytes.
    ASSERT_GE(block.getSize(), 9u);
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(block.getData()), TD_Core::LegacyStateBlock::magicNumber);
    // The length field counts the text alone, without the 8 header bytes and the closing zero.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(static_cast<const char*>(block.getData()) + 4),
              block.getSize() - 9);
    EXPECT_EQ(static_cast<const char*>(block.getData())[block.getSize() - 1], 0);
    // The framework's own reader agrees.
    EXPECT_NE(juce::AudioProcessor::getXmlFromBinary(block.getData(), static_cast<int>(block.getSize())),
              nullptr);

    const auto host = xmlOf(block);
    ASSERT_NE(host, nullptr);
    juce::StringArray tags;
    for (auto* child : host->getChildIterator())
        tags.add(child->getTagName());
    // Comparing arrays also fixes the order of the children; the attributes below are checked the
    // same way.
    EXPECT_EQ(tags, juce::StringArray({"PARAMETERS", "aSnapshot", "bSnapshot"}));
    juce::StringArray attributes;
    for (int i = 0; i < host->getNumAttributes(); ++i)
        attributes.add(host->getAttributeName(i) + "=" + host->getAttributeValue(i));
    EXPECT_EQ(attributes, juce::StringArray({"PresetID=0", "lastUIWidth=1350", "presetWasModified=0",
                                             "currentSnapshotIsA=1", "aSnapshotPresetName=DEFAULT",
                                             "bSnapshotPresetName=DEFAULT", "aSnapshotWasModified=0",
                                             "bSnapshotWasModified=0"}));
    EXPECT_EQ(host->getChildByName("PARAMETERS")->getStringAttribute("PresetName"), "DEFAULT");
    EXPECT_EQ(host->getChildByName("PARAMETERS")->getStringAttribute("isPresetBeingLoaded"), "0");

    manager.parametersNotSavedInPresets.add("mix");
    manager.getStateInformation(block, false);
    const auto preset = xmlOf(block);
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(preset->getNumAttributes(), 0);
    EXPECT_EQ(preset->getNumChildElements(), 1);
    const auto* saved = preset->getChildByName("PARAMETERS");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->getChildByAttribute("id", "mix"), nullptr);
    EXPECT_NE(saved->getChildByAttribute("id", "gain"), nullptr);
}

TEST_F(LegacyManagerTest, APresetBlockRoundTripsAndKeepsTheHeldParameter)
{
    set("gain", 6.0f);
    set("mix", 0.25f);
    set("Gate-Threshold", -10.0f);
    // Taken while gain is 6, mix 0.25 and the gate threshold -10. The values set next differ in
    // all three, so each check shows whether the block or the later value won.
    juce::MemoryBlock block;
    manager.getStateInformation(block, false);

    set("gain", -12.0f);
    set("mix", 1.0f);
    set("Gate-Threshold", -70.0f);
    manager.presetWasModified = manager.aSnapshotWasModified = true;
    EXPECT_TRUE(manager.setStateInformation(block.getData(), static_cast<int>(block.getSize())));

    EXPECT_FLOAT_EQ(value("gain"), 6.0f);
    EXPECT_FLOAT_EQ(value("mix"), 0.25f);
    // The gate threshold is the held parameter: it keeps the -70 set after saving, not the -10
    // from before.
    EXPECT_FLOAT_EQ(value("Gate-Threshold"), -70.0f);
    EXPECT_FALSE(manager.presetWasModified);
    EXPECT_FALSE(manager.aSnapshotWasModified);
    EXPECT_EQ(manager.aSnapshotPresetName, "Default"); // no name given: recorded as "Default"
    // The load has to lower this mark again; while it is set, edits do not count as modifications.
    EXPECT_FALSE(static_cast<bool>(parameters.state[StateAndPresetManager::isPresetBeingLoadedId]));
}

TEST_F(LegacyManagerTest, HostileBlocksAreRefusedAndChangeNothing)
{
    // The 9 differs from the 0 that gain holds, so a refused block that was applied even in part
    // shows up in the checks below.
    const juce::String parametersElement{R"(<PARAMETERS><PARAM id="gain" value="9"/></PARAMETERS>)"};
    juce::String deep;
    for (int i = 0; i < 200; ++i)
        deep << "<a>";
    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    auto wrongMagic = blockOf("<STATE>" + parametersElement + "</STATE>");
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    auto longLength = blockOf("<STATE>" + parametersElement + "</STATE>");
    // Byte 4 is the low byte of the little-endian length, so the header now claims ten bytes more
    // than the block has.
    static_cast<char*>(longLength.getData())[4] += 10;
    auto noClosingZero = blockOf("<STATE>" + parametersElement + "</STATE>");
    static_cast<char*>(noClosingZero.getData())[noClosingZero.getSize() - 1] = ' ';
    // One byte over the cap. The 8 header bytes copied in below give it a valid magic number, so
    // that is not what gets it refused.
    juce::MemoryBlock huge(TD_Core::LegacyStateBlock::maxBlockBytes + 1, true);
    huge.copyFrom(blockOf("<STATE/>").getData(), 0, 8);
    // 0xC0 0xAF spells in two bytes a character that fits in one, which UTF-8 forbids. The array
    // has no terminator, so sizeof is the text length.
    const char invalidUtf8[] = {'<', 'S', 'T',    'A',    'T', 'E', ' ', 'a',
                                '=', '"', '\xc0', '\xaf', '"', '/', '>'};
    juce::MemoryOutputStream overlong;
    overlong.writeInt(static_cast<int>(TD_Core::LegacyStateBlock::magicNumber));
    overlong.writeInt(static_cast<int>(sizeof(invalidUtf8)));
    overlong.write(invalidUtf8, sizeof(invalidUtf8));
    overlong.writeByte(0);

    const std::vector<Case> cases{
        {"empty", {}},
        {"header only", juce::MemoryBlock(8, true)},
        {"wrong magic", wrongMagic},
        {"length beyond the data", longLength},
        {"no closing zero", noClosingZero},
        {"larger than the cap", huge},
        {"entity declaration",
         blockOf(R"(<!DOCTYPE STATE [<!ENTITY a "aaaa">]><STATE>)" + parametersElement + "</STATE>")},
        {"other root", blockOf("<PRESET>" + parametersElement + "</PRESET>")},
        {"nested too deep", blockOf("<STATE>" + parametersElement + deep + "</STATE>")},
        {"not XML", blockOf("STATE PARAMETERS gain 9")},
        {"overlong UTF-8", overlong.getMemoryBlock()},
        {"no parameters", blockOf(R"(<STATE><OTHER><PARAM id="gain" value="9"/></OTHER></STATE>)")},
    };
    for (const auto& c : cases)
    {
        manager.aSnapshotPresetName = "Before";
        EXPECT_FALSE(manager.setStateInformation(c.block.getData(), static_cast<int>(c.block.getSize())))
            << c.what;
        EXPECT_FLOAT_EQ(value("gain"), 0.0f) << c.what;
        EXPECT_EQ(manager.aSnapshotPresetName, "Before") << c.what;
        EXPECT_FALSE(static_cast<bool>(parameters.state[StateAndPresetManager::isPresetBeingLoadedId]))
            << c.what;
    }
}

TEST_F(LegacyManagerTest, ValuesThatAreNoFiniteNumbersLeaveTheirParameterAlone)
{
    for (const char* bad : {"nan", "inf", "-inf", "1e999", "3e38x", "", "0x10", "abc"})
    {
        set("gain", 3.0f);
        set("mix", 0.0f);
        // The bad gain comes first, then a good mix and an id that no parameter has. Neither the
        // first nor the last may stop mix from being loaded.
        const auto text =
            juce::String(R"(<STATE><PARAMETERS><PARAM id="gain" value=")") + bad +
            R"("/><PARAM id="mix" value="0.75"/><PARAM id="nosuch" value="1"/></PARAMETERS></STATE>)";
        const auto block = blockOf(text);
        EXPECT_TRUE(manager.setStateInformation(block.getData(), static_cast<int>(block.getSize()))) << bad;
        EXPECT_FLOAT_EQ(value("gain"), 3.0f) << bad;
        EXPECT_FLOAT_EQ(value("mix"), 0.75f) << bad;
    }
    // Out of range is limited to the range.
    const auto block = blockOf(R"(<STATE><PARAMETERS><PARAM id="gain" value="1e30"/></PARAMETERS></STATE>)");
    // 1e30 is finite and fits a float, so it counts as a number and is limited to gain's upper
    // end, 24.
    EXPECT_TRUE(manager.setStateInformation(block.getData(), static_cast<int>(block.getSize())));
    EXPECT_FLOAT_EQ(value("gain"), 24.0f);
}

TEST_F(LegacyManagerTest, SnapshotsSwitchAndCopyWithTheirNamesAndFlags)
{
    set("gain", 5.0f);
    // Leaving A stores its live values first, which is why gain is 5 again after the way back.
    manager.switchToSnapshot(SnapshotID::B);
    EXPECT_FALSE(manager.currentSnapshotIsA);
    EXPECT_FLOAT_EQ(value("gain"), 0.0f); // B holds the state from construction
    set("gain", -7.0f);
    manager.bSnapshotPresetName = "Bee";
    manager.switchToSnapshot(SnapshotID::A);
    EXPECT_FLOAT_EQ(value("gain"), 5.0f);
    EXPECT_EQ(manager.getDisplayPresetName(), "DEFAULT");
    manager.switchToSnapshot(SnapshotID::B);
    EXPECT_FLOAT_EQ(value("gain"), -7.0f);
    EXPECT_EQ(manager.getDisplayPresetName(), "Bee");
    EXPECT_FALSE(manager.isSwitchingSnapshot);

    manager.switchToSnapshot(SnapshotID::A);
    set("gain", 2.0f);
    manager.aSnapshotPresetName = "Ay";
    manager.aSnapshotWasModified = true;
    // The gain of 2 was set after the last switch, so the copy has to pick up the live state as
    // well as A's name and flag. A stays the current snapshot.
    manager.duplicateSnapshot(SnapshotID::A);
    EXPECT_TRUE(manager.bSnapshotState.isEquivalentTo(manager.aSnapshotState));
    EXPECT_EQ(manager.bSnapshotPresetName, "Ay");
    EXPECT_TRUE(manager.bSnapshotWasModified);
    EXPECT_TRUE(manager.currentSnapshotIsA);
    manager.switchToSnapshot(SnapshotID::B);
    EXPECT_FLOAT_EQ(value("gain"), 2.0f);
}

TEST_F(LegacyManagerTest, AnUndoableLoadGoesToStockOrUserPresetsByIdAndUndoesToTheStateBefore)
{
    // Stock ids: below 2 and beyond the user presets.
    manager.startLoadPresetAction(1, "Stock One");
    manager.startLoadPresetAction(7, "Stock Seven");
    EXPECT_EQ(manager.stockLoads, juce::StringArray({"Stock One", "Stock Seven"}));
    EXPECT_EQ(manager.currentPresetId, 7);
    // This is the transaction name that the change handling ignores, so a load does not mark the
    // state as modified.
    EXPECT_EQ(undoManager.getCurrentTransactionName(), "Load preset");

    // A modified state before the load comes back from the block taken before it.
    set("gain", 4.0f);
    ASSERT_TRUE(manager.storePreset("Four").wasOk());
    set("gain", -3.0f);
    // Name and flag together display as "Edited*", which the undo has to bring back along with the
    // gain of -3.
    manager.aSnapshotPresetName = "Edited";
    manager.aSnapshotWasModified = true;
    manager.currentPresetId = 3;
    manager.startLoadPresetAction(3, "Four");
    EXPECT_FLOAT_EQ(value("gain"), 4.0f);
    EXPECT_EQ(manager.getDisplayPresetName(), "Four");
    ASSERT_TRUE(undoManager.undo());
    EXPECT_FLOAT_EQ(value("gain"), -3.0f);
    EXPECT_EQ(manager.getDisplayPresetName(), "Edited*");
    ASSERT_TRUE(undoManager.redo());
    EXPECT_FLOAT_EQ(value("gain"), 4.0f);
    EXPECT_FALSE(static_cast<bool>(parameters.state[StateAndPresetManager::isPresetBeingLoadedId]));
}
} // namespace
} // namespace LegacyStateManagerTestsFile
