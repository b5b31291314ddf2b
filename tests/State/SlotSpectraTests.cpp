#include "State/ApplicationState.h"
#include "State/SlotSpectra.h"
#include "Support/EmptySlots.h"
#include "Support/IrFiles.h"
#include "Support/TestSupport.h"
#include "td_base/JoinedPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace SlotSpectraTestsFile
{
namespace
{
// Closing an instance while a spectrum is computed: the job is held in a step that, like the one
// transform over the whole IR, cannot look for the stop request, and goes on only once the teardown
// has asked it to stop and waits for it (or, with a teardown that gives up after a time limit, once
// the instance has gone, when the job runs on in the freed pool, which AddressSanitizer reports).
// The instance's destructor returns only after every such job has left.
TEST(SlotSpectraTeardown, ClosingTheInstanceMidSpectrumWaitsForTheJob)
{
    VARO::Test::TemporaryFolder folder;
    const auto file = VARO::Test::writeIr(
        folder.getChildFile("Held.wav"),
        {.channels = 2, .length = 48000, .kind = VARO::Test::IrShape::Kind::decayingNoise, .bits = 24});
    const auto waitingBefore = td::JoinedPool::getTeardownsWaitingForJobs();
    std::atomic<int> entered{0}, left{0};
    std::atomic<bool> teardownOver{false};
    SlotSpectra::holdInsideJobForTests() = [&](const td::JoinedPool::StopToken& stop)
    {
        ++entered;
        while (!(stop.stopRequested() &&
                 (td::JoinedPool::getTeardownsWaitingForJobs() > waitingBefore || teardownOver.load())))
            std::this_thread::yield();
        ++left;
    };

    {
        auto processor = std::make_unique<VARO::Test::EmptySlotsProcessor>();
        auto entry = VARO::Test::irEntryFor(file);
        entry.setProperty(ImpulseState::NameId, "Held", nullptr);
        ASSERT_EQ(processor->getApplicationState().loadImpulseEntry(entry, 0), "");
        ASSERT_TRUE(VARO::Test::waitUntil([&] { return entered.load() > 0; }));
        processor.reset();
    }
    teardownOver = true;

    EXPECT_EQ(left.load(), entered.load()) << "the instance went while its spectrum job still ran";
    EXPECT_GT(td::JoinedPool::getTeardownsWaitingForJobs(), waitingBefore);
    SlotSpectra::holdInsideJobForTests() = nullptr;
}
} // namespace
} // namespace SlotSpectraTestsFile
