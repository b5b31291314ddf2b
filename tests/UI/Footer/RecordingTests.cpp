#include "Common/Directories.h"
#include "Common/RecordingNames.h"
#include "Plugin/PluginProcessor.h"
#include "Plugin/Recorder.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "Support/FakeHome.h"
#include "Support/SmallFileSystem.h"
#include "Support/SyntheticMouse.h"
#include "Support/Takes.h"
#include "Support/TestSupport.h"
#include "UI/Footer/Footer.h"
#include "UI/MainComponent.h"
#include "UI/Settings/RecordingTakeFlow.h"
#include "UI/Settings/SaveRecordingDialog.h"
#include "td_base/OrphanedThreads.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <thread>
#include <unistd.h>

namespace RecordingTestsFile
{
namespace
{
constexpr double rate = 48000.0;
constexpr float lsb = 1.0f / 32767.0f;

// A repeatable signal that differs from block to block.
float signal(int channel, juce::int64 frame)
{
    return 0.6f * std::sin(0.0123f * static_cast<float>(frame) * static_cast<float>(channel + 1)) +
           0.2f * std::sin(0.00071f * static_cast<float>(frame * frame % 100003));
}

juce::AudioBuffer<float> readWav(const juce::File& file, double* sampleRate = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels),
                                   static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

// Pushes numBlocks blocks of the signal, as the audio thread does; returns what it pushed.
juce::AudioBuffer<float> pushBlocks(Recorder& recorder, int numBlocks, int blockSize,
                                    juce::int64 firstFrame = 0)
{
    juce::AudioBuffer<float> pushed(2, numBlocks * blockSize);
    juce::AudioBuffer<float> block(2, blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                block.setSample(channel, i, signal(channel, firstFrame + b * blockSize + i));
        recorder.pushBlock(block, blockSize);
        for (int channel = 0; channel < 2; ++channel)
            pushed.copyFrom(channel, b * blockSize, block, channel, 0, blockSize);
    }
    return pushed;
}

// Where the samples of a WAV file's data chunk start (0 without one).
size_t dataStartOf(const juce::MemoryBlock& wav)
{
    const auto* bytes = static_cast<const unsigned char*>(wav.getData());
    for (size_t offset = 12; offset + 8 <= wav.getSize();)
    {
        if (std::memcmp(bytes + offset, "data", 4) == 0)
            return offset + 8;
        offset += 8 + juce::ByteOrder::littleEndianInt(bytes + offset + 4);
        offset += offset & 1;
    }
    return 0;
}

::testing::AssertionResult sameWithin16Bits(const juce::AudioBuffer<float>& expected,
                                            const juce::AudioBuffer<float>& actual)
{
    if (expected.getNumChannels() != actual.getNumChannels() ||
        expected.getNumSamples() != actual.getNumSamples())
        return ::testing::AssertionFailure()
               << "shape " << actual.getNumChannels() << "x" << actual.getNumSamples() << ", expected "
               << expected.getNumChannels() << "x" << expected.getNumSamples();
    for (int channel = 0; channel < expected.getNumChannels(); ++channel)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            if (std::abs(expected.getSample(channel, i) - actual.getSample(channel, i)) > lsb)
                return ::testing::AssertionFailure()
                       << "channel " << channel << " frame " << i << ": " << actual.getSample(channel, i)
                       << " instead of " << expected.getSample(channel, i);
    return ::testing::AssertionSuccess();
}

//==============================================================================
TEST(RecordingNames, TypedNamesBecomeOnePlainFileNameInTheFolder)
{
    const juce::String longGuitar =
        juce::String::repeatedString(juce::CharPointer_UTF8("\xf0\x9f\x8e\xb8"), 128);
    const std::pair<juce::String, juce::String> cases[] = {
        {"Take", "Take"},
        {"  Take  ", "Take"},
        {"x.wav", "x"}, // not x.wav.wav
        {"x.WAV", "x"},
        {"x.wav.wav", "x.wav"},    // one extension dropped, one added
        {"Riff: A/B?", "Riff AB"}, // the framework's legal form
        {"../../etc/passwd", "etcpasswd"},
        {"..", ""},
        {".wav", ""},
        {"   ", ""},
        {"/", ""},
        {".hidden take", "hidden take"},
        {"take.", "take"},
        {"line\nbreak\ttab", "linebreaktab"},
        {juce::CharPointer_UTF8("caf\xc3\xa9"), juce::CharPointer_UTF8("caf\xc3\xa9")},
    };
    for (const auto& [typed, stem] : cases)
        EXPECT_EQ(RecordingNames::keptStem(typed), stem) << typed;

    // 128 four-byte characters are cut at a character boundary to fit the file system.
    const auto cut = RecordingNames::keptStem(longGuitar);
    EXPECT_LE(cut.getNumBytesAsUTF8(), static_cast<size_t>(RecordingNames::maxStemBytes));
    EXPECT_EQ(cut.getNumBytesAsUTF8() % 4, 0u);
    EXPECT_TRUE(longGuitar.startsWith(cut));
    // A cut that ends on a dot drops the dot too.
    const juce::String e(juce::CharPointer_UTF8("\xc3\xa9"));
    const auto dotted = RecordingNames::keptStem(juce::String::repeatedString(e, 99) + "." +
                                                 juce::String::repeatedString(e, 3));
    EXPECT_EQ(dotted, juce::String::repeatedString(e, 99));

    const juce::File folder("/tmp/takes");
    EXPECT_EQ(RecordingNames::candidate(folder, "Take", 1).getFileName(), "Take.wav");
    EXPECT_EQ(RecordingNames::candidate(folder, "Take", 2).getFileName(), "Take (2).wav");
}

TEST(RecordingNames, KeepingNeverReplacesAFile)
{
    VARO::Test::TemporaryFolder folder;
    const auto makeTake = [&](const juce::String& name, const juce::String& content)
    {
        const auto file = folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithText(content));
        return file;
    };

    const auto first = RecordingNames::keepTake(makeTake("unsaved recording 1.wav", "one"), "Take");
    const auto second = RecordingNames::keepTake(makeTake("unsaved recording 2.wav", "two"), "Take.wav");
    const auto third = RecordingNames::keepTake(makeTake("unsaved recording 3.wav", "three"), "Take");
    EXPECT_EQ(first.getFileName(), "Take.wav");
    EXPECT_EQ(second.getFileName(), "Take (2).wav");
    EXPECT_EQ(third.getFileName(), "Take (3).wav");
    EXPECT_EQ(first.loadFileAsString(), "one");
    EXPECT_EQ(second.loadFileAsString(), "two");
    EXPECT_EQ(third.loadFileAsString(), "three");
    EXPECT_FALSE(folder.getChildFile("unsaved recording 1.wav").exists());

    // An unusable name keeps the take where it is.
    const auto take = makeTake("unsaved recording 4.wav", "four");
    EXPECT_EQ(RecordingNames::keepTake(take, "/.."), juce::File());
    EXPECT_TRUE(take.existsAsFile());

    // A name that begins as a home folder does ("~") stays in the folder too.
    const auto tilde = RecordingNames::keepTake(take, "~");
    EXPECT_EQ(tilde.getFileName(), "~.wav");
    EXPECT_EQ(tilde.getParentDirectory(), folder.get());
    const auto escaped = RecordingNames::keepTake(tilde, "../escape");
    // A path in the name never leaves the folder.
    EXPECT_EQ(escaped.getParentDirectory(), folder.get());
    EXPECT_FALSE(folder.get().getParentDirectory().getChildFile("escape.wav").exists());
}

//==============================================================================
TEST(Recorder, ATakeHoldsExactlyThePushedBlocksAndNeverReplacesAFile)
{
    VARO::Test::TemporaryFolder folder;
    Recorder recorder;
    recorder.prepare(rate, 2, 256);

    juce::String error;
    const auto file = folder.getChildFile("take.wav");
    ASSERT_TRUE(recorder.start(file, error)) << error;
    EXPECT_TRUE(recorder.isRecording());
    const auto pushed = pushBlocks(recorder, 40, 256);
    const auto result = VARO::Test::finishTake(recorder);
    EXPECT_FALSE(recorder.isRecording());

    EXPECT_TRUE(result.isComplete());
    EXPECT_EQ(result.file, file);
    EXPECT_EQ(result.framesWritten, 40 * 256);
    double fileRate = 0.0;
    const auto audio = readWav(file, &fileRate);
    EXPECT_EQ(fileRate, rate);
    EXPECT_TRUE(sameWithin16Bits(pushed, audio));

    // Blocks pushed while no take runs go nowhere; an existing file is never started over.
    pushBlocks(recorder, 4, 256);
    EXPECT_FALSE(recorder.start(file, error));
    EXPECT_EQ(readWav(file).getNumSamples(), 40 * 256);
}

TEST(Recorder, AFullFifoDropsBlocksWithACountInsteadOfWaiting)
{
    VARO::Test::TemporaryFolder folder;
    Recorder recorder(false);             // nothing drains until the take stops
    recorder.prepare(rate, 2, 256, 0.05); // room for 2 400 frames
    juce::String error;
    ASSERT_TRUE(recorder.start(folder.getChildFile("take.wav"), error)) << error;

    pushBlocks(recorder, 20, 256);
    EXPECT_EQ(recorder.getDroppedFrames(), 20 * 256 - (2400 / 256) * 256);
    const auto result = VARO::Test::finishTake(recorder);
    EXPECT_FALSE(result.isComplete());
    EXPECT_EQ(result.framesWritten, (2400 / 256) * 256);
    EXPECT_EQ(result.framesDropped, 20 * 256 - result.framesWritten);
    EXPECT_TRUE(
        Footer::describeTakeProblem(false, false, result.framesDropped, rate).contains("ms of audio"));
}

// A take is never written through a name that exists, not even through a link.
TEST(Recorder, ATakeNeverWritesThroughAnExistingName)
{
    VARO::Test::TemporaryFolder folder;
    const auto existing = folder.getChildFile("existing.wav");
    ASSERT_TRUE(existing.replaceWithText("kept"));
    const auto link = folder.getChildFile("link.wav");
    ASSERT_TRUE(existing.createSymbolicLink(link, false));
    Recorder recorder;
    recorder.prepare(rate, 2, 512);
    juce::String error;
    EXPECT_FALSE(recorder.start(link, error));
    EXPECT_EQ(error, "The file exists already.");
    EXPECT_EQ(existing.loadFileAsString(), "kept");
}

// A write error mid-take (the take's descriptor swapped for /dev/full, which needs no mount rights
// and so runs everywhere): the recorder says so rather than cutting the take silently.
TEST(Recorder, AFullDiskIsReportedNotSilentlyCut)
{
    if (!juce::File("/dev/full").exists())
        GTEST_SKIP() << "no /dev/full";
    Recorder recorder;
    recorder.prepare(rate, 2, 512);
    juce::String error;
    VARO::Test::TemporaryFolder folder;
    const auto file = folder.getChildFile("take.wav");
    ASSERT_TRUE(recorder.start(file, error)) << error;
    const auto fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    // Every descriptor of the take now writes to the full device.
    bool swapped = false;
    for (int candidate = 3; candidate < 1024 && !swapped; ++candidate)
    {
        char path[64];
        char target[4096] = {};
        std::snprintf(path, sizeof(path), "/proc/self/fd/%d", candidate);
        const auto length = ::readlink(path, target, sizeof(target) - 1);
        if (length > 0 && juce::String(target) == file.getFullPathName())
            swapped = ::dup2(fd, candidate) == candidate;
    }
    ::close(fd);
    ASSERT_TRUE(swapped);

    pushBlocks(recorder, 200, 512); // far more than the stream's buffer
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return recorder.hasStalled(); }));
    const auto result = VARO::Test::finishTake(recorder);
    EXPECT_TRUE(result.writeFailed);
    EXPECT_FALSE(result.isComplete());
    EXPECT_TRUE(Footer::describeTakeProblem(true, false, 0, rate).contains("disk may be full"));
}

// A disk that fills up during a take: the recorder says so, and the file is a valid WAV of exactly
// the frames that reached the disk, whatever its buffers held. A disk full from the start leaves a
// take of no frames.
TEST(Recorder, AFullDiskIsReportedAndTheTakeHoldsWhatReachedIt)
{
    VARO::Test::SmallFileSystem disk(1024 * 1024);
    VARO::Test::SmallFileSystem fullDisk(64 * 1024);
    if (!disk.isMounted() || !fullDisk.isMounted())
        GTEST_SKIP() << disk.whyNot();

    Recorder recorder;
    recorder.prepare(rate, 2, 512);
    juce::String error;
    const auto file = disk.folder().getChildFile("take.wav");
    ASSERT_TRUE(recorder.start(file, error)) << error;
    const auto before = pushBlocks(recorder, 100, 512); // 200 KB, most of it on disk before it fills
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return file.getSize() >= 150 * 1024; }));
    ASSERT_TRUE(disk.fill());
    const auto after = pushBlocks(recorder, 100, 512, 100 * 512); // far more than the writer's buffers
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return recorder.hasStalled(); }));
    const auto result = VARO::Test::finishTake(recorder);
    EXPECT_TRUE(result.writeFailed);
    EXPECT_FALSE(result.isComplete());
    EXPECT_TRUE(Footer::describeTakeProblem(true, false, 0, rate).contains("disk may be full"));

    // What reached the disk is the start of what was pushed (the last page the file had may still
    // have taken a little of the second half).
    juce::AudioBuffer<float> pushed(2, before.getNumSamples() + after.getNumSamples());
    for (int channel = 0; channel < 2; ++channel)
    {
        pushed.copyFrom(channel, 0, before, channel, 0, before.getNumSamples());
        pushed.copyFrom(channel, before.getNumSamples(), after, channel, 0, after.getNumSamples());
    }
    ASSERT_GT(result.framesWritten, 0);
    ASSERT_LT(result.framesWritten, pushed.getNumSamples());
    const auto back = readWav(file);
    ASSERT_EQ(back.getNumSamples(), result.framesWritten);
    juce::AudioBuffer<float> reached(2, static_cast<int>(result.framesWritten));
    for (int channel = 0; channel < 2; ++channel)
        reached.copyFrom(channel, 0, pushed, channel, 0, reached.getNumSamples());
    EXPECT_TRUE(sameWithin16Bits(reached, back));

    ASSERT_TRUE(fullDisk.fill());
    const auto nothing = fullDisk.folder().getChildFile("take.wav");
    ASSERT_TRUE(recorder.start(nothing, error)) << error;
    pushBlocks(recorder, 50, 512);
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return recorder.hasStalled(); }));
    const auto empty = VARO::Test::finishTake(recorder);
    EXPECT_TRUE(empty.writeFailed);
    EXPECT_EQ(empty.framesWritten, 0);
}

TEST(Recorder, ClosingMidTakeLeavesAReadableFileWithTheSamplesSoFar)
{
    VARO::Test::TemporaryFolder folder;
    const auto file = folder.getChildFile("take.wav");
    juce::AudioBuffer<float> pushed;
    {
        Recorder recorder;
        recorder.prepare(rate, 2, 128);
        juce::String error;
        ASSERT_TRUE(recorder.start(file, error)) << error;
        pushed = pushBlocks(recorder, 30, 128);
    }
    // The recorder did not wait for its writer: the writer ends once the file is closed.
    ASSERT_TRUE(VARO::Test::waitUntil([] { return td::OrphanedThreads::count() == 0; }));
    EXPECT_TRUE(sameWithin16Bits(pushed, readWav(file)));
}

// A disk that stalls mid-take, for as long as the test holds it: stopping the take and closing the
// recorder both return while the writer waits for the disk, and a new take does not start over
// the one being written. Once the disk answers, the writer ends the take as a readable file with
// every frame that reached the recorder, on its own where the recorder has gone.
TEST(Recorder, AStalledDiskHoldsNeitherTheStopNorTheClose)
{
    for (const bool closed : {false, true})
    {
        SCOPED_TRACE(closed ? "recorder closed" : "take stopped");
        VARO::Test::TemporaryFolder folder;
        const auto file = folder.getChildFile("take.wav");
        VARO::Test::StalledDisk disk;
        auto recorder = std::make_unique<Recorder>();
        recorder->prepare(rate, 2, 512);
        recorder->setWriteGate(disk.gate());
        juce::String error;
        ASSERT_TRUE(recorder->start(file, error)) << error;
        const auto before = pushBlocks(*recorder, 20, 512);
        ASSERT_TRUE(VARO::Test::waitUntil([&] { return disk.isHolding(); }));
        const auto after = pushBlocks(*recorder, 20, 512, 20 * 512); // waits in the FIFO meanwhile

        std::optional<Recorder::TakeResult> result;
        if (closed)
        {
            recorder.reset();
            EXPECT_EQ(td::OrphanedThreads::count(), 1) << "the writer is left to finish on its own";
        }
        else
        {
            recorder->stop();
            EXPECT_FALSE(recorder->isRecording());
            EXPECT_TRUE(recorder->isWritingTake());
            EXPECT_FALSE(recorder->takeResult().has_value());
            juce::String refused;
            EXPECT_FALSE(recorder->start(folder.getChildFile("next.wav"), refused));
            EXPECT_EQ(refused, "The last take is still being written.");
            EXPECT_FALSE(folder.getChildFile("next.wav").exists());
        }
        EXPECT_TRUE(disk.isHolding()) << "the disk answered before the test let it";

        disk.release();
        if (closed)
            ASSERT_TRUE(VARO::Test::waitUntil([] { return td::OrphanedThreads::count() == 0; }));
        else
            ASSERT_TRUE(VARO::Test::waitUntil([&] { return (result = recorder->takeResult()).has_value(); }));
        EXPECT_FALSE(disk.gaveUp());

        juce::AudioBuffer<float> pushed(2, before.getNumSamples() + after.getNumSamples());
        for (int channel = 0; channel < 2; ++channel)
        {
            pushed.copyFrom(channel, 0, before, channel, 0, before.getNumSamples());
            pushed.copyFrom(channel, before.getNumSamples(), after, channel, 0, after.getNumSamples());
        }
        EXPECT_TRUE(sameWithin16Bits(pushed, readWav(file)));
        if (result.has_value())
        {
            EXPECT_TRUE(result->isComplete());
            EXPECT_EQ(result->file, file);
            EXPECT_EQ(result->framesWritten, pushed.getNumSamples());
            // The recorder takes the next take once the last is written.
            ASSERT_TRUE(recorder->start(folder.getChildFile("next.wav"), error)) << error;
            EXPECT_TRUE(VARO::Test::finishTake(*recorder).isComplete());
        }
    }
}

TEST(Recorder, ADeviceThatChangesFormatEndsTheTake)
{
    VARO::Test::TemporaryFolder folder;
    Recorder recorder;
    recorder.prepare(rate, 2, 128);
    juce::String error;
    ASSERT_TRUE(recorder.start(folder.getChildFile("take.wav"), error)) << error;
    pushBlocks(recorder, 10, 128);

    recorder.prepare(rate, 2, 512); // the same format: the take goes on
    EXPECT_FALSE(recorder.hasStalled());
    recorder.prepare(96000.0, 2, 512);
    EXPECT_TRUE(recorder.hasStalled());
    EXPECT_FALSE(recorder.isRecording());
    pushBlocks(recorder, 10, 128); // not recorded at the wrong rate
    const auto result = VARO::Test::finishTake(recorder);
    EXPECT_TRUE(result.formatChanged);
    EXPECT_EQ(result.framesWritten, 10 * 128);
    EXPECT_EQ(result.sampleRate, rate);
}

//==============================================================================
// The footer with the processor's recorder attached (as the standalone application has it) and
// audio played on a thread of the test's own.
struct FooterRecordingFixture : public ::testing::Test
{
    FooterRecordingFixture()
    {
        Directories::getRecordingsDir().deleteRecursively();
        processor.setupWizardDismissed = true;
        // Bypassed, the output is the delayed input: a signal to compare sample for sample.
        auto* enabled =
            processor.getApplicationState().getParameterState().getParameter(ParamIds::enabled.getParamID());
        enabled->setValueNotifyingHost(0.0f);
        processor.prepareToPlay(rate, 256);
        view = &processor.getMainComponent();
        footer = &view->getFooter();
        footer->attachRecorder(&processor.getRecorder());
        footer->onRecordingFinished = [this](const juce::File& file)
        {
            finished.add(file);
        };
        footer->onRecordingError = [this](const juce::String& text)
        {
            errors.add(text);
        };
    }

    ~FooterRecordingFixture() override
    {
        processor.getRecorder().setRepairCalls({}); // a test's calls capture its own locals
        footer->onRecordingFinished = nullptr;
        footer->onRecordingError = nullptr;
        footer->attachRecorder(nullptr);
    }

    // Plays blocks through the processor on an "audio thread"; returns its output.
    juce::AudioBuffer<float> play(int numBlocks)
    {
        juce::AudioBuffer<float> output(2, numBlocks * 256);
        std::thread audio(
            [&]
            {
                juce::AudioBuffer<float> block(2, 256);
                juce::MidiBuffer midi;
                for (int b = 0; b < numBlocks; ++b)
                {
                    for (int channel = 0; channel < 2; ++channel)
                        for (int i = 0; i < 256; ++i)
                            block.setSample(channel, i, signal(channel, framesPlayed + i));
                    processor.processBlock(block, midi);
                    for (int channel = 0; channel < 2; ++channel)
                        output.copyFrom(channel, b * 256, block, channel, 0, 256);
                    framesPlayed += 256;
                }
            });
        audio.join();
        return output;
    }

    // Stops the take and waits until it has been written and handed on.
    void stopTake()
    {
        footer->stopRecording();
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return !footer->isWritingTake(); }));
    }
    // Until a take that the footer stops itself (it can go no further) has been handed on.
    bool takeEnded()
    {
        return VARO::Test::runMessageLoopUntil(
            [this] { return !footer->isRecording() && !footer->isWritingTake(); });
    }

    PluginProcessor processor;
    MainComponent* view = nullptr;
    Footer* footer = nullptr;
    juce::Array<juce::File> finished;
    juce::StringArray errors;
    juce::int64 framesPlayed = 0;
};

TEST_F(FooterRecordingFixture, TheRecordButtonRecordsTheOutputAndBlinksWhileItDoes)
{
    EXPECT_TRUE(footer->getRecordButton().isVisible());
    EXPECT_TRUE(footer->getOpenFolderButton().isVisible());
    EXPECT_TRUE(footer->getRecordButton().getToggleState()); // at rest: its "on" look

    footer->getRecordButton().triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return footer->isRecording(); }));
    EXPECT_FALSE(footer->getRecordButton().getToggleState()); // the blink starts on the other look
    EXPECT_TRUE(footer->getRecordBlinker().isTimerRunning());
    EXPECT_EQ(footer->getRecordBlinker().getTimerInterval(), 500);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return footer->getRecordButton().getToggleState(); }));
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !footer->getRecordButton().getToggleState(); }));

    const auto output = play(60);
    footer->getRecordButton().triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !finished.isEmpty(); }));
    EXPECT_FALSE(footer->isRecording());
    EXPECT_FALSE(footer->getRecordBlinker().isTimerRunning());
    EXPECT_TRUE(footer->getRecordButton().getToggleState());
    EXPECT_TRUE(errors.isEmpty()) << errors.joinIntoString("\n");

    ASSERT_EQ(finished.size(), 1);
    const auto take = finished[0];
    EXPECT_EQ(take.getParentDirectory(), Directories::getRecordingsDir());
    EXPECT_TRUE(take.getFileName().startsWith(RecordingNames::provisionalPrefix));
    EXPECT_TRUE(take.hasFileExtension("wav"));
    EXPECT_GT(output.getMagnitude(0, output.getNumSamples()), 0.1f);
    EXPECT_TRUE(sameWithin16Bits(output, readWav(take)));
}

TEST_F(FooterRecordingFixture, TwoTakesStartedWithinOneSecondBothSurvive)
{
    std::vector<juce::AudioBuffer<float>> outputs;
    for (int take = 0; take < 2; ++take)
    {
        footer->startRecording();
        ASSERT_TRUE(footer->isRecording());
        outputs.push_back(play(20 + take * 10));
        stopTake();
    }
    ASSERT_EQ(finished.size(), 2);
    EXPECT_NE(finished[0], finished[1]);
    for (int take = 0; take < 2; ++take)
        EXPECT_TRUE(sameWithin16Bits(outputs[static_cast<size_t>(take)], readWav(finished[take])));
    // Both within the same second, or across a second's change; either way two names.
    EXPECT_EQ(Directories::getRecordingsDir().getNumberOfChildFiles(juce::File::findFiles), 2);
}

TEST_F(FooterRecordingFixture, ATakeWithoutAudioIsReportedAndLeavesNoFile)
{
    footer->startRecording();
    stopTake();
    EXPECT_TRUE(finished.isEmpty());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("Nothing was recorded"));
    EXPECT_EQ(Directories::getRecordingsDir().getNumberOfChildFiles(juce::File::findFiles), 0);
}

TEST_F(FooterRecordingFixture, AnUnwritableFolderIsReportedWithItsPath)
{
    // A file where the folder should be.
    Directories::getRecordingsDir().getParentDirectory().createDirectory();
    ASSERT_TRUE(Directories::getRecordingsDir().replaceWithText("in the way"));
    footer->startRecording();
    EXPECT_FALSE(footer->isRecording());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0],
              "Couldn't create the recordings folder:\n" + Directories::getRecordingsDir().getFullPathName());
    Directories::getRecordingsDir().deleteFile();
}

// Where the recordings folder lies on a file system that refuses the take (read-only, or full from
// the start): the footer says so, no file of the take is left, and the takes kept before are whole.
TEST_F(FooterRecordingFixture, ATakeThatCannotBeWrittenLeavesNoFileAndKeepsEarlierTakes)
{
    VARO::Test::SmallFileSystem readOnly(64 * 1024);
    VARO::Test::SmallFileSystem full(64 * 1024);
    VARO::Test::SmallFileSystem readOnlyEmpty(64 * 1024);
    if (!readOnly.isMounted() || !full.isMounted() || !readOnlyEmpty.isMounted())
        GTEST_SKIP() << readOnly.whyNot();
    for (auto* disk : {&readOnly, &full})
    {
        const auto folder = disk->folder().getChildFile("Tarnel Digital/_Riff ideas");
        ASSERT_TRUE(folder.createDirectory());
        ASSERT_TRUE(folder.getChildFile("Take.wav").replaceWithText("an earlier take"));
    }
    ASSERT_TRUE(readOnly.makeReadOnly());
    ASSERT_TRUE(full.fill());
    ASSERT_TRUE(readOnlyEmpty.makeReadOnly());

    const struct
    {
        const char* what;
        juce::File documents;
        juce::String error;
    } cases[] = {
        {"read-only", readOnly.folder(),
         "Couldn't start recording. The recordings folder may not be writable"},
        {"full", full.folder(), "The take could not be written, the disk may be full"},
        {"read-only without the folder", readOnlyEmpty.folder(), "Couldn't create the recordings folder"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const VARO::Test::FakeHome home;
        ASSERT_TRUE(home.writeUserDirs("XDG_DOCUMENTS_DIR=\"" + c.documents.getFullPathName() + "\"\n"));
        const auto folder = footer->getRecordingsFolder();
        ASSERT_EQ(folder, c.documents.getChildFile("Tarnel Digital/_Riff ideas"));
        const auto before = folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*");
        errors.clear();

        footer->startRecording();
        if (footer->isRecording())
        {
            play(200);
            ASSERT_TRUE(takeEnded());
        }
        ASSERT_EQ(errors.size(), 1) << errors.joinIntoString("\n");
        EXPECT_TRUE(errors[0].startsWith(c.error)) << errors[0];
        EXPECT_TRUE(finished.isEmpty());
        EXPECT_EQ(folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"), before);
        if (!before.isEmpty())
            EXPECT_EQ(folder.getChildFile("Take.wav").loadFileAsString(), "an earlier take");
    }
}

// A disk that fills up mid-take, then the repair of the cut take (on the take's own small file
// system). Where the repair succeeds, the take is a valid WAV of the whole frames that reached the
// disk, handed on to be named; where nothing past the header reached it, no file is left. Where
// one of the repair's calls fails (the file cannot be opened, a size cannot be rewritten, as on a
// full copy-on-write file system, or the cut fails), the file stays with every byte that reached
// the disk and the footer says where it is.
TEST_F(FooterRecordingFixture, ATakeCutByAFullDiskIsRepairedOrKeptAsTheDiskHasIt)
{
    enum class Failing
    {
        none,
        open,
        dataSize,
        riffSize,
        trim
    };
    const struct
    {
        const char* what;
        bool fullFromTheStart;
        Failing failing;
        const char* error; // how the footer's message begins
    } cases[] = {
        {"repaired", false, Failing::none, "The recording stopped early"},
        {"nothing reached the disk", true, Failing::none,
         "The take could not be written, the disk may be full"},
        {"cannot be opened", false, Failing::open, "The take could not be finished, the disk may be full"},
        {"data size not rewritten", false, Failing::dataSize, "The take could not be finished"},
        {"RIFF size not rewritten", false, Failing::riffSize, "The take could not be finished"},
        {"trim fails", false, Failing::trim, "The take could not be finished"},
    };
    if (const VARO::Test::SmallFileSystem probe; !probe.isMounted())
        GTEST_SKIP() << probe.whyNot();
    // One case; a failed assertion ends that case only.
    const auto run = [&](const auto& c)
    {
        VARO::Test::SmallFileSystem disk(512 * 1024);
        ASSERT_TRUE(disk.isMounted()) << disk.whyNot();
        const VARO::Test::FakeHome home;
        ASSERT_TRUE(home.writeUserDirs("XDG_DOCUMENTS_DIR=\"" + disk.folder().getFullPathName() + "\"\n"));
        const auto folder = footer->getRecordingsFolder();
        ASSERT_TRUE(folder.createDirectory());
        errors.clear();
        finished.clear();

        // The bytes the file holds when the repair opens it are what reached the disk.
        juce::File repairedFile;
        juce::MemoryBlock reached;
        int sizeWrites = 0;
        int trims = 0;
        Recorder::RepairCalls calls;
        calls.open = [&](const char* path, int flags)
        {
            repairedFile = juce::File(juce::CharPointer_UTF8(path));
            repairedFile.loadFileAsData(reached);
            if (c.failing == Failing::open)
            {
                errno = EMFILE;
                return -1;
            }
            return ::open(path, flags);
        };
        calls.pwrite = [&](int fd, const void* bytes, std::size_t size, juce::int64 offset) -> long
        {
            ++sizeWrites;
            if (c.failing == (offset == 4 ? Failing::riffSize : Failing::dataSize))
            {
                errno = ENOSPC;
                return -1;
            }
            return ::pwrite(fd, bytes, size, static_cast<off_t>(offset));
        };
        calls.ftruncate = [&](int fd, juce::int64 length)
        {
            ++trims;
            if (c.failing == Failing::trim)
            {
                errno = ENOSPC;
                return -1;
            }
            return ::ftruncate(fd, static_cast<off_t>(length));
        };
        processor.getRecorder().setRepairCalls(calls);

        if (c.fullFromTheStart)
            ASSERT_TRUE(disk.fill());
        footer->startRecording();
        ASSERT_TRUE(footer->isRecording()) << errors.joinIntoString("\n");
        const auto takes = folder.findChildFiles(juce::File::findFiles, false, "*.wav");
        ASSERT_EQ(takes.size(), 1);
        const auto take = takes[0];
        auto output = play(150); // 150 KB
        if (!c.fullFromTheStart)
        {
            ASSERT_TRUE(VARO::Test::waitUntil([&] { return take.getSize() >= 100 * 1024; }));
            ASSERT_TRUE(disk.fill());
            const auto more = play(150); // far more than the writer's buffers
            juce::AudioBuffer<float> both(2, output.getNumSamples() + more.getNumSamples());
            for (int channel = 0; channel < 2; ++channel)
            {
                both.copyFrom(channel, 0, output, channel, 0, output.getNumSamples());
                both.copyFrom(channel, output.getNumSamples(), more, channel, 0, more.getNumSamples());
            }
            output = both;
        }
        ASSERT_TRUE(takeEnded());

        ASSERT_EQ(errors.size(), 1) << errors.joinIntoString("\n");
        EXPECT_TRUE(errors[0].startsWith(c.error)) << errors[0];
        ASSERT_EQ(repairedFile, take);
        if (c.fullFromTheStart)
        {
            EXPECT_TRUE(finished.isEmpty());
            EXPECT_FALSE(take.exists());
            return;
        }

        // Minutes of audio in a real take; here the start of what was played, past the header.
        const auto dataStart = dataStartOf(reached);
        ASSERT_GT(dataStart, 0u);
        ASSERT_GE(reached.getSize(), dataStart + 100 * 1024);
        ASSERT_TRUE(take.existsAsFile());
        juce::MemoryBlock kept;
        ASSERT_TRUE(take.loadFileAsData(kept));
        const auto* before = static_cast<const unsigned char*>(reached.getData());
        const auto* after = static_cast<const unsigned char*>(kept.getData());
        const auto sizeField = [&](size_t i)
        {
            return (i >= 4 && i < 8) || (i >= dataStart - 4 && i < dataStart);
        };
        if (c.failing == Failing::none)
        {
            // A valid WAV of the whole frames that reached the disk, to be named.
            const auto frames = static_cast<int>((reached.getSize() - dataStart) / 4);
            ASSERT_EQ(kept.getSize(), dataStart + static_cast<size_t>(frames) * 4);
            juce::AudioBuffer<float> expected(2, frames);
            for (int channel = 0; channel < 2; ++channel)
                expected.copyFrom(channel, 0, output, channel, 0, frames);
            EXPECT_TRUE(sameWithin16Bits(expected, readWav(take)));
            ASSERT_EQ(finished.size(), 1);
            EXPECT_EQ(finished[0], take);
        }
        else
        {
            // Left as the disk had it (at most a size rewritten before a later call failed), under
            // its name, where the message says; not offered for naming, which could discard it.
            ASSERT_EQ(kept.getSize(), reached.getSize());
            for (size_t i = 0; i < kept.getSize(); ++i)
                if (!sizeField(i))
                    ASSERT_EQ(int{after[i]}, int{before[i]}) << "byte " << i;
            EXPECT_TRUE(errors[0].endsWith(":\n" + take.getFullPathName())) << errors[0];
            EXPECT_TRUE(finished.isEmpty());
            if (c.failing == Failing::trim)
            {
                // The sizes were rewritten before the cut failed.
                EXPECT_EQ(sizeWrites, 2);
                EXPECT_EQ(trims, 1);
            }
        }
        for (size_t i = 0; i < dataStart; ++i)
            if (!sizeField(i))
                ASSERT_EQ(int{after[i]}, int{before[i]}) << "header byte " << i;
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        run(c);
        // A case that failed mid-take ends it here, with the system's calls (its own are gone).
        processor.getRecorder().setRepairCalls({});
        stopTake();
    }
}

// A take stopped while its disk stalls: the stop returns at once, the record button stands dimmed
// and its tooltip says the take is still being written, and no new take starts over it. Once the disk
// answers, the take is handed on whole and the button is as before.
TEST_F(FooterRecordingFixture, ATakeStoppedWhileTheDiskStallsIsHandedOnOnceWritten)
{
    const auto tooltip = [this]
    {
        return footer->getRecordButton().getProperties()["Tooltip"].toString();
    };
    VARO::Test::StalledDisk disk;
    processor.getRecorder().setWriteGate(disk.gate());
    footer->startRecording();
    ASSERT_TRUE(footer->isRecording()) << errors.joinIntoString("\n");
    const auto output = play(40);
    ASSERT_TRUE(VARO::Test::waitUntil([&] { return disk.isHolding(); }));
    EXPECT_EQ(tooltip(), "riffRecord");

    footer->stopRecording();
    EXPECT_FALSE(footer->isRecording());
    EXPECT_TRUE(footer->isWritingTake());
    EXPECT_EQ(tooltip(), "riffRecordWriting");
    EXPECT_LT(footer->getRecordButton().getAlpha(), 0.5f);
    footer->startRecording();
    EXPECT_FALSE(footer->isRecording());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith("The last take is still being written to the disk")) << errors[0];
    EXPECT_TRUE(finished.isEmpty());
    EXPECT_TRUE(disk.isHolding()) << "the disk answered before the test let it";

    disk.release();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return !footer->isWritingTake(); }));
    EXPECT_FALSE(disk.gaveUp());
    EXPECT_EQ(tooltip(), "riffRecord");
    EXPECT_EQ(footer->getRecordButton().getAlpha(), 1.0f);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(errors.size(), 1);
    EXPECT_TRUE(sameWithin16Bits(output, readWav(finished[0])));
    processor.getRecorder().setWriteGate({});
}

// A fresh home has no Documents: the first take goes below home, the folder made on the way.
TEST_F(FooterRecordingFixture, OnAFreshHomeTheFirstTakeMakesItsFolderBelowHome)
{
    const VARO::Test::FakeHome home;
    footer->startRecording();
    ASSERT_TRUE(footer->isRecording()) << errors.joinIntoString("\n");
    play(40);
    stopTake();
    ASSERT_EQ(finished.size(), 1) << errors.joinIntoString("\n");
    EXPECT_EQ(finished[0].getParentDirectory(), home.getChildFile("Tarnel Digital/_Riff ideas"));
    EXPECT_EQ(readWav(finished[0]).getNumSamples(), 40 * 256);
    EXPECT_FALSE(home.getChildFile("Documents").exists());
}

struct RecordingLauncher : public DesktopLauncher
{
    bool launch(const juce::StringArray& programAndArguments) override
    {
        calls.add(programAndArguments.joinIntoString("|"));
        return starts;
    }
    juce::StringArray calls;
    bool starts = true;
};

// The folder button never does nothing: a folder that cannot be made, or an opener that does not
// start, is reported with the folder's path.
TEST_F(FooterRecordingFixture, TheFolderButtonSaysWhyItCannotOpenTheFolder)
{
    const VARO::Test::FakeHome home;
    RecordingLauncher launcher;
    footer->setLauncher(&launcher);
    const auto folder = footer->getRecordingsFolder();

    launcher.starts = false;
    footer->getOpenFolderButton().triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !errors.isEmpty(); }));
    EXPECT_EQ(errors[0], "Couldn't open the recordings folder. It is here:\n" + folder.getFullPathName());
    EXPECT_TRUE(folder.isDirectory());

    folder.deleteRecursively();
    ASSERT_TRUE(folder.replaceWithText("in the way"));
    launcher.calls.clear();
    footer->getOpenFolderButton().triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return errors.size() == 2; }));
    EXPECT_EQ(errors[1], "Couldn't create the recordings folder:\n" + folder.getFullPathName());
    EXPECT_TRUE(launcher.calls.isEmpty());
    footer->setLauncher(nullptr);
}

TEST_F(FooterRecordingFixture, TheFolderButtonOpensTheRecordingsFolderWithAnArgumentList)
{
    RecordingLauncher launcher;
    footer->setLauncher(&launcher);
    footer->getOpenFolderButton().triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !launcher.calls.isEmpty(); }));
    EXPECT_EQ(launcher.calls[0], "xdg-open|" + Directories::getRecordingsDir().getFullPathName());
    EXPECT_TRUE(Directories::getRecordingsDir().isDirectory());
    footer->setLauncher(nullptr);
}

TEST(FooterBlinker, BlinksTheGivenNumberOfTimesThenRests)
{
    juce::ToggleButton button;
    Footer::ToggleBlinker blinker(button, false);
    blinker.blink(10, 125);
    EXPECT_TRUE(button.getToggleState());
    int flips = 0;
    bool last = true;
    for (int tick = 0; tick < 11; ++tick)
    {
        blinker.timerCallback();
        flips += button.getToggleState() != last ? 1 : 0;
        last = button.getToggleState();
    }
    EXPECT_EQ(flips, 10 + 1); // ten flips, then back to rest on the eleventh tick
    EXPECT_FALSE(button.getToggleState());
    EXPECT_FALSE(blinker.isTimerRunning());
}

//==============================================================================
// The save-recording dialog and what follows it, with an overlay of the test's own.
struct TakeFlowFixture : public FooterRecordingFixture
{
    TakeFlowFixture()
    {
        flow = std::make_unique<RecordingTakeFlow>(
            *footer,
            RecordingTakeFlow::Host{[this](juce::Component& dialog, std::function<void()> background)
                                    {
                                        overlay.addAndMakeVisible(dialog);
                                        dialog.setBounds(overlay.getLocalBounds());
                                        onBackground = std::move(background);
                                    },
                                    [this](juce::Component* dialog) { overlay.removeChildComponent(dialog); },
                                    [this](const juce::String& title, const juce::String& message)
                                    {
                                        shownErrors.add(title + ": " + message);
                                    }});
        overlay.setSize(1260, 828);
    }

    ~TakeFlowFixture() override { flow.reset(); }

    juce::File recordTake()
    {
        footer->startRecording();
        play(8);
        stopTake();
        return flow->getTake();
    }

    SaveRecordingDialog& dialog()
    {
        auto* shown = flow->getDialog();
        EXPECT_NE(shown, nullptr);
        return *shown;
    }

    void saveAs(const juce::String& name)
    {
        dialog().getNameEditor().setText(name, true);
        dialog().getSaveButton().triggerClick();
        ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return flow->getDialog() == nullptr; }));
    }

    juce::Component overlay;
    std::unique_ptr<RecordingTakeFlow> flow;
    std::function<void()> onBackground;
    juce::StringArray shownErrors;
};

TEST_F(TakeFlowFixture, SavingKeepsTheTakeUnderItsLegalNameWithoutReplacingAnother)
{
    const auto folder = Directories::getRecordingsDir();
    struct Case
    {
        juce::String typed;
        juce::String kept;
    };
    const Case cases[] = {
        {"Take", "Take.wav"},         {"Take", "Take (2).wav"},     {"Take.wav", "Take (3).wav"},
        {"x.wav", "x.wav"},           {"Riff: A/B", "Riff AB.wav"}, {"../../up", "up.wav"},
        {"  spaced  ", "spaced.wav"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        const auto take = recordTake();
        ASSERT_TRUE(take.existsAsFile());
        ASSERT_EQ(dialog().getParentComponent(), &overlay);
        EXPECT_TRUE(dialog().getNameEditor().getText().startsWith(RecordingNames::defaultNamePrefix));
        saveAs(c.typed);
        EXPECT_FALSE(take.exists());
        EXPECT_TRUE(folder.getChildFile(c.kept).existsAsFile());
        // The folder button flashes: it shows its other look at once.
        EXPECT_TRUE(footer->getFolderBlinker().isTimerRunning());
        EXPECT_EQ(footer->getFolderBlinker().getTimerInterval(), 125);
    }
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), static_cast<int>(std::size(cases)));
    EXPECT_TRUE(shownErrors.isEmpty());
}

TEST_F(TakeFlowFixture, DiscardDeletesTheTakeAndDismissKeepsIt)
{
    const auto discarded = recordTake();
    dialog().getDiscardButton().triggerClick();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return flow->getDialog() == nullptr; }));
    EXPECT_FALSE(discarded.exists());

    const auto dismissed = recordTake();
    auto& shown = dialog();
    // A click inside the card does nothing; one outside it closes the dialog and keeps the file.
    const auto card = shown.getCard();
    shown.mouseUp(VARO::Test::eventOn(shown, card.getCentre().toFloat()));
    EXPECT_EQ(flow->getDialog(), &shown);
    shown.mouseUp(VARO::Test::eventOn(shown, {5.0f, 5.0f}));
    EXPECT_EQ(flow->getDialog(), nullptr);
    EXPECT_TRUE(dismissed.existsAsFile());

    // The dark area does the same.
    const auto backgrounded = recordTake();
    ASSERT_TRUE(onBackground != nullptr);
    onBackground();
    EXPECT_EQ(flow->getDialog(), nullptr);
    EXPECT_TRUE(backgrounded.existsAsFile());
}

TEST_F(TakeFlowFixture, TheNameEditorRefusesEmptyNamesAndMoreThan128Characters)
{
    recordTake();
    auto& editor = dialog().getNameEditor();
    auto& save = dialog().getSaveButton();
    EXPECT_TRUE(save.isEnabled());

    // The editor tells of its changes through a posted message.
    editor.setText("   ", true);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !save.isEnabled(); }));
    editor.onReturnKey(); // Return with nothing usable does nothing
    EXPECT_NE(flow->getDialog(), nullptr);

    editor.setText("", true);
    editor.insertTextAtCaret(juce::String::repeatedString("a", 200));
    EXPECT_EQ(editor.getText().length(), 128);

    // Return saves as Save does.
    editor.setText("Returned", true);
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return save.isEnabled(); }));
    editor.onReturnKey();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return flow->getDialog() == nullptr; }));
    EXPECT_TRUE(Directories::getRecordingsDir().getChildFile("Returned.wav").existsAsFile());
}

TEST_F(TakeFlowFixture, ADecisionActsOnceAndAFailedMoveKeepsTheTake)
{
    const auto take = recordTake();
    auto& shown = dialog();
    shown.getNameEditor().setText("Once", true);
    // Two clicks before the dialog is gone: the second finds nothing to do.
    shown.onSave("Once");
    EXPECT_EQ(shown.onSave, nullptr);
    EXPECT_EQ(shown.onDiscard, nullptr);
    ASSERT_TRUE(Directories::getRecordingsDir().getChildFile("Once.wav").existsAsFile());
    EXPECT_FALSE(Directories::getRecordingsDir().getChildFile("Once (2).wav").exists());

    // A take that vanished before it was kept: the user is told where it is (not).
    const auto lost = recordTake();
    lost.deleteFile();
    dialog().onSave("Lost");
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&] { return !shownErrors.isEmpty(); }));
    EXPECT_EQ(shownErrors[0],
              "Could not save recording: The take is still on disk as \"" + lost.getFileName() + "\".");
    EXPECT_EQ(flow->getDialog(), nullptr);
    (void)take;
}

TEST_F(TakeFlowFixture, AnEmptyTakeIsDeletedAndNothingShown)
{
    Directories::getRecordingsDir().createDirectory();
    const auto empty = Directories::getRecordingsDir().getChildFile("unsaved recording empty.wav");
    ASSERT_TRUE(empty.create());
    flow->show(empty);
    EXPECT_EQ(flow->getDialog(), nullptr);
    EXPECT_FALSE(empty.exists());

    // A folder of that name is never deleted.
    const auto folder = Directories::getRecordingsDir().getChildFile("not a take.wav");
    ASSERT_TRUE(folder.createDirectory());
    flow->show(folder);
    EXPECT_EQ(flow->getDialog(), nullptr);
    EXPECT_TRUE(folder.isDirectory());
}
} // namespace
} // namespace RecordingTestsFile
