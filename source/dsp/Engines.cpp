#include "Engines.h"

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace vnd::dsp
{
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

    // The per-band work is split from the two sums, which keep their band order,
    // so it runs branch-free across the bands.
    auto& q = bands;
    for (std::size_t k = 0; k < bandOut.size(); ++k)
    {
        // Every band is a band-pass: b1 is zero and b2 is -b0, so one product serves the
        // three taps (the same values; at most a zero's sign differs).
        const float b = q.b0[k] * x;
        const float y = b + q.z1[k];
        q.z1[k] = q.z2[k] - q.a1[k] * y;
        q.z2[k] = -b - q.a2[k] * y;
        bandOut[k] = y;

        const float e = std::abs (y);
        const float r = e > envelope[k] ? attack : release;
        envelope[k] = e + (envelope[k] - e) * r;
    }

    float sum = 0.0f;
    for (const float y : bandOut)
        sum += y;

    follow (f);

    std::array<float, numBands> ratio;
#if defined(__SSE2__)
    // The same arithmetic four bands at a time. maxps (0.25, r) is (0.25 > r ? 0.25 : r) and
    // minps (4, r) is (4 < r ? 4 : r): exactly std::max (r, 0.25f) and std::min (r, 4.0f),
    // which the compiler otherwise builds from compares and masks.
    static_assert (numBands == 12);
    struct Vectors // the twelve bands (a plain array: std::array drops __m128's alignment attribute)
    {
        __m128 v[3];
    };
    const Vectors e { { _mm_loadu_ps (envelope.data()), _mm_loadu_ps (envelope.data() + 4), _mm_loadu_ps (envelope.data() + 8) } };
    // The sources one band away are the envelopes moved across the vectors: a3 b0 b1 b2 and
    // a1 a2 a3 b0 (SSE2 has no byte-wise align of two registers).
    const auto down = [] (__m128 a, __m128 b)
    {
        return _mm_shuffle_ps (_mm_shuffle_ps (a, b, _MM_SHUFFLE (0, 0, 3, 3)), b, _MM_SHUFFLE (2, 1, 2, 0));
    };
    const auto up = [] (__m128 a, __m128 b)
    {
        return _mm_shuffle_ps (a, _mm_shuffle_ps (a, b, _MM_SHUFFLE (0, 0, 3, 3)), _MM_SHUFFLE (2, 0, 2, 1));
    };
    const Vectors above { { up (e.v[0], e.v[1]), up (e.v[1], e.v[2]), _mm_shuffle_ps (e.v[2], e.v[2], _MM_SHUFFLE (3, 3, 2, 1)) } };
    Vectors lower, upper;
    switch (sourceOffset)
    {
        case -1:
            lower = { { _mm_shuffle_ps (e.v[0], e.v[0], _MM_SHUFFLE (2, 1, 0, 0)), down (e.v[0], e.v[1]), down (e.v[1], e.v[2]) } };
            upper = { { _mm_shuffle_ps (e.v[0], e.v[0], _MM_SHUFFLE (3, 2, 1, 1)), e.v[1], e.v[2] } };
            break;
        case 0:
            lower = e;
            upper = above;
            break;
        case 1:
            lower = above;
            upper = { { _mm_shuffle_ps (e.v[0], e.v[1], _MM_SHUFFLE (1, 0, 3, 2)), _mm_shuffle_ps (e.v[1], e.v[2], _MM_SHUFFLE (1, 0, 3, 2)),
                        _mm_shuffle_ps (e.v[2], e.v[2], _MM_SHUFFLE (3, 3, 3, 2)) } };
            break;
        default:
            for (std::size_t v = 0; v < 3; ++v)
            {
                const auto at = [this] (const std::array<std::size_t, numBands>& from, std::size_t j)
                {
                    return _mm_setr_ps (envelope[from[j]], envelope[from[j + 1]], envelope[from[j + 2]], envelope[from[j + 3]]);
                };
                lower.v[v] = at (sourceBand, 4 * v);
                upper.v[v] = at (sourceAbove, 4 * v);
            }
            break;
    }
    const __m128 bottom = _mm_set1_ps (0.25f), top = _mm_set1_ps (4.0f), guard = _mm_set1_ps (1.0e-5f);
    for (std::size_t v = 0; v < 3; ++v)
    {
        const __m128 lo = lower.v[v];
        const __m128 mixed = _mm_add_ps (lo, _mm_mul_ps (_mm_sub_ps (upper.v[v], lo), _mm_loadu_ps (sourceFraction.data() + 4 * v)));
        const __m128 r = _mm_div_ps (mixed, _mm_add_ps (e.v[v], guard));
        _mm_storeu_ps (ratio.data() + 4 * v, _mm_min_ps (top, _mm_max_ps (bottom, r)));
    }
#else
    for (std::size_t j = 0; j < ratio.size(); ++j)
    {
        const float lower = envelope[sourceBand[j]], upper = envelope[sourceAbove[j]];
        const float e = lower + (upper - lower) * sourceFraction[j];
        ratio[j] = std::min (std::max (e / (envelope[j] + 1.0e-5f), 0.25f), 4.0f);
    }
#endif

    float total = 0.0f;
    for (std::size_t j = 0; j < bandOut.size(); ++j)
        total += ratio[j] * bandOut[j];

    return x + ((x - sum + total) - x) * amount;
}
} // namespace vnd::dsp
