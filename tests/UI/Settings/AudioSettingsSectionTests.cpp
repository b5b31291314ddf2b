#include "Support/FakeAudioDevice.h"
#include "Support/TestSupport.h"
#include "UI/Settings/AudioSettingsSection.h"
#include "td_base/FloatCompare.h"

#include <gtest/gtest.h>

namespace AudioSettingsSectionTestsFile
{
namespace
{
using VARO::Test::FakeAudioDeviceType;
using VARO::Test::FakeDeviceSpec;

juce::StringArray itemsOf(juce::ComboBox& combo)
{
    juce::StringArray items;
    for (int i = 0; i < combo.getNumItems(); ++i)
        items.add(combo.getItemText(i));
    return items;
}

juce::StringArray namesOf(const juce::OwnedArray<juce::ToggleButton>& toggles)
{
    juce::StringArray names;
    for (auto* toggle : toggles)
        names.add(toggle->getButtonText() + (toggle->getToggleState() ? "+" : "-"));
    return names;
}

// Picks an item by its text the way a user does: the combo's change action runs.
void choose(juce::ComboBox& combo, const juce::String& text)
{
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText(i) == text)
        {
            combo.setSelectedItemIndex(i, juce::sendNotificationSync);
            return;
        }
    FAIL() << "no item " << text;
}

// A device manager with fake device types only (the system's own are never created once one is
// added), opened on the first type's default device.
struct AudioSectionFixture : public ::testing::Test
{
    void open(std::vector<std::unique_ptr<FakeAudioDeviceType>> types)
    {
        for (auto& type : types)
            manager.addAudioDeviceType(std::move(type));
        ASSERT_TRUE(manager.initialise(2, 2, nullptr, true).isEmpty());
        ASSERT_NE(manager.getCurrentAudioDevice(), nullptr);
    }

    void open(FakeDeviceSpec spec = {})
    {
        std::vector<std::unique_ptr<FakeAudioDeviceType>> types;
        types.push_back(std::make_unique<FakeAudioDeviceType>("Fake", spec));
        open(std::move(types));
    }

    juce::AudioDeviceManager manager;
};

TEST_F(AudioSectionFixture, ListsTheDevicesRatesBufferSizesAndChannelsOfTheOpenDevice)
{
    FakeDeviceSpec spec;
    spec.rates = {44100.4, 48000.0, 96000.0};
    spec.inputChannels = {"Guitar", "Mic"};
    spec.outputChannels = {"Main L", "Main R", "Phones L", "Phones R", "Out 5", "Out 6", "Out 7", "Out 8"};
    open(spec);

    AudioSettingsSection section(manager);
    const auto setup = manager.getAudioDeviceSetup();

    EXPECT_FALSE(section.isTypeRowShown());
    EXPECT_FALSE(section.getTypeRow().combo.isVisible());
    EXPECT_EQ(itemsOf(section.getOutputRow().combo),
              juce::StringArray({"Fake Interface", "Second Interface"}));
    EXPECT_EQ(itemsOf(section.getInputRow().combo),
              juce::StringArray({"Fake Interface", "Second Interface"}));
    EXPECT_EQ(section.getOutputRow().combo.getText(), setup.outputDeviceName);
    // 44100.4 Hz is listed as a whole number.
    EXPECT_EQ(itemsOf(section.getSampleRateRow().combo),
              juce::StringArray({"44100 Hz", "48000 Hz", "96000 Hz"}));
    EXPECT_EQ(itemsOf(section.getBufferSizeRow().combo),
              juce::StringArray({"64 samples", "128 samples", "256 samples", "512 samples"}));
    EXPECT_EQ(section.getBufferSizeRow().combo.getText(), juce::String(setup.bufferSize) + " samples");

    // Two inputs on the left, eight outputs on the right, ticked as the setup has them.
    EXPECT_EQ(namesOf(section.getInputToggles()), juce::StringArray({"Guitar+", "Mic+"}));
    EXPECT_EQ(section.getOutputToggles().size(), 8);
    EXPECT_EQ(section.getChannelRows(), 8);
    EXPECT_EQ(section.getNeededHeight(), 212 + 24 * 8);
    section.setSize(424, section.getNeededHeight() + 8);
    EXPECT_EQ(section.getInputToggles()[1]->getBounds(),
              juce::Rectangle<int>(0, 30 + 4 * 38 + 30 + 24, 212, 24));
    EXPECT_EQ(section.getOutputToggles()[7]->getBounds().getX(), 212);
}

TEST_F(AudioSectionFixture, EachChangeReachesTheDeviceManagerAndShowsWhatItTook)
{
    open();
    AudioSettingsSection section(manager);

    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::function<bool()> reached;
    };
    const Case cases[] = {
        {"sample rate", [&] { choose(section.getSampleRateRow().combo, "96000 Hz"); },
         [&]
         {
             return VARO::approximatelyEqual(manager.getAudioDeviceSetup().sampleRate, 96000.0);
         }},
        {"buffer size", [&] { choose(section.getBufferSizeRow().combo, "512 samples"); },
         [&]
         {
             return manager.getAudioDeviceSetup().bufferSize == 512;
         }},
        {"output device", [&] { choose(section.getOutputRow().combo, "Second Interface"); },
         [&]
         {
             return manager.getAudioDeviceSetup().outputDeviceName == "Second Interface";
         }},
        {"input device", [&] { choose(section.getInputRow().combo, "Second Interface"); },
         [&]
         {
             return manager.getAudioDeviceSetup().inputDeviceName == "Second Interface";
         }},
        {"input channel off", [&] { section.getInputToggles()[1]->triggerClick(); },
         [&]
         {
             const auto setup = manager.getAudioDeviceSetup();
             return !setup.inputChannels[1] && setup.inputChannels[0] && !setup.useDefaultInputChannels;
         }},
        {"output channel off", [&] { section.getOutputToggles()[0]->triggerClick(); },
         [&]
         {
             const auto setup = manager.getAudioDeviceSetup();
             return !setup.outputChannels[0] && setup.outputChannels[1] && !setup.useDefaultOutputChannels;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The rebuild that answers the previous change lands first (it makes new toggles).
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        c.change();
        // Clicks run asynchronously (triggerClick posts); the manager answers with a change message.
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil(c.reached));
    }
    // The controls show what the device took once its change message has arrived.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] {
            return section.getOutputToggles().size() == 2 && !section.getOutputToggles()[0]->getToggleState();
        }));
    EXPECT_EQ(section.getSampleRateRow().combo.getText(), "96000 Hz");
    EXPECT_EQ(section.getBufferSizeRow().combo.getText(), "512 samples");
    EXPECT_EQ(section.getOutputRow().combo.getText(), "Second Interface");
    EXPECT_EQ(namesOf(section.getInputToggles()), juce::StringArray({"In 1+", "In 2-"}));
}

TEST_F(AudioSectionFixture, ChoosingAnotherDeviceStartsItWithItsDefaultChannels)
{
    open();
    auto setup = manager.getAudioDeviceSetup();
    setup.useDefaultOutputChannels = false;
    setup.outputChannels.clear();
    setup.outputChannels.setBit(1);
    ASSERT_TRUE(manager.setAudioDeviceSetup(setup, true).isEmpty());

    AudioSettingsSection section(manager);
    choose(section.getOutputRow().combo, "Second Interface");
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return manager.getAudioDeviceSetup().outputDeviceName == "Second Interface"; }));
    EXPECT_TRUE(manager.getAudioDeviceSetup().useDefaultOutputChannels);
    // The new device starts from its first channel, not the one ticked on the old device.
    EXPECT_TRUE(manager.getCurrentAudioDevice()->getActiveOutputChannels()[0]);
}

// The Options window (or anything else) changing the device while the popup is open: the section
// follows, and asks its owner for a new layout when its height changes.
TEST_F(AudioSectionFixture, ChangesMadeElsewhereShowInTheOpenSection)
{
    std::vector<std::unique_ptr<FakeAudioDeviceType>> types;
    types.push_back(std::make_unique<FakeAudioDeviceType>("Fake"));
    FakeDeviceSpec wide;
    wide.outputChannels = {"A", "B", "C", "D", "E", "F"};
    types.push_back(std::make_unique<FakeAudioDeviceType>("Wide", wide));
    open(std::move(types));

    AudioSettingsSection section(manager);
    int layouts = 0;
    section.onLayoutChanged = [&]
    {
        ++layouts;
    };
    // Two types: the type row shows and costs 38 more.
    EXPECT_TRUE(section.isTypeRowShown());
    EXPECT_EQ(itemsOf(section.getTypeRow().combo), juce::StringArray({"Fake", "Wide"}));
    EXPECT_EQ(section.getNeededHeight(), 212 + 38 + 24 * 2);

    auto setup = manager.getAudioDeviceSetup();
    setup.bufferSize = 128;
    ASSERT_TRUE(manager.setAudioDeviceSetup(setup, true).isEmpty());
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return section.getBufferSizeRow().combo.getText() == "128 samples"; }));
    EXPECT_EQ(layouts, 0);

    manager.setCurrentAudioDeviceType("Wide", true);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return section.getOutputToggles().size() == 6; }));
    EXPECT_EQ(section.getTypeRow().combo.getText(), "Wide");
    EXPECT_EQ(section.getChannelRows(), 6);
    EXPECT_GE(layouts, 1);

    // And back through the section's own type row.
    choose(section.getTypeRow().combo, "Fake");
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return section.getOutputToggles().size() == 2; }));
    EXPECT_EQ(manager.getCurrentAudioDeviceType(), "Fake");
}

TEST_F(AudioSectionFixture, WithoutAnOpenDeviceTheRatesAndChannelsStayEmpty)
{
    open();
    manager.closeAudioDevice();
    AudioSettingsSection section(manager);
    EXPECT_EQ(section.getSampleRateRow().combo.getNumItems(), 0);
    EXPECT_EQ(section.getBufferSizeRow().combo.getNumItems(), 0);
    EXPECT_EQ(section.getChannelRows(), 0);
    EXPECT_TRUE(section.getInputToggles().isEmpty());
    EXPECT_EQ(section.getNeededHeight(), 212 + 24) << "with the line that says no device is open";
}

// The section's visible text lines (labels) that hold the given text.
std::vector<juce::Label*> visibleLinesSaying(AudioSettingsSection& section, const juce::String& text)
{
    std::vector<juce::Label*> lines;
    for (auto* child : section.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child);
            label != nullptr && label->isVisible() && label->getText() == text)
            lines.push_back(label);
    return lines;
}

// A fake type whose "Second Interface" refuses to open, with a text of its own.
struct TypeWithABusyDevice : public FakeAudioDeviceType
{
    static inline const juce::String busyText{"Second Interface is in use by another program."};

    juce::AudioIODevice* createDevice(const juce::String& outputName, const juce::String& inputName) override
    {
        auto* device = FakeAudioDeviceType::createDevice(outputName, inputName);
        if (auto* fake = dynamic_cast<VARO::Test::FakeAudioDevice*>(device);
            fake != nullptr && fake->getName() == "Second Interface")
            fake->spec.openError = busyText;
        return device;
    }
};

// Where no device can be opened the lists are empty, as always, and one line under the heading says
// why: the device's own error text when the section's change got one, otherwise the general line.
// The line is there only in that state, and takes a row of its own above the device rows.
TEST_F(AudioSectionFixture, WithoutAnOpenDeviceOneLineSaysSo)
{
    const auto general = juce::String("No audio device could be opened.");

    // A machine with no device at all.
    {
        juce::AudioDeviceManager empty;
        empty.addAudioDeviceType(
            std::make_unique<FakeAudioDeviceType>("Fake", FakeDeviceSpec{}, juce::StringArray{}));
        empty.initialise(2, 2, nullptr, true);
        ASSERT_EQ(empty.getCurrentAudioDevice(), nullptr);
        AudioSettingsSection section(empty);
        section.setSize(400, section.getNeededHeight());
        const auto lines = visibleLinesSaying(section, general);
        ASSERT_EQ(lines.size(), 1u) << "no device, and nothing says so";
        EXPECT_EQ(section.getOutputRow().combo.getNumItems(), 0);
        EXPECT_EQ(section.getSampleRateRow().combo.getNumItems(), 0);
        EXPECT_EQ(section.getNeededHeight(), 212 + 24);
        // Under the heading, above the first row, inside the section.
        EXPECT_GE(lines[0]->getY(), 30);
        EXPECT_LE(lines[0]->getBottom(), section.getInputRow().label.getY());
        EXPECT_GT(lines[0]->getWidth(), 0);
        EXPECT_LE(lines[0]->getBottom(), section.getNeededHeight());
    }

    // A device that opens: no such line.
    std::vector<std::unique_ptr<FakeAudioDeviceType>> types;
    types.push_back(std::make_unique<TypeWithABusyDevice>());
    open(std::move(types));
    AudioSettingsSection section(manager);
    section.setSize(400, section.getNeededHeight());
    EXPECT_TRUE(visibleLinesSaying(section, general).empty());
    EXPECT_TRUE(visibleLinesSaying(section, TypeWithABusyDevice::busyText).empty());
    const auto openHeight = section.getNeededHeight();
    EXPECT_EQ(openHeight, 212 + 2 * 24);

    // The user picks a device that will not open: its own text says why.
    int layoutChanges = 0;
    section.onLayoutChanged = [&]
    {
        ++layoutChanges;
    };
    choose(section.getOutputRow().combo, "Second Interface");
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return visibleLinesSaying(section, TypeWithABusyDevice::busyText).size() == 1; }));
    EXPECT_EQ(manager.getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE(visibleLinesSaying(section, general).empty()) << "one line, not two";
    EXPECT_EQ(section.getNeededHeight(), 212 + 24);
    EXPECT_GT(layoutChanges, 0);

    // And one that opens again: the line goes.
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    choose(section.getOutputRow().combo, "Fake Interface");
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return manager.getCurrentAudioDevice() != nullptr; }));
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return visibleLinesSaying(section, TypeWithABusyDevice::busyText).empty(); }));
    EXPECT_TRUE(visibleLinesSaying(section, general).empty());
    EXPECT_EQ(section.getNeededHeight(), openHeight);
}
} // namespace
} // namespace AudioSettingsSectionTestsFile
