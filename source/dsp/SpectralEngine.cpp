#include "SpectralEngine.h"

#include <juce_core/juce_core.h>

#include "VoiceBatch.h"

namespace vnd::dsp
{
void SpectralEngine::prepare (double newSampleRate, std::uint32_t seed, VoiceTelemetry* telemetryRecord)
{
    constexpr float twoPi = 6.2831855f;

    sampleRate = newSampleRate;
    samplePeriodMs = static_cast<float> (1000.0 / newSampleRate);
    telemetry = telemetryRecord;
    noise.seed (seed, 0x27D4EB2Fu);
    transform.plan (frame.data(), bins.data(), static_cast<int> (halfSize));
    for (std::size_t k = 0; k < halfSize; ++k)
    {
        const double angle = -juce::MathConstants<double>::twoPi * static_cast<double> (k) / static_cast<double> (fftSize);
        twiddleRe[k] = static_cast<float> (std::cos (angle));
        twiddleIm[k] = static_cast<float> (std::sin (angle));
    }
    static_assert (numBins == SpectralBinJob::numBins);
    const auto* kernels = kernelsFor (currentSimdPath());
    binKernel = kernels != nullptr ? kernels->spectralBins : nullptr;

    for (std::size_t j = 0; j < numBins; ++j)
        jitterWeight[j] = std::sqrt (static_cast<float> (j) / 256.0f);

    // Square-root Hann for analysis and synthesis: their product is a Hann window.
    for (std::size_t i = 0; i < fftSize; ++i)
        window[i] = std::sqrt (0.5f - 0.5f * std::cos (twoPi * static_cast<float> (i) / static_cast<float> (fftSize)));

    constexpr std::array<double, 4> diffuserSeconds { 0.0031, 0.0047, 0.0073, 0.0119 };
    for (std::size_t i = 0; i < diffusers.size(); ++i)
        diffusers[i].prepare (std::max (1, juce::roundToInt (sampleRate * diffuserSeconds[i])));

    // 24 bands, logarithmic from 30 Hz to min(0.48 sr, 20 kHz).
    {
        constexpr float n = static_cast<float> (fftSize);
        const float sr = static_cast<float> (sampleRate);
        const float top = static_cast<float> (std::min (0.48 * sampleRate, 20000.0));
        for (std::size_t j = 0; j < spectrumBin.size(); ++j)
        {
            const float hz = 30.0f * std::pow (top / 30.0f, static_cast<float> (j) / 23.0f);
            spectrumBin[j] = static_cast<std::size_t> (std::clamp (juce::roundToInt (hz * n / sr), 1, static_cast<int> (numBins) - 1));
        }
    }

    line.prepare (sampleRate, 0.15f);
    lfo.prepare (sampleRate);
    tone.prepare (sampleRate);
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
        d.clear();
    inputWrite = 0;
    overlapRead = 0;
    hopCountdown = static_cast<int> (fftSize);
    hasFrame = false;
    inputLevel = 0.0f;
    toneCutoff = 0.0f;
    line.clear();
    lfo.clear (0.5f);
    tone.clear();
    dc.clear();
    feedbackSample = 0.0f;
    lfoValue = 0.0f;
    delayMs = 0.0f;
}

void SpectralEngine::retune (float cutoff) noexcept
{
    tone.setCutoff (cutoff);
    toneCutoff = cutoff;
}

void SpectralEngine::forwardTransform() noexcept
{
    transform.forward();

    // Z = E + iO, E and O the spectra of the even and odd samples; the frame's bin k is
    // E[k] + w^k O[k], with E[k] = (Z[k] + conj Z[M-k]) / 2 and O[k] = (Z[k] - conj Z[M-k]) / 2i.
    // Parts apart first: the pass reads Z[k] against Z[M-k], which vectorises only over
    // plain runs of floats.
    std::array<float, halfSize> zRe, zIm;
    const float* __restrict z = reinterpret_cast<const float*> (bins.data());
    for (std::size_t k = 0; k < halfSize; ++k)
    {
        zRe[k] = z[2 * k];
        zIm[k] = z[2 * k + 1];
    }

    const float* __restrict wRe = twiddleRe.data();
    const float* __restrict wIm = twiddleIm.data();
    float* __restrict re = binRe.data();
    float* __restrict im = binIm.data();
    re[0] = zRe[0] + zIm[0];
    im[0] = 0.0f;
    re[halfSize] = zRe[0] - zIm[0];
    im[halfSize] = 0.0f;
    for (std::size_t k = 1; k < halfSize; ++k)
    {
        const float ar = zRe[k], ai = zIm[k];
        const float br = zRe[halfSize - k], bi = -zIm[halfSize - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float or_ = 0.5f * (ai - bi), oi = -0.5f * (ar - br);
        re[k] = er + (wRe[k] * or_ - wIm[k] * oi);
        im[k] = ei + (wRe[k] * oi + wIm[k] * or_);
    }
}

void SpectralEngine::inverseTransform() noexcept
{
    // The bins are the half of a conjugate-symmetric spectrum, so the frame is real and the
    // imaginary parts at DC and Nyquist do not reach it. E[k] = (X[k] + conj X[M-k]) / 2 and
    // O[k] = (X[k] - conj X[M-k]) / 2 w^-k are joined into Z = E + iO.
    const float* __restrict re = binRe.data();
    const float* __restrict im = binIm.data();
    const float* __restrict wRe = twiddleRe.data();
    const float* __restrict wIm = twiddleIm.data();
    float* __restrict z = reinterpret_cast<float*> (bins.data());
    z[0] = 0.5f * (re[0] + re[halfSize]);
    z[1] = 0.5f * (re[0] - re[halfSize]);
    for (std::size_t k = 1; k < halfSize; ++k)
    {
        const float ar = re[k], ai = im[k];
        const float br = re[halfSize - k], bi = -im[halfSize - k];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
        const float dr = 0.5f * (ar - br), di = 0.5f * (ai - bi);
        const float wr = wRe[k], wi = -wIm[k];
        const float or_ = wr * dr - wi * di, oi = wr * di + wi * dr;
        z[2 * k] = er - oi;
        z[2 * k + 1] = ei + or_;
    }

    transform.inverse();
}

void SpectralEngine::processFrame (float ch, float z, float f) noexcept
{
    constexpr float n = static_cast<float> (fftSize);
    const float sr = static_cast<float> (sampleRate);

    // Oldest sample first: the ring from the write position on, then from its start.
    float* __restrict const samples = frameSamples();
    const float* __restrict const ring = input.data();
    const float* __restrict const taper = window.data();
    const std::size_t older = fftSize - inputWrite;
    for (std::size_t i = 0; i < older; ++i)
        samples[i] = ring[inputWrite + i] * taper[i];
    for (std::size_t i = older; i < fftSize; ++i)
        samples[i] = ring[i - older] * taper[i];

    forwardTransform();

    // Held magnitudes fall by 60 dB in t60 seconds once the input has gone quiet.
    const float t60 = (5.0f * f + 4.0f) * z + 3.0f;
    const float jitterScale = 0.92f * ch + 0.08f;

    // One draw per bin, the edge bins included, so the sequence never depends on which bins are kept.
    for (std::size_t j = 0; j < numBins; ++j)
        jitterTarget[j] = noise.next() * jitterScale * jitterWeight[j] * 0.95f;

    SpectralBinJob job;
    job.re = binRe.data();
    job.im = binIm.data();
    job.binMagnitude = binMagnitude.data();
    job.magnitude = magnitude.data();
    job.smeared = smeared.data();
    job.phaseOffset = phaseOffset.data();
    job.target = jitterTarget.data();
    job.hold = ! hasFrame ? SpectralBinJob::Hold::take
             : inputLevel > 0.0003f ? SpectralBinJob::Hold::follow // about -70 dBFS
                                    : SpectralBinJob::Hold::decay;
    job.tracking = 0.04f - 0.025f * z;
    job.decay = std::pow (0.001f, static_cast<float> (hopSize) / (sr * t60));
    job.smear = 0.42f * z * f;
    job.freeze = z;
    job.jitterSmoothing = 0.38f - 0.2f * z;

    if (binKernel != nullptr)
        binKernel (job);
    else
        spectral::runBins (job);

    if (telemetry != nullptr)
        for (std::size_t j = 0; j < spectrumBin.size(); ++j)
        {
            const float m = binMagnitude[spectrumBin[j]] / n;
            const float level = m > 0.0f ? std::clamp ((std::max (20.0f * std::log10 (m), -72.0f) + 72.0f) / 72.0f, 0.0f, 1.0f)
                                         : 0.0f;
            publish (telemetry->spectrum[j], level);
        }

    hasFrame = true;

    inverseTransform();

    // Hann windows at a hop of a quarter frame sum to 2.
    // The frame lands in the ring in at most two straight runs.
    const std::size_t firstRun = std::min (fftSize, overlapSize - overlapRead);
    float* __restrict const head = overlap.data() + overlapRead;
    float* __restrict const start = overlap.data();
    for (std::size_t i = 0; i < firstRun; ++i)
        head[i] += samples[i] * taper[i] * 0.5f;
    for (std::size_t i = 0; i < fftSize - firstRun; ++i)
        start[i] += samples[firstRun + i] * taper[firstRun + i] * 0.5f;
}
} // namespace vnd::dsp
