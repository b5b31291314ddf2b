#pragma once

#include "Support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <source_location>
#include <string>
#include <thread>

namespace VARO::Test
{
// Watches a scope that may never end: a decoder spinning on a crafted header, or a destructor
// waiting for a worker stuck in one. When the scope has not ended within the time-out, the test
// fails at the line that made the watch and the test program ends at once, with a failing status.
// Neither returning nor unwinding would be safe there (the stuck thread still uses what the test
// owns, and a future or a join would wait for it for ever), and ending the program lets the test
// runner record the failure instead of stalling until its own time-out.
class HangWatch
{
public:
    explicit HangWatch(std::string what, int timeoutMs = hangTimeoutMs,
                       std::source_location where = std::source_location::current())
        : watcher([this, what = std::move(what), timeoutMs, where] { watch(what, timeoutMs, where); })
    {
    }

    ~HangWatch()
    {
        {
            const std::lock_guard lock(mutex);
            ended = true;
        }
        endedChanged.notify_all();
        watcher.join();
    }

private:
    void watch(const std::string& what, int timeoutMs, const std::source_location& where)
    {
        std::unique_lock lock(mutex);
        if (endedChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return ended; }))
            return;

        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << what << " has not finished after " << timeoutMs / 1000
            << " s: a hang. Ending the test program.";
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }

    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;
    std::thread watcher; // last: started once the members it uses exist

    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;
};
} // namespace VARO::Test
