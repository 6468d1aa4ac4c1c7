#pragma once

// The per-bin work of a spectral frame, written once for a plain float (one bin) or a
// SIMD batch (one bin per slot). Bins are independent here except for the smear, which
// reads the neighbours' magnitudes: so every magnitude is settled before any bin is
// resynthesised.

#include <cstddef>

#include "StepMath.h"

namespace vnd::dsp
{
struct SpectralBinJob
{
    static constexpr std::size_t numBins = 257;

    // In: the analysis, split into parts. Out: the resynthesis.
    float* re = nullptr;
    float* im = nullptr;
    float* binMagnitude = nullptr;
    float* magnitude = nullptr;
    float* smeared = nullptr;
    float* phaseOffset = nullptr;
    const float* target = nullptr; // where each bin's phase offset heads, already drawn

    enum class Hold
    {
        take,   // the first frame
        follow, // the input is playing
        decay   // the input has gone quiet
    };
    Hold hold = Hold::take;
    float tracking = 0.0f;
    float decay = 0.0f;
    float smear = 0.0f;
    float freeze = 0.0f;
    float jitterSmoothing = 0.0f;
};

namespace spectral
{
// Internal to each file that includes this: the batch kernels' files are built for other
// instruction sets, and a copy of a float step built there must never stand in for the
// one every CPU runs.
namespace
{
    // The bins' magnitudes, and the held magnitudes following them.
    template <class F>
    void analyseBins (const SpectralBinJob& job, std::size_t j) noexcept
    {
        using N = Num<F>;
        const F a = N::hypot (N::load (job.re + j), N::load (job.im + j));
        N::store (a, job.binMagnitude + j);

        F m = N::load (job.magnitude + j);
        if (job.hold == SpectralBinJob::Hold::take)
            m = a;
        else if (job.hold == SpectralBinJob::Hold::follow)
            m += (a - m) * job.tracking;
        else
            m *= job.decay;
        N::store (m, job.magnitude + j);
    }

    template <class F>
    void resynthesise (const SpectralBinJob& job, std::size_t j, F below, F above, bool edge) noexcept
    {
        using N = Num<F>;
        const F m0 = N::load (job.magnitude + j);
        const F smeared = m0 + (0.25f * below + 0.5f * m0 + 0.25f * above - m0) * job.smear;
        N::store (smeared, job.smeared + j);

        const F phase = N::atan2 (N::load (job.im + j), N::load (job.re + j));

        // DC and Nyquist must stay real.
        F offset (0.0f);
        if (! edge)
        {
            offset = N::load (job.phaseOffset + j);
            offset += (N::load (job.target + j) - offset) * job.jitterSmoothing;
        }
        N::store (offset, job.phaseOffset + j);

        const F a = N::load (job.binMagnitude + j);
        const F amp = a + (smeared - a) * job.freeze;
        F s, c;
        N::sincos (phase + offset, s, c);
        N::store (amp * c, job.re + j);
        N::store (amp * s, job.im + j);
    }

    // Bins j onwards, none of them an edge bin.
    template <class F>
    void resynthesiseBins (const SpectralBinJob& job, std::size_t j) noexcept
    {
        using N = Num<F>;
        resynthesise<F> (job, j, N::load (job.magnitude + j - 1), N::load (job.magnitude + j + 1), false);
    }

    // DC or Nyquist: the smear's missing neighbour is the bin itself.
    inline void resynthesiseEdge (const SpectralBinJob& job, std::size_t j) noexcept
    {
        const std::size_t last = SpectralBinJob::numBins - 1;
        resynthesise<float> (job, j, job.magnitude[j == 0 ? 0 : j - 1], job.magnitude[j == last ? j : j + 1], true);
    }

    // The plain path: one bin at a time.
    inline void runBins (const SpectralBinJob& job) noexcept
    {
        constexpr std::size_t last = SpectralBinJob::numBins - 1;
        for (std::size_t j = 0; j < SpectralBinJob::numBins; ++j)
            analyseBins<float> (job, j);
        resynthesiseEdge (job, 0);
        for (std::size_t j = 1; j < last; ++j)
            resynthesiseBins<float> (job, j);
        resynthesiseEdge (job, last);
    }
} // namespace
} // namespace spectral
} // namespace vnd::dsp
