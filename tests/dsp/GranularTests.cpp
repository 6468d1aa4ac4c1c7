#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/GranularEngine.h"

namespace
{
using vnd::VoiceParams;
using vnd::dsp::GranularEngine;

VoiceParams params (float delay, float depth, float rate, float feedback, float character)
{
    VoiceParams p;
    p.delay = delay;
    p.depth = depth;
    p.rate = rate;
    p.feedback = feedback;
    p.character = character;
    return p;
}

// Power of x at one frequency (Goertzel), normalised by length.
double powerAt (const std::vector<float>& x, double hz, double sampleRate)
{
    const double w = 2.0 * 3.141592653589793 * hz / sampleRate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (float v : x)
    {
        const double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double> (x.size() * x.size());
}

struct GrainCase
{
    float character;
    float grainSamples; // at 48 kHz
};

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
void PrintTo (const GrainCase& c, std::ostream* os) { *os << "Character" << std::lround (c.character * 100.0f); }

class GranularGrainLength : public ::testing::TestWithParam<GrainCase>
{
};

// Catmull-Rom reproduces a straight line exactly, so with a ramp input the output
// reveals the read delay to a small fraction of a sample.
TEST_P (GranularGrainLength, depthZeroDelaysByDelayPlusFiftyFivePercentOfAGrain)
{
    const auto [character, grainSamples] = GetParam();
    GranularEngine e;
    e.prepare (48000.0);
    const auto p = params (7.5f, 0.0f, 1.3f, 0.0f, character);

    const float expected = 0.001f * 7.5f * 48000.0f + 0.55f * grainSamples;
    constexpr float slope = 1.0e-4f;
    for (int n = 0; n < 6000; ++n)
    {
        const float y = e.process (slope * static_cast<float> (n), p);
        if (static_cast<float> (n) > expected + 4.0f)
        {
            ASSERT_NEAR (static_cast<float> (n) - y / slope, expected, 0.02f) << "at sample " << n;
        }
    }
}

// The grain phases advance by 1/G per sample and stay a third apart.
TEST_P (GranularGrainLength, grainPhasesAdvanceOneGrainPerGrainLength)
{
    const auto [character, grainSamples] = GetParam();
    GranularEngine e;
    e.prepare (48000.0);
    const auto p = params (10.0f, 6.0f, 2.0f, 0.3f, character);

    constexpr int steps = 1000;
    for (int n = 0; n < steps; ++n)
        e.process (0.1f, p);

    const double expected = std::fmod (steps / static_cast<double> (grainSamples), 1.0);
    for (int k = 0; k < 3; ++k)
    {
        // Accumulated single-precision increments over 1000 steps stay well below 1e-4.
        const double want = std::fmod (expected + k / 3.0, 1.0);
        EXPECT_NEAR (e.grainPhase[(size_t) k], want, 1.0e-4) << "grain " << k;
    }
}

INSTANTIATE_TEST_SUITE_P (Granular, GranularGrainLength,
                          ::testing::Values (GrainCase { 0.0f, 576.0f }, GrainCase { 0.5f, 1488.0f }, GrainCase { 1.0f, 2400.0f }));

TEST (Granular, publishesTheDelaySettingAndTheLfo)
{
    GranularEngine e;
    e.prepare (44100.0);
    const auto p = params (23.0f, 12.0f, 0.5f, 0.0f, 0.3f);

    // The swing starts at its top.
    e.process (0.5f, p);
    EXPECT_FLOAT_EQ (e.lfoValue, 1.0f);
    for (int n = 0; n < 5000; ++n)
    {
        e.process (0.5f, p);
        ASSERT_EQ (e.delayMs, 23.0f);
    }
    EXPECT_LT (e.lfoValue, 1.0f);
}

// With the LFO held at its top the grains play back 2^(0.16 Depth / 12) times faster.
TEST (Granular, depthRaisesPitchByTheSwingAtTheLfoTop)
{
    constexpr double sr = 48000.0;
    constexpr double hz = 1000.0;
    GranularEngine e;
    e.prepare (sr);
    const auto p = params (20.0f, 12.0f, 0.0f, 0.0f, 1.0f);
    const double ratio = std::exp2 (12.0 * 0.16 / 12.0);

    std::vector<float> out;
    for (int n = 0; n < 48000; ++n)
    {
        const float y = e.process (0.5f * static_cast<float> (std::sin (2.0 * 3.141592653589793 * hz * n / sr)), p);
        if (n >= 4800)
            out.push_back (y);
    }

    const double shifted = powerAt (out, hz * ratio, sr);
    EXPECT_GT (shifted, 10.0 * powerAt (out, hz, sr));
    EXPECT_GT (shifted, 10.0 * powerAt (out, hz / ratio, sr));
}

// The fed-back signal is soft-clipped before its filters, so the loop cannot run away.
TEST (Granular, fullScaleInputWithFeedbackAtEitherLimitStaysBounded)
{
    for (float feedback : { -0.85f, 0.85f })
        for (float character : { 0.0f, 1.0f })
        {
            GranularEngine e;
            e.prepare (48000.0);
            const auto p = params (2.0f, 12.0f, 8.0f, feedback, character);
            float peak = 0.0f;
            for (int n = 0; n < 5 * 48000; ++n)
            {
                const float x = (n / 37) % 2 == 0 ? 1.0f : -1.0f;
                const float y = e.process (x, p);
                ASSERT_TRUE (std::isfinite (y));
                peak = std::max (peak, std::abs (y));
            }
            // Line input is at most 1 + 0.85 x 2 (an 18 Hz high-pass can double a full-scale step);
            // the cubic read overshoots a little on top of that.
            EXPECT_LT (peak, 4.0f) << "feedback " << feedback << ", character " << character;
        }
}

TEST (Granular, clearRestoresTheStartingState)
{
    GranularEngine a, b;
    a.prepare (44100.0);
    b.prepare (44100.0);
    const auto p = params (12.0f, 5.0f, 1.1f, 0.6f, 0.4f);
    for (int n = 0; n < 9000; ++n)
        a.process (std::sin (0.01f * n), p);
    a.clear();
    for (int n = 0; n < 9000; ++n)
    {
        const float x = std::sin (0.013f * n);
        ASSERT_EQ (a.process (x, p), b.process (x, p)) << "at sample " << n;
    }
}
} // namespace
