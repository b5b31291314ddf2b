#include "Plugin/FactoryPresets.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/Parameters.h"
#include "Support/HostBlob.h"
#include "Support/TestSupport.h"
#include "td_presets/PresetFiles.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>

namespace PresetStartupTestsFile
{
using namespace TarnelDigital::Presets;

namespace
{
// Every host-visible parameter of the instance by ID, as the normalised value a host sees.
std::map<juce::String, float> hostValues(PluginProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
            values[ranged->getParameterID()] = ranged->getValue();
    return values;
}

// Runs the message loop until every timer of the instance has had several turns since this call,
// checking all the while that no host value moves from what it was. The witness is the processor's
// own timer, the slowest of the instance's state timers: JUCE runs every timer from one thread in
// the order they fall due, so between two of its turns each shorter timer has run at least once. The
// mixer, which takes host changes on its timer, must also have taken the last one.
::testing::AssertionResult staysThroughTheTimersTurns(PluginProcessor& processor,
                                                      const std::map<juce::String, float>& values)
{
    constexpr int turns = 4;
    const auto startTurn = processor.getTimerTurns();
    auto& mixer = processor.getApplicationState().getMixerState();
    juce::String moved;
    const auto turned = VARO::Test::runMessageLoopUntil(
        [&]
        {
            if (moved.isEmpty())
                for (const auto& [id, value] : hostValues(processor))
                    if (values.count(id) == 0 || values.at(id) != value)
                        moved = id;
            return processor.getTimerTurns() >= startTurn + turns && !mixer.isChangePending();
        });
    if (!turned)
        return ::testing::AssertionFailure() << "the instance's timers never ran";
    if (moved.isNotEmpty())
        return ::testing::AssertionFailure() << moved << " moved while the timers ran";
    return ::testing::AssertionSuccess();
}

juce::StringArray namesIn(const PresetBank& bank)
{
    juce::StringArray names;
    for (int i = 0; i < bank.getNumItems(); ++i)
        names.add(std::visit([](auto* node) { return node->name; }, bank.getItem(i)));
    return names;
}

juce::String currentName(PluginProcessor& processor)
{
    const auto current = processor.getPresetManager()->getCurrentPreset();
    return current ? current->get().name : juce::String("none");
}

// Loudness of what the processor makes of a second of a decaying click train.
float renderRms(PluginProcessor& processor)
{
    processor.setNonRealtime(true);
    processor.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    juce::MidiBuffer midi;
    double sum = 0.0;
    int count = 0;
    for (int b = 0; b < 94; ++b)
    {
        block.clear();
        if (b % 8 == 0)
            for (int channel = 0; channel < 2; ++channel)
                block.setSample(channel, 0, 0.5f);
        processor.processBlock(block, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const auto value = block.getSample(channel, i);
                EXPECT_TRUE(std::isfinite(value));
                sum += double(value) * value;
                ++count;
            }
    }
    processor.releaseResources();
    return static_cast<float>(std::sqrt(sum / count));
}

const juce::StringArray factoryNames{
    "Clean Guitar 1", "Clean Guitar 2", "Crunch Guitar 1", "Crunch Guitar 2", "Electric Bass",
    "Lead Guitar 1",  "Lead Guitar 2",  "Rhythm Guitar 1", "Rhythm Guitar 2", "Solo Guitar"};
} // namespace

TEST(PresetStartup, TheTreeStartsWithTheFactoryDefaultLoadedThenFactoryThenUserPresets)
{
    PluginProcessor processor;
    auto& root = *processor.getRootPresetBank();

    ASSERT_EQ(root.getNumItems(), 1);
    const auto first = root.getPresetByMenuId(6, 6);
    ASSERT_TRUE(first.has_value());
    auto* factoryDefault = std::get<PresetContainer*>(*first);
    EXPECT_EQ(factoryDefault->name, "Factory Default");
    EXPECT_TRUE(factoryDefault->isDefault);
    EXPECT_TRUE(factoryDefault->isReadOnly);
    EXPECT_EQ(factoryDefault->id, processor.getFactoryDefaultPresetId());

    ASSERT_EQ(root.getNumSubBanks(), 2);
    EXPECT_EQ(root.getSubBank(0)->name, "Factory");
    EXPECT_EQ(root.getSubBank(1)->name, "User Presets");
    EXPECT_EQ(namesIn(*root.getSubBank(0)), factoryNames);
    for (int i = 0; i < root.getSubBank(0)->getNumItems(); ++i)
        EXPECT_TRUE(std::get<PresetContainer*>(root.getSubBank(0)->getItem(i))->isReadOnly);

    // The factory default is current, and its load cannot be undone.
    EXPECT_EQ(currentName(processor), "Factory Default");
    EXPECT_FALSE(processor.getApplicationState().getUndoManager().canUndo());

    // Both preferences exist; the folder is there to save into.
    auto* preferences = processor.getGlobalPreferences();
    EXPECT_TRUE(preferences->getPreference(PluginProcessor::defaultPresetPreferenceId).has_value());
    EXPECT_TRUE(preferences->getPreference(PluginProcessor::favouritePresetsPreferenceId).has_value());
    EXPECT_TRUE(FactoryPresets::userPresetFolder().isDirectory());
}

TEST(PresetStartup, EveryFactoryPresetLoadsIRsThatPlay)
{
    PluginProcessor processor;
    auto& root = *processor.getRootPresetBank();
    auto& manager = *processor.getPresetManager();
    auto& app = processor.getApplicationState();

    std::vector<PresetContainer*> presets;
    for (int i = 0; i < root.getSubBank(0)->getNumItems(); ++i)
        presets.push_back(std::get<PresetContainer*>(root.getSubBank(0)->getItem(i)));
    ASSERT_EQ(presets.size(), 10u);

    // Each blends two cabinets: slot 1's share of the mix, as the presets were voiced.
    const std::map<juce::String, float> firstSlotShare{{"Clean Guitar 1", 0.65f}, {"Clean Guitar 2", 0.5f},
                                                       {"Crunch Guitar 1", 0.6f}, {"Crunch Guitar 2", 0.55f},
                                                       {"Electric Bass", 0.5f},   {"Lead Guitar 1", 0.6f},
                                                       {"Lead Guitar 2", 0.75f},  {"Rhythm Guitar 1", 0.5f},
                                                       {"Rhythm Guitar 2", 0.5f}, {"Solo Guitar", 0.7f}};

    for (auto* preset : presets)
    {
        SCOPED_TRACE(preset->name.toStdString());
        ASSERT_TRUE(manager.loadPreset(*preset));
        ASSERT_TRUE(VARO::Test::deliverPostedMessages());
        EXPECT_EQ(currentName(processor), preset->name);
        int loaded = 0;
        for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
            loaded += app.getSlot(slot).hasIr() ? 1 : 0;
        EXPECT_EQ(loaded, 2);
        ASSERT_EQ(firstSlotShare.count(preset->name), 1u);
        const auto share = firstSlotShare.at(preset->name);
        EXPECT_NEAR(app.getSlot(0).normalisedBlendWeight.load(), share, 0.005f);
        EXPECT_NEAR(app.getSlot(1).normalisedBlendWeight.load(), 1.0f - share, 0.005f);
        EXPECT_GT(renderRms(processor), 1.0e-3f);
    }
}

// The factory presets hold the values they were voiced with, written as such: every value is the
// shortest decimal of its float (0.33357, not the 0.3335700035095215 a float prints as in double
// precision), and a parameter left at its default holds the exact default (80 Hz and a Q of 1, not
// 79.99998474121094 Hz and 0.9999999403953552, which a round trip through the normalised value gives).
TEST(PresetStartup, EveryFactoryPresetValueIsWrittenAsMeant)
{
    std::map<juce::String, float> defaults;
    const auto note = [&defaults](const juce::RangedAudioParameter* parameter)
    {
        if (const auto* plain = dynamic_cast<const juce::AudioParameterFloat*>(parameter))
            defaults[plain->getParameterID()] = plain->get();
    };
    for (const auto& parameter : Parameters::createGlobalParameters())
        note(parameter.get());
    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
    {
        ImpulseState fresh(juce::ValueTree(ImpulseState::ImpulseId), slot, nullptr);
        for (auto* parameter : fresh.initParams())
            note(parameter);
        for (auto* parameter : fresh.getFilterState().initParams())
            note(parameter);
    }
    ASSERT_EQ(defaults.at("ir1eqB1Freq"), 80.0f);
    ASSERT_EQ(defaults.at("ir1eqB1Q"), 1.0f);

    int presets = 0;
    for (const auto& resource : FactoryPresets::embeddedResources())
    {
        if (!resource.fileName.endsWith(".preset"))
            continue;
        SCOPED_TRACE(resource.fileName.toStdString());
        ++presets;
        const auto xml = juce::parseXML(juce::String::fromUTF8(resource.data, resource.size));
        ASSERT_NE(xml, nullptr);
        const auto* parameters = xml->getChildByName("PARAMETERS");
        ASSERT_NE(parameters, nullptr);
        int values = 0;
        for (const auto* param : parameters->getChildWithTagNameIterator("PARAM"))
        {
            const auto id = param->getStringAttribute("id");
            const auto text = param->getStringAttribute("value");
            const auto value = text.getDoubleValue();
            const auto single = static_cast<float>(value);
            char shortest[32]{};
            *std::to_chars(std::begin(shortest), std::end(shortest), single).ptr = 0;
            EXPECT_EQ(value, std::strtod(shortest, nullptr))
                << id << " = " << text << " is a float written out in double precision; meant " << shortest;

            if (const auto found = defaults.find(id); found != defaults.end() && single != found->second)
            {
                // Off the default by no more than a few steps of a float: a rounded default.
                const auto steps =
                    std::abs(single - found->second) /
                    (std::nextafter(std::abs(found->second), INFINITY) - std::abs(found->second));
                EXPECT_GT(steps, 16.0f) << id << " = " << text << " rounds the default " << found->second;
            }
            ++values;
        }
        EXPECT_GT(values, 100);
    }
    EXPECT_EQ(presets, 11);
}

TEST(PresetStartup, ANewInstanceStartsWithTheFactoryDefaultsCabinetInSlotOne)
{
    PluginProcessor processor;
    auto& app = processor.getApplicationState();
    EXPECT_TRUE(app.getSlot(0).hasIr());
    EXPECT_EQ(app.getSlot(0).name().get(), "412 V30 Closed - Dyn57 Cap 1in.wav");
    EXPECT_GE(static_cast<juce::AudioProcessorParameter*>(app.getSlot(0).getEnabledParam())->getValue(),
              0.5f);
    for (int slot = 1; slot < ImpulseState::numSlots; ++slot)
        EXPECT_FALSE(app.getSlot(slot).hasIr()) << slot;
    EXPECT_FLOAT_EQ(app.getMixerState().xParameter->get(), 0.5f);
    EXPECT_FLOAT_EQ(app.getMixerState().yParameter->get(), 0.5f);
    EXPECT_FLOAT_EQ(app.getSlot(0).normalisedBlendWeight.load(), 1.0f);
    EXPECT_GT(renderRms(processor), 1.0e-3f) << "a new instance plays a cabinet";

    // Snapshot B starts as the same sound.
    processor.getSnapshotManager()->setSnapshot(TarnelDigital::Snapshots::Snapshot::B);
    EXPECT_EQ(app.getSlot(0).name().get(), "412 V30 Closed - Dyn57 Cap 1in.wav");
}

// Hosts set parameters and restore projects right after they create an instance (JUCE's LV2 host
// even makes a second instance and restores the first one's state into it). Nothing the start-up
// leaves behind (the start-up presets' loads, the slots' posted work, timers) may write a host
// parameter afterwards, or a host that switched the plug-in off would hear it switch on again.
TEST(PresetStartup, WhatTheHostSetsOrRestoresRightAfterStartUpStays)
{
    for (const auto* defaultPreset : {"", "/Factory/Lead Guitar 2"})
    {
        SCOPED_TRACE(defaultPreset);
        {
            PluginProcessor setup;
            juce::ValueTree value(IDs::Default);
            value.setProperty("Value", juce::String(defaultPreset), nullptr);
            setup.getGlobalPreferences()
                ->getPreference(PluginProcessor::defaultPresetPreferenceId)
                ->get()
                .setState(value);
        }

        // Set: every parameter moves away from where the start-up left it, from a host thread.
        {
            PluginProcessor processor;
            std::thread host(
                [&processor]
                {
                    for (auto* parameter : processor.getParameters())
                        parameter->setValueNotifyingHost(parameter->getValue() >= 0.5f ? 0.2f : 0.8f);
                });
            host.join();
            const auto set = hostValues(processor);
            EXPECT_LT(set.at("enabled"), 0.5f);
            // Posted work first, then every timer of the instance has had several turns.
            ASSERT_TRUE(VARO::Test::deliverPostedMessages());
            EXPECT_TRUE(staysThroughTheTimersTurns(processor, set));
            EXPECT_EQ(hostValues(processor), set);
        }

        // Restore: another instance's project, with the plug-in switched off and another preset.
        {
            PluginProcessor source;
            auto& bank = *source.getRootPresetBank()->getSubBank(0);
            ASSERT_TRUE(source.getPresetManager()->loadPreset(*std::get<PresetContainer*>(bank.getItem(0))));
            source.getParameters()[0]->setValueNotifyingHost(0.0f);
            const auto blob = VARO::Test::blobOf(source);
            const auto saved = hostValues(source);
            ASSERT_LT(saved.at("enabled"), 0.5f);

            PluginProcessor processor;
            std::thread host([&] { VARO::Test::restore(processor, blob); });
            host.join();
            ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return hostValues(processor) == saved; }));
            ASSERT_TRUE(VARO::Test::deliverPostedMessages());
            EXPECT_TRUE(staysThroughTheTimersTurns(processor, saved));
            EXPECT_EQ(hostValues(processor), saved);
            EXPECT_EQ(currentName(processor), "Clean Guitar 1");
            EXPECT_EQ(processor.getApplicationState().getSlot(1).name().get(),
                      source.getApplicationState().getSlot(1).name().get());
        }
    }
}

TEST(PresetStartup, TheDefaultPresetPreferenceChoosesTheStartUpPreset)
{
    {
        PluginProcessor first;
        auto preference =
            first.getGlobalPreferences()->getPreference(PluginProcessor::defaultPresetPreferenceId);
        ASSERT_TRUE(preference.has_value());
        juce::ValueTree value(IDs::Default);
        value.setProperty("Value", "/Factory/Lead Guitar 2", nullptr);
        preference->get().setState(value);
    }

    PluginProcessor second;
    EXPECT_EQ(currentName(second), "Lead Guitar 2");
    EXPECT_FALSE(second.getApplicationState().getUndoManager().canUndo());

    // A default that names nothing (or a bank) leaves the factory default.
    for (const auto* path : {"/Factory/Gone", "/Factory", "", "/../../etc/passwd"})
    {
        SCOPED_TRACE(path);
        juce::ValueTree value(IDs::Default);
        value.setProperty("Value", juce::String(path), nullptr);
        second.getGlobalPreferences()
            ->getPreference(PluginProcessor::defaultPresetPreferenceId)
            ->get()
            .setState(value);
        PluginProcessor third;
        EXPECT_EQ(currentName(third), "Factory Default");
    }
}

TEST(PresetStartup, APresetSavedInOneInstanceShowsUpInAnother)
{
    PluginProcessor first;
    PluginProcessor second;
    const auto folder = FactoryPresets::userPresetFolder();

    auto preset = first.getPresetManager()->createPreset("Shared Tone");
    ASSERT_TRUE(savePresetFile(preset, folder).wasOk());

    for (auto* processor : {&first, &second})
        EXPECT_TRUE(VARO::Test::runMessageLoopUntil(
            [processor]
            { return namesIn(*processor->getRootPresetBank()->getSubBank(1)).contains("Shared Tone"); }));
    EXPECT_EQ(namesIn(*second.getRootPresetBank()->getSubBank(1)).size(), 1);

    // A new instance reads it at start-up, and the instances go away cleanly in any order.
    PluginProcessor third;
    EXPECT_TRUE(namesIn(*third.getRootPresetBank()->getSubBank(1)).contains("Shared Tone"));
    folder.getChildFile("Shared Tone.preset").deleteFile();
    EXPECT_TRUE(VARO::Test::runMessageLoopUntil(
        [&] { return namesIn(*first.getRootPresetBank()->getSubBank(1)).isEmpty(); }));
}

TEST(PresetStartup, APresetWithoutAutoAlignTurnsItOffAndSaysSoInItsTree)
{
    PluginProcessor processor;
    auto& parameters = processor.getApplicationState().getParameterState();
    auto* autoAlign = parameters.getParameter("autoalign");
    ASSERT_NE(autoAlign, nullptr);

    auto preset = processor.getPresetManager()->createPreset("Old");
    std::function<void(juce::ValueTree)> strip = [&strip](juce::ValueTree tree)
    {
        for (int i = tree.getNumChildren(); --i >= 0;)
            if (tree.getChild(i)["id"].toString() == "autoalign")
                tree.removeChild(i, nullptr);
            else
                strip(tree.getChild(i));
    };
    strip(preset.state);
    ASSERT_FALSE(preset.state.toXmlString().contains("\"autoalign\""));

    autoAlign->setValueNotifyingHost(1.0f);
    ASSERT_TRUE(processor.getPresetManager()->loadPreset(preset));
    EXPECT_EQ(autoAlign->getValue(), 0.0f);
    // Copies of a preset share its tree: the loaded one now holds the parameter.
    EXPECT_TRUE(preset.state.toXmlString().contains("\"autoalign\""));
}

// Loading a file into a slot that is already on switches nothing, so the request to centre the
// marker on the next switch must not linger: the next preset that switches slots on would lose its
// blend to it (and leave a "Mixer position" step behind).
TEST(PresetStartup, APresetKeepsItsBlendAfterAFileReplacedAnIRInASlotThatWasOn)
{
    VARO::Test::TemporaryFolder folder;
    const auto file = folder.getChildFile("Replacement.wav");
    {
        juce::AudioBuffer<float> ir(1, 2400);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            ir.setSample(0, i,
                         0.5f * std::exp(-0.01f * static_cast<float>(i)) *
                             std::sin(0.05f * static_cast<float>(i)));
        auto stream = file.createOutputStream();
        ASSERT_NE(stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer(
            juce::WavAudioFormat().createWriterFor(stream.get(), 48000.0, 1, 24, {}, 0));
        ASSERT_NE(writer, nullptr);
        stream.release();
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(ir, 0, ir.getNumSamples()));
    }

    PluginProcessor processor;
    auto& app = processor.getApplicationState();
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(file), 0), "");
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());

    auto* preset = std::get<PresetContainer*>(processor.getRootPresetBank()->getSubBank(0)->getItem(0));
    ASSERT_EQ(preset->name, "Clean Guitar 1");
    ASSERT_TRUE(processor.getPresetManager()->loadPreset(*preset));
    const auto x = app.getMixerState().xParameter->get();
    const auto y = app.getMixerState().yParameter->get();
    // A lingering request would move the marker once the mixer has taken what the load changed.
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !app.getMixerState().isChangePending(); }));
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    EXPECT_FALSE(app.getMixerState().centreOnNextActiveChange);
    EXPECT_FLOAT_EQ(app.getMixerState().xParameter->get(), x);
    EXPECT_FLOAT_EQ(app.getMixerState().yParameter->get(), y);
    EXPECT_NEAR(app.getSlot(0).normalisedBlendWeight.load(), 0.65f, 0.005f);
    EXPECT_EQ(app.getUndoManager().getUndoDescription(), "Load Preset: Clean Guitar 1");
}
} // namespace PresetStartupTestsFile
