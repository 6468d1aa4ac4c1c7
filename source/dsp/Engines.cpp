/*
 * Holds the out-of-line set-up for the BBD and Tape engines and the formant shifter. Each engine's
 * prepare() seeds its noise, sizes its line and filters, then calls clear(). clear() zeroes the
 * cached cutoff, so the next updateCoefficients() always recomputes. updateCoefficients() maps
 * Character to a cutoff and touches the filters only when that cutoff has moved. The shifter's
 * processRun() passes near-zero shifts through untouched; otherwise follow() caches the shift,
 * re-places the band sources only when the band shift's bits change, and then runs the kernel.
 */
#include "Engines.h"

#include "simd/ShifterRun.h"

namespace vnd::dsp
{
float vectorTanh (float x) noexcept
{
    // A single value goes through the SSE2 batch tanh and is read back from lane 0.
    return xsimd::tanh (xsimd::batch<float, xsimd::sse2> (x)).get (0);
}

//==============================================================================
void ModulatedLine::prepare (double newSampleRate, std::uint32_t seed, std::uint32_t noiseKey, float maxSeconds)
{
    noise.seed (seed, noiseKey);
    sampleRate = newSampleRate;
    // At 48000 Hz this gives about 0.0208 ms per sample.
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
    // The noise key differs from the Tape engine's, so the two engines of one voice draw different
    // noise from the same seed.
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
    // Character 0 gives 12000 Hz, 0.5 gives 9850 Hz and 1 gives 7700 Hz; values outside [0, 1] act
    // as the nearest end.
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
    // Character 0 gives a 10 Hz drift cutoff and 1 gives 22 Hz.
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
    // The divisor 2.1 is 2Q for Q = 1.05, and b0 = alpha / (1 + alpha) keeps the peak gain at 0
    // dB.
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

    // These are one-pole coefficients with 4 ms and 75 ms time constants; at 48000 Hz the attack
    // is exp(-1/192), about 0.9948.
    attack = static_cast<float> (std::exp (-1.0 / (0.004 * sampleRate)));
    release = static_cast<float> (std::exp (-1.0 / (0.075 * sampleRate)));
    clear();
}

void FormantShifter::clear() noexcept
{
    bands.clear();
    envelope.fill (0.0f);
    idle = true;
}

void FormantShifter::placeShift (float bandShift) noexcept
{
    ++placements;
    shiftInUse = bandShift;
    for (int j = 0; j < numBands; ++j)
    {
        // With bandShift 0.5, band 3 gets pos 2.5, so its source is 2, its upper source is 3 and
        // the fraction is 0.5. Band 0 clamps to pos 0 with fraction 0.
        const float pos = std::clamp (static_cast<float> (j) - bandShift, 0.0f, 11.0f);
        const int i0 = static_cast<int> (pos);
        const auto k = static_cast<std::size_t> (j);
        sourceBand[k] = static_cast<std::size_t> (i0);
        sourceAbove[k] = static_cast<std::size_t> (std::min (i0, 10) + 1); // the band itself only at the top
        sourceFraction[k] = pos - static_cast<float> (i0);
    }

    sourceOffset = scattered;
    // Only sourceBand is compared here, so a uniform offset can still carry nonzero fractions.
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
    // Comparing bits means the NaN start never matches a finite shift, while +0 and -0 count as
    // different shifts.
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
    // The return value reports a change of band shift, not of f.
    return followShift (bandShiftFor (f));
}

float FormantShifter::shift (float x, float f) noexcept
{
    processRun (&x, 1, f);
    return x;
}

void FormantShifter::processRun (float* io, int n, float f) noexcept
{
    // A shift below 0.01 semitones leaves io untouched, and clears the state only on the first
    // such run after working.
    if (std::abs (f) < 0.01f)
    {
        if (! idle)
            clear();
        return;
    }
    idle = false;
    follow (f);
    if (runKernel != nullptr)
        runKernel (*this, io, n);
    else
        runShifter<xsimd::sse2> (*this, io, n);
}
} // namespace vnd::dsp
