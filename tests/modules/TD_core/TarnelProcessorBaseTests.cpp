/*
 * Exercises the processor base through a do-nothing subclass: its default answers to a host, the
 * bus layouts it accepts, the channel settings it writes into its bookkeeping tree, and the logger
 * its instances share. The layout tests change the buses or the tree of a stub, then read the
 * result back through the stub's accessors. The logger tests work on process-wide state, the
 * current juce::Logger, so they depend on how many instances are alive and on the order in which
 * they are destroyed. The fixture clears the current logger after each test so that the next one
 * starts with none.
 */
#include "TD_core/TarnelProcessorBase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

namespace TarnelProcessorBaseTestsFile
{
namespace
{
using Set = juce::AudioChannelSet;

// The smallest product on the base: the pure operations do nothing, and the bookkeeping tree and
// the logger are reachable for inspection.
class StubProcessor : public TarnelProcessorBase
{
public:
    void prepareToPlay(double, int) override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    // Returns null even though hasEditor() is expected to be true, so code run on the stub must
    // not count on getting an editor from it.
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}

    // Hands out a reference to the base's own tree, so a test can replace the tree by assignment
    // as well as read it. Until that happens the tree is a default-constructed, invalid one.
    juce::ValueTree& bookkeeping() { return guiState; }
    // Gives the logger's address, because the tests compare identity: the same object in two
    // instances, or the same object as the current logger.
    juce::Logger* ownLogger() { return &logger.get(); }
};

// Keeps messages in the order they arrive. There is no lock around the array, so messages must
// come from one thread at a time.
class CapturingLogger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// Builds a layout with one input bus and one output bus, the same bus counts the base declares. A
// disabled set still takes its place in the list, as a bus with zero channels.
juce::AudioProcessor::BusesLayout makeLayout(const Set& in, const Set& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(in);
    layout.outputBuses.add(out);
    return layout;
}

// Restores whatever logger the test found, whatever the test did to it.
class TarnelProcessorBaseTest : public ::testing::Test
{
protected:
    // Leaves no logger installed, whichever one was current. The console test asserts that it
    // starts this way, so a logger left behind by an earlier test would fail it.
    void TearDown() override { juce::Logger::setCurrentLogger(nullptr); }
};

TEST_F(TarnelProcessorBaseTest, AnswersTheHostByDefault)
{
    StubProcessor processor;
    EXPECT_EQ(processor.getName(), "VARO Studio");
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_TRUE(processor.getProgramName(0).isEmpty());
    EXPECT_EQ(processor.calculateLatency(), 0);

    // These two stop the test on failure because getBus() gives a null pointer for a bus that does
    // not exist, and the name checks dereference it.
    ASSERT_EQ(processor.getBusCount(true), 1);
    ASSERT_EQ(processor.getBusCount(false), 1);
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    // With a single bus each way, a total of two channels means that both buses start out two
    // channels wide.
    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ(processor.getTotalNumOutputChannels(), 2);
}

TEST_F(TarnelProcessorBaseTest, BusLayoutRuleDependsOnTheWrapper)
{
    struct Case
    {
        juce::AudioProcessor::WrapperType wrapper;
        Set in;
        Set out;
        bool accepted;
    };
    // Stereo to mono is the pair that separates the wrappers: refused for AAX, accepted for
    // AudioUnit. Three channels (LCR) are refused on either side, while a layout with both buses
    // disabled is accepted.
    const Case cases[] = {
        {juce::AudioProcessor::wrapperType_AAX, Set::stereo(), Set::mono(), false},
        {juce::AudioProcessor::wrapperType_AAX, Set::mono(), Set::stereo(), true},
        {juce::AudioProcessor::wrapperType_AudioUnit, Set::stereo(), Set::mono(), true},
        {juce::AudioProcessor::wrapperType_AudioUnit, Set::mono(), Set::stereo(), true},
        {juce::AudioProcessor::wrapperType_Undefined, Set::createLCR(), Set::stereo(), false},
        {juce::AudioProcessor::wrapperType_Undefined, Set::stereo(), Set::createLCR(), false},
        {juce::AudioProcessor::wrapperType_Undefined, Set::disabled(), Set::disabled(), true},
    };

    for (const auto& c : cases)
    {
        // JUCE gives the wrapper type to the next processor constructed on this thread, so it has
        // to be set before the stub is built. It goes back to undefined straight afterwards, or
        // processors in later tests would inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin(c.wrapper);
        StubProcessor processor;
        juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);

        // This only asks whether the layout would be accepted; the stub's own buses stay as they
        // were.
        EXPECT_EQ(processor.checkBusesLayoutSupported(makeLayout(c.in, c.out)), c.accepted)
            << "wrapper " << static_cast<int>(c.wrapper) << ", " << c.in.getDescription() << " -> "
            << c.out.getDescription();
    }
}

TEST_F(TarnelProcessorBaseTest, ChannelConfigurationFollowsTheLayout)
{
    struct Case
    {
        Set in;
        Set out;
        int expected;
    };
    // The input width alone does not decide the result: mono input gives a different configuration
    // for a mono, a stereo and a disabled output. A disabled bus on either side leads to
    // stereoChannelConfig.
    const Case cases[] = {
        {Set::mono(), Set::mono(), TarnelProcessorBase::monoChannelConfig},
        {Set::mono(), Set::stereo(), TarnelProcessorBase::monoToStereoChannelConfig},
        {Set::stereo(), Set::stereo(),
         TarnelProcessorBase::monoToStereoChannelConfig}, // "monoInputMode" absent
        {Set::disabled(), Set::stereo(), TarnelProcessorBase::stereoChannelConfig},
        {Set::mono(), Set::disabled(), TarnelProcessorBase::stereoChannelConfig},
    };

    for (const auto& c : cases)
    {
        StubProcessor processor;
        // The tree must be valid before the layout changes, since nothing is written to an invalid
        // one. A fresh tree for each case also keeps "monoInputMode" absent, which the stereo case
        // relies on.
        processor.bookkeeping() = juce::ValueTree("GUI");
        ASSERT_TRUE(processor.setBusesLayout(makeLayout(c.in, c.out)));
        processor.numChannelsChanged(); // JUCE skips it when the layout did not change

        const auto& tree = processor.bookkeeping();
        EXPECT_EQ(static_cast<int>(tree[TarnelProcessorBase::numInputChannelsId]), c.in.size());
        EXPECT_EQ(static_cast<int>(tree[TarnelProcessorBase::numOutputChannelsId]), c.out.size());
        EXPECT_EQ(static_cast<int>(tree[juce::Identifier(TarnelProcessorBase::channelConfigPropertyId)]),
                  c.expected)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // The editor base switches "monoInputMode" off and asks again.
    StubProcessor processor;
    // The buses are still the default stereo pair here. That pair gave monoToStereoChannelConfig
    // above while the property was absent; with the property set to false, the refresh has to give
    // stereoChannelConfig.
    processor.bookkeeping() = juce::ValueTree("GUI");
    processor.bookkeeping().setProperty(TarnelProcessorBase::monoInputModeId, false, nullptr);
    processor.refreshChannelConfig();
    EXPECT_EQ(static_cast<int>(
                  processor.bookkeeping()[juce::Identifier(TarnelProcessorBase::channelConfigPropertyId)]),
              TarnelProcessorBase::stereoChannelConfig);
}

TEST_F(TarnelProcessorBaseTest, WithoutABookkeepingTreeNothingIsWritten)
{
    StubProcessor processor;
    // Both routes that write the channel settings, a layout change and an explicit refresh, run
    // against the invalid tree. Neither may create a tree in its place.
    ASSERT_TRUE(processor.setBusesLayout(makeLayout(Set::mono(), Set::stereo())));
    processor.refreshChannelConfig();
    EXPECT_FALSE(processor.bookkeeping().isValid());
}

TEST_F(TarnelProcessorBaseTest, DefaultParameterListIsFreshOnEveryCall)
{
    StubProcessor processor;
    auto first = processor.createDefaultParameters();
    auto second = processor.createDefaultParameters();

    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // Both lists are alive at this point, so different addresses prove two separate objects and
    // not one address used twice.
    EXPECT_NE(first[0].get(), second[0].get());

    // The cast gives null if the parameter is of another type, hence the fatal check before it is
    // used.
    auto* quality = dynamic_cast<juce::AudioParameterChoice*>(first[0].get());
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->getParameterID(), "DSP-Quality");
    EXPECT_EQ(quality->getName(100), "DSP Quality");
    EXPECT_EQ(quality->choices, juce::StringArray({"Normal", "High"}));
    // Indices count from zero, so 1 selects "High" as the default.
    EXPECT_EQ(quality->getIndex(), 1);
    EXPECT_EQ(TarnelProcessorBase::DspQualityParamId.getVersionHint(), 3);

    // The host parameter list is another thing and stays empty.
    EXPECT_TRUE(processor.getParameters().isEmpty());
}

TEST_F(TarnelProcessorBaseTest, OneSharedLoggerStaysCurrentWhileAnyInstanceLives)
{
    // Whichever instance goes first, the others keep the logger; the last one removes it.
    for (const auto newerGoesFirst : {true, false})
    {
        auto first = std::make_unique<StubProcessor>();
        auto second = std::make_unique<StubProcessor>();
        EXPECT_EQ(first->ownLogger(), second->ownLogger());
        EXPECT_EQ(juce::Logger::getCurrentLogger(), first->ownLogger());

        (newerGoesFirst ? second : first).reset();
        // A reference to the remaining pointer, so that the reset below destroys the instance
        // itself.
        auto& survivor = newerGoesFirst ? first : second;
        EXPECT_EQ(juce::Logger::getCurrentLogger(), survivor->ownLogger()) << newerGoesFirst;
        survivor.reset();
        // The next round starts with no instance alive, so it also checks that the logger is
        // installed again after having been removed.
        EXPECT_EQ(juce::Logger::getCurrentLogger(), nullptr) << newerGoesFirst;
    }
}

TEST_F(TarnelProcessorBaseTest, LoggingRacesInstancesComingAndGoing)
{
    // A message written on another thread while instances are destroyed never reaches a freed
    // logger (the sanitizer build catches one that does).
    auto keeper = std::make_unique<StubProcessor>();
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            while (!stop.load())
                juce::Logger::writeToLog("tick");
        });
    // Each round creates two instances and destroys them, the newer first and the older at the end
    // of the loop body. The keeper outlives the loop, so the number of instances does not reach
    // zero and the logger must stay installed throughout.
    for (int i = 0; i < 200; ++i)
    {
        auto first = std::make_unique<StubProcessor>();
        auto second = std::make_unique<StubProcessor>();
        second.reset();
        // This check has to stay non-fatal: a fatal one would return with the thread still
        // joinable, and destroying a joinable std::thread ends the program.
        EXPECT_NE(juce::Logger::getCurrentLogger(), nullptr);
    }
    stop = true;
    writer.join();
    EXPECT_EQ(juce::Logger::getCurrentLogger(), keeper->ownLogger());
}

TEST_F(TarnelProcessorBaseTest, ExitLineGoesToWhateverLoggerIsCurrent)
{
    auto processor = std::make_unique<StubProcessor>();
    // Read while the processor still exists. The conversion to a 64-bit integer makes juce::String
    // print the address in decimal, the form the exit line uses.
    const auto address = static_cast<juce::int64>(reinterpret_cast<juce::pointer_sized_int>(processor.get()));

    CapturingLogger capture;
    // Installed after the processor is built, because constructing the first instance makes the
    // shared logger current and would replace this one.
    juce::Logger::setCurrentLogger(&capture);
    processor.reset();

    EXPECT_EQ(juce::Logger::getCurrentLogger(), &capture); // a foreign logger is left alone
    ASSERT_EQ(capture.lines.size(), 1);
    EXPECT_EQ(capture.lines[0], "exiting tarnel processor base, address is " + juce::String(address));
}
// What juce::Logger::writeToLog puts on the process's standard error, read back through a file.
std::string consoleOutputOf(const char* message)
{
    // Text still buffered from earlier output must leave before the redirection, or it would land
    // in the capture file.
    std::fflush(stderr);
    std::cerr.flush();
    std::FILE* capture = std::tmpfile();
    // The placeholder contains no message and is not empty, so both callers fail instead of
    // passing without a capture.
    if (capture == nullptr)
        return "(no capture file)";
    // The redirection acts on the descriptor, below both C and C++ streams, so it catches either
    // kind of output. The duplicate keeps the real standard error open so that it can be put back.
    const auto saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(capture), STDERR_FILENO);

    juce::Logger::writeToLog(message);
    // Flushed again before the descriptor is restored, otherwise buffered text would go to the
    // real standard error and be missed.
    std::cerr.flush();
    std::fflush(stderr);

    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::string text;
    // The duplicated descriptor shares its file position with this stream, so the position is at
    // the end of what was written and has to go back to the start.
    std::rewind(capture);
    // The character is held as an int so that EOF stays distinct from a byte of value 255.
    for (int c = std::fgetc(capture); c != EOF; c = std::fgetc(capture))
        text.push_back(static_cast<char>(c));
    // Closing a file made by tmpfile also deletes it.
    std::fclose(capture);
    return text;
}

TEST_F(TarnelProcessorBaseTest, WhileAnInstanceLivesLogMessagesReachNoConsole)
{
    // With no logger installed JUCE writes to standard error, where the capture sees it.
    ASSERT_EQ(juce::Logger::getCurrentLogger(), nullptr);
    // Proves that the capture works, so that the empty result below means the message was held
    // back and not that the capture missed it.
    ASSERT_NE(consoleOutputOf("heard before any instance").find("heard before any instance"),
              std::string::npos);

    auto processor = std::make_unique<StubProcessor>();
    EXPECT_EQ(consoleOutputOf("swallowed while an instance lives"), "");
    processor.reset();
}
} // namespace
} // namespace TarnelProcessorBaseTestsFile
