#pragma once

#include <atomic>
#include <memory>
#include <thread>

namespace td
{
// Threads whose owner went without waiting for them, because what they wait on may not answer for
// a long time (a file on a hung network mount, a disk that stalls). Each was asked to stop, holds
// what it needs through shared ownership, and sets its `ended` flag as its last action. None is
// detached and none is stopped by force: each is joined once it is found ended (whenever a thread
// is adopted or counted), and at the latest when the program, or the plug-in's library, is
// unloaded.
namespace OrphanedThreads
{
void adopt(std::thread thread, std::shared_ptr<const std::atomic<bool>> ended);

// Threads adopted and still running (those that have ended are joined first).
int count();
} // namespace OrphanedThreads
} // namespace td
