#include "svg_render/SvgRenderPool.h"

namespace zr
{
int SvgRenderPool::threadCount() noexcept
{
    return juce::jmax(2, juce::SystemStats::getNumCpus() / 2);
}

SvgRenderPool::SvgRenderPool()
    : pool(threadCount())
{
}

SvgRenderPool::~SvgRenderPool()
{
    // Queued renders are dropped and running ones asked to stop; a render in progress finishes its
    // one renderer call, which the wait below covers many times over. The pool's own destructor then
    // joins the threads.
    if (!pool.removeAllJobs(true, 30000))
        jassertfalse;
}
} // namespace zr
