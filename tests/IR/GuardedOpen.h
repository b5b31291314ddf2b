#pragma once

#include "IR/SndfileAudioReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

// Opening an audio image with the reader on a thread of its own, for tests of inputs that once made
// a decoder spin.
namespace VARO::Test::GuardedOpen
{
struct Opened
{
    bool open = false;
    SndfileAudioReader::Refusal refusal = SndfileAudioReader::Refusal::none;
    juce::String reason;
    juce::int64 frames = 0;
    juce::AudioBuffer<float> samples;
};

// Opens on a thread of its own and waits for it with a time-out that only catches a hang: libsndfile
// spun for good on several of these headers. The thread is left behind on a hang (its work may never
// end), so the case fails instead of stalling the run.
inline Opened openGuarded(const juce::MemoryBlock& image, std::vector<SndfileAudioReader::Container> allowed)
{
    auto shared = std::make_shared<juce::MemoryBlock>(image);
    auto task = std::make_shared<std::packaged_task<Opened()>>(
        [shared, allowed]
        {
            Opened result;
            auto reader = SndfileAudioReader::openStream(
                std::make_unique<juce::MemoryInputStream>(shared->getData(), shared->getSize(), false),
                allowed, {8, 1.0, 768000.0, 60.0}, result.reason, &result.refusal);
            result.open = reader != nullptr;
            if (reader != nullptr)
            {
                result.frames = reader->lengthInSamples;
                result.samples.setSize(static_cast<int>(reader->numChannels),
                                       static_cast<int>(reader->lengthInSamples));
                result.open = reader->read(&result.samples, 0, result.samples.getNumSamples(), 0, true, true);
            }
            return result;
        });
    auto done = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (done.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
    {
        ADD_FAILURE() << "opening hung";
        return {};
    }
    return done.get();
}

} // namespace VARO::Test::GuardedOpen
