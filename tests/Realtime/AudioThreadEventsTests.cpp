#include "Plugin/PluginProcessor.h"
#include "Realtime/RealtimeProbe.h"
#include "Realtime/TonePlayer.h"
#include "State/ApplicationState.h"
#include "State/MixerState.h"
#include "State/ParamIds.h"
#include "State/PentagramHelper.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <functional>
#include <thread>

namespace AudioThreadEventsTestsFile
{
// Every event that reaches the audio thread while audio plays, one after another on one instance:
// each must change what the output sounds like (the proof that it arrived there), end in exactly the
// sound that the instance's state makes when another instance renders it offline, and cost the audio
// thread no allocation, lock, wait, write or message.
namespace
{
using VARO::Test::RealtimeCounts;
using VARO::Test::RealtimeProbe;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int blocksPerWindow = 8;

// The input: three tones of whole numbers of cycles per block; what the output holds of them is its
// sound here.
constexpr VARO::Test::Tones<3> tones{{3, 7, 40}, 0.15f, blockSize};
constexpr int numMeasures = static_cast<int>(VARO::Test::Tones<3>::numMeasures);
using Sound = VARO::Test::Tones<3>::Sound;
using Player = VARO::Test::TonePlayer<3>;

// How far apart two sounds are, relative to the louder one (two silences are alike).
double distance(const Sound& a, const Sound& b)
{
    double largest = 0.0, difference = 0.0;
    for (int i = 0; i < numMeasures; ++i)
    {
        largest =
            std::max({largest, std::abs(a[static_cast<size_t>(i)]), std::abs(b[static_cast<size_t>(i)])});
        difference = std::max(difference, std::abs(a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]));
    }
    return largest < 1.0e-4 ? 0.0 : difference / largest;
}

class AudioThreadEvents : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameter(const juce::String& id)
    {
        auto* found = app.getParameterState().getParameter(id);
        EXPECT_NE(found, nullptr) << id;
        return *found;
    }

    void setPlain(const juce::String& id, float value)
    {
        auto& p = parameter(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    juce::File ir(const char* name, float scale, float decay)
    {
        return VARO::Test::writeIr(folder.getChildFile(name),
                                   {.channels = 2,
                                    .length = 2048,
                                    .scale = scale,
                                    .decay = decay,
                                    .kind = VARO::Test::IrShape::Kind::decayingNoise});
    }

    // Waits until two windows in a row sound alike, and returns that sound.
    Sound steadySound()
    {
        Sound previous{};
        std::int64_t seen = player.windows();
        int alike = 0;
        const auto steady = VARO::Test::runMessageLoopUntil(
            [&]
            {
                if (player.windows() == seen)
                    return false;
                seen = player.windows();
                const auto now = player.lastSound();
                alike = distance(now, previous) < 2.0e-3 ? alike + 1 : 0;
                previous = now;
                return alike >= 2;
            });
        EXPECT_TRUE(steady) << "the output never settled";
        return previous;
    }

    // The sound of the live instance's state as it stands, rendered offline by the reference
    // instance: the live project restored into it, and the audition, which projects do not carry.
    Sound referenceSound()
    {
        juce::MemoryBlock project;
        processor.getStateInformation(project);
        reference.setStateInformation(project.getData(), static_cast<int>(project.getSize()));
        auto& referenceApp = reference.getApplicationState();
        const auto auditioning = static_cast<bool>(app.getRuntime()[ApplicationState::AuditionId]);
        if (auditioning)
            EXPECT_EQ(referenceApp.loadAudition(VARO::Test::irEntryFor(auditioned)), "");
        referenceApp.getRuntime().setProperty(ApplicationState::AuditionId, auditioning, nullptr);
        EXPECT_TRUE(VARO::Test::deliverPostedMessages());

        // Offline, every block waits for what is on its way: the sound is steady within a few windows
        // once gains and weights have reached their targets.
        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        Sound previous{};
        int alike = 0;
        for (int window = 0; window < maxReferenceWindows && alike < 3; ++window)
        {
            Sound sum{};
            for (int block = 0; block < blocksPerWindow; ++block)
            {
                tones.fill(buffer);
                reference.processBlock(buffer, midi);
                tones.addSound(buffer, sum);
            }
            for (auto& measure : sum)
                measure /= blocksPerWindow;
            alike = distance(sum, previous) < 1.0e-4 ? alike + 1 : 0;
            previous = sum;
        }
        EXPECT_GE(alike, 3) << "the reference never settled";
        return previous;
    }

    // Waits until the live output sounds as the reference says (a time-out only on a hang) and
    // returns how far apart they were at the last window looked at.
    double settleOnto(const Sound& expected)
    {
        std::int64_t seen = player.windows();
        double apart = 1.0;
        VARO::Test::runMessageLoopUntil(
            [&]
            {
                if (player.windows() == seen)
                    return false;
                seen = player.windows();
                apart = distance(player.lastSound(), expected);
                return apart < sameSound;
            });
        return apart;
    }

    // How near the live sound must come to the reference: far below the smallest change an event makes.
    static constexpr double sameSound = 3.0e-3;
    static constexpr int maxReferenceWindows = 2000;

    VARO::Test::TemporaryFolder folder;
    PluginProcessor processor;
    ApplicationState& app = processor.getApplicationState();
    PluginProcessor reference;
    juce::File auditioned;
    Player player{processor, tones, blocksPerWindow};
};

TEST_F(AudioThreadEvents, EachReachesTheOutputAndCostsTheAudioThreadNothing)
{
    const auto slotParameter = [](int slot, const juce::ParameterID& base)
    {
        return ParamIds::getParamId(slot, base);
    };
    auto& snapshots = *processor.getSnapshotManager();
    auto& presets = *processor.getPresetManager();

    // Before playing: slot 1 plays a cabinet and slot 2 holds another, switched off; auto-align and the
    // speaker stage are off; snapshot B holds a third cabinet; the project as it stands is what the
    // host restores at the end.
    setPlain(ParamIds::autoAlign.getParamID(), 0.0f);
    setPlain(ParamIds::speakerDynamicsOn.getParamID(), 0.0f);
    for (int slot = 0; slot < ImpulseState::numSlots; ++slot)
        app.clearImpulse(slot);
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(ir("A.wav", 0.8f, 0.004f)), 0), "");
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(ir("B.wav", 0.6f, 0.002f)), 1), "");
    app.getSlot(0).getEnabledParam()->setValueNotifyingHost(1.0f);
    app.getSlot(1).getEnabledParam()->setValueNotifyingHost(0.0f);
    snapshots.setSnapshot(TarnelDigital::Snapshots::Snapshot::B);
    ASSERT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(ir("E.wav", -0.5f, 0.01f)), 0), "");
    snapshots.setSnapshot(TarnelDigital::Snapshots::Snapshot::A);
    app.selectedImpulse().setValue(0);
    ASSERT_TRUE(VARO::Test::deliverPostedMessages());
    juce::MemoryBlock projectAtStart;
    processor.getStateInformation(projectAtStart);
    const auto replacement = ir("F.wav", -0.9f, 0.006f);
    const auto firstAudition = ir("C.wav", -0.7f, 0.003f);
    const auto secondAudition = ir("D.wav", 0.4f, 0.02f);
    auto* cleanGuitar = std::get<TarnelDigital::Presets::PresetContainer*>(
        processor.getRootPresetBank()->getSubBank(0)->getItem(0));
    ASSERT_EQ(cleanGuitar->name, "Clean Guitar 1");

    struct Case
    {
        const char* event;
        std::function<void()> action; // on the message thread
    };
    const Case cases[] = {
        {"EQ band gain",
         [&]
         {
             setPlain(slotParameter(0, ParamIds::eqBand3Gain), 12.0f);
         }},
        {"resonance",
         [&]
         {
             setPlain(slotParameter(0, ParamIds::resonance), 100.0f);
         }},
        {"delay",
         [&]
         {
             setPlain(slotParameter(0, ParamIds::delay), 1.3f);
         }},
        {"phase",
         [&]
         {
             parameter(slotParameter(0, ParamIds::phase)).setValueNotifyingHost(1.0f);
         }},
        {"auto-align",
         [&]
         {
             setPlain(ParamIds::autoAlign.getParamID(), 1.0f);
         }},
        {"speaker stage",
         [&]
         {
             setPlain(ParamIds::speakerDynamicsOn.getParamID(), 1.0f);
         }},
        {"IR load",
         [&]
         {
             EXPECT_EQ(app.loadImpulseEntry(VARO::Test::irEntryFor(replacement), 0), "");
         }},
        {"slot switched on",
         [&]
         {
             app.getSlot(1).getEnabledParam()->setValueNotifyingHost(1.0f);
         }},
        {"marker drag",
         [&]
         {
             auto& mixer = app.getMixerState();
             const auto from = mixer.getMarker();
             const auto to = PentagramHelper::corners[1];
             for (int step = 1; step <= 10; ++step)
                 mixer.setMarker(from + (to - from) * (static_cast<float>(step) / 10.0f));
         }},
        {"IR clear",
         [&]
         {
             app.clearImpulse(1);
         }},
        {"audition on",
         [&]
         {
             auditioned = firstAudition;
             EXPECT_EQ(app.loadAudition(VARO::Test::irEntryFor(firstAudition)), "");
             app.getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);
         }},
        {"audition switch",
         [&]
         {
             auditioned = secondAudition;
             EXPECT_EQ(app.loadAudition(VARO::Test::irEntryFor(secondAudition)), "");
         }},
        {"audition off",
         [&]
         {
             app.getRuntime().setProperty(ApplicationState::AuditionId, false, nullptr);
         }},
        {"snapshot switch to other IRs",
         [&]
         {
             snapshots.setSnapshot(TarnelDigital::Snapshots::Snapshot::B);
         }},
        {"preset load",
         [&]
         {
             EXPECT_TRUE(presets.loadPreset(*cleanGuitar));
         }},
        {"host restore",
         [&]
         {
             std::thread host(
                 [&] {
                     processor.setStateInformation(projectAtStart.getData(),
                                                   static_cast<int>(projectAtStart.getSize()));
                 });
             host.join();
         }},
    };

    reference.setNonRealtime(true);
    reference.prepareToPlay(sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);
    player.start();
    steadySound();
    auto before = referenceSound();
    ASSERT_GT(std::abs(before[1]), 1.0e-3) << "the cabinet of slot 1 is heard before the first event";
    EXPECT_LT(settleOnto(before), sameSound) << "the live output is not the sound of its state";

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.event);
        const auto countsBefore = player.counts();
        c.action();
        const auto heard =
            VARO::Test::runMessageLoopUntil([&] { return distance(player.lastSound(), before) > 0.03; });
        EXPECT_TRUE(heard) << "the output never changed";
        if (!heard)
            break;
        steadySound();
        // The right sound, not just another one: what the state now makes, rendered offline elsewhere.
        const auto expected = referenceSound();
        EXPECT_GT(distance(expected, before), 0.03) << "the reference did not change";
        const auto apart = settleOnto(expected);
        EXPECT_LT(apart, sameSound) << "the live output is not the sound of its state";
        EXPECT_TRUE(VARO::Test::isRealtimeSafe(player.counts() - countsBefore));
        if (apart >= sameSound)
            break;
        before = expected;
    }
    player.stop();
    EXPECT_TRUE(VARO::Test::isRealtimeSafe(player.counts())) << "over the whole run";
}
} // namespace
} // namespace AudioThreadEventsTestsFile
