#include "Engines.h"

namespace vnd::dsp
{
//==============================================================================
void BbdEngine::prepare (double newSampleRate, std::uint32_t seed)
{
    noise.seed (seed, 0xA511E9B3u);
    sampleRate = newSampleRate;
    line.prepare (newSampleRate, 0.15f);
    lfo.sampleRate = newSampleRate;
    jitter.sampleRate = newSampleRate;
    jitter.setCutoff (1800.0f);
    for (auto& f : filters)
        f.sampleRate = newSampleRate;
    clear();
}

void BbdEngine::clear() noexcept
{
    line.clear();
    lfo.phase = 0.0f;
    jitter.state = 0.0f;
    for (auto& f : filters)
        f.state = 0.0f;
    feedbackSample = 0.0f;
    cutoff = 0.0f; // forces the first step to compute the filter coefficients
    lfoValue = 0.0f;
    delayMs = 0.0f;
}

//==============================================================================
void TapeEngine::prepare (double newSampleRate, std::uint32_t seed)
{
    noise.seed (seed, 0xC2B2AE35u);
    sampleRate = newSampleRate;
    line.prepare (newSampleRate, 0.2f);
    lfo.sampleRate = newSampleRate;
    drift.sampleRate = newSampleRate;
    dc.prepare (newSampleRate);
    clear();
}

void TapeEngine::clear() noexcept
{
    line.clear();
    lfo.phase = 0.61f;
    drift.state = 0.0f;
    dc.clear();
    feedbackSample = 0.0f;
    driftCutoff = 0.0f; // forces the first step to compute the drift coefficient
    wowMs = 0.0f;
    delayMs = 0.0f;
}

//==============================================================================
void FormantShifter::prepare (double sampleRate) noexcept
{
    constexpr float twoPi = 6.2831855f;
    const float sr = static_cast<float> (sampleRate);

    for (std::size_t k = 0; k < bands.size(); ++k)
    {
        // Low sample rates pull the upper centres below Nyquist.
        const float fc = static_cast<float> (std::min (static_cast<double> (centres[k]), 0.42 * sampleRate));
        const float w = twoPi * fc / sr;
        const float alpha = std::sin (w) / 2.1f; // Q = 1.05, 0 dB peak
        auto& b = bands[k];
        b.b0 = alpha / (1.0f + alpha);
        b.b1 = 0.0f;
        b.b2 = -alpha / (1.0f + alpha);
        b.a1 = -2.0f * std::cos (w) / (1.0f + alpha);
        b.a2 = (1.0f - alpha) / (1.0f + alpha);
    }

    attack = static_cast<float> (std::exp (-1.0 / (0.004 * sampleRate)));
    release = static_cast<float> (std::exp (-1.0 / (0.075 * sampleRate)));
    clear();
}

void FormantShifter::clear() noexcept
{
    for (auto& b : bands)
        b.z1 = b.z2 = 0.0f;
    envelope.fill (0.0f);
    bandOut.fill (0.0f);
    idle = true;
}

float FormantShifter::shift (float x, float f) noexcept
{
    idle = false;

    float sum = 0.0f;
    for (std::size_t k = 0; k < bands.size(); ++k)
    {
        const float y = bands[k].process (x);
        bandOut[k] = y;
        sum += y;
        const float e = std::abs (y);
        const float r = e > envelope[k] ? attack : release;
        envelope[k] = e + (envelope[k] - e) * r;
    }

    // Two bands per octave; positive f gives each band a lower band's envelope.
    const float bandShift = f / 12.0f + f / 12.0f;

    float total = 0.0f;
    for (int j = 0; j < numBands; ++j)
    {
        const float pos = std::clamp (static_cast<float> (j) - bandShift, 0.0f, 11.0f);
        const int i0 = static_cast<int> (pos);
        const int i1 = std::min (i0, 10) + 1;
        const float t = pos - static_cast<float> (i0);
        const float e = envelope[(std::size_t) i0] + (envelope[(std::size_t) i1] - envelope[(std::size_t) i0]) * t;
        const float ratio = std::clamp (e / (envelope[(std::size_t) j] + 1.0e-5f), 0.25f, 4.0f);
        total += ratio * bandOut[(std::size_t) j];
    }

    const float amount = std::min (std::abs (f) / 1.5f, 1.0f);
    return x + ((x - sum + total) - x) * amount;
}
} // namespace vnd::dsp
