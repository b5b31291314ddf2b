#pragma once

#include <juce_core/juce_core.h>

namespace zr
{
// The thread pool that renders SVG images at high resolution in the background. Shared by every
// SVG component of the process through juce::SharedResourcePointer<SvgRenderPool>: made by the first
// holder and, when the last holder goes, emptied and joined, so no render outlives the plug-in's code.
class SvgRenderPool
{
public:
    SvgRenderPool();
    ~SvgRenderPool();

    juce::ThreadPool& getPool() noexcept { return pool; }

    // The name its threads carry once they have rendered (at most 15 characters on Linux).
    static constexpr const char* threadName = "SVG render pool";

    // max(2, logical processors / 2)
    static int threadCount() noexcept;

private:
    juce::ThreadPool pool;

    JUCE_DECLARE_NON_COPYABLE(SvgRenderPool)
};
} // namespace zr
