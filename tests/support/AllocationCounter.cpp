/*
 * Counts heap allocations per thread by sending every global operator new and, through linker
 * symbol wrapping (the __wrap_/__real_ pairs), the C allocators past note(). note() bumps a
 * thread-local total only while a ScopedAllocationCounter on this thread has switched counting on.
 * Memory from new comes from the real malloc or aligned_alloc, so std::free releases it; free is
 * not wrapped, so releases are not counted.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

// Declared here so the new operators can call the real allocators directly and count once, instead
// of again through __wrap_malloc.
extern "C" void* __real_malloc (std::size_t);
extern "C" void* __real_aligned_alloc (std::size_t, std::size_t);

namespace
{
// Thread-local, so allocations on other threads never land in a counter opened on this one.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void note() noexcept
{
    if (counting)
        ++allocations;
}

void* allocate (std::size_t size)
{
    note();
    // A zero request becomes 1 byte, because malloc(0) may return null and that would be taken as
    // failure and throw bad_alloc.
    if (void* p = __real_malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t align)
{
    note();
    const auto a = static_cast<std::size_t> (align);
    // aligned_alloc expects a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at 64 gives (100 + 63) / 64 * 64 = 128.
    if (void* p = __real_aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

extern "C"
{
void* __real_calloc (std::size_t, std::size_t);
void* __real_realloc (void*, std::size_t);
void* __real_memalign (std::size_t, std::size_t);
int __real_posix_memalign (void**, std::size_t, std::size_t);
void* __real_valloc (std::size_t);

void* __wrap_malloc (std::size_t size)
{
    note();
    return __real_malloc (size);
}

void* __wrap_calloc (std::size_t n, std::size_t size)
{
    note();
    return __real_calloc (n, size);
}

void* __wrap_realloc (void* p, std::size_t size)
{
    note();
    return __real_realloc (p, size);
}

// Aligned allocations, as libraries that keep SIMD buffers make them (FFTW among them).
void* __wrap_memalign (std::size_t alignment, std::size_t size)
{
    note();
    return __real_memalign (alignment, size);
}

int __wrap_posix_memalign (void** p, std::size_t alignment, std::size_t size)
{
    note();
    return __real_posix_memalign (p, alignment, size);
}

void* __wrap_aligned_alloc (std::size_t alignment, std::size_t size)
{
    note();
    return __real_aligned_alloc (alignment, size);
}

void* __wrap_valloc (std::size_t size)
{
    note();
    return __real_valloc (size);
}
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __real_malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __real_malloc (size == 0 ? 1 : size);
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace vnd::test
{
// Saves the previous flag and the running total, so a nested counter measures only its own span
// and the outer one keeps counting after it ends.
ScopedAllocationCounter::ScopedAllocationCounter()
    : wasCounting (counting), start (allocations)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = wasCounting;
}

std::size_t ScopedAllocationCounter::count() const noexcept
{
    return allocations - start;
}
} // namespace vnd::test
