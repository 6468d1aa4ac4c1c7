#pragma once

#include <cstddef>

namespace vnd::test
{
// Counts heap allocations made on the calling thread while an instance lives:
// global operator new (every form) and, through the linker, malloc, calloc, realloc
// and the aligned allocators as called from the plug-in's own code, JUCE and the
// libraries linked in statically.
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t count() const noexcept;

    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

private:
    bool wasCounting;
    std::size_t start;
};
} // namespace vnd::test
