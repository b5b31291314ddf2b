#include "Common/Directories.h"
#include "IR/ContentHash.h"
#include "Library/AudioTestFiles.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/IRPropertyIds.h"
#include "State/SharedSettings.h"
#include "Support/SettingsFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>

namespace ApplicationStateStartupTestsFile
{
namespace
{
using VARO::Test::runMessageLoopUntil;
using VARO::Test::waitUntil;
using VARO::Test::writeSharedSettings;

juce::File settingsFile()
{
    return Directories::getDefaultAppDir().getChildFile(SharedSettings::fileName);
}

std::vector<BackendCommand> commandsTaken(ApplicationState& app, size_t atLeast)
{
    auto& backend = app.getFileBrowserService().getBackend();
    EXPECT_TRUE(waitUntil([&] { return backend.getFirstCommandsTaken().size() >= atLeast; }));
    return backend.getFirstCommandsTaken();
}

class ApplicationStateStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        settingsFile().deleteFile();
        Directories::getDefaultAppDir().getChildFile(LeaderElection::recordFileName).deleteFile();
    }
};

// The worker hears the host's rate and the duplicate setting before anything else, even when the
// settings file read at start-up already asks for something of it.
TEST_F(ApplicationStateStartupTest, TheFirstTwoCommandsAreTheHostRateAndTheDuplicateSetting)
{
    writeSharedSettings({{"HideDuplicates", true}, {"HideDemoPack", true}});
    auto processor = std::make_unique<PluginProcessor>();
    auto& app = processor->getApplicationState();

    const auto taken = commandsTaken(app, 2);
    ASSERT_GE(taken.size(), 2u);
    ASSERT_TRUE(std::holds_alternative<SetDawSampleRateCmd>(taken[0]));
    EXPECT_EQ(std::get<SetDawSampleRateCmd>(taken[0]).sampleRate, processor->getSampleRate());
    ASSERT_TRUE(std::holds_alternative<SetDuplicateVisibilityCmd>(taken[1]));
    EXPECT_EQ(std::get<SetDuplicateVisibilityCmd>(taken[1]).visibility, DuplicateVisibility::hideVariants);
    EXPECT_TRUE(static_cast<bool>(app.getSettings()["HideDuplicates"]));
}

// What the settings file says of "HideDuplicates" at start-up: nothing (a new install), true or false.
struct DuplicateSettingCase
{
    const char* name;
    std::optional<bool> inFile;
    bool hidden; // what the settings popup shows, and so what the library must do
};

class FirstListFollowsTheDuplicateSetting : public ApplicationStateStartupTest,
                                            public ::testing::WithParamInterface<DuplicateSettingCase>
{
};

// From the first list on, the library does what the "Hide Duplicate IRs" switch says, in the
// instance that leads the library and in one that follows it: every duplicate-visibility command the
// worker takes before anything else could change the setting carries the setting's value.
TEST_P(FirstListFollowsTheDuplicateSetting, InTheLeaderAndInAFollower)
{
    const auto& setting = GetParam();
    if (setting.inFile.has_value())
        writeSharedSettings({{"HideDuplicates", *setting.inFile}});
    const auto expected =
        setting.hidden ? DuplicateVisibility::hideVariants : DuplicateVisibility::flagVariants;

    auto leader = std::make_unique<PluginProcessor>();
    auto follower = std::make_unique<PluginProcessor>();
    const std::pair<const char*, PluginProcessor*> instances[] = {{"leader", leader.get()},
                                                                  {"follower", follower.get()}};
    for (const auto& [role, processor] : instances)
    {
        SCOPED_TRACE(role);
        auto& app = processor->getApplicationState();
        EXPECT_EQ(static_cast<bool>(app.getSettings().getProperty("HideDuplicates", true)), setting.hidden)
            << "what the settings popup shows";
        const auto taken = commandsTaken(app, 2);
        ASSERT_GE(taken.size(), 2u);
        ASSERT_TRUE(std::holds_alternative<SetDuplicateVisibilityCmd>(taken[1]))
            << "the worker's first list is built after this command";
        int seen = 0;
        for (const auto& command : taken)
            if (const auto* visibility = std::get_if<SetDuplicateVisibilityCmd>(&command))
            {
                EXPECT_EQ(visibility->visibility, expected) << "duplicate-visibility command " << seen;
                ++seen;
            }
        EXPECT_GE(seen, 1);
    }
    EXPECT_EQ(leader->getApplicationState().getFileBrowserService().getBackend().getRole(),
              LeaderElection::Role::Leader);
    EXPECT_EQ(follower->getApplicationState().getFileBrowserService().getBackend().getRole(),
              LeaderElection::Role::Follower);
}

INSTANTIATE_TEST_SUITE_P(SettingsFile, FirstListFollowsTheDuplicateSetting,
                         ::testing::Values(DuplicateSettingCase{"NoFile", std::nullopt, true},
                                           DuplicateSettingCase{"FileSaysTrue", true, true},
                                           DuplicateSettingCase{"FileSaysFalse", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What an owner sends while it builds itself waits behind the start-up commands.
TEST_F(ApplicationStateStartupTest, CommandsSentBeforeTheStartComeAfterTheStartUpCommands)
{
    VARO::Test::TemporaryFolder folder;
    FileBrowserService service(folder.get().getChildFile(".ir_browser.db").getFullPathName(), folder.get());
    service.setSearchTerm("V30", false);
    service.getBackend().enqueueCommand(SetHideDemoPackCmd{true});
    service.start(44100.0, DuplicateVisibility::flagVariants, 0);
    EXPECT_EQ(service.getBackend().getRole(), LeaderElection::Role::Leader);

    const auto& backend = service.getBackend();
    ASSERT_TRUE(waitUntil([&] { return backend.getFirstCommandsTaken().size() >= 4; }));
    const auto taken = backend.getFirstCommandsTaken();
    ASSERT_TRUE(std::holds_alternative<SetDawSampleRateCmd>(taken[0]));
    EXPECT_EQ(std::get<SetDawSampleRateCmd>(taken[0]).sampleRate, 44100.0);
    ASSERT_TRUE(std::holds_alternative<SetDuplicateVisibilityCmd>(taken[1]));
    ASSERT_TRUE(std::holds_alternative<SetSearchTermCmd>(taken[2]));
    EXPECT_EQ(std::get<SetSearchTermCmd>(taken[2]).term, "V30");
    EXPECT_TRUE(std::holds_alternative<SetHideDemoPackCmd>(taken[3]));
}

// Two instances in one process on one application-data folder: one leads the library, the other
// follows; when the leader's instance goes, it removes its record, and the follower takes over.
// The settings file written last keeps what another instance wrote for the shared keys.
TEST_F(ApplicationStateStartupTest, TwoInstancesShareOneWriterAndTheLastWriteKeepsSharedKeysOnDisk)
{
    auto first = std::make_unique<PluginProcessor>();
    auto second = std::make_unique<PluginProcessor>();
    auto& firstService = first->getApplicationState().getFileBrowserService();
    auto& secondService = second->getApplicationState().getFileBrowserService();
    ASSERT_NE(firstService.getElection(), nullptr);
    EXPECT_EQ(firstService.getBackend().getRole(), LeaderElection::Role::Leader);
    EXPECT_EQ(secondService.getBackend().getRole(), LeaderElection::Role::Follower);
    const auto record = Directories::getDefaultAppDir().getChildFile(LeaderElection::recordFileName);
    ASSERT_TRUE(record.existsAsFile());
    EXPECT_EQ(firstService.getElection()->readLockfile()->uuid, firstService.getElection()->getUuid());

    // Another instance hides the demo pack on disk; this one still holds false when it goes.
    ASSERT_FALSE(static_cast<bool>(first->getApplicationState().getSettings()["HideDemoPack"]));
    writeSharedSettings({{"HideDemoPack", true}});
    first.reset();

    const auto onDisk = juce::parseXML(settingsFile());
    ASSERT_NE(onDisk, nullptr);
    EXPECT_TRUE(onDisk->getBoolAttribute("HideDemoPack"));
    EXPECT_FALSE(record.exists()) << "the leader removes its record when it goes";

    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return secondService.getBackend().getRole() == LeaderElection::Role::Leader; }));
    EXPECT_TRUE(record.existsAsFile());

    // A follower's tear-down leaves the leader's record alone.
    auto third = std::make_unique<PluginProcessor>();
    EXPECT_EQ(third->getApplicationState().getFileBrowserService().getBackend().getRole(),
              LeaderElection::Role::Follower);
    third.reset();
    EXPECT_TRUE(record.existsAsFile());
}

// A load into the selected slot asks the library to record the IR as recently used and points the
// info panel at it; an audition load only points the info panel.
TEST_F(ApplicationStateStartupTest, ALoadRecordsTheIRAsRecentlyUsedAndTellsTheInfoPanel)
{
    VARO::Test::TemporaryFolder folder;
    const auto file = folder.get().getChildFile("Greenback 57.wav");
    juce::AudioBuffer<float> buffer(1, 2400);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        buffer.setSample(0, i, 0.5f * std::exp(-0.01f * static_cast<float>(i)));
    juce::WavAudioFormat wav;
    ASSERT_TRUE(VARO::Test::writeAudioFile(file, wav, buffer, 48000.0, 24));

    auto processor = std::make_unique<PluginProcessor>();
    auto& app = processor->getApplicationState();
    const auto digest = ContentHash::hashPath(file.getFullPathName());
    juce::ValueTree entry(IRPropertyIds::EntryId);
    entry.setProperty(IRPropertyIds::NameId, file.getFileNameWithoutExtension(), nullptr);
    entry.setProperty(IRPropertyIds::FilepathId, file.getFullPathName(), nullptr);
    entry.setProperty(IRPropertyIds::FilepathHashId, digest, nullptr);

    ASSERT_EQ(app.loadImpulseEntry(entry, -1), "");
    const auto taken = commandsTaken(app, 4);
    int recorded = 0, shown = 0;
    for (const auto& command : taken)
    {
        if (const auto* recent = std::get_if<RecordRecentlyUsedCmd>(&command))
            recorded += recent->pathHash == digest ? 1 : 0;
        if (const auto* info = std::get_if<SetInfoIRCmd>(&command))
        {
            EXPECT_EQ(info->pathHash, digest);
            EXPECT_FALSE(info->contentHash.isEmpty()) << "the digest of the decoded audio";
            EXPECT_EQ(info->fileName,
                      app.getSlot(app.selectedImpulse().get()).getInfo()[IRPropertyIds::NameId].toString());
            ++shown;
        }
    }
    EXPECT_EQ(recorded, 1);
    EXPECT_EQ(shown, 1);

    // The audition: the info panel only, then back to the selected slot's IR when it is cleared.
    ASSERT_EQ(app.loadAudition(entry), "");
    app.clearImpulse(ImpulseState::auditionSlotIndex);
    const auto later = commandsTaken(app, taken.size() + 2);
    recorded = shown = 0;
    for (const auto& command : later)
    {
        recorded += std::holds_alternative<RecordRecentlyUsedCmd>(command) ? 1 : 0;
        if (const auto* info = std::get_if<SetInfoIRCmd>(&command))
        {
            EXPECT_EQ(info->pathHash, digest);
            ++shown;
        }
    }
    EXPECT_EQ(recorded, 1);
    EXPECT_EQ(shown, 3);
}
} // namespace
} // namespace ApplicationStateStartupTestsFile
