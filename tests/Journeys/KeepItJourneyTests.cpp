#include "Journeys/JourneySupport.h"
#include "Plugin/FactoryPresets.h"
#include "State/ExportControl.h"
#include "State/MixerState.h"
#include "Support/IrFiles.h"
#include "Support/SettingsFiles.h"
#include "UI/Header/Header.h"
#include "UI/Header/HeaderPresetMenu.h"
#include "UI/Info/Info.h"
#include "UI/Pentagram/MouseEvents.h"
#include "UI/Pentagram/PentagramHolder.h"
#include "UI/Settings/ExportDialog.h"

#include <gtest/gtest.h>

namespace KeepItJourneyTestsFile
{
namespace
{
using VARO::Journeys::offlineSound;
using VARO::Journeys::SlotFiles;
using VARO::Journeys::StandaloneApp;
using VARO::Test::runMessageLoopUntil;

constexpr const char* presetName = "My Tone";

juce::String slotPath(ApplicationState& state, int slot)
{
    return state.getSlot(slot).captureContents().info.getProperty(ImpulseState::FilepathId).toString();
}

// What the person made and wants back: each slot's IR file, the boost of slot I's third EQ band and
// the marker.
struct Tone
{
    std::array<juce::String, ImpulseState::numSlots> slots;
    float bandGainDb = 0.0f;
    juce::Point<float> marker;
};

Tone toneOf(StandaloneApp& app)
{
    Tone tone;
    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
        tone.slots[static_cast<size_t>(slot)] = slotPath(app.state(), slot);
    tone.bandGainDb = app.view().getInspector().eqDisplay->getBand(2).gainDb;
    tone.marker = app.state().getMixerState().getMarker();
    return tone;
}

// Every host parameter's value, in the processor's order.
std::vector<float> hostValues(StandaloneApp& app)
{
    std::vector<float> values;
    for (const auto* parameter : app.processor().getParameters())
        values.push_back(parameter->getValue());
    return values;
}

bool sameTone(const Tone& a, const Tone& b)
{
    return a.slots == b.slots && std::abs(a.bandGainDb - b.bandGainDb) < 1.0e-3f &&
           a.marker.getDistanceFrom(b.marker) < 1.0e-4f;
}

// The export dialog, opened with the pentagon's Export button, set to a device's preset, exported
// into the given file (the system's save dialog is another program: the choice comes back as from
// there). Returns the device's row.
DevicePreset exportForDevice(StandaloneApp& app, const juce::File& target, const juce::String& device,
                             const juce::String& picture)
{
    auto& state = app.state();
    state.getExportControl().chooseFile =
        [target](const juce::File&, std::function<void(const juce::File&)> onChosen)
    {
        onChosen(target);
    };
    app.click(*app.view().getPentagramHolder().pentagram.exportButton);
    EXPECT_TRUE(runMessageLoopUntil(
        [&]
        { return app.view().getExportDialog() != nullptr && app.view().getExportDialog()->isShowing(); }));
    auto* dialog = app.view().getExportDialog();
    if (dialog == nullptr)
        return {};
    // The device list is a combo box whose menu is a window of its own: the person's choice in it.
    const auto& presets = dialog->getDevicePresets();
    int index = -1;
    for (size_t i = 0; i < presets.size(); ++i)
        if (presets[i].name == device)
            index = static_cast<int>(i);
    EXPECT_GE(index, 0) << device;
    if (index < 0)
        return {};
    auto& list = dialog->getDeviceList();
    for (int item = 0; item < list.getNumItems(); ++item)
        if (list.getItemText(item) == device)
            list.setSelectedItemIndex(item, juce::sendNotificationSync);
    EXPECT_EQ(list.getText(), device);
    // The dialog and its device table go when the export starts: the row is kept by value.
    const auto chosen = presets[static_cast<size_t>(index)];
    app.screenshot(picture);
    target.deleteFile();
    app.click(dialog->getExportButton());
    EXPECT_TRUE(runMessageLoopUntil(
        [&]
        {
            return app.view().getExportDialog() == nullptr && target.existsAsFile() &&
                   state.getExportControl().getStage() == ExportControl::Stage::idle;
        }));
    EXPECT_EQ(app.view().getErrorDialog(), nullptr);
    return chosen;
}

// A person keeps the sound they made: saves it as a user preset, closes the application, starts it
// again, loads the preset and has the same IRs, EQ and blend, heard the same; the blend exported for
// their modeller, read back, is the same file as the one exported before they closed.
TEST(KeepItJourney, SaveAPresetRestartLoadItAndExportForADevice)
{
    VARO::Test::forgetTheLibrary();
    VARO::Test::TemporaryFolder disk;
    const auto files = VARO::Journeys::writeTwoCabinets(disk.get());
    VARO::Test::writeSharedSettings({{"SetupCompleted", true}, {"DemoPack", "removed"}});
    const auto presetFile =
        FactoryPresets::userPresetFolder().getChildFile(juce::String(presetName) + ".preset");
    presetFile.deleteFile();
    const auto firstExport = disk.getChildFile("Cab 1.wav");
    const auto secondExport = disk.getChildFile("Cab 2.wav");
    const juce::String device = "Line 6 Helix";

    Tone made;
    std::vector<float> madeValues;
    VARO::Journeys::Sound madeSound;
    {
        StandaloneApp app;
        auto& state = app.state();
        app.hearTheSlotsAlone();
        for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
        {
            state.clearImpulse(slot);
            if (files[static_cast<size_t>(slot)] != juce::File())
                ASSERT_EQ(
                    state.loadImpulseEntry(VARO::Test::irEntryFor(files[static_cast<size_t>(slot)]), slot),
                    "");
        }
        // The tone: slot I's third band up 6 dB on the graph, the marker a third of the way to III.
        auto& pentagram = app.view().getPentagramHolder().pentagram;
        app.click(*pentagram.slotComponents[0]);
        auto& eq = *app.view().getInspector().eqDisplay;
        ASSERT_TRUE(runMessageLoopUntil([&] { return eq.getSlot() == 0 && eq.isShowing(); }));
        const auto node = eq.nodePosition(2);
        app.drag(eq, node, eq, {node.x, eq.yForDb(6.0f)}, 8);
        ASSERT_TRUE(runMessageLoopUntil([&] { return std::abs(eq.getBand(2).gainDb - 6.0f) < 0.5f; }));
        ASSERT_TRUE(runMessageLoopUntil([&] { return pentagram.mouseEvents->isInteractive(); }));
        app.dragMarkerTo(app.cornerOf(0) + (app.cornerOf(2) - app.cornerOf(0)) * 0.35f);
        made = toneOf(app);
        madeValues = hostValues(app);
        ASSERT_EQ(made.slots[0], files[0].getFullPathName());
        ASSERT_EQ(made.slots[2], files[2].getFullPathName());
        auto* fake = app.device();
        ASSERT_NE(fake, nullptr);
        madeSound = offlineSound(app.processor(), files, fake->getCurrentSampleRate(),
                                 fake->getCurrentBufferSizeSamples());
        ASSERT_TRUE(app.soundsLike(madeSound, 1.0e-3))
            << "last distance " << app.lastDistance << ", loudness " << app.lastLoudness << " against "
            << app.expectedLoudness << ", best delay " << app.lastDelay << " leaves "
            << app.lastDelayedDistance;

        // Save As: the name comes back from the save dialog as a file in the user preset folder.
        auto& presets = app.view().getHeader().getPresetMenu();
        presets.onSaveAs = [&](const juce::String&, std::function<void(const juce::File&)> completion)
        {
            completion(presetFile);
        };
        presets.handleMenuResult(TarnelDigital::Presets::MenuIds::saveAs);
        ASSERT_TRUE(runMessageLoopUntil(
            [&] { return presetFile.existsAsFile() && presets.getShownName() == presetName; }))
            << presets.getShownName();
        app.screenshot("4-1-preset-saved.png");

        exportForDevice(app, firstExport, device, "4-2-export-for-helix.png");
        ASSERT_TRUE(firstExport.existsAsFile());
    }

    // The application closed and started again: a fresh sound until the preset is loaded.
    StandaloneApp app;
    ASSERT_FALSE(sameTone(toneOf(app), made));
    app.screenshot("4-3-started-again.png");
    auto& presets = app.view().getHeader().getPresetMenu();
    int presetItem = 0;
    const auto menu = presets.buildMenu();
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().text == presetName)
            presetItem = it.getItem().itemID;
    ASSERT_NE(presetItem, 0) << "the saved preset is in the menu";
    presets.handleMenuResult(presetItem);
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return sameTone(toneOf(app), made) && presets.getShownName() == presetName; }))
        << "slot I " << toneOf(app).slots[0] << ", band " << toneOf(app).bandGainDb << " dB, marker "
        << toneOf(app).marker.toString();
    EXPECT_EQ(hostValues(app), madeValues) << "every host parameter as it was saved";
    EXPECT_TRUE(app.soundsLike(madeSound, 1.0e-3)) << "heard as before; last distance " << app.lastDistance;
    app.screenshot("4-4-preset-loaded.png");

    // The same blend exported for the device again: the same file in the device's format, sample for
    // sample. (The factory default the first session started from holds its values exactly, so the
    // filters read the same plain values as after the preset's load.)
    const auto row = exportForDevice(app, secondExport, device, "4-5-export-again-for-helix.png");
    const auto before = VARO::Test::readWav(firstExport);
    const auto after = VARO::Test::readWav(secondExport);
    ASSERT_GT(after.audio.getNumSamples(), 0);
    EXPECT_EQ(after.sampleRate, static_cast<double>(row.sampleRate));
    EXPECT_EQ(after.bitsPerSample, row.bitDepth);
    EXPECT_EQ(after.audio.getNumChannels(), row.channels == DevicePreset::ChannelMode::Stereo ? 2 : 1);
    ASSERT_EQ(after.audio.getNumSamples(), before.audio.getNumSamples());
    ASSERT_EQ(after.audio.getNumChannels(), before.audio.getNumChannels());
    EXPECT_GT(after.audio.getMagnitude(0, after.audio.getNumSamples()), 0.5f) << "normalised, not silent";
    int differing = 0;
    for (int channel = 0; channel < after.audio.getNumChannels(); ++channel)
        for (int i = 0; i < after.audio.getNumSamples(); ++i)
            if (after.audio.getSample(channel, i) != before.audio.getSample(channel, i) && differing++ < 5)
                ADD_FAILURE() << "channel " << channel << ", sample " << i << ": "
                              << after.audio.getSample(channel, i) << " after, "
                              << before.audio.getSample(channel, i) << " before";
    EXPECT_EQ(differing, 0) << "samples that differ between the two exports";
}
} // namespace
} // namespace KeepItJourneyTestsFile
