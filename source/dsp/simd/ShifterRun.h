#pragma once

// One voice's formant shifter over a run of samples with its shift held: its twelve bands
// as three vectors of four, stepped side by side (the batch kernels run one shifter per
// slot instead, through the same formant:: arithmetic and the same order of sums). Built
// for SSE2 with the engines, and for the AVX2 path with its kernels, where the same
// vectors take the three-operand encoding and keep the run's state in registers.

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

    // A working shifter over n samples of io in place, its shift followed and held.
    template <class A>
    void runShifter (FormantShifter& s, float* io, int n) noexcept
    {
        using B = ShifterBands<A>;
        switch (s.sourceOffset)
        {
            case -1: B::template run<-1> (s, io, n); break;
            case 0:  B::template run<0> (s, io, n); break;
            case 1:  B::template run<1> (s, io, n); break;
            default: B::template run<FormantShifter::scattered> (s, io, n); break;
        }
    }
} // namespace
} // namespace vnd::dsp
