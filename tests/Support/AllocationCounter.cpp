/*
 * Tracks the heap use of a thread while an AllocationCounter exists on it, using the malloc and
 * free hooks of AddressSanitizer. The constructor installs the hooks and makes itself the thread's
 * active counter, the hooks update that counter, and the destructor reinstates the one before it.
 * With nested counters only the innermost is updated. In builds without the sanitizer nothing is
 * hooked and isAvailable returns false.
 */
#include "Support/AllocationCounter.h"

#include <algorithm>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define VARO_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARO_ALLOCATION_HOOKS 1
#endif
#endif

#if VARO_ALLOCATION_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void* pointer);
#endif

namespace VARO::Test
{
namespace
{
thread_local AllocationCounter* activeCounter = nullptr;
} // namespace

struct AllocationHooks
{
    static void onMalloc(const volatile void*, std::size_t size)
    {
        if (auto* counter = activeCounter)
        {
            counter->live += static_cast<std::ptrdiff_t>(size);
            // Freeing blocks older than the counter can push live below 0; without the clamp the
            // cast would turn that into a huge peak.
            counter->peakLive = std::max(
                counter->peakLive, static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, counter->live)));
            counter->largest = std::max(counter->largest, size);
        }
    }

    static void onFree(const volatile void* pointer)
    {
#if VARO_ALLOCATION_HOOKS
        if (auto* counter = activeCounter; counter != nullptr && pointer != nullptr)
            counter->live -= static_cast<std::ptrdiff_t>(__sanitizer_get_allocated_size(pointer));
#else
        (void)pointer;
#endif
    }

    static void install()
    {
#if VARO_ALLOCATION_HOOKS
        static std::once_flag installed;
        // The hooks are process-wide, so they are registered once, whichever thread comes first.
        std::call_once(installed, [] { __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree); });
#endif
    }
};

AllocationCounter::AllocationCounter()
{
    AllocationHooks::install();
    previous = activeCounter;
    activeCounter = this;
}

AllocationCounter::~AllocationCounter()
{
    // Correct only if counters end in reverse order of creation, on the thread that created them.
    activeCounter = previous;
}

bool AllocationCounter::isAvailable() noexcept
{
#if VARO_ALLOCATION_HOOKS
    return true;
#else
    return false;
#endif
}
} // namespace VARO::Test
