#include "Dsp/Export/ExportRenderer.h"
#include "Dsp/Export/ExportSource.h"
#include "Plugin/Bouncer.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/EmptySlots.h"
#include "Support/FakeHome.h"
#include "Support/IrFiles.h"
#include "Support/SmallFileSystem.h"
#include "Support/SyntheticMouse.h"
#include "Support/TestSupport.h"
#include "UI/Dialogs/ErrorDialog.h"
#include "UI/MainComponent.h"
#include "UI/Settings/DevicePresets.h"
#include "UI/Settings/ExportDialog.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <optional>
#include <unistd.h>

namespace ExportDialogTestsFile
{
using namespace VARO::Test;

namespace
{
std::vector<DevicePreset> parseText(const juce::String& text)
{
    return DevicePresets::parse(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

DevicePreset preset(const char* name, DevicePreset::ChannelMode channels, int rate, int depth,
                    DevicePreset::LengthUnit unit, int length)
{
    DevicePreset p;
    p.name = name;
    p.channels = channels;
    p.sampleRate = rate;
    p.bitDepth = depth;
    p.lengthUnit = unit;
    p.lengthValue = length;
    return p;
}

using Ch = DevicePreset::ChannelMode;
using Unit = DevicePreset::LengthUnit;
} // namespace

// The embedded table, row by row as it is published (absent lengths take the reader's 1024).
TEST(DevicePresetTable, TheEmbeddedTableHoldsElevenDevicesInListOrder)
{
    const std::vector<DevicePreset> expected = {
        preset("TD Default", Ch::Auto, 0, 24, Unit::Auto, 1024),
        preset("Darkglass Anagram", Ch::Auto, 48000, 32, Unit::Milliseconds, 42),
        preset("Neural DSP Quad Cortex", Ch::Auto, 48000, 24, Unit::Samples, 1024),
        preset("Line 6 Helix", Ch::Mono, 48000, 16, Unit::Samples, 2048),
        preset("Fractal Axe FX", Ch::Mono, 48000, 24, Unit::Samples, 8000),
        preset("Kemper Profiler", Ch::Mono, 44100, 24, Unit::Milliseconds, 200),
        preset("TONEX", Ch::Mono, 44100, 24, Unit::Milliseconds, 500),
        preset("Fender Tone Master", Ch::Auto, 48000, 24, Unit::Samples, 8192),
        preset("Headrush", Ch::Auto, 48000, 24, Unit::Samples, 2048),
        preset("Suhr Reactive Load", Ch::Mono, 48000, 24, Unit::Milliseconds, 20),
        preset("Strymon Iridium", Ch::Auto, 96000, 24, Unit::Milliseconds, 500),
    };
    const auto read = DevicePresets::loadEmbedded();
    ASSERT_EQ(read.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(read[i], expected[i]) << i << " " << read[i].name;
    // Read afresh each time, never shared.
    EXPECT_EQ(DevicePresets::loadEmbedded(), read);
}

TEST(DevicePresetReader, ReadsEachAttributeWithItsDefaultAndMapping)
{
    struct Case
    {
        const char* what;
        const char* element;
        DevicePreset expected;
    };
    const Case cases[] = {
        {"nothing given", "<Preset/>", preset("Unknown Device", Ch::Mono, 48000, 24, Unit::Samples, 1024)},
        {"tag in lower case", "<preset name=\"a\"/>", preset("a", Ch::Mono, 48000, 24, Unit::Samples, 1024)},
        {"tag in capitals, attributes in other case", "<PRESET Name=\"a\" SampleRate=\"96000\"/>",
         preset("Unknown Device", Ch::Mono, 48000, 24, Unit::Samples, 1024)},
        {"Stereo", "<Preset channels=\"Stereo\"/>",
         preset("Unknown Device", Ch::Stereo, 48000, 24, Unit::Samples, 1024)},
        {"followio", "<Preset channels=\"followio\"/>",
         preset("Unknown Device", Ch::Auto, 48000, 24, Unit::Samples, 1024)},
        {"AUTO", "<Preset channels=\"AUTO\"/>",
         preset("Unknown Device", Ch::Auto, 48000, 24, Unit::Samples, 1024)},
        {"other channel word", "<Preset channels=\"quad\"/>",
         preset("Unknown Device", Ch::Mono, 48000, 24, Unit::Samples, 1024)},
        {"MS", "<Preset lengthUnit=\"MS\" lengthValue=\"7\"/>",
         preset("Unknown Device", Ch::Mono, 48000, 24, Unit::Milliseconds, 7)},
        {"Milliseconds", "<Preset lengthUnit=\"Milliseconds\"/>",
         preset("Unknown Device", Ch::Mono, 48000, 24, Unit::Milliseconds, 1024)},
        {"other unit word", "<Preset lengthUnit=\"bars\"/>",
         preset("Unknown Device", Ch::Mono, 48000, 24, Unit::Samples, 1024)},
        {"rate auto", "<Preset sampleRate=\"auto\"/>",
         preset("Unknown Device", Ch::Mono, 0, 24, Unit::Samples, 1024)},
        {"rate after blanks", "<Preset sampleRate=\"  48000\"/>",
         preset("Unknown Device", Ch::Mono, 48000, 24, Unit::Samples, 1024)},
        {"rate then letters", "<Preset sampleRate=\"44100Hz\"/>",
         preset("Unknown Device", Ch::Mono, 44100, 24, Unit::Samples, 1024)},
        {"rate starting with a letter", "<Preset sampleRate=\"x48000\"/>",
         preset("Unknown Device", Ch::Mono, 0, 24, Unit::Samples, 1024)},
        {"values kept unlimited", "<Preset sampleRate=\"-5\" bitDepth=\"12\" lengthValue=\"-3\"/>",
         preset("Unknown Device", Ch::Mono, -5, 12, Unit::Samples, -3)},
        {"beyond 32 bits held at the limit", "<Preset lengthValue=\"99999999999999999999\"/>",
         preset("Unknown Device", Ch::Mono, 48000, 24, Unit::Samples, std::numeric_limits<int>::max())},
    };
    for (const auto& c : cases)
    {
        const auto read = parseText(juce::String("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DevicePresets>"
                                                 "<!-- notes --><Other name=\"skipped\"/>text") +
                                    c.element + "</DevicePresets>");
        ASSERT_EQ(read.size(), 1u) << c.what;
        EXPECT_EQ(read.front(), c.expected) << c.what;
    }
}

TEST(DevicePresetReader, ADocumentTheGuardRefusesGivesNoPresets)
{
    const char* documents[] = {
        "",
        "<DevicePresets><Preset name=\"a\">",      // not well-formed
        "<Presets><Preset name=\"a\"/></Presets>", // another root
        "<!DOCTYPE d [<!ENTITY e \"x\">]><DevicePresets><Preset name=\"&e;\"/></DevicePresets>",
        "<DevicePresets><Setting name=\"a\"/></DevicePresets>", // no Preset child
    };
    for (const auto* document : documents)
        EXPECT_TRUE(parseText(document).empty()) << document;

    juce::String huge("<DevicePresets>");
    while (huge.getNumBytesAsUTF8() <= DevicePresets::maxDocumentBytes)
        huge << "<Preset name=\"padding padding padding padding\"/>";
    EXPECT_TRUE(parseText(huge + "</DevicePresets>").empty());
}

namespace
{
// An instance with empty slots, its host at 48 kHz, and the dialog built over it.
class ExportDialogTest : public ::testing::Test
{
protected:
    EmptySlotsProcessor processor;
    ApplicationState& state = processor.getApplicationState();

    struct Handed
    {
        int channels = 0, rate = 0, depth = 0, length = 0;
        bool operator==(const Handed&) const = default;
    };
    std::vector<Handed> handed;

    void SetUp() override { processor.setRateAndBufferSizeDetails(48000.0, 512); }

    std::unique_ptr<ExportDialog> open(std::optional<std::vector<DevicePreset>> presets = std::nullopt)
    {
        auto dialog =
            presets ? std::make_unique<ExportDialog>(state, *presets) : std::make_unique<ExportDialog>(state);
        dialog->onExport = [this](int channels, int rate, int depth, int length)
        {
            handed.push_back({channels, rate, depth, length});
        };
        dialog->onClose = [] {
        };
        return dialog;
    }

    static void choose(juce::ComboBox& list, int id) { list.setSelectedId(id, juce::sendNotificationSync); }

    static void click(juce::Button& button)
    {
        button.triggerClick();
        ASSERT_TRUE(deliverPostedMessages());
    }

    static void type(juce::TextEditor& editor, const juce::String& text)
    {
        editor.selectAll();
        editor.insertTextAtCaret(text);
    }

    static void pressReturn(juce::TextEditor& editor) { editor.onReturnKey(); }

    Handed exportNow(ExportDialog& dialog)
    {
        handed.clear();
        click(dialog.getExportButton());
        return handed.empty() ? Handed{} : handed.back();
    }

    void loadIR(int slot, int channels, const juce::String& digest)
    {
        juce::AudioBuffer<float> ir(channels, 256);
        ir.clear();
        ir.setSample(0, 0, 1.0f);
        auto cached = processor.irCache->put(digest, std::move(ir), 48000.0);
        state.getSlot(slot).setCurrentIR(cached, digest);
        state.getSlot(slot).getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
        state.getSlot(slot).getEnabledParam()->setValueNotifyingHost(1.0f);
    }
};
} // namespace

// Each device of the table, chosen from the list, sets every field as its row says and hands over
// the numbers the row means (the empty slots make automatic channels mono; the host runs at 48 kHz).
TEST_F(ExportDialogTest, EachDevicePresetSetsTheFieldsItsRowSays)
{
    auto dialog = open();
    const auto& presets = dialog->getDevicePresets();
    ASSERT_EQ(presets.size(), 11u);

    for (size_t i = presets.size(); i-- > 0;)
    {
        const auto& row = presets[i];
        SCOPED_TRACE(row.name.toStdString());
        choose(dialog->getDeviceList(), 1); // from somewhere else, so that the choice is a change
        choose(dialog->getDeviceList(), static_cast<int>(i) + 1);

        const auto rate = row.sampleRate > 0 ? row.sampleRate : 48000;
        const auto channels = row.channels == Ch::Stereo ? 2 : 1;
        EXPECT_EQ(dialog->getChannelList().getSelectedId(), channels);
        EXPECT_EQ(dialog->getSampleRateList().getText(), juce::String(rate / 1000.0, 1) + " kHz");
        EXPECT_EQ(dialog->getBitDepthList().getText(), juce::String(row.bitDepth) + " bit");
        EXPECT_EQ(dialog->getAutoLengthToggle().getToggleState(), row.lengthUnit == Unit::Auto);
        EXPECT_EQ(dialog->getLengthEditor().isEnabled(), row.lengthUnit != Unit::Auto);
        if (row.lengthUnit != Unit::Auto)
        {
            EXPECT_EQ(dialog->getUnitList().getText(), row.lengthUnit == Unit::Samples ? "Samples" : "ms");
            EXPECT_EQ(dialog->getLengthEditor().getText(), juce::String(row.lengthValue));
        }
        else
            EXPECT_TRUE(dialog->getLengthEditor().isEmpty());

        const auto length = row.lengthUnit == Unit::Auto ? -1
                            : row.lengthUnit == Unit::Milliseconds
                                ? static_cast<int>(std::nearbyint(row.lengthValue * rate / 1000.0))
                                : row.lengthValue;
        EXPECT_EQ(exportNow(*dialog), (Handed{channels, rate, row.bitDepth, length}));
        // Exporting changes no field: the device is still the one chosen.
        EXPECT_EQ(dialog->getDeviceList().getSelectedId(), static_cast<int>(i) + 1);
    }

    // The figures the devices are known by.
    choose(dialog->getDeviceList(), 2);
    EXPECT_EQ(exportNow(*dialog).length, 2016); // Darkglass Anagram: 42 ms at 48 kHz
    choose(dialog->getDeviceList(), 6);
    EXPECT_EQ(exportNow(*dialog).length, 8820); // Kemper Profiler: 200 ms at 44.1 kHz
    choose(dialog->getDeviceList(), 4);
    EXPECT_EQ(exportNow(*dialog), (Handed{1, 48000, 16, 2048})); // Line 6 Helix
}

// The lists always hold a listed rate and depth, whatever the host or the table say, so Export never
// looks outside them: the nearest listed rate (48 kHz without any), 24 bits for a depth not listed,
// and a built-in device when the table gives none.
TEST_F(ExportDialogTest, TheListsAlwaysHoldAListedRateAndDepth)
{
    struct Case
    {
        const char* what;
        double hostRate;
        std::vector<DevicePreset> presets;
        juce::String device, rate, depth;
        Handed handed;
    };
    const auto onlyRow = [](int rate, int depth)
    {
        return std::vector<DevicePreset>{preset("Odd", Ch::Stereo, rate, depth, Unit::Samples, 4096)};
    };
    const Case cases[] = {
        {"host at 44.1 kHz", 44100.0, {}, "TD Default", "44.1 kHz", "24 bit", {1, 44100, 24, -1}},
        {"host at 32 kHz", 32000.0, {}, "TD Default", "44.1 kHz", "24 bit", {1, 44100, 24, -1}},
        {"host at 50 kHz", 50000.0, {}, "TD Default", "48.0 kHz", "24 bit", {1, 48000, 24, -1}},
        {"host not started", 0.0, {}, "TD Default", "48.0 kHz", "24 bit", {1, 48000, 24, -1}},
        {"host at 384 kHz", 384000.0, {}, "TD Default", "192.0 kHz", "24 bit", {1, 192000, 24, -1}},
        {"preset rate not listed",
         48000.0,
         onlyRow(22050, 16),
         "Odd",
         "44.1 kHz",
         "16 bit",
         {2, 44100, 16, 4096}},
        {"preset depth not listed",
         48000.0,
         onlyRow(96000, 20),
         "Odd",
         "96.0 kHz",
         "24 bit",
         {2, 96000, 24, 4096}},
        {"preset rate negative", 0.0, onlyRow(-1, 8), "Odd", "48.0 kHz", "24 bit", {2, 48000, 24, 4096}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        processor.setRateAndBufferSizeDetails(c.hostRate, 512);
        // An empty list stands for a table that is missing or broken.
        auto dialog = open(c.presets);
        EXPECT_EQ(dialog->getDeviceList().getText(), c.device);
        EXPECT_EQ(dialog->getSampleRateList().getText(), c.rate);
        EXPECT_EQ(dialog->getBitDepthList().getText(), c.depth);
        EXPECT_EQ(exportNow(*dialog), c.handed);
    }
}

TEST_F(ExportDialogTest, OpeningShowsTheDefaultDeviceWithTheLengthLeftToTheRenderer)
{
    processor.setRateAndBufferSizeDetails(44100.0, 512);
    auto dialog = open();
    EXPECT_EQ(dialog->getDeviceList().getText(), "TD Default");
    EXPECT_EQ(dialog->getChannelList().getText(), "Mono");
    EXPECT_EQ(dialog->getSampleRateList().getText(), "44.1 kHz");
    EXPECT_EQ(dialog->getBitDepthList().getText(), "24 bit");
    EXPECT_TRUE(dialog->getAutoLengthToggle().getToggleState());
    EXPECT_TRUE(dialog->getLengthEditor().isEmpty());
    for (juce::Component* dimmed : {static_cast<juce::Component*>(&dialog->getLengthEditor()),
                                    static_cast<juce::Component*>(&dialog->getUnitList())})
    {
        EXPECT_FALSE(dimmed->isEnabled());
        EXPECT_NEAR(dimmed->getAlpha(), 0.35f, 0.005f); // stored in eight bits
    }
    EXPECT_EQ(dialog->getBounds(), juce::Rectangle<int>(0, 0, 420, 348));
    EXPECT_EQ(dialog->getExportButton().getBounds(), juce::Rectangle<int>(280, 300, 100, 32));
    EXPECT_EQ(dialog->getCancelButton().getBounds(), juce::Rectangle<int>(168, 300, 100, 32));
    EXPECT_EQ(dialog->getLengthEditor().getBounds(), juce::Rectangle<int>(128, 260, 164, 28));
    EXPECT_EQ(dialog->getUnitList().getBounds(), juce::Rectangle<int>(300, 260, 100, 28));
}

TEST_F(ExportDialogTest, TypedLengthsAreLimitedAndEachUnitKeepsItsOwnValue)
{
    auto dialog = open();
    auto& editor = dialog->getLengthEditor();
    choose(dialog->getDeviceList(), 4); // Line 6 Helix: 2048 samples at 48 kHz

    struct Step
    {
        const char* what;
        std::function<void()> act;
        juce::String shown;
    };
    const Step steps[] = {
        {"too short",
         [&]
         {
             type(editor, "10");
             pressReturn(editor);
         },
         "32"},
        {"too long",
         [&]
         {
             type(editor, "9999999");
             pressReturn(editor);
         },
         "720000"},
        {"cleared brings back the last value",
         [&]
         {
             type(editor, "");
             pressReturn(editor);
         },
         "720000"},
        {"zero too",
         [&]
         {
             type(editor, "0");
             pressReturn(editor);
         },
         "720000"},
        {"a lower rate limits at once", [&] { choose(dialog->getSampleRateList(), 1); }, "661500"},
        {"back to 2048",
         [&]
         {
             type(editor, "2048");
             pressReturn(editor);
         },
         "2048"},
        {"ms keeps its own value", [&] { choose(dialog->getUnitList(), 2); }, "100"},
        {"ms limited to 15 s",
         [&]
         {
             type(editor, "20000");
             pressReturn(editor);
         },
         "15000"},
        {"samples again", [&] { choose(dialog->getUnitList(), 1); }, "2048"},
        {"letters are refused",
         [&]
         {
             type(editor, "12ab34");
             pressReturn(editor);
         },
         "1234"},
        {"auto empties", [&] { click(dialog->getAutoLengthToggle()); }, ""},
        {"auto off brings the value back", [&] { click(dialog->getAutoLengthToggle()); }, "1234"},
    };
    for (const auto& step : steps)
    {
        step.act();
        EXPECT_EQ(editor.getText(), step.shown) << step.what;
    }

    // Milliseconds are handed over as samples at the export rate, halves to even.
    choose(dialog->getUnitList(), 2);
    choose(dialog->getSampleRateList(), 1);
    type(editor, "5");
    EXPECT_EQ(exportNow(*dialog).length, 220);
    choose(dialog->getSampleRateList(), 6);
    type(editor, "15000");
    EXPECT_EQ(exportNow(*dialog), (Handed{1, 192000, 16, 2880000}));
    click(dialog->getAutoLengthToggle());
    EXPECT_EQ(exportNow(*dialog).length, -1);

    // A click on the dialog itself commits the editor (it takes the focus from it).
    click(dialog->getAutoLengthToggle());
    choose(dialog->getUnitList(), 1);
    type(editor, "10");
    dialog->setVisible(true);
    dialog->addToDesktop(0);
    // A component takes the focus only while its window has the display server's: asked again until
    // the new window has it.
    ASSERT_TRUE(runMessageLoopUntil(
        [&]
        {
            editor.grabKeyboardFocus();
            return editor.hasKeyboardFocus(false);
        }));
    dialog->mouseDown(eventOn(*dialog, {200.0f, 330.0f}));
    ASSERT_TRUE(runMessageLoopUntil([&] { return editor.getText() == "32"; }));
    dialog->removeFromDesktop();
}

TEST_F(ExportDialogTest, AnyChangeByTheUserShowsCustomButApplyingAPresetDoesNot)
{
    auto dialog = open();
    const std::pair<const char*, std::function<void(ExportDialog&)>> changes[] = {
        {"channels",
         [](ExportDialog& d)
         {
             choose(d.getChannelList(), 2);
         }},
        {"rate",
         [](ExportDialog& d)
         {
             choose(d.getSampleRateList(), 4);
         }},
        {"depth",
         [](ExportDialog& d)
         {
             choose(d.getBitDepthList(), 3);
         }},
        {"toggle",
         [](ExportDialog& d)
         {
             click(d.getAutoLengthToggle());
         }},
        {"typing",
         [](ExportDialog& d)
         {
             type(d.getLengthEditor(), "77");
         }},
        {"unit",
         [](ExportDialog& d)
         {
             choose(d.getUnitList(), 2);
         }},
    };
    EXPECT_EQ(dialog->getDeviceList().getTextWhenNothingSelected(), "Custom");
    for (const auto& [what, change] : changes)
    {
        choose(dialog->getDeviceList(), 3); // Quad Cortex: a fixed length, so every control is live
        ASSERT_TRUE(deliverPostedMessages());
        ASSERT_EQ(dialog->getDeviceList().getText(), "Neural DSP Quad Cortex");
        change(*dialog);
        ASSERT_TRUE(deliverPostedMessages()); // the editor reports typing in a posted message
        EXPECT_EQ(dialog->getDeviceList().getSelectedId(), 0) << what;
    }
    // From Custom, any device applies, the one applied last included.
    choose(dialog->getDeviceList(), 3);
    EXPECT_EQ(dialog->getDeviceList().getText(), "Neural DSP Quad Cortex");
    EXPECT_EQ(dialog->getLengthEditor().getText(), "1024");
}

// Automatic channels follow the enabled slots' IRs: the slot's own IR first, the cache only when the
// slot holds none, and only looked at: opening the dialog leaves the cache's eviction order alone.
TEST_F(ExportDialogTest, AutomaticChannelsFollowTheEnabledSlotsWithoutTouchingTheCache)
{
    loadIR(0, 1, "mono one");
    loadIR(1, 1, "mono two");
    loadIR(2, 2, "stereo three");
    state.getSlot(2).getEnabledParam()->setValueNotifyingHost(0.0f);
    EXPECT_EQ(open()->getChannelList().getText(), "Mono");
    state.getSlot(2).getEnabledParam()->setValueNotifyingHost(1.0f);
    EXPECT_EQ(open()->getChannelList().getText(), "Stereo");

    // Slot 3 without its own reference: only a cache of the dialog's own holds its IR, as the least
    // recently used of two entries.
    state.getSlot(2).setCurrentIR(nullptr, {});
    ASSERT_TRUE(deliverPostedMessages());
    processor.irCache = std::make_shared<IRCache>(2);
    const auto put = [this](const juce::String& key, int channels)
    {
        juce::AudioBuffer<float> audio(channels, 16);
        audio.clear();
        processor.irCache->put(key, std::move(audio), 48000.0);
    };
    put("stereo three", 2);
    put("filler", 1);
    EXPECT_EQ(open()->getChannelList().getText(), "Stereo");
    // The dialog only looked: the next entry still pushes "stereo three" out, not "filler".
    put("third", 1);
    EXPECT_FALSE(processor.irCache->contains("stereo three"));
    EXPECT_TRUE(processor.irCache->contains("filler"));
    // Gone from the cache and held by no slot: it counts as mono.
    EXPECT_EQ(open()->getChannelList().getText(), "Mono");

    // A slot that holds its stereo IR counts, with or without a cache.
    loadIR(3, 2, "stereo four");
    processor.irCache = nullptr;
    EXPECT_EQ(open()->getChannelList().getText(), "Stereo");
}

TEST_F(ExportDialogTest, ButtonsWithoutTheirCallbackDoNothing)
{
    auto dialog = open();
    choose(dialog->getDeviceList(), 4);
    dialog->onExport = nullptr;
    dialog->onClose = nullptr;
    type(dialog->getLengthEditor(), "10");
    click(dialog->getExportButton());
    // Not even committed.
    EXPECT_EQ(dialog->getLengthEditor().getText(), "10");
    click(dialog->getCancelButton());
    dialog->getCloseButton().triggerClick();
    EXPECT_TRUE(deliverPostedMessages());
    EXPECT_EQ(dialog->getStage(), ExportDialog::Stage::options);
}

namespace
{
// The whole road in the editor's main view: the export button's flag opens the dialog, Export goes
// through the application state to the renderer, the save chooser replaced by the test's choice.
class ExportRoadTest : public ::testing::Test
{
protected:
    EmptySlotsProcessor processor;
    ApplicationState& state = processor.getApplicationState();
    MainComponent* view = nullptr;
    TemporaryFolder folder;
    juce::File chosen;
    int chooserOpened = 0;
    // Holds every render at its start until released.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> rendersStarted{0};
    std::atomic<bool> holdRenders{false};
    std::atomic<bool> stuckMix{false};

    void SetUp() override
    {
        processor.setupWizardDismissed = true;
        processor.setRateAndBufferSizeDetails(48000.0, 512);
        view = &processor.getMainComponent();
        state.getExportControl().chooseFile =
            [this](const juce::File&, std::function<void(const juce::File&)> onChosen)
        {
            ++chooserOpened;
            onChosen(chosen);
        };
        state.refreshLibrary = [] {
        };
        state.getExportControl().makeBouncer = [this]
        {
            auto bouncer = std::make_unique<Bouncer>(state);
            bouncer->mixFactory = [this](const ExportSource& source, double rate,
                                         int block) -> std::unique_ptr<SlotMix>
            {
                ++rendersStarted;
                if (holdRenders)
                    released.wait_for(std::chrono::milliseconds(hangTimeoutMs));
                if (stuckMix)
                    return nullptr;
                return ExportRenderer::makeOfflineMix(source, rate, block);
            };
            return bouncer;
        };
        state.getParameterState().getParameter(ParamIds::autoAlign.getParamID())->setValueNotifyingHost(0.0f);
        for (int i = 0; i < ImpulseState::numSlots; ++i)
            state.getSlot(i).getFilterState().getEqEnabled()->setValueNotifyingHost(0.0f);

        // A decaying stereo IR in slot 1.
        juce::Random random(57);
        juce::AudioBuffer<float> ir(2, 3000);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < ir.getNumSamples(); ++i)
                ir.setSample(c, i,
                             (random.nextFloat() * 2.0f - 1.0f) * std::exp(-static_cast<float>(i) / 400.0f));
        auto cached = processor.irCache->put("road IR", std::move(ir), 48000.0);
        state.getSlot(0).setCurrentIR(cached, "road IR");
        state.getSlot(0).getInfo().setProperty(ImpulseState::FilepathHashId, "road IR", nullptr);
        state.getSlot(0).getEnabledParam()->setValueNotifyingHost(1.0f);
    }

    void TearDown() override
    {
        if (holdRenders)
            release.set_value();
        runMessageLoopUntil([this]
                            { return state.getExportControl().getStage() == ExportControl::Stage::idle; });
    }

    ExportDialog* openDialog()
    {
        state.getRuntime().setProperty(ApplicationState::ShowExportDialogId, true, nullptr);
        return view->getExportDialog();
    }

    bool dialogOpen() const { return state.getRuntime()[ApplicationState::ShowExportDialogId]; }
};
} // namespace

// A device preset exported through the dialog writes the file the renderer itself writes for those
// settings; the dialog shows the render's progress meanwhile and goes when the file is in place.
TEST_F(ExportRoadTest, ExportingADevicePresetWritesWhatTheRendererWrites)
{
    holdRenders = true;
    chosen = folder.getChildFile("Helix Cab.wav");
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->getDeviceList().setSelectedId(4, juce::sendNotificationSync); // Line 6 Helix
    EXPECT_EQ(dialog->getChannelList().getText(), "Mono");
    dialog->getExportButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return rendersStarted.load() == 1; }));
    ASSERT_TRUE(runMessageLoopUntil([&] { return dialog->getStage() == ExportDialog::Stage::rendering; }));

    // While it renders: the options locked, the progress in place of Export, the file named.
    EXPECT_TRUE(dialogOpen());
    EXPECT_FALSE(dialog->getExportButton().isVisible());
    EXPECT_FALSE(dialog->getDeviceList().isEnabled());
    EXPECT_EQ(dialog->getCancelButton().getButtonText(), "Close");
    EXPECT_GE(dialog->getShownProgress(), 0.0f);
    EXPECT_LT(dialog->getShownProgress(), 1.0f);

    release.set_value();
    holdRenders = false;
    ASSERT_TRUE(runMessageLoopUntil([&] { return !dialogOpen(); }));
    EXPECT_EQ(view->getErrorDialog(), nullptr);
    EXPECT_EQ(chooserOpened, 1);

    const auto back = readWav(chosen);
    EXPECT_EQ(back.sampleRate, 48000.0);
    EXPECT_EQ(back.bitsPerSample, 16);
    ASSERT_EQ(back.audio.getNumChannels(), 1);
    ASSERT_EQ(back.audio.getNumSamples(), 2048);

    // The renderer's own file for the same settings, sample for sample.
    ExportSettings settings;
    settings.numChannels = 1;
    settings.sampleRate = 48000;
    settings.bitDepth = 16;
    settings.lengthInSamples = 2048;
    settings.fadeOutMs = 1.0;
    const auto reference = folder.getChildFile("reference.wav");
    std::atomic<bool> notCancelled{false};
    ASSERT_TRUE(ExportRenderer::exportTo(reference, *ExportSource::capture(state, processor.irCache),
                                         settings, notCancelled)
                    .wasOk());
    const auto expected = readWav(reference);
    ASSERT_EQ(expected.audio.getNumSamples(), 2048);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(back.audio.getSample(0, i), expected.audio.getSample(0, i)) << i;
    EXPECT_GT(back.audio.getMagnitude(0, 0, 2048), 0.5f);
    // Nothing else in the folder: no temporary file left.
    EXPECT_EQ(folder.get().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 2);
}

// What is refused, and how it reaches the user: never as a success, never as a half-written file.
TEST_F(ExportRoadTest, RefusedExportsReachTheUserAndLeaveNoFile)
{
    // A second export while one runs: a dialog opened meanwhile shows that export and offers none;
    // a request that comes anyway is refused with a message and closes its dialog.
    holdRenders = true;
    chosen = folder.getChildFile("first.wav");
    auto* dialog = openDialog();
    dialog->getExportButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return rendersStarted.load() == 1; }));
    state.getRuntime().setProperty(ApplicationState::ShowExportDialogId, false, nullptr);
    dialog = openDialog();
    dialog->refreshExportStage();
    EXPECT_EQ(dialog->getStage(), ExportDialog::Stage::rendering);
    EXPECT_FALSE(dialog->getExportButton().isVisible());
    chosen = folder.getChildFile("second.wav");
    dialog->onExport(2, 48000, 24, -1); // as a request from elsewhere would come
    ASSERT_TRUE(runMessageLoopUntil([&] { return view->getErrorDialog() != nullptr; }));
    EXPECT_TRUE(view->getErrorDialog()->getMessage().contains("still running"));
    EXPECT_FALSE(dialogOpen());
    EXPECT_EQ(chooserOpened, 1);
    release.set_value();
    holdRenders = false;
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return state.getExportControl().getStage() == ExportControl::Stage::idle; }));
    EXPECT_TRUE(folder.getChildFile("first.wav").existsAsFile());
    EXPECT_FALSE(folder.getChildFile("second.wav").exists());
    view->getErrorDialog()->getCloseButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return view->getErrorDialog() == nullptr; }));

    // Writes that fail: a folder nobody may create files in, and a render that fails over a good file
    // of the same name. The error dialog says so; the good file is untouched and nothing is left.
    const auto kept = folder.getChildFile("kept.wav");
    kept.replaceWithText("the user's good file");
    struct Case
    {
        const char* what;
        juce::File target;
        bool failRender;
    };
    std::vector<Case> cases = {{"folder refuses new files", juce::File("/proc/self/IR Export.wav"), false},
                               {"render fails", kept, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        stuckMix = c.failRender;
        chosen = c.target;
        dialog = openDialog();
        dialog->getExportButton().triggerClick();
        ASSERT_TRUE(runMessageLoopUntil([&] { return view->getErrorDialog() != nullptr && !dialogOpen(); }));
        EXPECT_TRUE(view->getErrorDialog()->getMessage().contains(c.target.getFullPathName()));
        view->getErrorDialog()->getCloseButton().triggerClick();
        ASSERT_TRUE(runMessageLoopUntil([&] { return view->getErrorDialog() == nullptr; }));
    }
    EXPECT_EQ(kept.loadFileAsString(), "the user's good file");
    EXPECT_FALSE(juce::File("/proc/self/IR Export.wav").exists());
    EXPECT_EQ(folder.get().findChildFiles(juce::File::findFilesAndDirectories, false, ".*").size(), 0);
}

// An export into a folder that refuses the file (a read-only file system, a full one, a folder
// nobody may write in): the error card says where and why, the earlier file of the same name is
// still whole, and no part of the new file is left, under its name or beside it. Real file systems
// are used, since permissions do not stop the superuser the tests may run as.
TEST_F(ExportRoadTest, AnExportThatCannotBeWrittenKeepsTheEarlierFile)
{
    SmallFileSystem readOnly(64 * 1024);
    SmallFileSystem full(64 * 1024);
    TemporaryFolder lockedFolder;
    const juce::String earlier{"the earlier export"};
    struct Case
    {
        const char* what;
        juce::File folder;
        juce::String reason;
    };
    std::vector<Case> cases;
    if (readOnly.isMounted() && full.isMounted())
    {
        ASSERT_TRUE(readOnly.folder().getChildFile("IR Export.wav").replaceWithText(earlier));
        ASSERT_TRUE(full.folder().getChildFile("IR Export.wav").replaceWithText(earlier));
        ASSERT_TRUE(readOnly.makeReadOnly());
        ASSERT_TRUE(full.fill());
        cases.push_back({"read-only file system", readOnly.folder(), "Read-only file system"});
        cases.push_back({"full file system", full.folder(), "No space left on device"});
    }
    if (::geteuid() != 0)
    {
        ASSERT_TRUE(lockedFolder.getChildFile("IR Export.wav").replaceWithText(earlier));
        ASSERT_TRUE(lockedFolder.get().setReadOnly(true, false));
        cases.push_back({"read-only folder", lockedFolder.get(), "Permission denied"});
    }
    if (cases.empty())
        GTEST_SKIP() << readOnly.whyNot() << " and permissions do not stop the superuser";

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto before = c.folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*");
        chosen = c.folder.getChildFile("IR Export.wav");
        openDialog()->getExportButton().triggerClick();
        ASSERT_TRUE(runMessageLoopUntil([&] { return view->getErrorDialog() != nullptr && !dialogOpen(); }));
        const auto message = view->getErrorDialog()->getMessage();
        EXPECT_TRUE(message.contains("could not be exported to " + chosen.getFullPathName())) << message;
        EXPECT_TRUE(message.contains(c.reason)) << message;
        view->getErrorDialog()->getCloseButton().triggerClick();
        ASSERT_TRUE(runMessageLoopUntil([&] { return view->getErrorDialog() == nullptr; }));

        EXPECT_EQ(chosen.loadFileAsString(), earlier);
        EXPECT_EQ(c.folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"), before);
    }
    lockedFolder.get().setReadOnly(false, false);
}

// A fresh home has no Desktop: the proposed file lies in the home folder, and taking it as proposed
// writes it, with no message.
TEST_F(ExportRoadTest, OnAFreshHomeTheProposedFileIsWritten)
{
    const FakeHome home;
    juce::File proposed;
    state.getExportControl().chooseFile =
        [&](const juce::File& file, std::function<void(const juce::File&)> onChosen)
    {
        proposed = file;
        onChosen(file);
    };
    openDialog()->getExportButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil(
        [&] { return !dialogOpen() && state.getExportControl().getStage() == ExportControl::Stage::idle; }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_EQ(view->getErrorDialog(), nullptr);
    EXPECT_EQ(proposed, home.getChildFile("IR Export.wav"));
    EXPECT_GT(readWav(proposed).audio.getNumSamples(), 0);
    EXPECT_EQ(state.getSettings()[ExportControl::LastExportDirectoryId].toString(),
              home.get().getFullPathName());
}

// Cancelling the save chooser exports nothing and closes the dialog.
TEST_F(ExportRoadTest, ACancelledChooserClosesTheDialogAndWritesNothing)
{
    chosen = juce::File();
    auto* dialog = openDialog();
    dialog->getExportButton().triggerClick();
    ASSERT_TRUE(runMessageLoopUntil([&] { return !dialogOpen(); }));
    EXPECT_EQ(chooserOpened, 1);
    EXPECT_EQ(rendersStarted.load(), 0);
    EXPECT_EQ(view->getErrorDialog(), nullptr);
}
} // namespace ExportDialogTestsFile
