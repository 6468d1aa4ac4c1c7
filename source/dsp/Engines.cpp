#include "Engines.h"

#include "simd/BatchMath.h"

namespace vnd::dsp
{
namespace
{
    // One shifter's twelve bands as three vectors of four: its step runs across its bands
    // (the batch kernels run one shifter per slot instead, through the same arithmetic).
    using BandVector = xsimd::batch<float, xsimd::sse2>;
    constexpr std::size_t bandVectors = 3;
    static_assert (bandVectors * BandVector::size == FormantShifter::numBands);
    using Bands = std::array<BandVector, bandVectors>;

    // Where band j takes an envelope from when every band's source lies `offset` bands
    // away: that band, or with `next` the band after it (the top band at the top).
    template <int offset, bool next>
    constexpr std::size_t sourceOf (std::size_t j) noexcept
    {
        const std::size_t from = formant::bandAt (j, offset);
        return next ? formant::bandAt (from, 1) : from;
    }

    // Vector v of the sources' envelopes. They lie at most two bands from their bands, so
    // each vector is a shuffle of two neighbouring envelope vectors, in registers.
    template <int offset, bool next, std::size_t v>
    BandVector sourceVector (const Bands& envelope) noexcept
    {
        constexpr std::size_t width = BandVector::size;
        constexpr std::size_t low = sourceOf<offset, next> (v * width) / width;
        constexpr std::size_t high = std::min (low + 1, bandVectors - 1);
        constexpr auto from = [] (std::size_t k) { return sourceOf<offset, next> (v * width + k) - low * width; };
        static_assert (from (width - 1) < 2 * width);
        constexpr std::size_t k0 = from (0), k1 = from (1), k2 = from (2), k3 = from (3);
        return __builtin_shufflevector (envelope[low].data, envelope[high].data, k0, k1, k2, k3);
    }

    template <int offset, bool next>
    Bands sources (const Bands& envelope) noexcept
    {
        return { sourceVector<offset, next, 0> (envelope), sourceVector<offset, next, 1> (envelope),
                 sourceVector<offset, next, 2> (envelope) };
    }
} // namespace

//==============================================================================
void ModulatedLine::prepare (double newSampleRate, std::uint32_t seed, std::uint32_t noiseKey, float maxSeconds)
{
    noise.seed (seed, noiseKey);
    sampleRate = newSampleRate;
    samplePeriodMs = static_cast<float> (1000.0 / newSampleRate);
    line.prepare (newSampleRate, maxSeconds);
    lfo.prepare (newSampleRate);
}

void ModulatedLine::clear (float lfoStartPhase) noexcept
{
    line.clear();
    lfo.clear (lfoStartPhase);
    feedbackSample = 0.0f;
    delayMs = 0.0f;
}

//==============================================================================
void BbdEngine::prepare (double newSampleRate, std::uint32_t seed)
{
    ModulatedLine::prepare (newSampleRate, seed, 0xA511E9B3u, 0.15f);
    jitter.prepare (newSampleRate);
    jitter.setCutoff (1800.0f);
    for (auto& f : filters)
        f.prepare (newSampleRate);
    clear();
}

void BbdEngine::clear() noexcept
{
    ModulatedLine::clear (0.0f);
    jitter.clear();
    for (auto& f : filters)
        f.clear();
    cutoff = 0.0f; // forces the first step to compute the filter coefficients
    lfoValue = 0.0f;
}

bool BbdEngine::updateCoefficients (float character) noexcept
{
    const float fc = 12000.0f - 4300.0f * std::clamp (character, 0.0f, 1.0f);
    if (std::abs (fc - cutoff) <= 0.01f)
        return false;
    for (auto& f : filters)
        f.setCutoff (fc);
    cutoff = fc;
    return true;
}

//==============================================================================
void TapeEngine::prepare (double newSampleRate, std::uint32_t seed)
{
    ModulatedLine::prepare (newSampleRate, seed, 0xC2B2AE35u, 0.2f);
    drift.prepare (newSampleRate);
    dc.prepare (newSampleRate);
    clear();
}

void TapeEngine::clear() noexcept
{
    ModulatedLine::clear (0.61f);
    drift.clear();
    dc.clear();
    driftCutoff = 0.0f; // forces the first step to compute the drift coefficient
    wowMs = 0.0f;
}

bool TapeEngine::updateCoefficients (float character) noexcept
{
    const float fc = 12.0f * std::clamp (character, 0.0f, 1.0f) + 10.0f;
    if (std::abs (fc - driftCutoff) <= 0.001f)
        return false;
    drift.setCutoff (fc);
    driftCutoff = fc;
    return true;
}

//==============================================================================
Biquad Biquad::bandPass (float fc, float sampleRate) noexcept
{
    constexpr float twoPi = 6.2831855f;
    const float w = twoPi * fc / sampleRate;
    const float alpha = std::sin (w) / 2.1f;
    Biquad q;
    q.b0 = alpha / (1.0f + alpha);
    q.b1 = 0.0f;
    q.b2 = -alpha / (1.0f + alpha);
    q.a1 = -2.0f * std::cos (w) / (1.0f + alpha);
    q.a2 = (1.0f - alpha) / (1.0f + alpha);
    return q;
}

void FormantShifter::prepare (double sampleRate) noexcept
{
    for (std::size_t k = 0; k < centres.size(); ++k)
    {
        // Low sample rates pull the upper centres below Nyquist.
        const float fc = static_cast<float> (std::min (static_cast<double> (centres[k]), 0.42 * sampleRate));
        bands.set (k, Biquad::bandPass (fc, static_cast<float> (sampleRate)));
    }

    attack = static_cast<float> (std::exp (-1.0 / (0.004 * sampleRate)));
    release = static_cast<float> (std::exp (-1.0 / (0.075 * sampleRate)));
    clear();
}

void FormantShifter::clear() noexcept
{
    bands.clear();
    envelope.fill (0.0f);
    bandOut.fill (0.0f);
    idle = true;
}

void FormantShifter::placeShift (float bandShift) noexcept
{
    shiftInUse = bandShift;
    for (int j = 0; j < numBands; ++j)
    {
        const float pos = std::clamp (static_cast<float> (j) - bandShift, 0.0f, 11.0f);
        const int i0 = static_cast<int> (pos);
        const auto k = static_cast<std::size_t> (j);
        sourceBand[k] = static_cast<std::size_t> (i0);
        sourceAbove[k] = static_cast<std::size_t> (std::min (i0, 10) + 1); // the band itself only at the top
        sourceFraction[k] = pos - static_cast<float> (i0);
    }

    sourceOffset = scattered;
    for (int offset = -1; offset <= 1; ++offset)
    {
        bool every = true;
        for (int j = 0; j < numBands; ++j)
            every = every && sourceBand[static_cast<std::size_t> (j)] == static_cast<std::size_t> (std::clamp (j + offset, 0, numBands - 1));
        if (every)
            sourceOffset = offset;
    }
}

bool FormantShifter::followShift (float bandShift) noexcept
{
    if (std::bit_cast<std::uint32_t> (bandShift) == std::bit_cast<std::uint32_t> (shiftInUse))
        return false;
    placeShift (bandShift);
    return true;
}

bool FormantShifter::follow (float f) noexcept
{
    if (std::bit_cast<std::uint32_t> (f) == std::bit_cast<std::uint32_t> (shiftHeld))
        return false;
    shiftHeld = f;
    amount = amountFor (f);
    return followShift (bandShiftFor (f));
}

float FormantShifter::shift (float x, float f) noexcept
{
    idle = false;

    // The per-band work runs across the bands; the two sums keep their band order.
    auto& q = bands;
    const BandVector in (x), attackBy (attack), releaseBy (release);
    Bands e;
    for (std::size_t v = 0; v < bandVectors; ++v)
    {
        const std::size_t at = v * BandVector::size;
        auto z1 = BandVector::load_unaligned (q.z1.data() + at);
        auto z2 = BandVector::load_unaligned (q.z2.data() + at);
        const BandVector y = formant::bandPass (in, z1, z2, BandVector::load_unaligned (q.b0.data() + at),
                                                BandVector::load_unaligned (q.a1.data() + at),
                                                BandVector::load_unaligned (q.a2.data() + at));
        z1.store_unaligned (q.z1.data() + at);
        z2.store_unaligned (q.z2.data() + at);
        y.store_unaligned (bandOut.data() + at);

        e[v] = BandVector::load_unaligned (envelope.data() + at);
        formant::followEnvelope (e[v], y, attackBy, releaseBy);
        e[v].store_unaligned (envelope.data() + at);
    }

    float sum = 0.0f;
    for (const float y : bandOut)
        sum += y;

    follow (f);

    Bands lower, upper;
    switch (sourceOffset)
    {
        case -1:
            lower = sources<-1, false> (e);
            upper = sources<-1, true> (e);
            break;
        case 0:
            lower = e;
            upper = sources<0, true> (e);
            break;
        case 1:
            lower = sources<1, false> (e);
            upper = sources<1, true> (e);
            break;
        default:
            for (std::size_t v = 0; v < bandVectors; ++v)
            {
                const auto at = [this, v] (const std::array<std::size_t, numBands>& from)
                {
                    const std::size_t j = v * BandVector::size;
                    return BandVector ({ envelope[from[j]], envelope[from[j + 1]], envelope[from[j + 2]], envelope[from[j + 3]] });
                };
                lower[v] = at (sourceBand);
                upper[v] = at (sourceAbove);
            }
            break;
    }

    std::array<float, numBands> ratio;
    for (std::size_t v = 0; v < bandVectors; ++v)
    {
        const std::size_t at = v * BandVector::size;
        formant::ratio (lower[v], upper[v], BandVector::load_unaligned (sourceFraction.data() + at), e[v])
            .store_unaligned (ratio.data() + at);
    }

    float total = 0.0f;
    for (std::size_t j = 0; j < bandOut.size(); ++j)
        total += ratio[j] * bandOut[j];

    return x + ((x - sum + total) - x) * amount;
}
} // namespace vnd::dsp
