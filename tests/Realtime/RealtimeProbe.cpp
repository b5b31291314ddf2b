#include "Realtime/RealtimeProbe.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VARO_TEST_SANITIZED 1
// From the sanitizer runtime (its header does not ship with every compiler package).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));
#else
#define VARO_TEST_SANITIZED 0
#endif

namespace
{
// Per thread, so that other threads (the message thread, JUCE's timers) never count.
thread_local bool armed = false;
thread_local std::int64_t allocations = 0;
thread_local std::int64_t deallocations = 0;
thread_local std::int64_t locks = 0;

void noteAllocation() noexcept
{
    if (armed)
        ++allocations;
}

void noteDeallocation(const volatile void* pointer) noexcept
{
    if (armed && pointer != nullptr)
        ++deallocations;
}

void* allocate(std::size_t size)
{
    noteAllocation();
    if (void* pointer = std::malloc(size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto align = static_cast<std::size_t>(alignment);
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* pointer = std::aligned_alloc(align, rounded))
        return pointer;
    throw std::bad_alloc();
}

void release(void* pointer) noexcept
{
    noteDeallocation(pointer);
    std::free(pointer);
}

template <typename Function> Function resolveNext(std::atomic<Function>& slot, const char* name) noexcept
{
    auto function = slot.load(std::memory_order_acquire);
    if (function == nullptr)
    {
        function = reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
        slot.store(function, std::memory_order_release);
    }
    return function;
}

using MutexLock = int (*)(pthread_mutex_t*);
using RwLock = int (*)(pthread_rwlock_t*);
std::atomic<MutexLock> realMutexLock{nullptr};
std::atomic<RwLock> realReadLock{nullptr};
std::atomic<RwLock> realWriteLock{nullptr};
} // namespace

namespace VARO::Test
{
RealtimeProbe::RealtimeProbe()
{
    allocations = deallocations = locks = 0;
    armed = true;
}

RealtimeProbe::~RealtimeProbe()
{
    armed = false;
}

RealtimeCounts RealtimeProbe::counts() const
{
    return {allocations, deallocations, locks};
}
} // namespace VARO::Test

// The replaced global allocator.
void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate(size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, alignment);
}
void operator delete(void* pointer) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    release(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    release(pointer);
}

#if VARO_TEST_SANITIZED
namespace
{
// Counted through the sanitizer's hooks: each C++ allocation above is counted there as well as
// here, which only matters for the count, never for whether it is zero.
void countingMallocHook(const volatile void*, std::size_t)
{
    noteAllocation();
}
void countingFreeHook(const volatile void* pointer)
{
    noteDeallocation(pointer);
}
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(countingMallocHook, countingFreeHook);
} // namespace
#else
// Without a sanitizer the C allocator is replaced here too, forwarding to glibc's own entry points.
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);

    void* malloc(std::size_t size)
    {
        noteAllocation();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc(count, size);
    }

    void* realloc(void* pointer, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc(pointer, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *result = __libc_memalign(alignment, size);
        return *result != nullptr ? 0 : 12; // ENOMEM
    }

    void free(void* pointer)
    {
        noteDeallocation(pointer);
        __libc_free(pointer);
    }
}
#endif

// Lock acquisitions that can wait.
extern "C"
{
    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        if (armed)
            ++locks;
        return resolveNext(realMutexLock, "pthread_mutex_lock")(mutex);
    }

    int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
    {
        if (armed)
            ++locks;
        return resolveNext(realReadLock, "pthread_rwlock_rdlock")(lock);
    }

    int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
    {
        if (armed)
            ++locks;
        return resolveNext(realWriteLock, "pthread_rwlock_wrlock")(lock);
    }
}
