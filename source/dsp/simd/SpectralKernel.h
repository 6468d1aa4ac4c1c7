#pragma once

// The Spectral engine's batch, and its frames' bins a vector at a time.

#include "EngineKernel.h"

namespace vnd::dsp
{
namespace
{
    // What spectralStep reads per sample, one voice per slot, under the members' own names
    // (SpectralEngine::forEachState lists them); the rings stay in the records. A voice
    // whose hop is done has what the frame reads stored in its record and runs its own
    // record's frame, which leaves nothing here stale.
    template <class A>
    struct EngineBatch<EngineType::Spectral, A>
    {
        using F = Floats<A>;
        static constexpr std::size_t width = F::size;

        BatchLines<A> line;
        Phase<A> lfo;
        Pole<A> tone;
        DcBatch<A> dc;
        std::array<BatchAllpass<A>, std::tuple_size_v<decltype (SpectralEngine::diffusers)>> diffusers;
        F feedbackSample, lfoValue, delayMs, inputLevel, levelAttack, levelRelease, toneCutoff;
        SlotBuffers<A> overlap {}, input {};
        SlotPositions<A> overlapRead {}, inputWrite {}, hopCountdown {};

        SlotRecords<SpectralEngine, width> records {};
        int real = 0;
        // hopCountdown holds the slots' countdowns as they were `span` samples before the
        // next frame of any slot, which comes in `untilFrame` samples.
        int span = 0, untilFrame = 0;

        void begin (const SlotRecords<SpectralEngine, width>& slotRecords, int realVoices) noexcept
        {
            records = slotRecords;
            real = realVoices;
            span = SpectralEngine::hopSize * 4;
            for (std::size_t s = 0; s < (std::size_t) real; ++s)
                span = std::min (span, hopCountdown[s]);
            untilFrame = span;
        }

        // The countdowns brought up to date, as the records keep them.
        void end() noexcept
        {
            for (auto& c : hopCountdown)
                c -= span - untilFrame;
            span = untilFrame;
        }

        F takeOverlap() noexcept
        {
            const F y = valuesAt<A> (overlap, overlapRead);
            storeAt<A> (F (0.0f), overlap, overlapRead, real);
            advance<A> (overlapRead, (std::int32_t) SpectralEngine::overlapSize);
            return y;
        }

        void writeInput (F v) noexcept
        {
            storeAt<A> (v, input, inputWrite, real);
            advance<A> (inputWrite, (std::int32_t) SpectralEngine::fftSize);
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
                    auto& e = *records[s];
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
                    records[s]->retune (to[s]);
            reloadCoefficients<A> (*this, records);
            toneCutoff = xsimd::select (moved, cutoff, toneCutoff);
        }
    };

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
} // namespace
} // namespace vnd::dsp
