#pragma once

#include "td_base/JoinedPool.h"

#include <juce_core/juce_core.h>

namespace zr
{
// The thread pool that renders SVG images at high resolution in the background. Shared by every
// SVG component of the process through juce::SharedResourcePointer<SvgRenderPool>: made by the first
// holder and, when the last holder goes, emptied and joined, so no render outlives the plug-in's code.
// A render in progress finishes its one renderer call first (it cannot be interrupted); the join has
// no time limit, so no thread is ever stopped by force.
class SvgRenderPool
{
public:
    SvgRenderPool();
    ~SvgRenderPool();

    td::JoinedPool& getPool() noexcept { return pool; }

    // The name its threads carry (at most 15 characters on Linux).
    static constexpr const char* threadName = "SVG render pool";

    // max(2, logical processors / 2)
    static int threadCount() noexcept;

private:
    td::JoinedPool pool;

    JUCE_DECLARE_NON_COPYABLE(SvgRenderPool)
};
} // namespace zr
