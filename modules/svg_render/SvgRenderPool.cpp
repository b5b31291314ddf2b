#include "svg_render/SvgRenderPool.h"

namespace zr
{
int SvgRenderPool::threadCount() noexcept
{
    return juce::jmax(2, juce::SystemStats::getNumCpus() / 2);
}

SvgRenderPool::SvgRenderPool()
    : pool(threadName, threadCount())
{
}

// Queued renders are dropped and running ones asked to stop; the pool's destructor joins the threads
// once each running render has finished its renderer call.
SvgRenderPool::~SvgRenderPool() = default;
} // namespace zr
