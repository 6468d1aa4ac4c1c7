#pragma once

// The batch kernels, included once per instruction set by a translation unit compiled
// for it. Everything here is a template over the xsimd architecture or sits in an
// unnamed namespace, so code built for AVX2 can never stand in for the baseline's.

#include <bit>
#include <cstdint>

#include <immintrin.h>
#include <xsimd/xsimd.hpp>

#include "../SpectralEngine.h"
#include "../VoiceBatch.h"

namespace vnd::dsp
{
namespace
{
    // The double lanes the LFO sine is worked in: with fused multiply-adds wherever the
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
    // polynomials and their operation order, one rounding to float) worked in vector lanes
    // over the phases an LFO gives it, 0 to 2 pi, where every float has been checked
    // against libm; anything else takes libm itself, lane by lane.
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
            // Spare lanes repeat the last voice, and voices in step share a phase: those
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
} // namespace

template <class A>
struct Num<xsimd::batch<float, A>>
{
    using F = xsimd::batch<float, A>;
    using U = xsimd::batch<std::uint32_t, A>;

    static F tanh (F x) noexcept { return xsimd::tanh (x); }

    static F sin (F x) noexcept { return libmSinf (x); }

    // The grains' pitch ratio sets read positions as the LFO sine does: libm's, lane by
    // lane; lanes that repeat the one before reuse its value.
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

// The knee is rarely reached: below it the clip is the identity for every lane; lanes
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

namespace
{
    template <class A>
    using Floats = xsimd::batch<float, A>;

    // The delay lines of the voices in a batch, read and written through one interface
    // with ModDelay. Every voice has its own buffer; all have the same length.
    template <class A>
    struct LaneLines
    {
        using F = Floats<A>;
        using I = xsimd::batch<std::int32_t, A>;
        static constexpr std::size_t width = F::size;

        std::array<float*, width> data {};
        I write; // every lane's write position, kept in a register across the chunk
        int real = 0; // lanes past this one belong to no voice: computed, never written back
        std::int32_t size = 1;

        void push (F x) noexcept
        {
            alignas (64) std::array<float, width> v;
            alignas (64) std::array<std::int32_t, width> at;
            x.store_aligned (v.data());
            write.store_aligned (at.data());
            for (std::size_t s = 0; s < (std::size_t) real; ++s)
                data[s][at[s]] = v[s];
            write = write + 1;
            write = xsimd::select (write == I (size), I (0), write);
        }

        // As ModDelay::read, lane by lane. The four taps are built in registers: filled
        // through memory, lane stores followed by a vector load, they would stall store
        // forwarding on every read. Spare lanes read the last voice's line.
        F read (F d) const noexcept
        {
            const float nf = static_cast<float> (size);
            d = xsimd::select (d < F (1.0f), F (1.0f), xsimd::min (d, F (nf - 4.0f)));
            F pos = xsimd::batch_cast<float> (write) - d - 1.0f;
            pos = xsimd::select (pos < F (0.0f), pos + nf, pos);
            I i = xsimd::batch_cast<std::int32_t> (pos);
            const F t = pos - xsimd::batch_cast<float> (i);
            i = xsimd::select (i >= I (size), i - size, i);
            // Away from the ring's ends each lane's four taps lie side by side: one load per
            // lane and a transpose.
            if (xsimd::all ((i >= I (1)) && (i <= I (size - 3))))
            {
                alignas (64) std::array<std::int32_t, width> at;
                i.store_aligned (at.data());
                std::array<F, 4> taps;
                transposedTaps (at, taps);
                return step::catmullRom (taps[0], taps[1], taps[2], taps[3], t);
            }

            const I before = xsimd::select (i == I (0), I (size - 1), i - 1);
            const I after = xsimd::select (i + 1 >= I (size), i + 1 - size, i + 1);
            const I later = xsimd::select (i + 2 >= I (size), i + 2 - size, i + 2);

            alignas (64) std::array<std::int32_t, width> at, at0, at1, at2;
            before.store_aligned (at.data());
            i.store_aligned (at0.data());
            after.store_aligned (at1.data());
            later.store_aligned (at2.data());
            const auto lanes = std::make_index_sequence<width>();
            return step::catmullRom (tap (at, lanes), tap (at0, lanes), tap (at1, lanes), tap (at2, lanes), t);
        }

    private:
        void transposedTaps (const std::array<std::int32_t, width>& at, std::array<F, 4>& taps) const noexcept
        {
            const auto row = [&] (std::size_t s) { return _mm_loadu_ps (data[s] + at[s] - 1); };
            __m128 r0 = row (0), r1 = row (1), r2 = row (2), r3 = row (3);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            if constexpr (width == 8)
            {
                __m128 r4 = row (4), r5 = row (5), r6 = row (6), r7 = row (7);
                _MM_TRANSPOSE4_PS (r4, r5, r6, r7);
                taps = { F (_mm256_set_m128 (r4, r0)), F (_mm256_set_m128 (r5, r1)), F (_mm256_set_m128 (r6, r2)),
                         F (_mm256_set_m128 (r7, r3)) };
            }
            else
            {
                taps = { F (r0), F (r1), F (r2), F (r3) };
            }
        }

        template <std::size_t... s>
        F tap (const std::array<std::int32_t, width>& at, std::index_sequence<s...>) const noexcept
        {
            if constexpr (width == 8)
                return F (_mm256_setr_ps (data[s][at[s]]...));
            else
                return F (_mm_setr_ps (data[s][at[s]]...));
        }
    };

    template <class A>
    struct Pole
    {
        Floats<A> state, coef;
    };

    template <class A>
    struct Phase
    {
        Floats<A> phase;
    };

    template <class A>
    struct NoiseLanes
    {
        xsimd::batch<std::uint32_t, A> state;
    };

    template <class A>
    struct DcLanes
    {
        Floats<A> x1, y1, coef;
    };

    // Lane s takes voice s of the group; spare lanes repeat the last voice.
    template <class A, class Engine, class Get>
    Floats<A> gather (const std::array<Engine*, VoiceBatchJob::maxVoices>& engines, std::size_t first, int real, Get get) noexcept
    {
        alignas (64) std::array<float, Floats<A>::size> v;
        for (std::size_t s = 0; s < v.size(); ++s)
            v[s] = get (*engines[first + std::min (s, (std::size_t) real - 1)]);
        return Floats<A>::load_aligned (v.data());
    }

    template <class A, class Engine, class Get>
    void scatter (Floats<A> x, const std::array<Engine*, VoiceBatchJob::maxVoices>& engines, std::size_t first, int real,
                  Get get) noexcept
    {
        alignas (64) std::array<float, Floats<A>::size> v;
        x.store_aligned (v.data());
        for (std::size_t s = 0; s < (std::size_t) real; ++s)
            get (*engines[first + s]) = v[s];
    }

    template <class A, class Engine>
    NoiseLanes<A> gatherNoise (const std::array<Engine*, VoiceBatchJob::maxVoices>& engines, std::size_t first, int real) noexcept
    {
        using U = xsimd::batch<std::uint32_t, A>;
        alignas (64) std::array<std::uint32_t, U::size> v;
        for (std::size_t s = 0; s < v.size(); ++s)
            v[s] = engines[first + std::min (s, (std::size_t) real - 1)]->noise.state;
        return { U::load_aligned (v.data()) };
    }

    template <class A, class Engine>
    void scatterNoise (const NoiseLanes<A>& n, const std::array<Engine*, VoiceBatchJob::maxVoices>& engines, std::size_t first,
                       int real) noexcept
    {
        alignas (64) std::array<std::uint32_t, Floats<A>::size> v;
        n.state.store_aligned (v.data());
        for (std::size_t s = 0; s < (std::size_t) real; ++s)
            engines[first + s]->noise.state = v[s];
    }

    template <class A, class Engine>
    LaneLines<A> gatherLines (const std::array<Engine*, VoiceBatchJob::maxVoices>& engines, std::size_t first, int real) noexcept
    {
        LaneLines<A> l;
        l.real = real;
        l.size = static_cast<std::int32_t> (engines[first]->line.buffer.size());
        alignas (64) std::array<std::int32_t, LaneLines<A>::width> write;
        for (std::size_t s = 0; s < l.data.size(); ++s)
        {
            auto& line = engines[first + std::min (s, (std::size_t) real - 1)]->line;
            l.data[s] = line.buffer.data();
            write[s] = static_cast<std::int32_t> (line.write);
        }
        l.write = LaneLines<A>::I::load_aligned (write.data());
        return l;
    }

    template <class A, class Engine>
    void scatterLines (const LaneLines<A>& l, const std::array<Engine*, VoiceBatchJob::maxVoices>& engines, std::size_t first) noexcept
    {
        alignas (64) std::array<std::int32_t, LaneLines<A>::width> write;
        l.write.store_aligned (write.data());
        for (std::size_t s = 0; s < (std::size_t) l.real; ++s)
            engines[first + s]->line.write = static_cast<std::size_t> (write[s]);
    }

    template <class A>
    StepParams<Floats<A>> paramsAt (const VoiceBatchJob& job, std::size_t at) noexcept
    {
        using F = Floats<A>;
        return { F::load_unaligned (job.delay + at), F::load_unaligned (job.depth + at), F::load_unaligned (job.rate + at),
                 F::load_unaligned (job.feedback + at), F::load_unaligned (job.character + at) };
    }

    template <class A, class Engine, class Get>
    Pole<A> gatherPole (const std::array<Engine*, VoiceBatchJob::maxVoices>& engines, std::size_t first, int real, Get get) noexcept
    {
        return { gather<A> (engines, first, real, [&get] (const Engine& e) { return get (e).state; }),
                 gather<A> (engines, first, real, [&get] (const Engine& e) { return get (e).coef; }) };
    }

    //==============================================================================
    // A ModulatedLine of each voice in a lane, loaded from its engine and stored back.
    template <class A>
    struct LineLanes
    {
        LaneLines<A> line;
        Phase<A> lfo;
        NoiseLanes<A> noise;
        Floats<A> feedbackSample, delayMs;

        template <class Engine>
        void load (const std::array<Engine*, VoiceBatchJob::maxVoices>& engines, std::size_t first, int real) noexcept
        {
            line = gatherLines<A> (engines, first, real);
            lfo.phase = gather<A> (engines, first, real, [] (const ModulatedLine& e) { return e.lfo.phase; });
            noise = gatherNoise<A> (engines, first, real);
            feedbackSample = gather<A> (engines, first, real, [] (const ModulatedLine& e) { return e.feedbackSample; });
            delayMs = gather<A> (engines, first, real, [] (const ModulatedLine& e) { return e.delayMs; });
        }

        template <class Engine>
        void store (const std::array<Engine*, VoiceBatchJob::maxVoices>& engines, std::size_t first, int real) const noexcept
        {
            scatterLines (line, engines, first);
            scatter (lfo.phase, engines, first, real, [] (ModulatedLine& e) -> float& { return e.lfo.phase; });
            scatterNoise (noise, engines, first, real);
            scatter (feedbackSample, engines, first, real, [] (ModulatedLine& e) -> float& { return e.feedbackSample; });
            scatter (delayMs, engines, first, real, [] (ModulatedLine& e) -> float& { return e.delayMs; });
        }
    };

    //==============================================================================
    // Runs a delay engine's step over the job, a group of voices per batch. Lanes holds
    // the engine's state in lanes under its record's member names: it loads and stores it
    // and reloads the coefficients that follow Character.
    template <class A, class Lanes, auto step>
    void runDelayEngine (const VoiceBatchJob& job, const typename Lanes::Engines& engines) noexcept
    {
        using F = Floats<A>;
        constexpr std::size_t stride = VoiceBatchJob::maxVoices;

        for (std::size_t first = 0; first < (std::size_t) job.voices; first += F::size)
        {
            const int real = std::min ((int) F::size, job.voices - (int) first);

            for (std::size_t s = 0; s < (std::size_t) real; ++s)
                engines[first + s]->updateCoefficients (job.character[first + s]);

            Lanes lanes;
            lanes.load (engines, first, real);
            lanes.loadCoefficients (engines, first, real);

            const F sampleRate (static_cast<float> (engines[first]->sampleRate));
            const F period (engines[first]->samplePeriodMs);

            for (int k = 0; k < job.samples; ++k)
            {
                const std::size_t at = (std::size_t) k * stride + first;
                const std::size_t row = job.paramsMove ? at : first;
                if (job.characterMoves && k > 0)
                {
                    bool moved = false;
                    for (std::size_t s = 0; s < (std::size_t) real; ++s)
                        moved = engines[first + s]->updateCoefficients (job.character[at + s]) || moved;
                    if (moved)
                        lanes.loadCoefficients (engines, first, real);
                }

                step (lanes, F (job.input[k]), paramsAt<A> (job, row), sampleRate, period).store_unaligned (job.output + at);
            }

            lanes.store (engines, first, real);
        }
    }

    //==============================================================================
    template <class A>
    struct BbdLanes : LineLanes<A>
    {
        using F = Floats<A>;
        using Engines = std::array<BbdEngine*, VoiceBatchJob::maxVoices>;

        std::array<Pole<A>, 4> filters;
        Pole<A> jitter;
        F lfoValue;

        void load (const Engines& engines, std::size_t first, int real) noexcept
        {
            LineLanes<A>::load (engines, first, real);
            for (std::size_t f = 0; f < filters.size(); ++f)
                filters[f].state = gather<A> (engines, first, real, [f] (const BbdEngine& e) { return e.filters[f].state; });
            jitter = gatherPole<A> (engines, first, real, [] (const BbdEngine& e) -> const OnePole& { return e.jitter; });
            lfoValue = gather<A> (engines, first, real, [] (const BbdEngine& e) { return e.lfoValue; });
        }

        void loadCoefficients (const Engines& engines, std::size_t first, int real) noexcept
        {
            for (std::size_t f = 0; f < filters.size(); ++f)
                filters[f].coef = gather<A> (engines, first, real, [f] (const BbdEngine& e) { return e.filters[f].coef; });
        }

        void store (const Engines& engines, std::size_t first, int real) const noexcept
        {
            LineLanes<A>::store (engines, first, real);
            for (std::size_t f = 0; f < filters.size(); ++f)
                scatter (filters[f].state, engines, first, real, [f] (BbdEngine& e) -> float& { return e.filters[f].state; });
            scatter (jitter.state, engines, first, real, [] (BbdEngine& e) -> float& { return e.jitter.state; });
            scatter (lfoValue, engines, first, real, [] (BbdEngine& e) -> float& { return e.lfoValue; });
        }
    };

    template <class A>
    void runBbd (const VoiceBatchJob& job) noexcept
    {
        runDelayEngine<A, BbdLanes<A>, &bbdStep<Floats<A>, BbdLanes<A>>> (job, job.bbd);
    }

    //==============================================================================
    template <class A>
    struct TapeLanes : LineLanes<A>
    {
        using F = Floats<A>;
        using Engines = std::array<TapeEngine*, VoiceBatchJob::maxVoices>;

        Pole<A> drift;
        DcLanes<A> dc;
        F wowMs;

        void load (const Engines& engines, std::size_t first, int real) noexcept
        {
            LineLanes<A>::load (engines, first, real);
            drift.state = gather<A> (engines, first, real, [] (const TapeEngine& e) { return e.drift.state; });
            dc.x1 = gather<A> (engines, first, real, [] (const TapeEngine& e) { return e.dc.x1; });
            dc.y1 = gather<A> (engines, first, real, [] (const TapeEngine& e) { return e.dc.y1; });
            dc.coef = gather<A> (engines, first, real, [] (const TapeEngine& e) { return e.dc.coef; });
            wowMs = gather<A> (engines, first, real, [] (const TapeEngine& e) { return e.wowMs; });
        }

        void loadCoefficients (const Engines& engines, std::size_t first, int real) noexcept
        {
            drift.coef = gather<A> (engines, first, real, [] (const TapeEngine& e) { return e.drift.coef; });
        }

        void store (const Engines& engines, std::size_t first, int real) const noexcept
        {
            LineLanes<A>::store (engines, first, real);
            scatter (drift.state, engines, first, real, [] (TapeEngine& e) -> float& { return e.drift.state; });
            scatter (dc.x1, engines, first, real, [] (TapeEngine& e) -> float& { return e.dc.x1; });
            scatter (dc.y1, engines, first, real, [] (TapeEngine& e) -> float& { return e.dc.y1; });
            scatter (wowMs, engines, first, real, [] (TapeEngine& e) -> float& { return e.wowMs; });
        }
    };

    template <class A>
    void runTape (const VoiceBatchJob& job) noexcept
    {
        runDelayEngine<A, TapeLanes<A>, &tapeStep<Floats<A>, TapeLanes<A>>> (job, job.tape);
    }

    //==============================================================================
    template <class A>
    struct GranularLanes
    {
        using Engines = std::array<GranularEngine*, VoiceBatchJob::maxVoices>;

        LaneLines<A> line;
        Phase<A> lfo;
        Pole<A> tone;
        DcLanes<A> dc;
        std::array<Floats<A>, 3> grainPhase;
        Floats<A> feedbackSample, delayMs, lfoValue;

        void load (const Engines& engines, std::size_t first, int real) noexcept
        {
            line = gatherLines<A> (engines, first, real);
            lfo.phase = gather<A> (engines, first, real, [] (const GranularEngine& e) { return e.lfo.phase; });
            tone = gatherPole<A> (engines, first, real, [] (const GranularEngine& e) -> const OnePole& { return e.tone; });
            dc.x1 = gather<A> (engines, first, real, [] (const GranularEngine& e) { return e.dc.x1; });
            dc.y1 = gather<A> (engines, first, real, [] (const GranularEngine& e) { return e.dc.y1; });
            dc.coef = gather<A> (engines, first, real, [] (const GranularEngine& e) { return e.dc.coef; });
            for (std::size_t g = 0; g < grainPhase.size(); ++g)
                grainPhase[g] = gather<A> (engines, first, real, [g] (const GranularEngine& e) { return e.grainPhase[g]; });
            feedbackSample = gather<A> (engines, first, real, [] (const GranularEngine& e) { return e.feedbackSample; });
            delayMs = gather<A> (engines, first, real, [] (const GranularEngine& e) { return e.delayMs; });
            lfoValue = gather<A> (engines, first, real, [] (const GranularEngine& e) { return e.lfoValue; });
        }

        void store (const Engines& engines, std::size_t first, int real) const noexcept
        {
            scatterLines (line, engines, first);
            scatter (lfo.phase, engines, first, real, [] (GranularEngine& e) -> float& { return e.lfo.phase; });
            scatter (tone.state, engines, first, real, [] (GranularEngine& e) -> float& { return e.tone.state; });
            scatter (dc.x1, engines, first, real, [] (GranularEngine& e) -> float& { return e.dc.x1; });
            scatter (dc.y1, engines, first, real, [] (GranularEngine& e) -> float& { return e.dc.y1; });
            for (std::size_t g = 0; g < grainPhase.size(); ++g)
                scatter (grainPhase[g], engines, first, real, [g] (GranularEngine& e) -> float& { return e.grainPhase[g]; });
            scatter (feedbackSample, engines, first, real, [] (GranularEngine& e) -> float& { return e.feedbackSample; });
            scatter (delayMs, engines, first, real, [] (GranularEngine& e) -> float& { return e.delayMs; });
            scatter (lfoValue, engines, first, real, [] (GranularEngine& e) -> float& { return e.lfoValue; });
        }
    };

    template <class A>
    void runGranular (const VoiceBatchJob& job) noexcept
    {
        using F = Floats<A>;
        constexpr std::size_t stride = VoiceBatchJob::maxVoices;

        for (std::size_t first = 0; first < (std::size_t) job.voices; first += F::size)
        {
            const int real = std::min ((int) F::size, job.voices - (int) first);
            const auto& engines = job.granular;

            GranularLanes<A> lanes;
            lanes.load (engines, first, real);

            const F sampleRate (static_cast<float> (engines[first]->line.sampleRate));

            for (int k = 0; k < job.samples; ++k)
            {
                const std::size_t at = (std::size_t) k * stride + first;
                const std::size_t row = job.paramsMove ? at : first;
                granularStep (lanes, F (job.input[k]), paramsAt<A> (job, row), sampleRate).store_unaligned (job.output + at);
            }

            lanes.store (engines, first, real);
        }
    }

    //==============================================================================
    // One float per lane from its own buffer and position.
    template <class A, std::size_t width, std::size_t... s>
    Floats<A> valuesAt (const std::array<float*, width>& data, const std::array<std::int32_t, width>& at,
                        std::index_sequence<s...>) noexcept
    {
        if constexpr (width == 8)
            return Floats<A> (_mm256_setr_ps (data[s][at[s]]...));
        else
            return Floats<A> (_mm_setr_ps (data[s][at[s]]...));
    }

    template <class A, std::size_t width>
    Floats<A> valuesAt (const std::array<float*, width>& data, const std::array<std::int32_t, width>& at) noexcept
    {
        return valuesAt<A> (data, at, std::make_index_sequence<width>());
    }

    // The lanes' values into their own buffers at their own positions, real lanes only.
    template <class A, std::size_t width>
    void storeAt (Floats<A> x, const std::array<float*, width>& data, const std::array<std::int32_t, width>& at, int real) noexcept
    {
        alignas (64) std::array<float, width> v;
        x.store_aligned (v.data());
        for (std::size_t s = 0; s < (std::size_t) real; ++s)
            data[s][at[s]] = v[s];
    }

    template <std::size_t width>
    void advance (std::array<std::int32_t, width>& at, std::int32_t size) noexcept
    {
        for (auto& i : at)
            i = i + 1 == size ? 0 : i + 1;
    }

    // An Allpass of each voice in a lane; each keeps its own position, all have one length.
    template <class A>
    struct LaneAllpass
    {
        using F = Floats<A>;
        static constexpr std::size_t width = F::size;

        std::array<float*, width> data {};
        std::array<std::int32_t, width> index {};
        std::int32_t size = 1;
        int real = 0;

        F process (F in, F g) noexcept
        {
            const F out = valuesAt<A> (data, index) - g * in;
            storeAt<A> (in + g * out, data, index, real);
            advance (index, size);
            return out;
        }
    };

    // A SpectralEngine of each voice in a lane: what its step reads per sample, loaded from
    // the records; their rings stay in the records. A lane whose hop is done stores what
    // the frame reads and runs its own engine's frame, which leaves nothing here stale.
    template <class A>
    struct SpectralLanes
    {
        using F = Floats<A>;
        static constexpr std::size_t width = F::size;
        using Engines = std::array<SpectralEngine*, VoiceBatchJob::maxVoices>;

        const Engines* engines = nullptr;
        std::size_t first = 0;
        int real = 0;

        LaneLines<A> line;
        Phase<A> lfo;
        Pole<A> tone;
        DcLanes<A> dc;
        std::array<LaneAllpass<A>, 4> diffusers;
        F feedbackSample, lfoValue, delayMs, inputLevel, levelAttack, levelRelease, toneCutoff;
        std::array<float*, width> overlap {}, input {};
        std::array<std::int32_t, width> overlapRead {}, inputWrite {}, hopCountdown {};
        // hopCountdown holds the lanes' countdowns as they were `span` samples before the
        // next frame of any lane, which comes in `untilFrame` samples.
        int span = 0, untilFrame = 0;

        SpectralEngine& engine (std::size_t s) const noexcept { return *(*engines)[first + std::min (s, (std::size_t) real - 1)]; }

        void load (const Engines& all, std::size_t firstVoice, int realVoices) noexcept
        {
            engines = &all;
            first = firstVoice;
            real = realVoices;
            line = gatherLines<A> (all, first, real);
            lfo.phase = gather<A> (all, first, real, [] (const SpectralEngine& e) { return e.lfo.phase; });
            tone = gatherPole<A> (all, first, real, [] (const SpectralEngine& e) -> const OnePole& { return e.tone; });
            dc.x1 = gather<A> (all, first, real, [] (const SpectralEngine& e) { return e.dc.x1; });
            dc.y1 = gather<A> (all, first, real, [] (const SpectralEngine& e) { return e.dc.y1; });
            dc.coef = gather<A> (all, first, real, [] (const SpectralEngine& e) { return e.dc.coef; });
            feedbackSample = gather<A> (all, first, real, [] (const SpectralEngine& e) { return e.feedbackSample; });
            lfoValue = gather<A> (all, first, real, [] (const SpectralEngine& e) { return e.lfoValue; });
            delayMs = gather<A> (all, first, real, [] (const SpectralEngine& e) { return e.delayMs; });
            inputLevel = gather<A> (all, first, real, [] (const SpectralEngine& e) { return e.inputLevel; });
            levelAttack = gather<A> (all, first, real, [] (const SpectralEngine& e) { return e.levelAttack; });
            levelRelease = gather<A> (all, first, real, [] (const SpectralEngine& e) { return e.levelRelease; });
            toneCutoff = gather<A> (all, first, real, [] (const SpectralEngine& e) { return e.toneCutoff; });

            span = SpectralEngine::hopSize * 4;
            for (std::size_t s = 0; s < width; ++s)
            {
                auto& e = engine (s);
                overlap[s] = e.overlap.data();
                input[s] = e.input.data();
                overlapRead[s] = (std::int32_t) e.overlapRead;
                inputWrite[s] = (std::int32_t) e.inputWrite;
                hopCountdown[s] = e.hopCountdown;
                if (s < (std::size_t) real)
                    span = std::min (span, e.hopCountdown);
                for (std::size_t d = 0; d < diffusers.size(); ++d)
                {
                    diffusers[d].data[s] = e.diffusers[d].buffer.data();
                    diffusers[d].index[s] = (std::int32_t) e.diffusers[d].index;
                    diffusers[d].size = (std::int32_t) e.diffusers[d].buffer.size();
                    diffusers[d].real = real;
                }
            }
            untilFrame = span;
        }

        void store() const noexcept
        {
            const auto& all = *engines;
            scatterLines (line, all, first);
            scatter (lfo.phase, all, first, real, [] (SpectralEngine& e) -> float& { return e.lfo.phase; });
            scatter (tone.state, all, first, real, [] (SpectralEngine& e) -> float& { return e.tone.state; });
            scatter (dc.x1, all, first, real, [] (SpectralEngine& e) -> float& { return e.dc.x1; });
            scatter (dc.y1, all, first, real, [] (SpectralEngine& e) -> float& { return e.dc.y1; });
            scatter (feedbackSample, all, first, real, [] (SpectralEngine& e) -> float& { return e.feedbackSample; });
            scatter (lfoValue, all, first, real, [] (SpectralEngine& e) -> float& { return e.lfoValue; });
            scatter (delayMs, all, first, real, [] (SpectralEngine& e) -> float& { return e.delayMs; });
            scatter (inputLevel, all, first, real, [] (SpectralEngine& e) -> float& { return e.inputLevel; });
            for (std::size_t s = 0; s < (std::size_t) real; ++s)
            {
                auto& e = engine (s);
                e.overlapRead = (std::size_t) overlapRead[s];
                e.inputWrite = (std::size_t) inputWrite[s];
                e.hopCountdown = hopCountdown[s] - (span - untilFrame);
                for (std::size_t d = 0; d < diffusers.size(); ++d)
                    e.diffusers[d].index = (std::size_t) diffusers[d].index[s];
            }
        }

        F takeOverlap() noexcept
        {
            const F y = valuesAt<A> (overlap, overlapRead);
            storeAt<A> (F (0.0f), overlap, overlapRead, real);
            advance (overlapRead, (std::int32_t) SpectralEngine::overlapSize);
            return y;
        }

        void writeInput (F v) noexcept
        {
            storeAt<A> (v, input, inputWrite, real);
            advance (inputWrite, (std::int32_t) SpectralEngine::fftSize);
        }

        void hop (F ch, F z, F f) noexcept
        {
            if (--untilFrame != 0)
                return;
            alignas (64) std::array<float, width> c, zs, fs, level;
            ch.store_aligned (c.data());
            z.store_aligned (zs.data());
            f.store_aligned (fs.data());
            inputLevel.store_aligned (level.data());
            int next = SpectralEngine::hopSize;
            for (std::size_t s = 0; s < (std::size_t) real; ++s)
            {
                hopCountdown[s] -= span;
                if (hopCountdown[s] == 0)
                {
                    auto& e = engine (s);
                    e.inputLevel = level[s];
                    e.inputWrite = (std::size_t) inputWrite[s];
                    e.overlapRead = (std::size_t) overlapRead[s];
                    e.processFrame (c[s], zs[s], fs[s]);
                    hopCountdown[s] = SpectralEngine::hopSize;
                }
                next = std::min (next, hopCountdown[s]);
            }
            span = untilFrame = next;
        }

        void followTone (F cutoff) noexcept
        {
            const auto moved = xsimd::abs (cutoff - toneCutoff) > F (1.0f);
            if (! xsimd::any (moved))
                return;
            alignas (64) std::array<float, width> to, from;
            cutoff.store_aligned (to.data());
            toneCutoff.store_aligned (from.data());
            for (std::size_t s = 0; s < (std::size_t) real; ++s)
                if (std::abs (to[s] - from[s]) > 1.0f)
                    engine (s).retune (to[s]);
            tone.coef = gather<A> (*engines, first, real, [] (const SpectralEngine& e) { return e.tone.coef; });
            toneCutoff = xsimd::select (moved, cutoff, toneCutoff);
        }
    };

    template <class A>
    void runSpectral (const VoiceBatchJob& job) noexcept
    {
        using F = Floats<A>;
        constexpr std::size_t stride = VoiceBatchJob::maxVoices;

        for (std::size_t first = 0; first < (std::size_t) job.voices; first += F::size)
        {
            const int real = std::min ((int) F::size, job.voices - (int) first);
            SpectralLanes<A> lanes;
            lanes.load (job.spectral, first, real);

            const F sampleRate (static_cast<float> (job.spectral[first]->line.sampleRate));
            const F period (job.spectral[first]->samplePeriodMs);

            for (int k = 0; k < job.samples; ++k)
            {
                const std::size_t at = (std::size_t) k * stride + first;
                const std::size_t row = job.paramsMove ? at : first;
                spectralStep (lanes, F (job.input[k]), paramsAt<A> (job, row), sampleRate, period).store_unaligned (job.output + at);
            }

            lanes.store();
        }
    }

    //==============================================================================
    // FormantShifter::shift for one shifter per lane, the sums in the same band order.
    //
    // How a group's bands find the envelopes they take, for the shifts in use: every shift
    // the parameter allows takes a band's lower source from one band below to one above it,
    // and its upper source from the band after that (the top band at the top), the same
    // for every band of a voice but the clamped edges. The sample loop is built once for
    // each way and runs the one that fits until the shifts move.
    enum class FormantSources
    {
        below,    // every lane: the band below (all shifts up)
        itself,   // every lane: the band itself (all shifts down)
        above,    // every lane: the band above (all at the lowest shift)
        twoWay,   // per lane, the band below or the band itself
        threeWay, // ... or the band above
        gathered, // further away: gathered from the envelopes laid out by lane
    };

    // The band `offset` bands from `band`, clamped to the bands there are. (A plain
    // function: a local constant bound to std::min's reference inside the sample loop's
    // lambdas is captured and loaded at run time.)
    constexpr std::size_t bandAt (std::size_t band, int offset) noexcept
    {
        return (std::size_t) std::clamp ((int) band + offset, 0, FormantShifter::numBands - 1);
    }

    // `negative` in the lanes where v's sign bit is set, else `otherwise`. A blend reads
    // only that bit, so where the path has one, v serves as its own mask.
    template <class A>
    xsimd::batch<float, A> bySign (xsimd::batch<float, A> v, xsimd::batch<float, A> negative, xsimd::batch<float, A> otherwise) noexcept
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

    template <class Fn, std::size_t... b>
    [[gnu::always_inline]] inline void forEachBand (std::index_sequence<b...>, Fn&& fn) noexcept
    {
        (fn (std::integral_constant<std::size_t, b>()), ...);
    }

    template <class A>
    void runFormant (const FormantBatchJob& job) noexcept
    {
        using F = Floats<A>;
        using I = xsimd::batch<std::int32_t, A>;
        using Mask = xsimd::batch_bool<float, A>;
        using Sources = FormantSources;
        constexpr std::size_t width = F::size;
        constexpr std::size_t bands = FormantShifter::numBands;
        constexpr std::size_t top = bands - 1;
        constexpr std::size_t stride = VoiceBatchJob::maxVoices;
        constexpr auto everyBand = std::make_index_sequence<bands>();

        for (std::size_t first = 0; first < (std::size_t) job.voices; first += width)
        {
            const int real = std::min ((int) width, job.voices - (int) first);
            const auto& shifters = job.shifters;
            const auto& q = shifters[first]->bands; // every shifter has the same coefficients

            std::array<F, bands> z1, z2, envelope;
            for (std::size_t b = 0; b < bands; ++b)
            {
                z1[b] = gather<A> (shifters, first, real, [b] (const FormantShifter& f) { return f.bands.z1[b]; });
                z2[b] = gather<A> (shifters, first, real, [b] (const FormantShifter& f) { return f.bands.z2[b]; });
                envelope[b] = gather<A> (shifters, first, real, [b] (const FormantShifter& f) { return f.envelope[b]; });
            }
            const F attack (shifters[first]->attack), release (shifters[first]->release);
            // Broadcast once for the chunk: SSE2 has no single-instruction broadcast from memory.
            std::array<F, bands> b0, a1, a2;
            for (std::size_t b = 0; b < bands; ++b)
            {
                b0[b] = F (q.b0[b]);
                a1[b] = F (q.a1[b]);
                a2[b] = F (q.a2[b]);
            }

            Sources sources = Sources::gathered;
            std::array<Mask, bands> fromBelow, fromItself;
            std::array<I, bands> lowerAt, upperAt;
            std::array<F, bands> fraction;
            const auto placeSources = [&]
            {
                bool near = true;
                alignas (64) std::array<std::int32_t, width> lo, up;
                alignas (64) std::array<float, width> fr, offset;
                for (std::size_t j = 0; j < bands; ++j)
                {
                    for (std::size_t s = 0; s < width; ++s)
                    {
                        const auto& f = *shifters[first + std::min (s, (std::size_t) real - 1)];
                        lo[s] = (std::int32_t) (f.sourceBand[j] * width + s);
                        up[s] = (std::int32_t) (f.sourceAbove[j] * width + s);
                        fr[s] = f.sourceFraction[j];
                        offset[s] = (float) f.sourceBand[j] - (float) j;
                        near = near && offset[s] >= -1.0f && offset[s] <= 1.0f
                               && f.sourceAbove[j] == std::min (f.sourceBand[j] + 1, top);
                    }
                    lowerAt[j] = I::load_aligned (lo.data());
                    upperAt[j] = I::load_aligned (up.data());
                    fraction[j] = F::load_aligned (fr.data());
                    const F from = F::load_aligned (offset.data());
                    fromBelow[j] = from == F (-1.0f);
                    fromItself[j] = from == F (0.0f);
                }
                const auto every = [&] (auto&& holds)
                {
                    bool all = true;
                    for (std::size_t s = 0; s < (std::size_t) real; ++s)
                        all = all && holds (shifters[first + s]->sourceOffset);
                    return all;
                };
                sources = ! near                                          ? Sources::gathered
                          : every ([] (int o) { return o == -1; })        ? Sources::below
                          : every ([] (int o) { return o == 0; })         ? Sources::itself
                          : every ([] (int o) { return o == 1; })         ? Sources::above
                          : every ([] (int o) { return o == -1 || o == 0; }) ? Sources::twoWay
                                                                          : Sources::threeWay;
            };
            const auto followShifts = [&] (std::size_t row)
            {
                bool moved = false;
                for (std::size_t s = 0; s < (std::size_t) real; ++s)
                    moved = shifters[first + s]->follow (job.shift[row + s]) || moved;
                return moved;
            };
            followShifts (first);
            placeSources();
            const F heldAmount = FormantShifter::amountFor (F::load_unaligned (job.shift + first));

            // One sample; each band's ratio is taken as soon as the envelopes it may read
            // (up to two bands above it) are the sample's.
            const auto step = [&]<Sources way> (std::size_t at, std::size_t row) __attribute__ ((always_inline))
            {
                const F x = F::load_unaligned (job.io + at);
                std::array<F, bands> y;
                F sum (0.0f), total (0.0f);

                const auto filter = [&] (std::size_t b) __attribute__ ((always_inline))
                {
                    // Band-passes, as FormantShifter::shift: one product for the three taps.
                    const F t = b0[b] * x;
                    y[b] = t + z1[b];
                    z1[b] = z2[b] - a1[b] * y[b];
                    z2[b] = -t - a2[b] * y[b];

                    // e > envelope exactly where envelope - e is negative: an envelope
                    // is never -0, so the difference's sign bit picks the coefficient.
                    const F e = xsimd::abs (y[b]);
                    const F fall = envelope[b] - e;
                    envelope[b] = e + fall * bySign (fall, attack, release);
                    sum += y[b];
                };
                const auto weigh = [&] (std::size_t j, F lower, F upper) __attribute__ ((always_inline))
                {
                    const F e = lower + (upper - lower) * fraction[j];
                    const F ratio = xsimd::min (F (4.0f), xsimd::max (F (0.25f), e / (envelope[j] + 1.0e-5f)));
                    total += ratio * y[j];
                };
                const auto weighNear = [&] (std::size_t j) __attribute__ ((always_inline))
                {
                    if constexpr (way == Sources::below || way == Sources::itself || way == Sources::above)
                    {
                        constexpr int offset = way == Sources::below ? -1 : way == Sources::itself ? 0 : 1;
                        weigh (j, envelope[bandAt (j, offset)], envelope[bandAt (bandAt (j, offset), 1)]);
                    }
                    else
                    {
                        const F below = envelope[bandAt (j, -1)], itself = envelope[j], above = envelope[bandAt (j, 1)];
                        if constexpr (way == Sources::twoWay)
                            weigh (j, xsimd::select (fromBelow[j], below, itself), xsimd::select (fromBelow[j], itself, above));
                        else
                            weigh (j, xsimd::select (fromBelow[j], below, xsimd::select (fromItself[j], itself, above)),
                                   xsimd::select (fromBelow[j], itself,
                                                  xsimd::select (fromItself[j], above, envelope[bandAt (j, 2)])));
                    }
                };

                if constexpr (way == Sources::gathered)
                {
                    forEachBand (everyBand, filter);
                    alignas (64) std::array<float, bands * width> laid;
                    for (std::size_t b = 0; b < bands; ++b)
                        envelope[b].store_aligned (laid.data() + b * width);
                    forEachBand (everyBand, [&] (std::size_t j) __attribute__ ((always_inline))
                                 { weigh (j, F::gather (laid.data(), lowerAt[j]), F::gather (laid.data(), upperAt[j])); });
                }
                else
                {
                    forEachBand (everyBand, [&] (auto b) __attribute__ ((always_inline))
                                 {
                                     filter (b);
                                     if constexpr (b >= 2)
                                         weighNear (b - 2);
                                 });
                    weighNear (bands - 2);
                    weighNear (bands - 1);
                }

                const F amount = job.shiftMoves ? FormantShifter::amountFor (F::load_unaligned (job.shift + row)) : heldAmount;
                (x + ((x - sum + total) - x) * amount).store_unaligned (job.io + at);
            };

            // Runs from sample k, whose shifts are followed, until the shifts call for
            // another way of finding the sources; returns where it stopped.
            const auto run = [&]<Sources way> (std::size_t k)
            {
                const auto samples = (std::size_t) job.samples;
                for (; k < samples; ++k)
                {
                    const std::size_t at = k * stride + first;
                    const std::size_t row = job.shiftMoves ? at : first;
                    if (job.shiftMoves && k > 0 && followShifts (row))
                    {
                        placeSources();
                        if (sources != way)
                            break;
                    }
                    step.template operator()<way> (at, row);
                }
                return k;
            };

            for (std::size_t k = 0; k < (std::size_t) job.samples;)
            {
                switch (sources)
                {
                    case Sources::below:    k = run.template operator()<Sources::below> (k); break;
                    case Sources::itself:   k = run.template operator()<Sources::itself> (k); break;
                    case Sources::above:    k = run.template operator()<Sources::above> (k); break;
                    case Sources::twoWay:   k = run.template operator()<Sources::twoWay> (k); break;
                    case Sources::threeWay: k = run.template operator()<Sources::threeWay> (k); break;
                    case Sources::gathered: k = run.template operator()<Sources::gathered> (k); break;
                }
            }

            for (std::size_t b = 0; b < bands; ++b)
            {
                scatter (z1[b], shifters, first, real, [b] (FormantShifter& f) -> float& { return f.bands.z1[b]; });
                scatter (z2[b], shifters, first, real, [b] (FormantShifter& f) -> float& { return f.bands.z2[b]; });
                scatter (envelope[b], shifters, first, real, [b] (FormantShifter& f) -> float& { return f.envelope[b]; });
            }
            for (std::size_t s = 0; s < (std::size_t) real; ++s)
                shifters[first + s]->idle = false;
        }
    }

    //==============================================================================
    // The bins of one spectral frame, a vector of bins at a time. The edge bins and the
    // bins past the last whole vector take the plain step.
    template <class A>
    void runSpectralBins (const SpectralBinJob& job) noexcept
    {
        constexpr std::size_t width = Floats<A>::size;
        constexpr std::size_t last = SpectralBinJob::numBins - 1;

        std::size_t j = 0;
        for (; j + width <= SpectralBinJob::numBins; j += width)
            spectral::analyseBins<Floats<A>> (job, j);
        for (; j < SpectralBinJob::numBins; ++j)
            spectral::analyseBins<float> (job, j);

        spectral::resynthesiseEdge (job, 0);
        for (j = 1; j + width <= last; j += width)
            spectral::resynthesiseBins<Floats<A>> (job, j);
        for (; j < last; ++j)
            spectral::resynthesiseBins<float> (job, j);
        spectral::resynthesiseEdge (job, last);
    }

    template <class A>
    void runLfoSine (const float* x, float* y, int n) noexcept
    {
        constexpr int width = (int) Floats<A>::size;
        int k = 0;
        for (; k + width <= n; k += width)
            libmSinf (Floats<A>::load_unaligned (x + k)).store_unaligned (y + k);
        if (k < n)
        {
            alignas (64) std::array<float, (std::size_t) width> rest {};
            std::copy (x + k, x + n, rest.begin());
            libmSinf (Floats<A>::load_aligned (rest.data())).store_aligned (rest.data());
            std::copy (rest.begin(), rest.begin() + (n - k), y + k);
        }
    }

    template <class Wide, class Narrow>
    constexpr VoiceBatchKernels kernelsOf (const char* name) noexcept
    {
        return { name, (int) Floats<Wide>::size, &runBbd<Wide>, &runTape<Wide>, &runBbd<Narrow>, &runTape<Narrow>, &runFormant<Wide>, &runFormant<Narrow>, &runSpectralBins<Wide>,
                 &runLfoSine<Wide>, &runLfoSine<Narrow>,
                 &runGranular<Wide>, &runGranular<Narrow>, &runSpectral<Wide>, &runSpectral<Narrow> };
    }
} // namespace
} // namespace vnd::dsp
