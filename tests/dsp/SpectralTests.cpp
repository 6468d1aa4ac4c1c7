#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "dsp/SpectralEngine.h"
#include "dsp/VoiceLane.h"
#include "support/AllocationCounter.h"

namespace
{
using vnd::VoiceParams;
using vnd::dsp::Noise;
using vnd::dsp::SpectralEngine;
using vnd::dsp::VoiceTelemetry;

constexpr std::uint32_t seed = 0x6D2B79F5u;

VoiceParams params (float character, float feedback, float depth = 0.0f)
{
    VoiceParams p;
    p.delay = 10.0f;
    p.depth = depth;
    p.rate = 0.7f;
    p.feedback = feedback;
    p.character = character;
    return p;
}

// The engines are large; keep them off the test's stack.
std::unique_ptr<SpectralEngine> makeEngine (double sampleRate, VoiceTelemetry* telemetry = nullptr)
{
    auto e = std::make_unique<SpectralEngine>();
    e->prepare (sampleRate, seed, telemetry);
    return e;
}

// The spectral stage's next output, before diffusion and the chorus delay.
float stageOutput (const SpectralEngine& e) { return e.overlap[e.overlapRead]; }

double rms (const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (auto i = from; i < to; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (to - from));
}

// Runs `seconds` of uniform noise at `amplitude`, then `silence` seconds of zeros.
std::vector<float> noiseThenSilence (SpectralEngine& e, const VoiceParams& p, double sr, double seconds, double silence, float amplitude)
{
    Noise source;
    source.seed (99u, 7u);
    const auto loud = static_cast<std::size_t> (seconds * sr);
    const auto total = loud + static_cast<std::size_t> (silence * sr);
    std::vector<float> out (total);
    for (std::size_t n = 0; n < total; ++n)
        out[n] = e.process (n < loud ? amplitude * source.next() : 0.0f, p);
    return out;
}

TEST (Spectral, stageDelaysByExactly512SamplesAtUnityGain)
{
    auto e = makeEngine (48000.0);
    const auto p = params (0.0f, 0.0f);
    Noise source;
    source.seed (5u, 11u);

    constexpr int total = 48000;
    std::vector<float> x (total), y (total);
    for (int n = 0; n < total; ++n)
    {
        x[(size_t) n] = 0.4f * source.next();
        y[(size_t) n] = stageOutput (*e);
        e->process (x[(size_t) n], p);
    }

    // Nothing comes out before the first frame.
    for (int n = 0; n <= 512; ++n)
        ASSERT_EQ (y[(size_t) n], 0.0f) << "at sample " << n;

    // White noise correlates only at the true lag; the small phase jitter at
    // Character 0 (below 0.08 rad) barely lowers the peak.
    const auto correlation = [&] (int lag)
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int n = 4096; n < total; ++n)
        {
            const double a = x[(size_t) (n - lag)], b = y[(size_t) n];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        return std::pair { xy / std::sqrt (xx * yy), std::sqrt (yy / xx) };
    };

    const auto [peak, gain] = correlation (512);
    EXPECT_GT (peak, 0.99);
    EXPECT_NEAR (gain, 1.0, 0.02);
    for (int lag : { 510, 511, 513, 514 })
        EXPECT_LT (std::abs (correlation (lag).first), 0.05) << "lag " << lag;
}

class SpectralNoFreeze : public ::testing::TestWithParam<float>
{
};

TEST_P (SpectralNoFreeze, outputFallsSilentWithTheInput)
{
    constexpr double sr = 48000.0;
    auto e = makeEngine (sr);
    const auto out = noiseThenSilence (*e, params (GetParam(), 0.0f, 3.0f), sr, 0.5, 1.0, 0.3f);

    EXPECT_GT (rms (out, 12000, 24000), 0.05);
    // The diffusers and the chorus line ring for a few tens of milliseconds at most.
    EXPECT_LT (rms (out, 24000 + 24000, out.size()), 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (Spectral, SpectralNoFreeze, ::testing::Values (0.0f, 0.5f, 0.72f));

struct FreezeCase
{
    float feedback;
    double t60;
};

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
void PrintTo (const FreezeCase& c, std::ostream* os)
{
    *os << "Feedback" << (c.feedback < 0.0f ? "Minus" : "") << std::lround (std::abs (c.feedback) * 100.0f);
}

class SpectralFreeze : public ::testing::TestWithParam<FreezeCase>
{
};

// After the input stops, the held spectrum keeps sounding and falls by 60 dB in
// t60 seconds: 7 s without feedback, 12 s with feedback at either limit.
TEST_P (SpectralFreeze, heldSpectrumDecaysBy60dBOverT60)
{
    constexpr double sr = 48000.0;
    const auto [feedback, t60] = GetParam();
    auto e = makeEngine (sr);
    const auto out = noiseThenSilence (*e, params (1.0f, feedback, 3.0f), sr, 1.0, t60 + 2.0, 0.3f);

    // Measure from 1 s after the stop, once the input envelope has released and the hold has taken over.
    const auto at = [&] (double secondsAfterStop)
    {
        const auto from = static_cast<std::size_t> ((1.0 + secondsAfterStop) * sr);
        return rms (out, from, from + static_cast<std::size_t> (0.5 * sr));
    };

    // While the input envelope releases (about half a second) the held magnitudes still track the
    // silence, and with no input the frames' phases no longer line up from hop to hop: the level
    // drops by tens of dB first, but stays far above the silence of the unfrozen engine.
    const double early = at (1.0);
    EXPECT_GT (early, 1.0e-5) << "the frozen spectrum should still be sounding";
    // The random phases make the level wander by a dB or two around the decay.
    EXPECT_NEAR (20.0 * std::log10 (at (1.0 + t60) / early), -60.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P (Spectral, SpectralFreeze,
                          ::testing::Values (FreezeCase { 0.0f, 7.0 }, FreezeCase { 0.85f, 12.0 }, FreezeCase { -0.85f, 12.0 }));

// The frame goes through a complex transform of half its length; both ways it must give
// what a full complex transform of the real frame gives.
TEST (Spectral, halfLengthTransformsMatchTheFullComplexTransform)
{
    auto e = makeEngine (48000.0);
    Noise source;
    source.seed (7u, 8u);
    std::vector<std::complex<float>> time (512), spectrum (512);
    for (std::size_t i = 0; i < 512; ++i)
    {
        e->frameSamples()[i] = source.next();
        time[i] = e->frameSamples()[i];
    }
    juce::dsp::FFT full (9);
    full.perform (time.data(), spectrum.data(), false);

    e->forwardTransform();
    float peak = 0.0f, error = 0.0f;
    for (std::size_t k = 0; k < 257; ++k)
    {
        peak = std::max (peak, std::abs (spectrum[k]));
        error = std::max (error, std::abs (std::complex (e->binRe[k], e->binIm[k]) - spectrum[k]));
    }
    EXPECT_LT (error, 1.0e-5f * peak);

    e->inverseTransform();
    error = 0.0f;
    for (std::size_t i = 0; i < 512; ++i)
        error = std::max (error, std::abs (e->frameSamples()[i] - time[i].real()));
    EXPECT_LT (error, 1.0e-5f);
}

// The frame's plans run FFTW's vector codelets (its scalar ones cost about twice as much),
// and an engine prepared again, for another rate, keeps transforming its own buffers.
TEST (Spectral, frameTransformsRunVectorCodelets)
{
    auto e = makeEngine (48000.0);
    const auto plan = e->transform.describe();
    EXPECT_TRUE (plan.find ("sse2") != std::string::npos || plan.find ("avx") != std::string::npos) << plan;
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (e->frame.data()) % 64, 0u);

    e->prepare (96000.0, 1u, nullptr);
    std::fill (e->frame.begin(), e->frame.end(), std::complex<float> (1.0f, 0.0f));
    e->transform.forward();
    EXPECT_FLOAT_EQ (e->bins[0].real(), 256.0f);
    EXPECT_FLOAT_EQ (std::abs (e->bins[1]), 0.0f);
}

// DC and Nyquist keep their phase, the resynthesis is the real part of the inverse of the
// bins mirrored into a conjugate-symmetric spectrum, and the jitter takes one draw per bin
// per frame.
TEST (Spectral, edgeBinsAreNeverJitteredAndTheResynthesisIsTheMirroredSpectrum)
{
    auto e = makeEngine (44100.0);
    const auto p = params (1.0f, 0.5f, 2.0f);
    Noise source;
    source.seed (3u, 4u);

    constexpr int frames = 6;
    for (int n = 0; n < 512 + 128 * (frames - 1); ++n)
        e->process (0.5f * source.next(), p);

    EXPECT_EQ (e->phaseOffset[0], 0.0f);
    EXPECT_EQ (e->phaseOffset[256], 0.0f);
    int jittered = 0;
    for (std::size_t j = 1; j < 256; ++j)
        jittered += std::abs (e->phaseOffset[j]) > 0.0f ? 1 : 0;
    EXPECT_EQ (jittered, 255);

    // The last frame again, through a full complex inverse of the mirrored bins.
    std::vector<std::complex<float>> spectrum (512), expected (512);
    for (std::size_t j = 0; j < 257; ++j)
        spectrum[j] = { e->binRe[j], e->binIm[j] };
    for (std::size_t j = 1; j < 256; ++j)
        spectrum[512 - j] = std::conj (spectrum[j]);
    juce::dsp::FFT (9).perform (spectrum.data(), expected.data(), true);
    float peak = 0.0f, error = 0.0f;
    for (std::size_t i = 0; i < 512; ++i)
    {
        peak = std::max (peak, std::abs (expected[i].real()));
        error = std::max (error, std::abs (e->frameSamples()[i] - expected[i].real()));
    }
    ASSERT_GT (peak, 1.0e-3f);
    EXPECT_LT (error, 1.0e-5f * peak);

    Noise reference;
    reference.seed (seed, 0x27D4EB2Fu);
    for (int i = 0; i < frames * 257; ++i)
        reference.next();
    EXPECT_EQ (e->noise.state, reference.state);
}

// The soft clip at the FFT input and the reduced loop gain keep the loop bounded.
TEST (Spectral, fullScaleInputWithFeedbackAtEitherLimitStaysBounded)
{
    for (float feedback : { -0.85f, 0.85f })
        for (float character : { 0.0f, 0.5f, 1.0f })
        {
            auto e = makeEngine (48000.0);
            const auto p = params (character, feedback, 12.0f);
            float peak = 0.0f;
            for (int n = 0; n < 5 * 48000; ++n)
            {
                const float x = (n / 53) % 2 == 0 ? 1.0f : -1.0f;
                const float y = e->process (x, p);
                ASSERT_TRUE (std::isfinite (y));
                peak = std::max (peak, std::abs (y));
            }
            // The FFT input never leaves +-1; jittered resynthesis, diffusion and the delay read
            // lift peaks to about 2.5, far below anything that grows.
            EXPECT_LT (peak, 4.0f) << "feedback " << feedback << ", character " << character;
        }
}

TEST (Spectral, nullTelemetryChangesNothingButTheBands)
{
    VoiceTelemetry record;
    auto published = makeEngine (48000.0, &record);
    auto silent = makeEngine (48000.0, nullptr);
    const auto p = params (0.9f, 0.6f, 4.0f);

    Noise source;
    source.seed (1u, 2u);
    for (int n = 0; n < 20000; ++n)
    {
        const float x = 0.3f * source.next();
        ASSERT_EQ (published->process (x, p), silent->process (x, p)) << "at sample " << n;
    }

    float loudest = 0.0f;
    for (const auto& band : record.spectrum)
        loudest = std::max (loudest, band.load());
    EXPECT_GT (loudest, 0.2f);
}

// A sine on a band's bin: |X| = amplitude x sum(window) / 2, scaled by 1/512 and
// mapped from -72..0 dB to 0..1.
TEST (Spectral, bandsShowASineInItsBandAtItsLevel)
{
    constexpr double sr = 48000.0;
    constexpr int band = 12;
    const double bandHz = 30.0 * std::pow (20000.0 / 30.0, band / 23.0);
    const int bin = static_cast<int> (std::lround (bandHz * 512.0 / sr));
    const double hz = bin * sr / 512.0;

    VoiceTelemetry record;
    auto e = makeEngine (sr, &record);
    const auto p = params (0.3f, 0.0f);
    constexpr double amplitude = 0.5;
    for (int n = 0; n < 512 + 128 * 4; ++n)
        e->process (static_cast<float> (amplitude * std::sin (2.0 * 3.141592653589793 * hz * n / sr)), p);

    double windowSum = 0.0;
    for (int i = 0; i < 512; ++i)
        windowSum += std::sqrt (0.5 - 0.5 * std::cos (2.0 * 3.141592653589793 * i / 512.0));
    const double expected = (20.0 * std::log10 (amplitude * windowSum / 2.0 / 512.0) + 72.0) / 72.0;

    EXPECT_NEAR (record.spectrum[band].load(), expected, 0.005);
    for (int j = 0; j < 24; ++j)
        if (j != band)
        {
            EXPECT_LT (record.spectrum[(size_t) j].load(), expected) << "band " << j;
        }
}

TEST (Spectral, framesAllocateNothing)
{
    VoiceTelemetry record;
    auto e = makeEngine (48000.0, &record);
    const auto p = params (1.0f, 0.85f, 6.0f);
    Noise source;
    source.seed (8u, 9u);

    float sink = 0.0f;
    vnd::test::ScopedAllocationCounter counter;
    for (int n = 0; n < 48000; ++n)
        sink += e->process (0.5f * source.next(), p);
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_TRUE (std::isfinite (sink));
}

TEST (Spectral, clearSilencesEverythingButKeepsTheNoiseRunning)
{
    auto used = makeEngine (44100.0);
    auto fresh = makeEngine (44100.0);
    const auto p = params (0.95f, -0.7f, 5.0f);

    Noise source;
    source.seed (12u, 13u);
    for (int n = 0; n < 30000; ++n)
        used->process (0.4f * source.next(), p);
    used->clear();
    fresh->noise = used->noise;

    for (int n = 0; n < 30000; ++n)
    {
        const float x = 0.4f * source.next();
        ASSERT_EQ (used->process (x, p), fresh->process (x, p)) << "at sample " << n;
    }
}
// The lane lets the spectral engine fill its 512-sample frame unheard before the
// crossfade, so the switch neither gaps nor clicks.
TEST (Spectral, switchingInIsHeardOnlyAfterTheWarmUpAndWithoutAClick)
{
    constexpr double sr = 48000.0;
    constexpr int block = 512;
    auto lane = std::make_unique<vnd::dsp::VoiceLane>();
    auto reference = std::make_unique<vnd::dsp::VoiceLane>();
    lane->prepare (sr, seed, nullptr);
    reference->prepare (sr, seed, nullptr);

    auto before = params (0.5f, 0.3f, 2.0f);
    before.engine = vnd::EngineType::BBD;
    auto after = before;
    after.engine = vnd::EngineType::Spectral;

    constexpr int switchAt = 48000;
    const int warmup = lane->warmupLength;
    const int fade = lane->fadeLength;
    ASSERT_EQ (warmup, 7712);
    ASSERT_EQ (fade, 1440);

    const int total = switchAt + warmup + fade + 24000;
    std::vector<float> y ((size_t) total), r ((size_t) total);
    for (int n = 0; n < total; ++n)
    {
        const auto& p = n < switchAt ? before : after;
        if (n % block == 0)
        {
            lane->setTargets (p);
            reference->setTargets (before);
        }
        const float x = 0.5f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * 220.0 * n / sr));
        y[(size_t) n] = lane->process (x, p);
        r[(size_t) n] = reference->process (x, before);
    }

    // Warm-up and the first faded sample: the old engine alone, unchanged.
    for (int n = switchAt; n <= switchAt + warmup; ++n)
        ASSERT_EQ (y[(size_t) n], r[(size_t) n]) << (n - switchAt) << " samples after the switch";
    EXPECT_GT (std::abs (y[(size_t) (switchAt + warmup + fade)] - r[(size_t) (switchAt + warmup + fade)]), 1.0e-3f);

    const auto peakStep = [&] (int from, int to)
    {
        float peak = 0.0f;
        for (int n = from; n < to; ++n)
            peak = std::max (peak, std::abs (y[(size_t) n] - y[(size_t) n - 1]));
        return peak;
    };

    // Across a linear fade between two smooth signals the step stays within the larger of their own
    // steps plus a 1/1440 share of their difference; a gap or a jump would be many times larger.
    const float steady = std::max (peakStep (switchAt - 9600, switchAt), peakStep (total - 9600, total));
    EXPECT_LT (peakStep (switchAt + warmup - 100, switchAt + warmup + fade + 4800), 1.5f * steady);
}
} // namespace
