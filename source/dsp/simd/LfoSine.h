#pragma once

// The LFO's sine for a batch of phases: libm's sinf to the last bit, worked in vectors.
// Included by the files built for each instruction set; everything here is internal to
// the file that includes it, so a copy built for AVX2 never stands in for the baseline's.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include <immintrin.h>
#include <xsimd/xsimd.hpp>

namespace vnd::dsp
{
namespace
{
    // The doubles the LFO sine is worked in: with fused multiply-adds wherever the
    // CPU path has them, as libm takes its FMA build on CPUs with AVX2 and FMA (the
    // narrow AVX2 kernels too: four doubles are one AVX register).
    template <class A>
    struct SineArch
    {
        using type = A;
    };
#if defined(__FMA__)
    template <>
    struct SineArch<xsimd::sse4_2>
    {
        using type = xsimd::fma3<xsimd::avx2>;
    };
#endif

    // floor (v) for 0 <= v < 2^51, exactly, without a rounding instruction (SSE2 has none
    // for doubles).
    template <class D>
    D floorOfPositive (D v) noexcept
    {
        const D t = (v + D (0x1p52)) - D (0x1p52);
        return xsimd::select (t > v, t - D (1.0), t);
    }

    // Floats to doubles and back, register to register: through memory, the narrow stores
    // and wide loads stall store forwarding and cost more than the sine itself.
    template <class A, class D, std::size_t n>
    void widen (xsimd::batch<float, A> y, std::array<D, n>& to) noexcept
    {
        const auto v = y.data;
        if constexpr (n == 2 && D::size == 4)
        {
            to[0] = D (_mm256_cvtps_pd (_mm256_castps256_ps128 (v)));
            to[1] = D (_mm256_cvtps_pd (_mm256_extractf128_ps (v, 1)));
        }
        else if constexpr (n == 1 && D::size == 4)
        {
            to[0] = D (_mm256_cvtps_pd (v));
        }
        else
        {
            static_assert (n == 2 && D::size == 2);
            to[0] = D (_mm_cvtps_pd (v));
            to[1] = D (_mm_cvtps_pd (_mm_movehl_ps (v, v)));
        }
    }

    template <class A, class D, std::size_t n>
    xsimd::batch<float, A> narrow (const std::array<D, n>& from) noexcept
    {
        using F = xsimd::batch<float, A>;
        if constexpr (n == 2 && D::size == 4)
            return F (_mm256_set_m128 (_mm256_cvtpd_ps (from[1].data), _mm256_cvtpd_ps (from[0].data)));
        else if constexpr (n == 1 && D::size == 4)
            return F (_mm256_cvtpd_ps (from[0].data));
        else
            return F (_mm_movelh_ps (_mm_cvtpd_ps (from[0].data), _mm_cvtpd_ps (from[1].data)));
    }

    // One float step of an LFO's sine moves a read position by a step the output shows
    // at the 1e-5 level, so the LFO needs libm's sinf to the last bit, not an approximation
    // within an ulp of it. This is glibc's own sinf (the x86-64 build of 2.36: reduction by
    // pi/2 in double with the quadrant from a 2^24-scaled truncation, its double
    // polynomials and their operation order, one rounding to float) worked in vectors
    // over the phases an LFO gives it, 0 to 2 pi, where every float has been checked
    // against libm; anything else takes libm itself, one value at a time.
    template <class A>
    xsimd::batch<float, A> libmSinf (xsimd::batch<float, A> y) noexcept
    {
        using F = xsimd::batch<float, A>;
        using D = xsimd::batch<double, typename SineArch<A>::type>;
        constexpr std::size_t width = F::size;

        if (! xsimd::all ((y >= F (0.0f)) && (y <= F (6.2831855f))))
        {
            alignas (64) std::array<float, width> in;
            y.store_aligned (in.data());
            // Spare slots repeat the last voice, and voices in step share a phase: those
            // reuse the sine just taken.
            float from = in[0], to = std::sin (in[0]);
            in[0] = to;
            for (std::size_t s = 1; s < width; ++s)
            {
                if (std::bit_cast<std::uint32_t> (in[s]) != std::bit_cast<std::uint32_t> (from))
                {
                    from = in[s];
                    to = std::sin (from);
                }
                in[s] = to;
            }
            return F::load_aligned (in.data());
        }

        std::array<D, width / D::size> wide;
        widen (y, wide);
        for (auto& x : wide)
        {
            // n = ((int32_t) (x * 2/pi * 2^24) + 2^23) >> 24, exactly, in doubles (x >= 0).
            const D n = floorOfPositive ((floorOfPositive (x * D (0x1.45F306DC9C883p+23)) + D (8388608.0)) * D (0x1p-24));
            const D r = xsimd::fnma (n, D (0x1.921FB54442D18p0), x);
            const D r2 = r * r;

            const D r3 = r * r2;
            const D s1 = xsimd::fma (r2, D (-0x1.994eb3774cf24p-13), D (0x1.1107605230bc4p-7));
            const D r7 = r3 * r2;
            const D s = xsimd::fma (r3, D (-0x1.555545995a603p-3), r);
            const D sine = xsimd::fma (r7, s1, s);

            const D r4 = r2 * r2;
            const D c2 = xsimd::fma (r2, D (0x1.99343027bf8c3p-16), D (-0x1.6c087e89a359dp-10));
            const D c1 = xsimd::fma (r2, D (-0x1.ffffffd0c621cp-2), D (1.0));
            const D r6 = r4 * r2;
            const D c = xsimd::fma (r4, D (0x1.55553e1068f19p-5), c1);
            const D cosine = xsimd::fma (r6, c2, c);

            // Quadrants 0 to 4: odd ones take the cosine, 2 and 3 negate (exactly, as libm's
            // sign and negated table do).
            const D v = xsimd::select ((n == D (1.0)) | (n == D (3.0)), cosine, sine);
            const D signed_ = xsimd::select ((n == D (2.0)) | (n == D (3.0)), -v, v);
            x = xsimd::select (x < D (0x1p-12), x, signed_);
        }
        return narrow<A> (wide);
    }

    // The sine over n values, for checking it against libm's and timing it.
    template <class A>
    void runLfoSine (const float* x, float* y, int n) noexcept
    {
        constexpr int width = (int) xsimd::batch<float, A>::size;
        int k = 0;
        for (; k + width <= n; k += width)
            libmSinf (xsimd::batch<float, A>::load_unaligned (x + k)).store_unaligned (y + k);
        if (k < n)
        {
            alignas (64) std::array<float, (std::size_t) width> rest {};
            std::copy (x + k, x + n, rest.begin());
            libmSinf (xsimd::batch<float, A>::load_aligned (rest.data())).store_aligned (rest.data());
            std::copy (rest.begin(), rest.begin() + (n - k), y + k);
        }
    }
} // namespace
} // namespace vnd::dsp
