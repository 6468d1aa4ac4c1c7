/*
 * Chooses the SIMD kernel set that engines take when prepared: at library load it detects AVX2
 * with FMA, lets VANDREL_SIMD name another available path, and keeps the choice in an atomic that
 * useSimdPath may replace. kernelsFor maps a path to its table, null for scalar.
 */
#include "VoiceBatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace vnd::dsp
{
namespace
{
    // Both AVX2 and FMA must be present; other architectures report false, so avx2 is never
    // available there.
    bool cpuHasAvx2() noexcept
    {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
#else
        return false;
#endif
    }

    SimdPath choosePath() noexcept
    {
        const SimdPath best = cpuHasAvx2() ? SimdPath::avx2 : SimdPath::baseline;
        const char* wanted = std::getenv ("VANDREL_SIMD");
        if (wanted == nullptr)
            return best;
        // An unknown or unavailable name falls back to the best path, so "avx2" on a CPU without
        // it gives baseline.
        for (auto path : { SimdPath::scalar, SimdPath::baseline, SimdPath::avx2 })
            if (std::strcmp (wanted, nameOf (path)) == 0 && simdPathAvailable (path))
                return path;
        return best;
    }

    // Chosen while the library loads, before any host thread can prepare a chorus.
    const SimdPath startup = choosePath();
    std::atomic<SimdPath> current { startup };
} // namespace

bool simdPathAvailable (SimdPath path) noexcept
{
    return path != SimdPath::avx2 || cpuHasAvx2();
}

SimdPath startupSimdPath() noexcept { return startup; }
SimdPath currentSimdPath() noexcept { return current.load (std::memory_order_relaxed); }

void useSimdPath (SimdPath path) noexcept
{
    if (simdPathAvailable (path))
        current.store (path, std::memory_order_relaxed);
}

const VoiceBatchKernels* kernelsFor (SimdPath path) noexcept
{
    switch (path)
    {
        case SimdPath::baseline: return &simd_baseline::kernels;
        // Checked again here, so a requested avx2 path still yields baseline kernels on a CPU
        // without AVX2.
        case SimdPath::avx2:     return simdPathAvailable (path) ? &simd_avx2::kernels : &simd_baseline::kernels;
        case SimdPath::scalar:
        default:                 return nullptr;
    }
}

const char* nameOf (SimdPath path) noexcept
{
    switch (path)
    {
        case SimdPath::scalar:   return "scalar";
        case SimdPath::baseline: return "baseline";
        case SimdPath::avx2:
        // Any value outside the enum is also named "avx2".
        default:                 return "avx2";
    }
}
} // namespace vnd::dsp
