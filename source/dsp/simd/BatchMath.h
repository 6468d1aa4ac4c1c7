#pragma once

// The number operations of the per-sample steps for SIMD batches (Num<float> has them for
// one voice): a step written over Num<F> runs on a batch of voices, one voice per slot.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include <immintrin.h>
#include <xsimd/xsimd.hpp>

#include "../DspBasics.h"
#include "LfoSine.h"

namespace vnd::dsp
{
template <class A>
struct Num<xsimd::batch<float, A>>
{
    using F = xsimd::batch<float, A>;
    using U = xsimd::batch<std::uint32_t, A>;

    static F tanh (F x) noexcept { return xsimd::tanh (x); }

    static F sin (F x) noexcept { return libmSinf (x); }

    // The grains' pitch ratio sets read positions as the LFO sine does: libm's, slot by
    // slot; slots that repeat the one before reuse its value.
    static F exp2 (F x) noexcept
    {
        alignas (64) std::array<float, F::size> v;
        x.store_aligned (v.data());
        float from = v[0], to = std::exp2 (v[0]);
        v[0] = to;
        for (std::size_t s = 1; s < v.size(); ++s)
        {
            if (std::bit_cast<std::uint32_t> (v[s]) != std::bit_cast<std::uint32_t> (from))
            {
                from = v[s];
                to = std::exp2 (from);
            }
            v[s] = to;
        }
        return F::load_aligned (v.data());
    }

    // `negative` in the slots where v's sign bit is set, else `otherwise`. A blend reads
    // only that bit, so where the instruction set has one, v serves as its own mask.
    static F bySign (F v, F negative, F otherwise) noexcept
    {
        if constexpr (sizeof (v) == 32)
            return _mm256_blendv_ps (otherwise, negative, v);
        else if constexpr (std::is_same_v<A, xsimd::sse2>)
        {
            const __m128 mask = _mm_castsi128_ps (_mm_srai_epi32 (_mm_castps_si128 (v), 31));
            return _mm_or_ps (_mm_and_ps (mask, negative), _mm_andnot_ps (mask, otherwise));
        }
        else
            return _mm_blendv_ps (otherwise, negative, v);
    }

    static bool allEqual (F a, F b) noexcept { return xsimd::all (xsimd::bitwise_cast<U> (a) == xsimd::bitwise_cast<U> (b)); }
    static F floor (F x) noexcept { return xsimd::floor (x); }
    static F abs (F x) noexcept { return xsimd::abs (x); }
    static F select (xsimd::batch_bool<float, A> c, F a, F b) noexcept { return xsimd::select (c, a, b); }
    static F min (F a, F b) noexcept { return xsimd::min (a, b); }
    static F max (F a, F b) noexcept { return xsimd::max (a, b); }
    static F clamp (F x, float lo, float hi) noexcept { return xsimd::min (xsimd::max (x, F (lo)), F (hi)); }
    static F toFloat (U u) noexcept { return xsimd::batch_cast<float> (u); }
    static F hypot (F x, F y) noexcept { return xsimd::hypot (x, y); }
    // The vector atan2 has no answer where both parts are zero (silence, a spectral null);
    // there it gives libm's: +-0 for a positive zero x, +-pi for a negative one.
    static F atan2 (F y, F x) noexcept
    {
        const auto zero = (x == F (0.0f)) && (y == F (0.0f));
        const F atOrigin = xsimd::select (xsimd::copysign (F (1.0f), x) < F (0.0f), xsimd::copysign (F (3.14159265f), y), y);
        return xsimd::select (zero, atOrigin, xsimd::atan2 (y, x));
    }
    static void sincos (F x, F& s, F& c) noexcept
    {
        const auto sc = xsimd::sincos (x);
        s = sc.first;
        c = sc.second;
    }
    static F load (const float* p) noexcept { return F::load_unaligned (p); }
    static void store (F x, float* p) noexcept { x.store_unaligned (p); }
};

// The knee is rarely reached: below it the clip is the identity for every slot; slots
// above it take the float clip (libm's tanh), so batched voices clip as lone ones do.
template <class A>
struct FeedbackClip<xsimd::batch<float, A>>
{
    using F = xsimd::batch<float, A>;

    static F apply (F x) noexcept
    {
        if (xsimd::all (xsimd::abs (x) <= F (0.92f)))
            return x;
        alignas (64) std::array<float, F::size> v;
        x.store_aligned (v.data());
        for (auto& s : v)
            s = softClip (s);
        return F::load_aligned (v.data());
    }
};
} // namespace vnd::dsp
