#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dsp/Engines.h"
#include "dsp/VoiceBatch.h"
#include "dsp/VoiceLane.h"

namespace
{
using vnd::EngineType;
using vnd::VoiceParams;
using namespace vnd::dsp;

constexpr std::uint32_t seed = 0x6D2B79F5u;
constexpr int alignment = 512;

VoiceParams voice (EngineType e, float delayMs, float depthMs, float rateHz, float feedback, float character, float formant = 0.0f)
{
    VoiceParams p;
    p.engine = e;
    p.delay = delayMs;
    p.depth = depthMs;
    p.rate = rateHz;
    p.feedback = feedback;
    p.character = character;
    p.formant = formant;
    return p;
}

// Renders `input` through a freshly prepared lane with constant parameters.
std::vector<float> renderLane (const VoiceParams& p, const std::vector<float>& input, double sampleRate = 48000.0)
{
    auto lane = std::make_unique<VoiceLane>();
    lane->prepare (sampleRate, seed, nullptr);
    lane->setTargets (p);
    std::vector<float> out (input.size());
    for (std::size_t n = 0; n < input.size(); ++n)
        out[n] = lane->process (input[n], p);
    return out;
}

std::vector<float> impulse (std::size_t length, float amplitude)
{
    std::vector<float> x (length, 0.0f);
    x[0] = amplitude;
    return x;
}

std::vector<float> noise (std::size_t length, float amplitude, std::uint32_t s = 99)
{
    Noise g;
    g.seed (s, 0);
    std::vector<float> x (length);
    for (auto& v : x)
        v = amplitude * g.next();
    return x;
}

// Catmull-Rom through v (zero outside) at time tau, the read the delay lines use.
double cubicAt (const std::vector<double>& v, double tau)
{
    const auto at = [&v] (long k) { return k < 0 || k >= (long) v.size() ? 0.0 : v[(size_t) k]; };
    const long i = (long) std::floor (tau);
    const double t = tau - (double) i;
    const double ym1 = at (i - 1), y0 = at (i), y1 = at (i + 1), y2 = at (i + 2);
    const double c1 = 0.5 * (y1 - ym1);
    const double c2 = ym1 - 2.5 * y0 + 2.0 * y1 - 0.5 * y2;
    const double c3 = 0.5 * (y2 - ym1) + 1.5 * (y0 - y1);
    return y0 + t * (c1 + t * (c2 + t * c3));
}

//==============================================================================
TEST (ModDelayRead, ClampsToOneAndToTheEndOfTheLineAndInterpolatesCubically)
{
    ModDelay line;
    line.prepare (1000.0, 0.01f); // N = 10 + 8 = 18
    ASSERT_EQ (line.buffer.size(), 18u);

    // A ramp: the sample k behind the newest holds 39 - k, so reads are easy to check.
    for (int n = 0; n < 40; ++n)
        line.push ((float) n);

    struct Case { float d; float expected; };
    for (const auto c : { Case { 0.0f, 38.0f }, Case { 0.3f, 38.0f }, Case { -5.0f, 38.0f }, Case { 1.0f, 38.0f },
                          Case { 2.5f, 36.5f }, Case { 14.0f, 25.0f }, Case { 14.5f, 25.0f }, Case { 500.0f, 25.0f } })
        EXPECT_FLOAT_EQ (line.read (c.d), c.expected) << "d = " << c.d;
}

//==============================================================================
// Golden renders: a 0.5 impulse through one lane per engine, depth 0 so the
// read position is fixed, compared with values worked out from the formulas.
// Tolerances cover the float rounding of 1 ms = 48.0000038 samples and, for
// the bucket brigade, its hiss (at most 0.000135 at Character 1).
struct BbdGolden { float character; double drive, cutoff, gain, hiss; };

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
std::string characterName (float character) { return character > 0.5f ? "One" : "Zero"; }
void PrintTo (const BbdGolden& g, std::ostream* os) { *os << characterName (g.character); }

class BbdGoldenRender : public ::testing::TestWithParam<BbdGolden> {};

TEST_P (BbdGoldenRender, ImpulseLeavesTheLineThroughFourPolesAfterDelayPlusAlignment)
{
    const auto g = GetParam();
    const auto out = renderLane (voice (EngineType::BBD, 1.0f, 0.0f, 0.5f, 0.0f, g.character), impulse (700, 0.5f));

    const double s = std::tanh (0.5 * g.drive) / g.drive;
    const double c = std::exp (-2.0 * M_PI * g.cutoff / 48000.0);
    const double tol = g.hiss * 1.2 + 2.0e-6;

    for (int n = 0; n < alignment + 48; ++n)
        ASSERT_LE (std::abs (out[(size_t) n]), tol) << "only hiss before the echo, n = " << n;

    // Four cascaded one-poles: h[m] = (1 - c)^4 C(m + 3, 3) c^m.
    for (int m = 0; m < 6; ++m)
    {
        const double binom = (m + 1) * (m + 2) * (m + 3) / 6.0;
        const double expected = g.gain * s * std::pow (1.0 - c, 4.0) * binom * std::pow (c, m);
        EXPECT_NEAR (out[(size_t) (alignment + 48 + m)], expected, tol + 2.0e-6) << "m = " << m;
    }
}

INSTANTIATE_TEST_SUITE_P (Character, BbdGoldenRender,
                          ::testing::Values (BbdGolden { 0.0f, 1.0, 12000.0, 1.0, 0.000015 },
                                             BbdGolden { 1.0f, 3.8, 7700.0, 1.1487, 0.000135 }),
                          [] (const auto& i) { return characterName (i.param.character); });

struct TapeGolden { float character; double drive, bias, headOffsetMs, headGain, gain; };
void PrintTo (const TapeGolden& g, std::ostream* os) { *os << characterName (g.character); }

class TapeGoldenRender : public ::testing::TestWithParam<TapeGolden> {};

TEST_P (TapeGoldenRender, ImpulseIsReadByTwoHeadsAfterTheDcBlocker)
{
    const auto g = GetParam();
    const auto out = renderLane (voice (EngineType::Tape, 1.0f, 0.0f, 0.5f, 0.0f, g.character), impulse (800, 0.5f));

    // What the record stage and the 18 Hz DC blocker leave on the tape.
    const double s = std::tanh ((0.5 + g.bias) * g.drive) / g.drive - std::tanh (g.bias * g.drive) / g.drive;
    const double k = std::exp (-113.097336 / 48000.0);
    std::vector<double> tape (300);
    tape[0] = s;
    for (size_t m = 1; m < tape.size(); ++m)
        tape[m] = s * (k - 1.0) * std::pow (k, (double) m - 1.0);

    const double d1 = 48.0, d2 = g.headOffsetMs * 48.0 + d1;
    for (int n : { 0, 47, 48, 49, 60, 64, 65, 66, 95, 96, 97, 150, 250 })
    {
        const double expected = g.gain * (cubicAt (tape, n - d1) - g.headGain * cubicAt (tape, n - d2));
        EXPECT_NEAR (out[(size_t) (alignment + n)], expected, 1.0e-5) << "n = " << n;
    }
    EXPECT_NEAR (out[alignment + 48], g.gain * s, 1.0e-5);
}

INSTANTIATE_TEST_SUITE_P (Character, TapeGoldenRender,
                          ::testing::Values (TapeGolden { 0.0f, 1.0, 0.0, 0.35, 0.08, 1.0 },
                                             TapeGolden { 1.0f, 4.5, 0.055, 1.0, 0.26, 1.365 }),
                          [] (const auto& i) { return characterName (i.param.character); });

//==============================================================================
TEST (TapeSilence, GivesExactlyZeroAtAnyCharacterAndFeedback)
{
    const std::vector<float> silence (6000, 0.0f);
    for (float character : { 0.0f, 0.3f, 0.5f, 0.77f, 1.0f })
        for (float feedback : { -0.85f, 0.0f, 0.85f })
        {
            const auto out = renderLane (voice (EngineType::Tape, 7.0f, 12.0f, 3.0f, feedback, character, 4.0f), silence);
            for (std::size_t n = 0; n < out.size(); ++n)
                ASSERT_EQ (out[n], 0.0f) << "character " << character << ", feedback " << feedback << ", n = " << n;
        }
}

//==============================================================================
struct FeedbackCase { EngineType engine; float feedback; float character; };

std::string nameOf (const FeedbackCase& c)
{
    return std::string (c.engine == EngineType::BBD ? "Bbd" : "Tape") + (c.feedback < 0 ? "Minus" : "Plus")
           + std::to_string ((int) std::round (std::abs (c.feedback) * 100)) + "Character" + std::to_string ((int) std::round (c.character * 100));
}
void PrintTo (const FeedbackCase& c, std::ostream* os) { *os << nameOf (c); }

class FeedbackLimits : public ::testing::TestWithParam<FeedbackCase> {};

// Full-scale square waves through the shortest, most modulated loop.
TEST_P (FeedbackLimits, FullScaleInputStaysBounded)
{
    const auto c = GetParam();
    std::vector<float> in (96000);
    for (std::size_t n = 0; n < in.size(); ++n)
        in[n] = (n / 120) % 2 == 0 ? 1.0f : -1.0f;

    const auto out = renderLane (voice (c.engine, 2.0f, 12.0f, 6.0f, c.feedback, c.character), in);

    float firstPeak = 0.0f, lastPeak = 0.0f;
    for (std::size_t n = 0; n < out.size(); ++n)
    {
        ASSERT_TRUE (std::isfinite (out[n])) << n;
        float& peak = n < out.size() / 2 ? firstPeak : lastPeak;
        peak = std::max (peak, std::abs (out[n]));
    }
    // The saturating stage inside each loop caps what circulates; a runaway
    // loop would grow far past these over a second.
    EXPECT_LT (lastPeak, 2.0f);
    EXPECT_LE (lastPeak, firstPeak * 1.1f + 0.01f);
}

INSTANTIATE_TEST_SUITE_P (BothLimits, FeedbackLimits,
                          ::testing::Values (FeedbackCase { EngineType::BBD, 0.85f, 0.0f }, FeedbackCase { EngineType::BBD, -0.85f, 0.0f },
                                             FeedbackCase { EngineType::BBD, 0.85f, 1.0f }, FeedbackCase { EngineType::BBD, -0.85f, 1.0f },
                                             FeedbackCase { EngineType::BBD, 5.0f, 0.5f },
                                             FeedbackCase { EngineType::Tape, 0.85f, 0.0f }, FeedbackCase { EngineType::Tape, -0.85f, 0.0f },
                                             FeedbackCase { EngineType::Tape, 0.85f, 1.0f }, FeedbackCase { EngineType::Tape, -0.85f, 1.0f },
                                             FeedbackCase { EngineType::Tape, -5.0f, 0.5f }),
                          [] (const auto& i) { return nameOf (i.param); });

//==============================================================================
template <class Engine>
class ClearedEngine : public ::testing::Test {};

using ModulatedLineEngines = ::testing::Types<BbdEngine, TapeEngine>;
TYPED_TEST_SUITE (ClearedEngine, ModulatedLineEngines);

// Everything but the noise goes back to where prepare left it: a filter, the LFO, the
// DC blocker or the loop left out of clear() would set the two engines apart.
TYPED_TEST (ClearedEngine, PlaysAsAFreshEngineThatHasDrawnTheSameNoise)
{
    const auto in = noise (4800, 0.9f);
    const auto before = voice (EngineType::BBD, 7.0f, 5.0f, 3.0f, 0.8f, 0.9f);
    const auto after = voice (EngineType::BBD, 12.0f, 3.0f, 0.7f, -0.4f, 0.3f);

    TypeParam used, fresh;
    used.prepare (48000.0, seed);
    for (const float x : in)
        used.process (x, before);
    used.clear();

    fresh.prepare (48000.0, seed);
    ASSERT_NE (fresh.noise.state, used.noise.state);
    fresh.noise = used.noise;

    for (std::size_t n = 0; n < in.size(); ++n)
    {
        ASSERT_EQ (used.process (in[n], after), fresh.process (in[n], after)) << n;
        ASSERT_EQ (used.delayMs, fresh.delayMs) << n;
    }
}

//==============================================================================
class DepthLimit : public ::testing::TestWithParam<double> {};

// Delay 2 ms with Depth 12 ms: the sweep, jitter and drift included, must never
// read closer than one sample, yet still reach close to it.
TEST_P (DepthLimit, ShortDelayWithFullDepthNeverReadsBelowOneSample)
{
    const double sr = GetParam();
    const auto p = voice (EngineType::BBD, 2.0f, 12.0f, 9.0f, 0.5f, 1.0f);
    const auto in = noise ((size_t) sr * 2, 0.5f);

    BbdEngine bbd;
    TapeEngine tape;
    bbd.prepare (sr, seed);
    tape.prepare (sr, seed);

    float bbdMin = 1.0e9f, tapeMin = 1.0e9f;
    for (float x : in)
    {
        bbd.process (x, p);
        tape.process (x, p);
        bbdMin = std::min (bbdMin, bbd.delayMs * 0.001f * (float) sr);
        tapeMin = std::min (tapeMin, tape.delayMs * 0.001f * (float) sr);
    }
    const float base = 2.0f * 0.001f * (float) sr;
    EXPECT_GE (bbdMin, 1.0f);
    EXPECT_GE (tapeMin, 1.0f);
    // The limit reduces the depth rather than removing it: the sweep still nearly
    // reaches zero (the tape's wow is 78 % sine, the rest slow drift).
    EXPECT_LT (bbdMin, 0.1f * base);
    EXPECT_LT (tapeMin, 0.35f * base);
}

INSTANTIATE_TEST_SUITE_P (Rates, DepthLimit, ::testing::Values (22050.0, 44100.0, 48000.0, 96000.0));

//==============================================================================
TEST (FormantShifterBypass, BelowOneHundredthOfASemitoneIsBitExactAndRestartsClean)
{
    const auto in = noise (4096, 0.9f);
    FormantShifter shifter, fresh;
    shifter.prepare (48000.0);
    fresh.prepare (48000.0);

    for (float f : { 0.0f, -0.0f, 0.0099f, -0.0099f })
        for (float x : in)
        {
            const float y = shifter.process (x, f);
            ASSERT_EQ (std::memcmp (&x, &y, sizeof (float)), 0) << "f = " << f;
        }

    // Running, then bypassed: the next sample is the input bit for bit, and
    // switching back in behaves as a freshly prepared shifter.
    for (float x : in)
        shifter.process (x, 3.0f);
    EXPECT_EQ (shifter.process (0.25f, 0.0f), 0.25f);
    for (float x : in)
        ASSERT_EQ (shifter.process (x, -4.0f), fresh.process (x, -4.0f));
}

// A run with the shift held keeps the shifter's state in registers between samples: it
// must give what a step at a time gives, bit for bit, for each way the bands find their
// sources (one band above, the band itself, one below, and further than the parameter
// reaches), across runs of several lengths and a bypassed run, built for each path.
TEST (FormantShifterRuns, GiveTheSampleBySampleOutputBitForBit)
{
    const auto in = noise (3000, 0.7f);
    std::vector<std::pair<const char*, FormantShifter::RunKernel>> builds { { "engines' own", nullptr } };
    for (const auto path : { SimdPath::baseline, SimdPath::avx2 })
        if (simdPathAvailable (path))
            builds.emplace_back (nameOf (path), kernelsFor (path)->shifterRun);

    for (const auto& [build, kernel] : builds)
    {
        for (float f : { -6.0f, -3.0f, -0.75f, 0.5f, 3.0f, 6.0f, 9.0f })
        {
            FormantShifter steps, runs;
            steps.prepare (44100.0);
            runs.prepare (44100.0);
            runs.runKernel = kernel;
            std::vector<float> want (in.size()), got = in;
            for (std::size_t k = 0; k < in.size(); ++k)
                want[k] = steps.process (in[k], k < 2000 || k >= 2100 ? f : 0.0f);

            std::size_t at = 0;
            for (int length : { 1, 7, 256, 1000, 736, 100, 900 })
            {
                runs.processRun (got.data() + at, length, at == 2000 ? 0.0f : f);
                at += (std::size_t) length;
            }
            ASSERT_EQ (at, in.size());
            EXPECT_EQ (std::memcmp (got.data(), want.data(), got.size() * sizeof (float)), 0) << build << ", f = " << f;
        }
    }
}

struct RatioCase { float formant; float expectedBandTerms[3]; };

std::string nameOf (const RatioCase& c) { return std::string (c.formant < 0 ? "Down" : "Up") + std::to_string ((int) (std::abs (c.formant) * 100)); }
void PrintTo (const RatioCase& c, std::ostream* os) { *os << nameOf (c); }

class FormantBandRatio : public ::testing::TestWithParam<RatioCase> {};

// Envelopes are set so one band is near silent beside loud neighbours; a tiny
// impulse then shows how each band was weighted: out = x (1 + sum (ratio - 1) b0 amount).
TEST_P (FormantBandRatio, IsClampedBetweenAQuarterAndFour)
{
    const auto c = GetParam();
    FormantShifter shifter;
    shifter.prepare (48000.0);
    shifter.envelope.fill (1.0f);
    shifter.envelope[1] = 1.0e-9f;

    const float x = 1.0e-6f;
    const float y = shifter.process (x, c.formant);

    double expected = 1.0;
    for (int k = 0; k < 3; ++k)
        expected += c.expectedBandTerms[k] * shifter.bands.b0[(size_t) k];
    EXPECT_NEAR (y / x, expected, 2.0e-4);
}

// (ratio - 1) x amount for bands 0, 1 and 2; every other band keeps ratio 1.
INSTANTIATE_TEST_SUITE_P (Shifts, FormantBandRatio,
                          ::testing::Values (RatioCase { 6.0f, { 0.0f, 3.0f, -0.75f } },          // band 1 boosted 4x, band 2 cut to 1/4
                                             RatioCase { -6.0f, { -0.75f, 3.0f, 0.0f } },         // band 0 cut to 1/4, band 1 boosted 4x
                                             RatioCase { 0.75f, { 0.0f, 1.5f, -0.0625f } }),      // an eighth of a band, half blended
                          [] (const auto& i) { return nameOf (i.param); });

TEST (FormantShifterBands, SignalsOutsideTheBandsPassNearlyUnchanged)
{
    for (float hz : { 12.0f, 21000.0f })
        for (float f : { -6.0f, 6.0f })
        {
            FormantShifter shifter;
            shifter.prepare (48000.0);
            double errSq = 0.0, inSq = 0.0;
            for (int n = 0; n < 48000; ++n)
            {
                const float x = 0.5f * std::sin (2.0f * 3.14159265f * hz * (float) n / 48000.0f);
                const float y = shifter.process (x, f);
                if (n >= 24000)
                {
                    errSq += (double) (y - x) * (y - x);
                    inSq += (double) x * x;
                }
            }
            EXPECT_LT (std::sqrt (errSq / inSq), 0.1) << hz << " Hz at " << f << " st";
        }
}
} // namespace
