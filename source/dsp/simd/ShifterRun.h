#pragma once

// One voice's formant shifter over a run of samples with its shift held: its twelve bands
// stepped side by side, as three vectors of four (SSE2, built with the engines) or as one
// vector of eight and one of four (the AVX2 kernels), the run's state in registers. The
// batch kernels run one shifter per slot instead, through the same formant:: arithmetic
// and the same order of sums.

#include <array>

#include "BatchMath.h"

namespace vnd::dsp
{
namespace
{
    template <class A>
    struct ShifterBands
    {
        using V = xsimd::batch<float, A>;
        static constexpr std::size_t count = 3;
        static_assert (V::size == 4 && count * V::size == FormantShifter::numBands);
        using Bands = std::array<V, count>;

        static Bands load (const std::array<float, FormantShifter::numBands>& from) noexcept
        {
            Bands v;
            for (std::size_t i = 0; i < count; ++i)
                v[i] = V::load_unaligned (from.data() + i * V::size);
            return v;
        }

        static void store (const Bands& v, std::array<float, FormantShifter::numBands>& to) noexcept
        {
            for (std::size_t i = 0; i < count; ++i)
                v[i].store_unaligned (to.data() + i * V::size);
        }

        // Where band j takes an envelope from when every band's source lies `offset` bands
        // away: that band, or with `next` the band after it (the top band at the top).
        template <int offset, bool next>
        static constexpr std::size_t sourceOf (std::size_t j) noexcept
        {
            const std::size_t from = formant::bandAt (j, offset);
            return next ? formant::bandAt (from, 1) : from;
        }

        // Vector v of the sources' envelopes. They lie at most two bands from their bands, so
        // each vector is a shuffle of two neighbouring envelope vectors, in registers.
        template <int offset, bool next, std::size_t v>
        static V sourceVector (const Bands& envelope) noexcept
        {
            constexpr std::size_t width = V::size;
            constexpr std::size_t low = sourceOf<offset, next> (v * width) / width;
            constexpr std::size_t high = std::min (low + 1, count - 1);
            constexpr auto from = [] (std::size_t k) { return sourceOf<offset, next> (v * width + k) - low * width; };
            static_assert (from (width - 1) < 2 * width);
            constexpr std::size_t k0 = from (0), k1 = from (1), k2 = from (2), k3 = from (3);
            return __builtin_shufflevector (envelope[low].data, envelope[high].data, k0, k1, k2, k3);
        }

        template <int offset, bool next>
        static Bands sources (const Bands& envelope) noexcept
        {
            return { sourceVector<offset, next, 0> (envelope), sourceVector<offset, next, 1> (envelope),
                     sourceVector<offset, next, 2> (envelope) };
        }

        // The sum of the twelve bands in the order the batch kernels share: bands k, k + 4
        // and k + 8 first (the three vectors added lane by lane), then those four partial
        // sums pairwise, 0 with 2 and 1 with 3, then the two pairs.
        static float sumAcross (const Bands& v) noexcept
        {
            const __m128 p = (v[0] + v[1]) + v[2];
            const __m128 q = _mm_add_ps (p, _mm_movehl_ps (p, p));
            return _mm_cvtss_f32 (_mm_add_ss (q, _mm_shuffle_ps (q, q, 1)));
        }

        // The samples of the run, the sources `offset` bands away (FormantShifter::scattered:
        // wherever the shifter's tables place them).
        template <int offset>
        static void run (FormantShifter& s, float* io, int n) noexcept
        {
            auto& q = s.bands;
            Bands z1 = load (q.z1), z2 = load (q.z2), e = load (s.envelope);
            const Bands b0 = load (q.b0), a1 = load (q.a1), a2 = load (q.a2), fraction = load (s.sourceFraction);
            const V attack (s.attack), release (s.release);
            const float amount = s.amount;

            for (int k = 0; k < n; ++k)
            {
                const float x = io[k];
                const V in (x);
                Bands y;
                for (std::size_t v = 0; v < count; ++v)
                {
                    y[v] = formant::bandPass (in, z1[v], z2[v], b0[v], a1[v], a2[v]);
                    formant::followEnvelope (e[v], y[v], attack, release);
                }

                Bands lower, upper;
                if constexpr (offset == FormantShifter::scattered)
                {
                    alignas (16) std::array<float, FormantShifter::numBands> laid;
                    store (e, laid);
                    for (std::size_t v = 0; v < count; ++v)
                    {
                        const auto at = [&laid, v] (const std::array<std::size_t, FormantShifter::numBands>& from)
                        {
                            const std::size_t j = v * V::size;
                            return V ({ laid[from[j]], laid[from[j + 1]], laid[from[j + 2]], laid[from[j + 3]] });
                        };
                        lower[v] = at (s.sourceBand);
                        upper[v] = at (s.sourceAbove);
                    }
                }
                else
                {
                    lower = offset == 0 ? e : sources<offset, false> (e);
                    upper = sources<offset, true> (e);
                }

                Bands weighted;
                for (std::size_t v = 0; v < count; ++v)
                    weighted[v] = formant::ratio (lower[v], upper[v], fraction[v], e[v]) * y[v];

                const float sum = sumAcross (y);
                const float total = sumAcross (weighted);
                io[k] = x + ((x - sum + total) - x) * amount;
            }

            store (z1, q.z1);
            store (z2, q.z2);
            store (e, s.envelope);
        }
    };

    // The same with vectors of eight: bands 0 to 7 in one, 8 to 11 in a vector of four (H).
    // The arithmetic and the order of the sums are the three vectors' (the partial sums add
    // the wide vector's halves, then the short one), so both give the same bits.
    template <class A, class H>
    struct ShifterBandsWide
    {
        using W = xsimd::batch<float, A>;
        using V = xsimd::batch<float, H>;
        static_assert (W::size == 8 && V::size == 4);
        static constexpr std::size_t numBands = FormantShifter::numBands;

        struct Bands
        {
            W low;
            V high;
        };

        static Bands load (const std::array<float, numBands>& from) noexcept
        {
            return { W::load_unaligned (from.data()), V::load_unaligned (from.data() + W::size) };
        }

        static void store (const Bands& v, std::array<float, numBands>& to) noexcept
        {
            v.low.store_unaligned (to.data());
            v.high.store_unaligned (to.data() + W::size);
        }

        // Set side by side, the two vectors hold band j at place j: each source vector is one
        // shuffle of the pair.
        template <int offset, bool next>
        static Bands sources (const Bands& e) noexcept
        {
            using S = ShifterBands<H>;
            const __m256 high = _mm256_zextps128_ps256 (e.high.data);
            constexpr std::size_t i0 = S::template sourceOf<offset, next> (0), i1 = S::template sourceOf<offset, next> (1),
                                  i2 = S::template sourceOf<offset, next> (2), i3 = S::template sourceOf<offset, next> (3),
                                  i4 = S::template sourceOf<offset, next> (4), i5 = S::template sourceOf<offset, next> (5),
                                  i6 = S::template sourceOf<offset, next> (6), i7 = S::template sourceOf<offset, next> (7),
                                  i8 = S::template sourceOf<offset, next> (8), i9 = S::template sourceOf<offset, next> (9),
                                  i10 = S::template sourceOf<offset, next> (10), i11 = S::template sourceOf<offset, next> (11);
            return { W (__builtin_shufflevector (e.low.data, high, i0, i1, i2, i3, i4, i5, i6, i7)),
                     V (__builtin_shufflevector (e.low.data, high, i8, i9, i10, i11)) };
        }

        static float sumAcross (const Bands& v) noexcept
        {
            const __m128 p = _mm_add_ps (_mm_add_ps (_mm256_castps256_ps128 (v.low.data), _mm256_extractf128_ps (v.low.data, 1)), v.high.data);
            const __m128 q = _mm_add_ps (p, _mm_movehl_ps (p, p));
            return _mm_cvtss_f32 (_mm_add_ss (q, _mm_shuffle_ps (q, q, 1)));
        }

        template <int offset>
        static void run (FormantShifter& s, float* io, int n) noexcept
        {
            auto& q = s.bands;
            Bands z1 = load (q.z1), z2 = load (q.z2), e = load (s.envelope);
            const Bands b0 = load (q.b0), a1 = load (q.a1), a2 = load (q.a2), fraction = load (s.sourceFraction);
            const W attackLow (s.attack), releaseLow (s.release);
            const V attackHigh (s.attack), releaseHigh (s.release);
            const float amount = s.amount;

            for (int k = 0; k < n; ++k)
            {
                const float x = io[k];
                Bands y;
                y.low = formant::bandPass (W (x), z1.low, z2.low, b0.low, a1.low, a2.low);
                y.high = formant::bandPass (V (x), z1.high, z2.high, b0.high, a1.high, a2.high);
                formant::followEnvelope (e.low, y.low, attackLow, releaseLow);
                formant::followEnvelope (e.high, y.high, attackHigh, releaseHigh);

                Bands lower, upper;
                if constexpr (offset == FormantShifter::scattered)
                {
                    alignas (32) std::array<float, numBands> laid;
                    store (e, laid);
                    const auto at = [&laid] (const std::array<std::size_t, numBands>& from, std::size_t j) { return laid[from[j]]; };
                    for (const auto* from : { &s.sourceBand, &s.sourceAbove })
                    {
                        auto& to = from == &s.sourceBand ? lower : upper;
                        to.low = W ({ at (*from, 0), at (*from, 1), at (*from, 2), at (*from, 3), at (*from, 4), at (*from, 5),
                                      at (*from, 6), at (*from, 7) });
                        to.high = V ({ at (*from, 8), at (*from, 9), at (*from, 10), at (*from, 11) });
                    }
                }
                else
                {
                    lower = offset == 0 ? e : sources<offset, false> (e);
                    upper = sources<offset, true> (e);
                }

                Bands weighted;
                weighted.low = formant::ratio (lower.low, upper.low, fraction.low, e.low) * y.low;
                weighted.high = formant::ratio (lower.high, upper.high, fraction.high, e.high) * y.high;

                const float sum = sumAcross (y);
                const float total = sumAcross (weighted);
                io[k] = x + ((x - sum + total) - x) * amount;
            }

            store (z1, q.z1);
            store (z2, q.z2);
            store (e, s.envelope);
        }
    };

    template <class B>
    void runShifterWith (FormantShifter& s, float* io, int n) noexcept
    {
        switch (s.sourceOffset)
        {
            case -1: B::template run<-1> (s, io, n); break;
            case 0:  B::template run<0> (s, io, n); break;
            case 1:  B::template run<1> (s, io, n); break;
            default: B::template run<FormantShifter::scattered> (s, io, n); break;
        }
    }

    // A working shifter over n samples of io in place, its shift followed and held: with
    // vectors of eight and four where the instruction set has them (Wide, Narrow), else three
    // of four.
    template <class Wide, class Narrow = Wide>
    void runShifter (FormantShifter& s, float* io, int n) noexcept
    {
        if constexpr (xsimd::batch<float, Wide>::size == 8)
            runShifterWith<ShifterBandsWide<Wide, Narrow>> (s, io, n);
        else
            runShifterWith<ShifterBands<Wide>> (s, io, n);
    }
} // namespace
} // namespace vnd::dsp
