/*
 * Checks the way from an export request to a finished WAV file. The first tests run single steps
 * on a buffer: length, normalising, fade, mono mix and writing. ExportTest then loads IRs into
 * slots, captures the state as an ExportSource, renders it into a temporary folder and compares
 * the file read back with a response worked out from the IR samples, scaled to the peak of
 * 0.96605086 that normalising leaves. ExportHandOffTest goes through the application state with
 * the file chooser replaced; its outcomes arrive through the message loop, which has to run before
 * a test looks at them.
 */
#include "Common/Directories.h"
#include "Dsp/Export/ExportRenderer.h"
#include "Dsp/Export/ExportSource.h"
#include "Plugin/Bouncer.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/EmptySlots.h"
#include "Support/IrFiles.h"

#include "../Support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <thread>
#include <vector>

namespace ExportTestsFile
{
using namespace VARO::Test;

namespace
{
constexpr double sampleRate = 48000.0;

// JUCE's convolution (Normalise::yes) scales an IR by 0.125 / sqrt(largest per-channel energy).
double convolutionNormalisation(const juce::AudioBuffer<float>& ir)
{
    // The channel with the most energy sets one factor for the whole IR, which keeps the balance
    // between channels: an energy of 4 gives 0.125 / 2 = 0.0625. The IR must not be all zero, as
    // the division would have no finite result.
    auto largest = 0.0;
    for (int channel = 0; channel < ir.getNumChannels(); ++channel)
    {
        auto sum = 0.0;
        for (int i = 0; i < ir.getNumSamples(); ++i)
            sum += static_cast<double>(ir.getSample(channel, i)) * ir.getSample(channel, i);
        largest = std::max(largest, sum);
    }
    return 0.125 / std::sqrt(largest);
}

// A decaying noise IR whose ends stay above the convolution's trim threshold.
juce::AudioBuffer<float> decayingIR(int length, juce::int64 seed, float decaySamples = 60.0f)
{
    // The seed fixes the noise, so a test can be repeated exactly, and two seeds give two
    // different IRs.
    juce::Random random(seed);
    juce::AudioBuffer<float> ir(1, length);
    for (int i = 0; i < length; ++i)
        ir.setSample(0, i,
                     (random.nextFloat() * 2.0f - 1.0f) * std::exp(-static_cast<float>(i) / decaySamples));
    // With both ends set to fixed values well above silence, trimming quiet ends removes nothing.
    // The response then starts at sample 0 and keeps its full length, as the expected values
    // assume.
    ir.setSample(0, 0, 0.9f);
    ir.setSample(0, length - 1, 0.01f);
    return ir;
}

float largestDifference(const juce::AudioBuffer<float>& audio, int channel,
                        const std::vector<double>& expected)
{
    auto largest = 0.0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        // Beyond the end of the expected values silence is wanted, so a stray tail counts as a
        // difference. The loop follows the audio, so expected values past the end of a shorter
        // file are not looked at and the length needs a check of its own.
        const auto want = i < static_cast<int>(expected.size()) ? expected[static_cast<std::size_t>(i)] : 0.0;
        largest = std::max(largest, std::abs(audio.getSample(channel, i) - want));
    }
    return static_cast<float>(largest);
}

// A length of -1 leaves the choice to the renderer, which then trims or pads to a power of two;
// another value is taken as the number of samples wanted.
ExportSettings settingsFor(int channels, int rate, int bits, int length = -1)
{
    ExportSettings settings;
    settings.numChannels = channels;
    settings.sampleRate = rate;
    settings.bitDepth = bits;
    settings.lengthInSamples = length;
    return settings;
}

// A plug-in instance whose slots are given IRs the way a restore leaves them, EQ and auto-align off.
class ExportTest : public ::testing::Test
{
protected:
    VARO::Test::EmptySlotsProcessor processor;
    ApplicationState& state = processor.getApplicationState();
    TemporaryFolder folder;
    // Stays false throughout, so the renders that are handed it run to their end or fail for
    // another reason.
    std::atomic<bool> notCancelled{false};

    void SetUp() override
    {
        // Auto-align and EQ would both change the response, and the expected values come from the
        // bare IR samples. The loop covers the numbered slots; a test that uses the audition slot
        // has to switch off its EQ itself.
        state.getParameterState().getParameter(ParamIds::autoAlign.getParamID())->setValueNotifyingHost(0.0f);
        for (int i = 0; i < ImpulseState::numSlots; ++i)
            state.getSlot(i).getFilterState().getEqEnabled()->setValueNotifyingHost(0.0f);
    }

    void load(int slot, const juce::AudioBuffer<float>& ir, double rate = sampleRate)
    {
        // One digest for each slot keeps the slots apart in the cache, and loading a slot again
        // replaces its entry. The same digest must go to setCurrentIR and to the property, because
        // the slot's own IR counts just for the digest it was loaded under.
        const auto digest = "export test " + juce::String(slot);
        auto cached = processor.irCache->put(digest, juce::AudioBuffer<float>(ir), rate);
        state.getSlot(slot).setCurrentIR(cached, digest);
        state.getSlot(slot).getInfo().setProperty(ImpulseState::FilepathHashId, digest, nullptr);
        state.getSlot(slot).getEnabledParam()->setValueNotifyingHost(1.0f);
    }

    std::shared_ptr<const ExportSource> capture() { return ExportSource::capture(state, processor.irCache); }

    juce::Result exportTo(const juce::File& file, const ExportSettings& settings)
    {
        // The captured source is a temporary that lives until the end of this statement, so it
        // outlasts the render that reads it.
        return ExportRenderer::exportTo(file, *capture(), settings, notCancelled);
    }
};

// A mix that never gets its IRs installed.
class StuckMix : public SlotMix
{
public:
    void prepare(double, int, int) override {}
    void process(juce::AudioBuffer<float>& buffer) noexcept override { buffer.clear(); }
    // Answering false says that the IRs are not in place yet. The renderer has to give up at some
    // point and report a failure instead of rendering without them.
    bool installPendingIRs(int) override { return false; }
};
} // namespace

TEST(ExportPostProcessing, AutomaticLengthIsAPowerOfTwoCoveringTheLastAudibleSample)
{
    struct Case
    {
        int length;
        int lastAudible; // -1 for none
        int expected;
    };
    // An audible sample at index n needs n + 1 samples, rounded up to a power of two: 1023 gives
    // 1024, but 1024 needs 1025 and gives 2048. Index 0 still gives 1024, the floor. With nothing
    // audible the whole buffer counts, so 48000 becomes 65536. Index 2999 gives 4096, more than
    // the 3000 samples there are, so the buffer is padded.
    const Case cases[] = {{4096, 1023, 1024}, {4096, 1024, 2048}, {4096, 0, 1024},
                          {48000, -1, 65536}, {3000, 2999, 4096}, {8192, 4097, 8192}};
    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> audio(2, c.length);
        audio.clear();
        audio.setSample(0, 10, 1.0e-5f); // at the threshold: not audible
        audio.setSample(1, c.length - 1, 1.0e-5f);
        // Set after the quiet markers, because in the case of 3000 samples the marker and the
        // audible sample share index 2999 of channel 1. The negative value shows that the size
        // counts and not the sign.
        if (c.lastAudible >= 0)
            audio.setSample(1, c.lastAudible, -2.0e-5f);
        ExportRenderer::applyLength(audio, -1);
        EXPECT_EQ(audio.getNumSamples(), c.expected) << c.lastAudible;
        if (c.lastAudible >= 0)
            EXPECT_EQ(audio.getSample(1, c.lastAudible), -2.0e-5f);
    }

    // A requested length cuts or pads.
    juce::AudioBuffer<float> audio(1, 100);
    audio.clear();
    // The only sound lies at index 99, so cutting to 50 removes it. Growing to 200 must add zeros
    // and not uncover the old value, which could still be in the buffer's memory.
    audio.setSample(0, 99, 0.5f);
    ExportRenderer::applyLength(audio, 50);
    EXPECT_EQ(audio.getNumSamples(), 50);
    ExportRenderer::applyLength(audio, 200);
    EXPECT_EQ(audio.getNumSamples(), 200);
    EXPECT_EQ(audio.getMagnitude(0, 0, 200), 0.0f);
}

TEST(ExportPostProcessing, NormalisesAPeakAboveTheThresholdToMinusPointThreeDecibels)
{
    juce::AudioBuffer<float> audio(2, 8);
    audio.clear();
    // The peak is the negative sample in channel 1. The gain of 0.96605086 / 0.5 = 1.9321017
    // applies to both channels, so the quieter one keeps its level relative to the louder one.
    audio.setSample(1, 3, -0.5f);
    audio.setSample(0, 1, 0.25f);
    ExportRenderer::normalise(audio);
    EXPECT_FLOAT_EQ(audio.getSample(1, 3), -0.96605086f);
    EXPECT_FLOAT_EQ(audio.getSample(0, 1), 0.25f * 1.9321017f);

    juce::AudioBuffer<float> quiet(1, 8);
    quiet.clear();
    // A peak exactly at the threshold is left alone. Raising it to full level would turn near
    // silence into loud noise.
    quiet.setSample(0, 0, 1.0e-5f);
    ExportRenderer::normalise(quiet);
    EXPECT_EQ(quiet.getSample(0, 0), 1.0e-5f);
}

TEST(ExportPostProcessing, FadesTheLastMillisecondAtEachRate)
{
    struct Case
    {
        int rate;
        int fadeSamples;
    };
    // One millisecond is the rate divided by 1000 with the fraction dropped: 44100 Hz gives 44.1
    // and so 44 samples, 176400 Hz gives 176.
    for (const auto& c : {Case{44100, 44}, Case{48000, 48}, Case{88200, 88}, Case{96000, 96},
                          Case{176400, 176}, Case{192000, 192}})
    {
        constexpr int length = 4096;
        juce::AudioBuffer<float> audio(2, length);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill(audio.getWritePointer(channel), 1.0f, length);
        ExportRenderer::applyFadeOut(audio, c.rate, 1.0);

        // The fade begins at a gain of 1, since the cosine of 0 is 1. The sample before it and the
        // first one inside it must therefore both still be 1, which pins down where it starts.
        const auto start = length - c.fadeSamples;
        EXPECT_EQ(audio.getSample(0, start - 1), 1.0f) << c.rate;
        EXPECT_EQ(audio.getSample(1, start), 1.0f) << c.rate;
        for (int i = 0; i < c.fadeSamples; ++i)
        {
            // Half a cosine turn, moved into the range 0 to 1. The last index is one short of the
            // fade length, so the curve stops just above zero: with 44 samples the final gain is
            // (cos(pi * 43 / 44) + 1) / 2, about 0.00127.
            const auto expected = (std::cos(juce::MathConstants<float>::pi * static_cast<float>(i) /
                                            static_cast<float>(c.fadeSamples)) +
                                   1.0f) /
                                  2.0f;
            ASSERT_FLOAT_EQ(audio.getSample(0, start + i), expected) << c.rate << " at " << i;
            ASSERT_FLOAT_EQ(audio.getSample(1, start + i), expected) << c.rate << " at " << i;
        }
        EXPECT_GT(audio.getSample(0, length - 1), 0.0f) << "the last sample is not forced to zero";
        if (c.rate == 44100)
            EXPECT_NEAR(audio.getSample(0, length - 1), 0.00127f, 1.0e-5f);
    }

    // A fade as long as the audio is left out.
    juce::AudioBuffer<float> shortAudio(1, 32);
    juce::FloatVectorOperations::fill(shortAudio.getWritePointer(0), 1.0f, 32);
    // One millisecond at 48000 Hz is 48 samples, more than the 32 available, so the audio must
    // come back unchanged.
    ExportRenderer::applyFadeOut(shortAudio, 48000, 1.0);
    EXPECT_EQ(shortAudio.getSample(0, 31), 1.0f);
}

TEST(ExportPostProcessing, MonoIsTheMeanOfBothChannels)
{
    juce::AudioBuffer<float> audio(2, 3);
    const float left[] = {1.0f, 0.5f, -0.25f};
    const float right[] = {0.0f, -0.5f, 0.75f};
    audio.copyFrom(0, 0, left, 3);
    audio.copyFrom(1, 0, right, 3);
    // The buffer itself shrinks to one channel. Opposite samples cancel, (0.5 - 0.5) / 2 = 0, and
    // the third pair gives (-0.25 + 0.75) / 2 = 0.25.
    ExportRenderer::mixToMono(audio);
    ASSERT_EQ(audio.getNumChannels(), 1);
    EXPECT_FLOAT_EQ(audio.getSample(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(audio.getSample(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(audio.getSample(0, 2), 0.25f);
}

TEST(ExportWav, WritesEachBitDepthAndReadsBack)
{
    TemporaryFolder folder;
    juce::AudioBuffer<float> audio(2, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        audio.setSample(0, i, 0.9f * std::sin(static_cast<float>(i) * 0.05f));
        audio.setSample(1, i, -0.5f * std::sin(static_cast<float>(i) * 0.11f));
    }

    struct Case
    {
        int bits;
        bool floatingPoint;
        float tolerance;
    };
    // An integer format may be off by one step, 1 / 32768 at 16 bits and 1 / 8388608 at 24, plus a
    // little for float rounding. The 32-bit file stores the floats themselves and has to match
    // exactly.
    for (const auto& c : {Case{16, false, 1.0f / 32768.0f + 1.0e-6f},
                          Case{24, false, 1.0f / 8388608.0f + 1.0e-7f}, Case{32, true, 0.0f}})
    {
        const auto file = folder.getChildFile("depth " + juce::String(c.bits) + ".wav");
        // Something already lies at the target, so the write also has to replace an older file
        // completely.
        file.replaceWithText("an older file");
        ASSERT_TRUE(ExportRenderer::writeWav(file, audio, 96000, c.bits).wasOk()) << c.bits;

        const auto back = readWav(file);
        EXPECT_EQ(back.bitsPerSample, c.bits);
        EXPECT_EQ(back.floatingPoint, c.floatingPoint);
        EXPECT_EQ(back.sampleRate, 96000.0);
        ASSERT_EQ(back.audio.getNumChannels(), 2);
        ASSERT_EQ(back.audio.getNumSamples(), 1000);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 1000; ++i)
                ASSERT_NEAR(back.audio.getSample(channel, i), audio.getSample(channel, i), c.tolerance)
                    << c.bits << " bits, channel " << channel << " at " << i;
    }
    // Nothing but the files themselves is left in the folder.
    EXPECT_EQ(folder.get().getNumberOfChildFiles(juce::File::findFilesAndDirectories |
                                                 juce::File::ignoreHiddenFiles | juce::File::findFiles),
              3);
    // The count above leaves hidden files out, so names starting with a dot are searched for
    // separately.
    EXPECT_EQ(folder.get().findChildFiles(juce::File::findFiles, false, ".*").size(), 0);
}

// A failed export never touches what is at the target and says why.
TEST_F(ExportTest, AFailedExportLeavesTheOldFileAndSaysWhy)
{
    load(0, decayingIR(300, 1));
    const auto existing = folder.getChildFile("kept.wav");
    existing.replaceWithText("the user's older file");
    // An ordinary file that a later case uses as if it were the parent folder, so nothing can be
    // created below it.
    const auto blocker = folder.getChildFile("not a folder");
    blocker.replaceWithText("x");
    const auto aFolder = folder.getChildFile("a folder.wav");
    ASSERT_TRUE(aFolder.createDirectory());

    struct Case
    {
        const char* what;
        juce::File target;
        ExportSettings settings;
        ExportRenderer::MixFactory factory;
    };
    // Takes the place of the real mix factory, so that the render receives valid settings and
    // fails just because its IRs never arrive.
    const auto stuck = [](const ExportSource&, double, int) -> std::unique_ptr<SlotMix>
    {
        return std::make_unique<StuckMix>();
    };
    const Case cases[] = {
        {"refused bit depth", existing, settingsFor(2, 48000, 12), ExportRenderer::makeOfflineMix},
        {"refused rate", existing, settingsFor(2, 0, 24), ExportRenderer::makeOfflineMix},
        {"refused length", existing, settingsFor(2, 192000, 24, std::numeric_limits<int>::max()),
         ExportRenderer::makeOfflineMix},
        {"IRs not installed in time", existing, settingsFor(2, 48000, 24), stuck},
        {"target is a folder", aFolder, settingsFor(2, 48000, 24), ExportRenderer::makeOfflineMix},
        {"parent is a file", blocker.getChildFile("IR Export.wav"), settingsFor(2, 48000, 24),
         ExportRenderer::makeOfflineMix},
    };

    for (const auto& c : cases)
    {
        const auto result =
            ExportRenderer::exportTo(c.target, *capture(), c.settings, notCancelled, c.factory);
        EXPECT_TRUE(result.failed()) << c.what;
        EXPECT_TRUE(result.getErrorMessage().isNotEmpty()) << c.what;
    }
    // Looked at once all the cases have run: four of them aim at this file, and any one that
    // touched it would show here.
    EXPECT_EQ(existing.loadFileAsString(), "the user's older file");
    EXPECT_TRUE(aFolder.isDirectory());
    EXPECT_EQ(blocker.loadFileAsString(), "x");
    // No temporary file is left behind.
    EXPECT_EQ(folder.get().findChildFiles(juce::File::findFiles, false, ".*").size(), 0);
}

TEST_F(ExportTest, AShortIRExportsAsTheNormalisedIR)
{
    const auto ir = decayingIR(300, 2);
    load(2, ir);

    // A one-channel IR sounds the same on both sides, and the mean of two equal channels is that
    // channel again, so stereo and mono share the same expected samples.
    for (const auto channels : {2, 1})
    {
        const auto file = folder.getChildFile("short " + juce::String(channels) + ".wav");
        file.replaceWithText("replaced");
        ASSERT_TRUE(exportTo(file, settingsFor(channels, 48000, 32)).wasOk());

        const auto back = readWav(file);
        ASSERT_EQ(back.audio.getNumChannels(), channels);
        EXPECT_EQ(back.audio.getNumSamples(), 1024);

        // The convolution gain of a slot sounding alone is a constant factor and drops out when
        // the peak is normalised, so scaling the IR by its own peak is enough. The fade covers the
        // last 48 of the 1024 samples and does not reach the 300 that matter.
        const auto peak = ir.getMagnitude(0, 0, 300);
        std::vector<double> expected;
        for (int i = 0; i < 300; ++i)
            expected.push_back(ir.getSample(0, i) * 0.96605086 / peak);
        for (int channel = 0; channel < channels; ++channel)
        {
            EXPECT_LT(largestDifference(back.audio, channel, expected), 2.0e-5f) << channels << " channels";
            EXPECT_NEAR(back.audio.getMagnitude(channel, 0, back.audio.getNumSamples()), 0.96605086f,
                        1.0e-6f);
        }
    }
}

// Every ramp of the mix has settled before the impulse: the slot's polarity and delay apply in full
// from the first sample.
TEST_F(ExportTest, PolarityAndDelayApplyFromTheFirstSample)
{
    const auto ir = decayingIR(300, 12);
    load(0, ir);
    const auto peak = ir.getMagnitude(0, 0, 300);

    struct Case
    {
        bool inverted;
        float delayMs;
        int shift;
    };
    // The shift is the delay in samples at 48 kHz: 1 ms is 48 and 2.5 ms is 120. The last case
    // combines polarity and delay, so neither may cancel the other.
    for (const auto& c : {Case{true, 0.0f, 0}, Case{false, 1.0f, 48}, Case{true, 2.5f, 120}})
    {
        state.getSlot(0).getPhaseParam()->setValueNotifyingHost(c.inverted ? 1.0f : 0.0f);
        auto* delay = state.getSlot(0).getDelayParam();
        // The host-facing setter takes a value from 0 to 1, so the milliseconds are first
        // converted through the parameter's own range.
        delay->setValueNotifyingHost(delay->convertTo0to1(c.delayMs));

        // The samples before the shift stay at zero, so sound that arrives too early also counts
        // as a difference.
        std::vector<double> expected(static_cast<std::size_t>(300 + c.shift), 0.0);
        for (int i = 0; i < 300; ++i)
            expected[static_cast<std::size_t>(i + c.shift)] =
                (c.inverted ? -1.0 : 1.0) * ir.getSample(0, i) * 0.96605086 / peak;

        const auto file = folder.getChildFile("settled.wav");
        ASSERT_TRUE(exportTo(file, settingsFor(1, 48000, 32)).wasOk());
        EXPECT_LT(largestDifference(readWav(file).audio, 0, expected), 1.0e-4f)
            << c.inverted << " " << c.delayMs;
    }
}

// The export plays the slots as the live mix does: each IR at its blend weight, summed.
TEST_F(ExportTest, ABlendOfTwoSlotsIsTheWeightedSumOfTheirIRs)
{
    const auto first = decayingIR(400, 3);
    const auto second = decayingIR(700, 4, 150.0f);
    load(1, first);
    load(3, second);
    const auto w1 = 0.3f;
    const auto w3 = 0.7f;
    state.getSlot(1).normalisedBlendWeight = w1;
    state.getSlot(3).normalisedBlendWeight = w3;

    std::vector<double> expected(700, 0.0);
    // Here the convolution gains do not drop out: each IR has its own, and together with the
    // weights they set the ratio of the two parts. Just a factor common to both would vanish in
    // normalising.
    const auto c1 = convolutionNormalisation(first);
    const auto c3 = convolutionNormalisation(second);
    for (int i = 0; i < 700; ++i)
        expected[static_cast<std::size_t>(i)] =
            (i < 400 ? w1 * c1 * first.getSample(0, i) : 0.0) + w3 * c3 * second.getSample(0, i);
    // The peak has to be taken from the finished sum, because samples of the two IRs can add up or
    // cancel.
    auto peak = 0.0;
    for (const auto value : expected)
        peak = std::max(peak, std::abs(value));
    // Rounded through float, since the file holds 32-bit floats.
    for (auto& value : expected)
        value = static_cast<double>(static_cast<float>(value / peak * 0.96605086));

    const auto file = folder.getChildFile("blend.wav");
    ASSERT_TRUE(exportTo(file, settingsFor(2, 48000, 32)).wasOk());
    const auto back = readWav(file);
    ASSERT_EQ(back.audio.getNumSamples(), 1024);
    EXPECT_LT(largestDifference(back.audio, 0, expected), 2.0e-5f);
    EXPECT_LT(largestDifference(back.audio, 1, expected), 2.0e-5f);

    // A soloed slot alone.
    state.getSlot(3).getSoloParam()->setValueNotifyingHost(1.0f);
    ASSERT_TRUE(exportTo(file, settingsFor(1, 48000, 32)).wasOk());
    const auto soloed = readWav(file);
    std::vector<double> soloExpected;
    // Alone, the second IR needs neither its weight of 0.7 nor its convolution gain, as both
    // vanish when the peak is normalised.
    const auto soloPeak = second.getMagnitude(0, 0, 700);
    for (int i = 0; i < 700; ++i)
        soloExpected.push_back(second.getSample(0, i) * 0.96605086 / soloPeak);
    EXPECT_LT(largestDifference(soloed.audio, 0, soloExpected), 2.0e-5f);
}

TEST_F(ExportTest, LengthFollowsTheLongestIRAtTheExportRate)
{
    // One second at 48 kHz, exported at 96 kHz: two seconds plus the 0.1 s tail.
    load(0, decayingIR(48000, 5, 4000.0f));
    // At 96000 Hz the IR lasts 2 * 48000 = 96000 samples and the tail of 0.1 s adds 9600, which
    // makes 105600. A requested length replaces this estimate, with no tail added.
    EXPECT_EQ(ExportRenderer::renderLength(*capture(), 96000, -1), 105600);
    EXPECT_EQ(ExportRenderer::renderLength(*capture(), 96000, 200000), 200000);

    const auto file = folder.getChildFile("long.wav");
    ASSERT_TRUE(exportTo(file, settingsFor(2, 96000, 24)).wasOk());
    const auto back = readWav(file);
    // Rounding 105600 up gives 131072 at most. The bounds also admit 65536, the next lower power,
    // for a tail that has become inaudible.
    EXPECT_LE(back.audio.getNumSamples(), 131072);
    EXPECT_TRUE(juce::isPowerOfTwo(back.audio.getNumSamples()));
    EXPECT_GE(back.audio.getNumSamples(), 65536);

    // A requested length below the estimate cuts the response there.
    ASSERT_TRUE(exportTo(file, settingsFor(2, 96000, 24, 5000)).wasOk());
    EXPECT_EQ(readWav(file).audio.getNumSamples(), 5000);

    // A switched-off slot does not count.
    state.getSlot(0).getEnabledParam()->setValueNotifyingHost(0.0f);
    // With no slot left to sound the length falls back to one second, 96000 samples at this rate.
    EXPECT_EQ(ExportRenderer::renderLength(*capture(), 96000, -1), 96000);
}

// In audition only the audition slot sounds, and its IR sets the length.
TEST_F(ExportTest, InAuditionTheAuditionSlotAloneIsExported)
{
    // This slot is on and has an IR, so the comparison at the end fails if audition lets it
    // through.
    load(0, decayingIR(300, 10));
    const auto auditioned = decayingIR(60000, 11, 20000.0f);
    auto& audition = state.getAuditionSlot();
    // The load helper reaches just the numbered slots, so its steps are done by hand here,
    // including the EQ switch that SetUp leaves alone for this slot.
    auto cached =
        processor.irCache->put("export test audition", juce::AudioBuffer<float>(auditioned), sampleRate);
    audition.setCurrentIR(cached, "export test audition");
    audition.getInfo().setProperty(ImpulseState::FilepathHashId, "export test audition", nullptr);
    audition.getEnabledParam()->setValueNotifyingHost(1.0f);
    audition.getFilterState().getEqEnabled()->setValueNotifyingHost(0.0f);
    state.getRuntime().setProperty(ApplicationState::AuditionId, true, nullptr);

    // The 60000 samples of the audition IR plus 0.1 s, which is 4800 samples at 48000 Hz. The sum
    // of 64800 then rounds up to the 65536 samples expected in the file.
    EXPECT_EQ(ExportRenderer::renderLength(*capture(), 48000, -1), 60000 + 4800);

    const auto file = folder.getChildFile("audition.wav");
    ASSERT_TRUE(exportTo(file, settingsFor(1, 48000, 32)).wasOk());
    const auto back = readWav(file);
    EXPECT_EQ(back.audio.getNumSamples(), 65536);
    std::vector<double> expected;
    const auto peak = auditioned.getMagnitude(0, 0, 60000);
    for (int i = 0; i < 60000; ++i)
        expected.push_back(auditioned.getSample(0, i) * 0.96605086 / peak);
    EXPECT_LT(largestDifference(back.audio, 0, expected), 1.0e-4f);
}

TEST_F(ExportTest, NoIRExportsOneSecondOfSilenceAsASilentFile)
{
    EXPECT_EQ(ExportRenderer::renderLength(*capture(), 48000, -1), 48000);

    const auto file = folder.getChildFile("silent.wav");
    ASSERT_TRUE(exportTo(file, settingsFor(2, 48000, 16)).wasOk());
    const auto back = readWav(file);
    // One second is 48000 samples. Since none is audible, the whole render counts and is padded to
    // 65536, and a peak of zero is not normalised, so no division by zero can put NaN into the
    // file.
    EXPECT_EQ(back.audio.getNumSamples(), 65536);
    EXPECT_EQ(back.audio.getMagnitude(0, 0, back.audio.getNumSamples()), 0.0f);
    EXPECT_EQ(back.audio.getMagnitude(1, 0, back.audio.getNumSamples()), 0.0f);
}

// The render reads only the copy taken when it started.
TEST_F(ExportTest, EditsAfterTheCaptureDoNotReachTheRender)
{
    const auto ir = decayingIR(300, 6);
    load(0, ir);
    const auto source = capture();

    // The slot is emptied, its polarity flipped and other audio cached under the same digest, all
    // between the capture and the render.
    state.clearImpulseInternal(0);
    state.getSlot(0).getPhaseParam()->setValueNotifyingHost(1.0f);
    processor.irCache->put("export test 0", decayingIR(300, 60), sampleRate);

    const auto file = folder.getChildFile("captured.wav");
    ASSERT_TRUE(ExportRenderer::exportTo(file, *source, settingsFor(1, 48000, 32), notCancelled).wasOk());
    const auto back = readWav(file);
    // The first sample is 0.9 before normalising. A cleared slot would make it zero and the
    // flipped polarity would make it negative.
    EXPECT_NEAR(back.audio.getSample(0, 0), 0.9f * 0.96605086f / ir.getMagnitude(0, 0, 300), 1.0e-5f);
}

//==============================================================================
namespace
{
// Export requests through the application state, with the save chooser replaced.
class ExportHandOffTest : public ExportTest
{
protected:
    // The answer the replaced chooser gives. An empty file stands for a cancelled dialog.
    juce::File chosen;
    std::vector<juce::File> proposals;
    std::vector<juce::String> errors;
    int refreshes = 0;

    void SetUp() override
    {
        ExportTest::SetUp();
        // Answers within the call itself, so when exportWav returns the choice has already been
        // made and no dialog is waiting.
        state.getExportControl().chooseFile =
            [this](const juce::File& proposed, std::function<void(const juce::File&)> onChosen)
        {
            proposals.push_back(proposed);
            onChosen(chosen);
        };
        state.onErrorMessage = [this](const juce::String& message)
        {
            errors.push_back(message);
        };
        state.refreshLibrary = [this]
        {
            ++refreshes;
        };
    }

    // A fatal assertion in here ends just this helper, not the test that called it, so callers
    // still check the outcome themselves.
    void exportAndWait(const juce::File& file, const ExportSettings& settings = settingsFor(2, 48000, 24))
    {
        chosen = file;
        state.getExportControl().exportWav(settings);
        // There is no bouncer while nothing has been exported yet, for instance after a cancelled
        // first request, so null counts as finished.
        ASSERT_TRUE(runMessageLoopUntil(
            [this]
            {
                return state.getExportControl().getBouncer() == nullptr ||
                       !state.getExportControl().getBouncer()->isBusy();
            }));
        // Errors and refreshes can still be queued when the bouncer is no longer busy, so the
        // queue is emptied before the caller counts them.
        deliverPostedMessages();
    }

    juce::String lastExportFolder() const
    {
        return state.getSettings()[ApplicationState::LastExportDirectoryId];
    }
};
} // namespace

TEST_F(ExportHandOffTest, ProposesTheLastExportFolderAndRemembersIt)
{
    load(0, decayingIR(300, 7));
    const auto desktop = Directories::getDesktopDir();

    // Cancelled first: nothing remembered, nothing rendered.
    exportAndWait(juce::File());
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals.back(), desktop.getChildFile("IR Export.wav"));
    EXPECT_TRUE(lastExportFolder().isEmpty());
    EXPECT_EQ(state.getExportControl().getBouncer(), nullptr);

    const auto target = folder.getChildFile("Exports").getChildFile("Cab.wav");
    // The folder has to exist before the export, which does not get to create it here.
    ASSERT_TRUE(target.getParentDirectory().createDirectory());
    exportAndWait(target);
    EXPECT_TRUE(target.existsAsFile());
    EXPECT_EQ(lastExportFolder(), target.getParentDirectory().getFullPathName());
    EXPECT_TRUE(errors.empty());
    // A setting shared with the user's other instances.
    const auto settingsFile = Directories::getDefaultAppDir().getChildFile(ApplicationState::SettingsFile);
    EXPECT_TRUE(settingsFile.loadFileAsString().contains(target.getParentDirectory().getFullPathName()));

    // The next export starts there; a cancelled one keeps it.
    exportAndWait(juce::File());
    // The folder is remembered but not the file name, so the proposal is the standard name beside
    // the last export.
    EXPECT_EQ(proposals.back(), target.getSiblingFile("IR Export.wav"));
    EXPECT_EQ(lastExportFolder(), target.getParentDirectory().getFullPathName());

    // A remembered folder that has gone is passed over.
    ASSERT_TRUE(target.getParentDirectory().deleteRecursively());
    // The deleted folder is still the stored setting, so the proposal has to check that it exists
    // before using it and otherwise return to the desktop.
    exportAndWait(juce::File());
    EXPECT_EQ(proposals.back(), desktop.getChildFile("IR Export.wav"));
}

TEST_F(ExportHandOffTest, RefreshesTheLibraryOnlyWhenTheExportLandsInTheFolderInView)
{
    load(0, decayingIR(300, 8));
    const auto shown = folder.getChildFile("Shown");
    const auto other = folder.getChildFile("Other");
    ASSERT_TRUE(shown.createDirectory());
    ASSERT_TRUE(other.createDirectory());
    state.displayedDirectory().setValue(shown);

    // This export succeeds but lands in a folder that is not shown, so a refresh would gain
    // nothing.
    exportAndWait(other.getChildFile("a.wav"));
    EXPECT_EQ(refreshes, 0);
    exportAndWait(shown.getChildFile("b.wav"));
    EXPECT_EQ(refreshes, 1);
    // The same folder named in other letter case.
    state.displayedDirectory().setValue(juce::File(shown.getFullPathName().toUpperCase()));
    exportAndWait(shown.getChildFile("c.wav"));
    EXPECT_EQ(refreshes, 2);
    EXPECT_TRUE(errors.empty());
}

TEST_F(ExportHandOffTest, AFailedExportReachesTheUserAndKeepsTheOldFile)
{
    const auto target = folder.getChildFile("old.wav");
    target.replaceWithText("keep me");
    // The target's folder is the one in view, so a successful export would have refreshed the
    // library. The count of 0 below is therefore due to the failure.
    state.displayedDirectory().setValue(folder.get());
    // A depth of 20 bits is refused, which is what makes this export fail.
    exportAndWait(target, settingsFor(2, 48000, 20));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front().contains(target.getFullPathName()));
    EXPECT_EQ(target.loadFileAsString(), "keep me");
    EXPECT_EQ(refreshes, 0);
}

// One export at a time: a request while one renders is refused, and the running one is not harmed.
TEST_F(ExportHandOffTest, ASecondExportWhileTheFirstRunsIsRefused)
{
    load(0, decayingIR(300, 9));
    std::promise<void> release;
    // Shared, because a plain future can only be moved and the lambdas that capture it would then
    // not be copyable.
    auto released = release.get_future().share();
    std::atomic<int> started{0};
    state.getExportControl().makeBouncer = [this, released, &started]
    {
        auto bouncer = std::make_unique<Bouncer>(state);
        bouncer->mixFactory = [released, &started](const ExportSource& source, double rate, int block)
        {
            ++started;
            // Holds the first render until the test lets go. The time limit keeps a failing test
            // from hanging here for good.
            released.wait_for(std::chrono::milliseconds(hangTimeoutMs));
            return ExportRenderer::makeOfflineMix(source, rate, block);
        };
        return bouncer;
    };

    const auto first = folder.getChildFile("first.wav");
    const auto second = folder.getChildFile("second.wav");
    chosen = first;
    state.getExportControl().exportWav(settingsFor(2, 48000, 24));
    // Waits until the first render is inside its factory. From there it cannot finish on its own,
    // so the second request is certain to meet a busy bouncer.
    ASSERT_TRUE(waitUntil([&] { return started.load() == 1; }));
    ASSERT_TRUE(state.getExportControl().getBouncer()->isBusy());

    chosen = second;
    state.getExportControl().exportWav(settingsFor(2, 48000, 24));
    deliverPostedMessages();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors.front().contains("still running"));
    // A count still at 1 shows that the refused request never got as far as making a mix.
    EXPECT_EQ(started.load(), 1);

    release.set_value();
    ASSERT_TRUE(runMessageLoopUntil([this] { return !state.getExportControl().getBouncer()->isBusy(); }));
    EXPECT_TRUE(first.existsAsFile());
    EXPECT_FALSE(second.existsAsFile());

    // Once it has finished, the next export runs.
    exportAndWait(second);
    EXPECT_TRUE(second.existsAsFile());
    // The one error is still the earlier refusal; the later export added none.
    EXPECT_EQ(errors.size(), 1u);
}

// An instance closed during an export stops it, joins its thread and runs no completion.
TEST(ExportLifetime, AnInstanceClosedDuringAnExportJoinsItsRenderer)
{
    TemporaryFolder folder;
    // These flags live outside the inner scope because the renderer's thread uses them until the
    // processor's destruction has joined it.
    std::atomic<bool> inFactory{false};
    std::atomic<bool> released{false};
    // The callbacks hold this counter by shared ownership, so one that ran late would still find
    // it alive and be counted.
    auto completions = std::make_shared<std::atomic<int>>(0);
    {
        auto processor = std::make_unique<PluginProcessor>();
        auto& state = processor->getApplicationState();
        state.getExportControl().chooseFile =
            [&](const juce::File&, std::function<void(const juce::File&)> onChosen)
        {
            onChosen(folder.getChildFile("never.wav"));
        };
        state.onErrorMessage = [completions](const juce::String&)
        {
            ++*completions;
        };
        state.refreshLibrary = [completions]
        {
            ++*completions;
        };
        state.getExportControl().makeBouncer = [&]
        {
            auto bouncer = std::make_unique<Bouncer>(state);
            bouncer->mixFactory = [&](const ExportSource& source, double rate, int block)
            {
                inFactory = true;
                EXPECT_TRUE(waitUntil([&] { return released.load(); }));
                return ExportRenderer::makeOfflineMix(source, rate, block);
            };
            return bouncer;
        };
        // Ten seconds at 192 kHz are 1,920,000 samples, enough for the render to be under way
        // still when the processor is destroyed.
        state.getExportControl().exportWav(settingsFor(2, 192000, 24, 192000 * 10));
        ASSERT_TRUE(waitUntil([&] { return inFactory.load(); }));
        // Released before the reset, since the destruction joins the renderer's thread and would
        // otherwise sit waiting while that thread waits for this flag.
        released = true;
        processor.reset();
    }
    ASSERT_TRUE(deliverPostedMessages()); // whatever the renderer posted before it was joined
    EXPECT_EQ(completions->load(), 0);
    EXPECT_FALSE(folder.getChildFile("never.wav").exists());
}
} // namespace ExportTestsFile
