/*
 * Counts the heap calls, lock operations, waits and writes a thread makes while a probe is armed
 * on it. Functions with the allocator's and C library's own names stand in front of the real ones:
 * they raise a thread-local counter if the calling thread is armed, then forward. RealtimeProbe's
 * constructor zeroes the counters and arms the thread, counts() reads them and the destructor
 * disarms, so one probe must be built, read and destroyed on the thread it measures. Probes must
 * not overlap on a thread, because a second one resets the counters and its end disarms both.
 */
#include "Realtime/RealtimeProbe.h"

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <linux/futex.h>
#include <new>
#include <pthread.h>
#include <semaphore.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer brings its own malloc and free, so those are observed through its hooks; defining
// them here as well would displace the sanitizer's versions.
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
// Constant-initialised plain integers need no constructor on first use, so malloc can touch them
// at any time without running initialisation code. Being per thread, they need no atomics either.
thread_local std::int64_t allocations = 0;
thread_local std::int64_t deallocations = 0;
thread_local std::int64_t locks = 0;
thread_local std::int64_t tryLocks = 0;
thread_local std::int64_t waits = 0;
thread_local std::int64_t writes = 0;

void count(std::int64_t& counter) noexcept
{
    if (armed)
        ++counter;
}

// Called from the C++ operators and again from the C allocator or its hook underneath, so the
// total tells whether anything was allocated rather than how many objects were.
void noteAllocation() noexcept
{
    if (armed)
        ++allocations;
}

// Releasing a null pointer frees nothing, so it is left out: deleting an empty pointer on an armed
// thread keeps the count at zero.
void noteDeallocation(const volatile void* pointer) noexcept
{
    if (armed && pointer != nullptr)
        ++deallocations;
}

void* allocate(std::size_t size)
{
    // Without a sanitizer, std::malloc below is this file's own malloc, which notes the call once
    // more: one armed new adds 2 to allocations.
    noteAllocation();
    // malloc(0) may return null, which would be taken for a failure here, while operator new has
    // to return a non-null pointer even for size 0. Asking for one byte avoids that.
    if (void* pointer = std::malloc(size == 0 ? 1 : size))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment)
{
    noteAllocation();
    const auto align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up.
    // With size 100 and alignment 64, (100 + 63) / 64 is 2, giving 128; size 0 counts as 1 and
    // gives 64.
    const auto rounded = ((size == 0 ? 1 : size) + align - 1) / align * align;
    if (void* pointer = std::aligned_alloc(align, rounded))
        return pointer;
    throw std::bad_alloc();
}

// Serves every operator delete below, aligned or not, because memory from malloc and from
// aligned_alloc is both given back with free.
void release(void* pointer) noexcept
{
    noteDeallocation(pointer);
    std::free(pointer);
}

// Finds the next definition of a name after this binary's own, which is the real function; a plain
// call by name would come straight back to the replacement. Two threads may both find the slot
// empty, but they look up the same name and store the same address, so the race does no harm. A
// name that is not found leaves the slot null, and it is looked up again on the next call.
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
// The slots start as constant nulls, so a lock taken by another static constructor, before the
// look-ups below have run, still finds a valid slot and resolves it on the spot.
std::atomic<MutexLock> realMutexLock{nullptr};
std::atomic<RwLock> realReadLock{nullptr};
std::atomic<RwLock> realWriteLock{nullptr};
std::atomic<MutexLock> realMutexTryLock{nullptr};
std::atomic<int (*)(pthread_mutex_t*, const timespec*)> realMutexTimedLock{nullptr};
std::atomic<RwLock> realTryReadLock{nullptr};
std::atomic<RwLock> realTryWriteLock{nullptr};
std::atomic<int (*)(pthread_spinlock_t*)> realSpinLock{nullptr};
std::atomic<int (*)(pthread_spinlock_t*)> realSpinTryLock{nullptr};
std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*)> realCondWait{nullptr};
std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*)> realCondTimedWait{nullptr};
std::atomic<int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*)> realCondClockWait{
    nullptr};
std::atomic<int (*)(sem_t*)> realSemWait{nullptr};
std::atomic<int (*)(sem_t*)> realSemTryWait{nullptr};
std::atomic<int (*)(sem_t*, const timespec*)> realSemTimedWait{nullptr};
std::atomic<int (*)(sem_t*, clockid_t, const timespec*)> realSemClockWait{nullptr};
std::atomic<int (*)(const timespec*, timespec*)> realNanosleep{nullptr};
std::atomic<int (*)(clockid_t, int, const timespec*, timespec*)> realClockNanosleep{nullptr};
std::atomic<int (*)(useconds_t)> realUsleep{nullptr};
// Kept variadic like the real syscall(), so that the call follows the calling convention that
// function expects.
std::atomic<long (*)(long, ...)> realSyscall{nullptr};
std::atomic<ssize_t (*)(int, const void*, size_t)> realWrite{nullptr};
std::atomic<ssize_t (*)(int, const iovec*, int)> realWritev{nullptr};
std::atomic<ssize_t (*)(int, const void*, size_t, off_t)> realPwrite{nullptr};
std::atomic<ssize_t (*)(int, const void*, size_t, off64_t)> realPwrite64{nullptr};
std::atomic<size_t (*)(const void*, size_t, size_t, FILE*)> realFwrite{nullptr};

// Resolved before any test arms a probe: the first look-up may allocate.
[[maybe_unused]] const bool resolvedAtStart = []
{
    // Each slot must be paired with the same name here and in its replacement below: once a slot
    // is filled, the replacement uses the stored address and no longer looks at its own name.
    resolveNext(realMutexLock, "pthread_mutex_lock");
    resolveNext(realReadLock, "pthread_rwlock_rdlock");
    resolveNext(realWriteLock, "pthread_rwlock_wrlock");
    resolveNext(realMutexTryLock, "pthread_mutex_trylock");
    resolveNext(realMutexTimedLock, "pthread_mutex_timedlock");
    resolveNext(realTryReadLock, "pthread_rwlock_tryrdlock");
    resolveNext(realTryWriteLock, "pthread_rwlock_trywrlock");
    resolveNext(realSpinLock, "pthread_spin_lock");
    resolveNext(realSpinTryLock, "pthread_spin_trylock");
    resolveNext(realCondWait, "pthread_cond_wait");
    resolveNext(realCondTimedWait, "pthread_cond_timedwait");
    resolveNext(realCondClockWait, "pthread_cond_clockwait");
    resolveNext(realSemWait, "sem_wait");
    resolveNext(realSemTryWait, "sem_trywait");
    resolveNext(realSemTimedWait, "sem_timedwait");
    resolveNext(realSemClockWait, "sem_clockwait");
    resolveNext(realNanosleep, "nanosleep");
    resolveNext(realClockNanosleep, "clock_nanosleep");
    resolveNext(realUsleep, "usleep");
    resolveNext(realSyscall, "syscall");
    resolveNext(realWrite, "write");
    resolveNext(realWritev, "writev");
    resolveNext(realPwrite, "pwrite");
    resolveNext(realPwrite64, "pwrite64");
    resolveNext(realFwrite, "fwrite");
    return true;
}();
} // namespace

namespace VARO::Test
{
RealtimeProbe::RealtimeProbe()
{
    // Zeroed before arming, so nothing from an earlier probe on this thread is carried over.
    allocations = deallocations = locks = tryLocks = waits = writes = 0;
    armed = true;
}

RealtimeProbe::~RealtimeProbe()
{
    // Only stops the counting; the totals stay until the next probe on this thread clears them.
    armed = false;
}

RealtimeCounts RealtimeProbe::counts() const
{
    // The order must match the fields of RealtimeCounts: all six are the same integer type, so a
    // swap would compile and report the wrong kind. Reading does not disarm, so later calls keep
    // adding.
    return {allocations, deallocations, locks, tryLocks, waits, writes};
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
// Turns the std::bad_alloc thrown by allocate() back into the null pointer that callers of the
// nothrow form test for.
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
// This and the other delete forms ignore any size or alignment they are given, since free() needs
// only the pointer.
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
// Installed during static initialisation. The hooks run on the thread that allocates or frees, so
// its own armed flag decides whether the call counts.
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(countingMallocHook, countingFreeHook);
} // namespace
#else
// Without a sanitizer the C allocator is replaced here too, forwarding to glibc's own entry points.
extern "C"
{
    // Used in place of dlsym() for the allocator, because dlsym() may itself allocate and would
    // then re-enter the malloc being resolved.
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

    // Counts as one allocation and no release, whether the block grows in place, moves or is given
    // up.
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

    // Unlike the other allocators this one reports failure through its return value, so a null
    // block is turned into an error number.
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
    // Counted before forwarding and whether or not the mutex is free: a call that happened not to
    // wait this time could wait the next.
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

// Attempts that never wait, waits of other kinds, and writes.
extern "C"
{
    // Counted per attempt, so a failed trylock adds as much as a successful one.
    int pthread_mutex_trylock(pthread_mutex_t* mutex)
    {
        count(tryLocks);
        return resolveNext(realMutexTryLock, "pthread_mutex_trylock")(mutex);
    }

    // Belongs with the locks, not the trylocks, because it can hold the thread until the deadline.
    int pthread_mutex_timedlock(pthread_mutex_t* mutex, const timespec* until)
    {
        count(locks);
        return resolveNext(realMutexTimedLock, "pthread_mutex_timedlock")(mutex, until);
    }

    int pthread_rwlock_tryrdlock(pthread_rwlock_t* lock)
    {
        count(tryLocks);
        return resolveNext(realTryReadLock, "pthread_rwlock_tryrdlock")(lock);
    }

    int pthread_rwlock_trywrlock(pthread_rwlock_t* lock)
    {
        count(tryLocks);
        return resolveNext(realTryWriteLock, "pthread_rwlock_trywrlock")(lock);
    }

    // A spin lock burns time instead of sleeping, but the caller is still held up until the owner
    // lets go, so it counts as a lock.
    int pthread_spin_lock(pthread_spinlock_t* lock)
    {
        count(locks);
        return resolveNext(realSpinLock, "pthread_spin_lock")(lock);
    }

    int pthread_spin_trylock(pthread_spinlock_t* lock)
    {
        count(tryLocks);
        return resolveNext(realSpinTryLock, "pthread_spin_trylock")(lock);
    }

    // One call is one wait, however it ends; a caller that loops after a spurious wake-up adds
    // another.
    int pthread_cond_wait(pthread_cond_t* condition, pthread_mutex_t* mutex)
    {
        count(waits);
        return resolveNext(realCondWait, "pthread_cond_wait")(condition, mutex);
    }

    int pthread_cond_timedwait(pthread_cond_t* condition, pthread_mutex_t* mutex, const timespec* until)
    {
        count(waits);
        return resolveNext(realCondTimedWait, "pthread_cond_timedwait")(condition, mutex, until);
    }

    int pthread_cond_clockwait(pthread_cond_t* condition, pthread_mutex_t* mutex, clockid_t clock,
                               const timespec* until)
    {
        count(waits);
        return resolveNext(realCondClockWait, "pthread_cond_clockwait")(condition, mutex, clock, until);
    }

    int sem_wait(sem_t* semaphore)
    {
        count(waits);
        return resolveNext(realSemWait, "sem_wait")(semaphore);
    }

    // Returns at once when the semaphore is zero, so it is grouped with the trylocks instead of
    // the waits.
    int sem_trywait(sem_t* semaphore)
    {
        count(tryLocks);
        return resolveNext(realSemTryWait, "sem_trywait")(semaphore);
    }

    int sem_timedwait(sem_t* semaphore, const timespec* until)
    {
        count(waits);
        return resolveNext(realSemTimedWait, "sem_timedwait")(semaphore, until);
    }

    int sem_clockwait(sem_t* semaphore, clockid_t clock, const timespec* until)
    {
        count(waits);
        return resolveNext(realSemClockWait, "sem_clockwait")(semaphore, clock, until);
    }

    // Sleeps count by call and not by length, so even a zero duration shows up.
    int nanosleep(const timespec* duration, timespec* left)
    {
        count(waits);
        return resolveNext(realNanosleep, "nanosleep")(duration, left);
    }

    int clock_nanosleep(clockid_t clock, int flags, const timespec* duration, timespec* left)
    {
        count(waits);
        return resolveNext(realClockNanosleep, "clock_nanosleep")(clock, flags, duration, left);
    }

    int usleep(useconds_t microseconds)
    {
        count(waits);
        return resolveNext(realUsleep, "usleep")(microseconds);
    }

    // std::atomic::wait and others ask for futex waits through syscall(); its six arguments are
    // passed on as they came.
    long syscall(long number, ...)
    {
        va_list list;
        va_start(list, number);
        long arguments[6];
        // Linux system calls take at most six arguments, so reading six longs covers whichever
        // number was asked for.
        for (auto& argument : arguments)
            argument = va_arg(list, long);
        va_end(list);
        if (number == SYS_futex)
        {
            // The operation is futex's second argument and carries flag bits that must go before
            // comparing. A private FUTEX_WAIT_BITSET arrives as 9 | 128 = 137, and the mask brings
            // it back to 9.
            const auto operation = static_cast<int>(arguments[1]) & FUTEX_CMD_MASK;
            // Only operations that can block are counted; a wake passes through uncounted, as do
            // all other system calls made this way. A priority-inheritance lock counts as a wait
            // here, not as a lock.
            if (operation == FUTEX_WAIT || operation == FUTEX_WAIT_BITSET || operation == FUTEX_LOCK_PI ||
                operation == FUTEX_WAIT_REQUEUE_PI)
                count(waits);
        }
        return resolveNext(realSyscall, "syscall")(number, arguments[0], arguments[1], arguments[2],
                                                   arguments[3], arguments[4], arguments[5]);
    }

    // Counted before the result is known, so a failed or partial write counts too, on whatever the
    // descriptor refers to.
    ssize_t write(int descriptor, const void* data, size_t size)
    {
        count(writes);
        return resolveNext(realWrite, "write")(descriptor, data, size);
    }

    // One call is one write, however many buffers it gathers.
    ssize_t writev(int descriptor, const iovec* vectors, int numVectors)
    {
        count(writes);
        return resolveNext(realWritev, "writev")(descriptor, vectors, numVectors);
    }

    ssize_t pwrite(int descriptor, const void* data, size_t size, off_t offset)
    {
        count(writes);
        return resolveNext(realPwrite, "pwrite")(descriptor, data, size, offset);
    }

    // Has its own entry because code built for 64-bit file offsets calls this name instead of
    // pwrite.
    ssize_t pwrite64(int descriptor, const void* data, size_t size, off64_t offset)
    {
        count(writes);
        return resolveNext(realPwrite64, "pwrite64")(descriptor, data, size, offset);
    }

    // Counts even when the data only lands in the stream's buffer, since any such call may have to
    // flush it.
    size_t fwrite(const void* data, size_t size, size_t items, FILE* stream)
    {
        count(writes);
        return resolveNext(realFwrite, "fwrite")(data, size, items, stream);
    }
}
