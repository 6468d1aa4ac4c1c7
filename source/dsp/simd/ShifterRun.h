#pragma once

// One voice's formant shifter over a run of samples with its shift held: its twelve bands
// stepped side by side, as three vectors of four (SSE2, built with the engines) or as one
// vector of eight and one of four (the AVX2 kernels), the run's state in registers. The
// batch kernels run one shifter per slot instead, through the same formant:: arithmetic
// and the same order of sums.

#include <array>
#include <type_traits>

#include "BatchMath.h"

namespace vnd::dsp
{
namespace
{
    constexpr std::size_t shifterBands = FormantShifter::numBands;
    using BandValues = std::array<float, shifterBands>;

    // Where band j takes an envelope from when every band's source lies `offset` bands away:
    // that band, or with `next` the band after it (the top band at the top).
    template <int offset, bool next>
    constexpr std::size_t sourceOf (std::size_t j) noexcept
    {
        const std::size_t from = formant::bandAt (j, offset);
        return next ? formant::bandAt (from, 1) : from;
    }

    // The sum of the twelve bands in the order the batch kernels share, from p, whose lane k
    // holds bands k, k + 4 and k + 8 added in that order: those four partial sums pairwise,
    // 0 with 2 and 1 with 3, then the two pairs.
    inline float sumOfPartials (__m128 p) noexcept
    {
        const __m128 q = _mm_add_ps (p, _mm_movehl_ps (p, p));
        return _mm_cvtss_f32 (_mm_add_ss (q, _mm_shuffle_ps (q, q, 1)));
    }

    // The twelve bands as three vectors of four.
    template <class A>
    struct ThreeByFour
    {
        using V = xsimd::batch<float, A>;
        static_assert (3 * V::size == shifterBands);
        using Bands = std::array<V, 3>;

        static Bands load (const BandValues& from) noexcept
        {
            return { V::load_unaligned (from.data()), V::load_unaligned (from.data() + 4), V::load_unaligned (from.data() + 8) };
        }

        static void store (const Bands& v, BandValues& to) noexcept
        {
            for (std::size_t i = 0; i < 3; ++i)
                v[i].store_unaligned (to.data() + i * V::size);
        }

        // fn over the same vector of each set of bands, vector by vector.
        template <class Fn, class... B>
        static void each (Fn&& fn, B&... bands) noexcept
        {
            for (std::size_t i = 0; i < 3; ++i)
                fn (bands[i]...);
        }

        // The sources lie at most two bands from their bands, so each vector of them is a
        // shuffle of two neighbouring envelope vectors, in registers.
        template <int offset, bool next, std::size_t v>
        static V sourceVector (const Bands& envelope) noexcept
        {
            constexpr std::size_t low = sourceOf<offset, next> (v * 4) / 4;
            constexpr std::size_t high = std::min<std::size_t> (low + 1, 2);
            constexpr auto from = [] (std::size_t k) { return sourceOf<offset, next> (v * 4 + k) - low * 4; };
            static_assert (from (3) < 8);
            constexpr std::size_t k0 = from (0), k1 = from (1), k2 = from (2), k3 = from (3);
            return __builtin_shufflevector (envelope[low].data, envelope[high].data, k0, k1, k2, k3);
        }

        template <int offset, bool next>
        static Bands sources (const Bands& envelope) noexcept
        {
            return { sourceVector<offset, next, 0> (envelope), sourceVector<offset, next, 1> (envelope),
                     sourceVector<offset, next, 2> (envelope) };
        }

        static float sumAcross (const Bands& v) noexcept { return sumOfPartials ((v[0] + v[1]) + v[2]); }
    };

    // The twelve bands as a vector of eight (bands 0 to 7, architecture A) and one of four
    // (8 to 11, H). The partial sums add the wide vector's halves, then the short one: the
    // order three vectors of four take, so both give the same bits.
    template <class A, class H>
    struct EightAndFour
    {
        using W = xsimd::batch<float, A>;
        using V = xsimd::batch<float, H>;
        static_assert (W::size == 8 && V::size == 4);

        struct Bands
        {
            W low;
            V high;
        };

        static Bands load (const BandValues& from) noexcept { return { W::load_unaligned (from.data()), V::load_unaligned (from.data() + 8) }; }

        static void store (const Bands& v, BandValues& to) noexcept
        {
            v.low.store_unaligned (to.data());
            v.high.store_unaligned (to.data() + 8);
        }

        template <class Fn, class... B>
        static void each (Fn&& fn, B&... bands) noexcept
        {
            fn (bands.low...);
            fn (bands.high...);
        }

        // Set side by side, the two vectors hold band j at place j: each vector of sources is
        // one shuffle of the pair.
        template <int offset, bool next>
        static Bands sources (const Bands& e) noexcept
        {
            const __m256 high = _mm256_zextps128_ps256 (e.high.data);
            constexpr std::size_t i0 = sourceOf<offset, next> (0), i1 = sourceOf<offset, next> (1), i2 = sourceOf<offset, next> (2),
                                  i3 = sourceOf<offset, next> (3), i4 = sourceOf<offset, next> (4), i5 = sourceOf<offset, next> (5),
                                  i6 = sourceOf<offset, next> (6), i7 = sourceOf<offset, next> (7), i8 = sourceOf<offset, next> (8),
                                  i9 = sourceOf<offset, next> (9), i10 = sourceOf<offset, next> (10), i11 = sourceOf<offset, next> (11);
            return { W (__builtin_shufflevector (e.low.data, high, i0, i1, i2, i3, i4, i5, i6, i7)),
                     V (__builtin_shufflevector (e.low.data, high, i8, i9, i10, i11)) };
        }

        static float sumAcross (const Bands& v) noexcept
        {
            return sumOfPartials (_mm_add_ps (_mm_add_ps (_mm256_castps256_ps128 (v.low.data), _mm256_extractf128_ps (v.low.data, 1)), v.high.data));
        }
    };

    // The samples of the run in one of the layouts above, the sources `offset` bands away
    // (FormantShifter::scattered: wherever the shifter's tables place them).
    template <class L, int offset>
    void runShifterIn (FormantShifter& s, float* io, int n) noexcept
    {
        using Bands = typename L::Bands;
        const auto broadcast = [] (float v)
        {
            Bands b;
            L::each ([v] (auto& part) { part = std::decay_t<decltype (part)> (v); }, b);
            return b;
        };

        auto& q = s.bands;
        Bands z1 = L::load (q.z1), z2 = L::load (q.z2), e = L::load (s.envelope);
        const Bands b0 = L::load (q.b0), a1 = L::load (q.a1), a2 = L::load (q.a2), fraction = L::load (s.sourceFraction);
        const Bands attack = broadcast (s.attack), release = broadcast (s.release);
        const float amount = s.amount;

        for (int k = 0; k < n; ++k)
        {
            const float x = io[k];
            Bands y;
            L::each ([x] (auto& yv, auto& z1v, auto& z2v, const auto& b0v, const auto& a1v, const auto& a2v, auto& ev, const auto& up,
                          const auto& down)
            {
                yv = formant::bandPass (std::decay_t<decltype (yv)> (x), z1v, z2v, b0v, a1v, a2v);
                formant::followEnvelope (ev, yv, up, down);
            }, y, z1, z2, b0, a1, a2, e, attack, release);

            Bands lower, upper;
            if constexpr (offset == FormantShifter::scattered)
            {
                BandValues laid, low, high;
                L::store (e, laid);
                for (std::size_t j = 0; j < shifterBands; ++j)
                {
                    low[j] = laid[s.sourceBand[j]];
                    high[j] = laid[s.sourceAbove[j]];
                }
                lower = L::load (low);
                upper = L::load (high);
            }
            else
            {
                lower = offset == 0 ? e : L::template sources<offset, false> (e);
                upper = L::template sources<offset, true> (e);
            }

            Bands weighted;
            L::each ([] (auto& w, const auto& lo, const auto& hi, const auto& fr, const auto& ev, const auto& yv)
            {
                w = formant::ratio (lo, hi, fr, ev) * yv;
            }, weighted, lower, upper, fraction, e, y);

            const float sum = L::sumAcross (y);
            const float total = L::sumAcross (weighted);
            io[k] = x + ((x - sum + total) - x) * amount;
        }

        L::store (z1, q.z1);
        L::store (z2, q.z2);
        L::store (e, s.envelope);
    }

    // A working shifter over n samples of io in place, its shift followed and held: as a
    // vector of eight and one of four where the instruction set has them (Wide, Narrow),
    // else as three vectors of four.
    template <class Wide, class Narrow = Wide>
    void runShifter (FormantShifter& s, float* io, int n) noexcept
    {
        using L = std::conditional_t<xsimd::batch<float, Wide>::size == 8, EightAndFour<Wide, Narrow>, ThreeByFour<Wide>>;
        switch (s.sourceOffset)
        {
            case -1: runShifterIn<L, -1> (s, io, n); break;
            case 0:  runShifterIn<L, 0> (s, io, n); break;
            case 1:  runShifterIn<L, 1> (s, io, n); break;
            default: runShifterIn<L, FormantShifter::scattered> (s, io, n); break;
        }
    }
} // namespace
} // namespace vnd::dsp
