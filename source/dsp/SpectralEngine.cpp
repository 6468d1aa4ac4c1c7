#include "SpectralEngine.h"

namespace vnd::dsp
{
void SpectralEngine::prepare (double newSampleRate, std::uint32_t seed, VoiceTelemetry* telemetryRecord)
{
    constexpr float twoPi = 6.2831855f;

    sampleRate = newSampleRate;
    samplePeriodMs = static_cast<float> (1000.0 / newSampleRate);
    telemetry = telemetryRecord;
    noise.seed (seed, 0x27D4EB2Fu);
    if (! fft.has_value())
        fft.emplace (fftOrder);

    // Square-root Hann for analysis and synthesis: their product is a Hann window.
    for (std::size_t i = 0; i < fftSize; ++i)
        window[i] = std::sqrt (0.5f - 0.5f * std::cos (twoPi * static_cast<float> (i) / static_cast<float> (fftSize)));

    constexpr std::array<double, 4> diffuserSeconds { 0.0031, 0.0047, 0.0073, 0.0119 };
    for (std::size_t i = 0; i < diffusers.size(); ++i)
    {
        const auto length = std::max (1, juce::roundToInt (sampleRate * diffuserSeconds[i]));
        diffusers[i].buffer.assign (static_cast<std::size_t> (length), 0.0f);
        diffusers[i].index = 0;
    }

    line.prepare (sampleRate, 0.15f);
    lfo.sampleRate = sampleRate;
    tone.sampleRate = sampleRate;
    dc.prepare (sampleRate);

    levelAttack = static_cast<float> (std::exp (-1.0 / (0.005 * sampleRate)));
    levelRelease = static_cast<float> (std::exp (-1.0 / (0.08 * sampleRate)));

    clear();
}

void SpectralEngine::clear() noexcept
{
    frame.fill ({});
    bins.fill ({});
    input.fill (0.0f);
    overlap.fill (0.0f);
    binMagnitude.fill (0.0f);
    magnitude.fill (0.0f);
    smeared.fill (0.0f);
    phaseOffset.fill (0.0f);
    for (auto& d : diffusers)
    {
        std::fill (d.buffer.begin(), d.buffer.end(), 0.0f);
        d.index = 0;
    }
    inputWrite = 0;
    overlapRead = 0;
    hopCountdown = static_cast<int> (fftSize);
    hasFrame = false;
    inputLevel = 0.0f;
    toneCutoff = 0.0f;
    line.clear();
    lfo.phase = 0.5f;
    tone.state = 0.0f;
    dc.clear();
    feedbackSample = 0.0f;
    lfoValue = 0.0f;
    delayMs = 0.0f;
}

void SpectralEngine::processFrame (float ch, float z, float f) noexcept
{
    constexpr float n = static_cast<float> (fftSize);
    const float sr = static_cast<float> (sampleRate);

    // Oldest sample first.
    for (std::size_t i = 0; i < fftSize; ++i)
        frame[i] = { input[(inputWrite + i) % fftSize] * window[i], 0.0f };

    fft->perform (frame.data(), bins.data(), false);

    // Each bin's magnitude is wanted up to three times below; it is the same value every time.
    for (std::size_t j = 0; j < numBins; ++j)
        binMagnitude[j] = std::abs (bins[j]);

    if (telemetry != nullptr)
    {
        // 24 bands, logarithmic from 30 Hz to min(0.48 sr, 20 kHz).
        const float top = static_cast<float> (std::min (0.48 * sampleRate, 20000.0));
        for (std::size_t j = 0; j < telemetry->spectrum.size(); ++j)
        {
            const float hz = 30.0f * std::pow (top / 30.0f, static_cast<float> (j) / 23.0f);
            const auto k = static_cast<std::size_t> (std::clamp (juce::roundToInt (hz * n / sr), 1, static_cast<int> (numBins) - 1));
            const float m = binMagnitude[k] / n;
            const float level = m > 0.0f ? std::clamp ((std::max (20.0f * std::log10 (m), -72.0f) + 72.0f) / 72.0f, 0.0f, 1.0f)
                                         : 0.0f;
            publish (telemetry->spectrum[j], level);
        }
    }

    // Held magnitudes fall by 60 dB in t60 seconds once the input has gone quiet.
    const float t60 = (5.0f * f + 4.0f) * z + 3.0f;
    const float decay = std::pow (0.001f, static_cast<float> (hopSize) / (sr * t60));
    const float tracking = 0.04f - 0.025f * z;

    for (std::size_t j = 0; j < numBins; ++j)
    {
        const float a = binMagnitude[j];
        if (! hasFrame)
            magnitude[j] = a;
        else if (inputLevel > 0.0003f) // about -70 dBFS
            magnitude[j] += (a - magnitude[j]) * tracking;
        else
            magnitude[j] *= decay;
    }

    const float s = 0.42f * z * f;
    for (std::size_t j = 0; j < numBins; ++j)
    {
        const float m0 = magnitude[j];
        const float below = magnitude[j == 0 ? 0 : j - 1];
        const float above = magnitude[j == numBins - 1 ? j : j + 1];
        smeared[j] = m0 + (0.25f * below + 0.5f * m0 + 0.25f * above - m0) * s;
    }

    const float jitterScale = 0.92f * ch + 0.08f;
    const float jitterSmoothing = 0.38f - 0.2f * z;

    for (std::size_t j = 0; j < numBins; ++j)
    {
        const float a = binMagnitude[j];
        const float phase = std::arg (bins[j]);

        // One draw per bin, the edge bins included, so the sequence never depends on which bins are kept.
        const float target = noise.next() * jitterScale * std::sqrt (static_cast<float> (j) / 256.0f) * 0.95f;
        const bool edge = j == 0 || j == numBins - 1;

        // DC and Nyquist must stay real.
        if (edge)
            phaseOffset[j] = 0.0f;
        else
            phaseOffset[j] += (target - phaseOffset[j]) * jitterSmoothing;

        const float amp = a + (smeared[j] - a) * z;
        const float q = phase + phaseOffset[j];
        bins[j] = { amp * std::cos (q), amp * std::sin (q) };

        if (! edge)
            bins[fftSize - j] = std::conj (bins[j]);
    }

    hasFrame = true;

    fft->perform (bins.data(), frame.data(), true);

    // Hann windows at a hop of a quarter frame sum to 2.
    // The frame lands in the ring in at most two straight runs.
    const std::size_t firstRun = std::min (fftSize, overlapSize - overlapRead);
    float* const head = overlap.data() + overlapRead;
    for (std::size_t i = 0; i < firstRun; ++i)
        head[i] += frame[i].real() * window[i] * 0.5f;
    for (std::size_t i = firstRun; i < fftSize; ++i)
        overlap[i - firstRun] += frame[i].real() * window[i] * 0.5f;
}
} // namespace vnd::dsp
