#pragma once

#include "Plugin/Recorder.h"
#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace VARO::Test
{
// Stops the recorder's running take and waits until its writer has written all of it; its result
// (an empty one, with a failure, after a hang).
inline Recorder::TakeResult finishTake(Recorder& recorder)
{
    recorder.stop();
    std::optional<Recorder::TakeResult> result;
    if (!waitUntil([&] { return (result = recorder.takeResult()).has_value(); }))
        ADD_FAILURE() << "the take's writer never finished";
    return result.value_or(Recorder::TakeResult{});
}

// A disk that stalls: the writer is held at each write that would reach it until the test lets it
// go (Recorder::setWriteGate). A write held longer than a hang gives up and says so. The disk's
// state outlives the object, for a writer that outlives its recorder.
class StalledDisk
{
public:
    ~StalledDisk() { release(); }

    std::function<void()> gate() const
    {
        return [state = state]
        {
            std::unique_lock<std::mutex> hold(state->lock);
            if (!state->stalled)
                return;
            ++state->held;
            if (!state->answered.wait_for(hold, std::chrono::milliseconds(hangTimeoutMs),
                                          [&state] { return !state->stalled; }))
                state->gaveUp = true;
            --state->held;
        };
    }

    // Whether a write is held now.
    bool isHolding() const { return state->held.load() > 0; }
    bool gaveUp() const { return state->gaveUp.load(); }

    // The disk answers: every held write goes on, and later ones are not held.
    void release()
    {
        {
            const std::lock_guard<std::mutex> hold(state->lock);
            state->stalled = false;
        }
        state->answered.notify_all();
    }

private:
    struct State
    {
        std::mutex lock;
        std::condition_variable answered;
        bool stalled = true;
        std::atomic<int> held{0};
        std::atomic<bool> gaveUp{false};
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};
} // namespace VARO::Test
