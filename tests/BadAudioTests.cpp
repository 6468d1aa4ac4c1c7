#include "support/TestHelpers.h"

namespace
{
using vnd::test::setPlain;

constexpr double sampleRate = 48000.0;

// What every output sample must be, whatever went in: a number, no louder than full
// scale, and never subnormal (a subnormal reaching the host means a tail still decaying
// through the slow path somewhere).
::testing::AssertionResult wellBehaved (const std::vector<std::vector<float>>& out)
{
    for (size_t ch = 0; ch < out.size(); ++ch)
        for (size_t i = 0; i < out[ch].size(); ++i)
        {
            const auto s = out[ch][i];
            if (! std::isfinite (s) || std::abs (s) > 1.0f || std::fpclassify (s) == FP_SUBNORMAL)
                return ::testing::AssertionFailure() << "channel " << ch << " sample " << i << " = " << s;
        }
    return ::testing::AssertionSuccess();
}

std::vector<float> square (int length, double frequency, float amplitude)
{
    std::vector<float> v ((size_t) length);
    const auto period = sampleRate / frequency;
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = std::fmod ((double) i, period) < 0.5 * period ? amplitude : -amplitude;
    return v;
}

// The hardest input a chorus sees in practice, one stretch after another: a full-scale
// square wave, full-scale DC of both signs, then silence for the tails to die away in.
std::vector<float> torture (int silenceSamples)
{
    const int part = (int) (0.4 * sampleRate);
    auto v = square (part, 110.0, 1.0f);
    v.insert (v.end(), (size_t) part, 1.0f);
    v.insert (v.end(), (size_t) part, -1.0f);
    v.insert (v.end(), (size_t) silenceSamples, 0.0f);
    return v;
}

float peak (const std::vector<std::vector<float>>& out)
{
    float p = 0.0f;
    for (const auto& channel : out)
        for (float s : channel)
            p = std::max (p, std::abs (s));
    return p;
}

struct EngineCase
{
    vnd::EngineType engine;
    float feedback;
    float character;
};

std::string nameOf (const EngineCase& c)
{
    static const char* names[] = { "BBD", "Granular", "Tape", "Spectral" };
    return std::string (names[(int) c.engine]) + (c.feedback > 0 ? "_Positive" : "_Negative") + "Feedback_Character"
         + std::to_string ((int) std::lround (c.character * 100));
}

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
void PrintTo (const EngineCase& c, std::ostream* os) { *os << nameOf (c); }
std::string engineCaseName (const ::testing::TestParamInfo<EngineCase>& info) { return nameOf (info.param); }

class EngineAbuse : public ::testing::TestWithParam<EngineCase>
{
};

// All eight voices on one engine at the feedback limit, with the formant shifter on in
// half of them, so every feedback path and filter of that engine is driven to its edge.
TEST_P (EngineAbuse, SquareDcSilenceAndBadSamplesStayBoundedAndUnpoisoned)
{
    const auto c = GetParam();
    VandrelAudioProcessor p;
    for (int i = 0; i < 8; ++i)
    {
        setPlain (p, vnd::IDs::voice (i, "enabled"), 1.0f);
        setPlain (p, vnd::IDs::voice (i, "engine"), (float) (int) c.engine);
        setPlain (p, vnd::IDs::voice (i, "feedback"), c.feedback);
        setPlain (p, vnd::IDs::voice (i, "character"), c.character);
        setPlain (p, vnd::IDs::voice (i, "level"), 6.0f);
        setPlain (p, vnd::IDs::voice (i, "depth"), 12.0f);
        setPlain (p, vnd::IDs::voice (i, "formant"), (i % 2) ? 6.0f : 0.0f);
    }
    setPlain (p, "mix", 1.0f);
    setPlain (p, "output", 12.0f);
    p.prepareToPlay (sampleRate, 512);

    // Ten seconds of silence after the abuse: long enough for any recirculating tail to
    // reach the subnormal range if nothing flushes it.
    const auto in = torture ((int) (10.0 * sampleRate));
    EXPECT_TRUE (wellBehaved (vnd::test::render (p, { in, in })));

    // Non-finite samples of every kind, then ordinary signal: it must still come through.
    auto bad = vnd::test::noise (4800, 1.0f);
    for (size_t i = 0; i < bad.size(); i += 37)
        bad[i] = (i % 3 == 0) ? std::numeric_limits<float>::quiet_NaN()
               : (i % 3 == 1) ? std::numeric_limits<float>::infinity()
                              : -std::numeric_limits<float>::infinity();
    EXPECT_TRUE (wellBehaved (vnd::test::render (p, { bad, bad })));

    const auto clean = vnd::test::noise ((int) (0.5 * sampleRate), 0.5f, 7);
    const auto after = vnd::test::render (p, { clean, clean });
    EXPECT_TRUE (wellBehaved (after));
    EXPECT_GT (peak (after), 0.05f) << "the output went silent after non-finite input";
}

std::vector<EngineCase> engineCases()
{
    std::vector<EngineCase> cases;
    for (auto engine : { vnd::EngineType::BBD, vnd::EngineType::Granular, vnd::EngineType::Tape, vnd::EngineType::Spectral })
        for (float feedback : { 0.85f, -0.85f })
            for (float character : { 0.0f, 1.0f })
                cases.push_back ({ engine, feedback, character });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (EveryEngine, EngineAbuse, ::testing::ValuesIn (engineCases()), engineCaseName);

class PresetAbuse : public ::testing::TestWithParam<int>
{
};

// Every factory preset with its voices pushed to the feedback limit (keeping each voice's
// sign) and the output at its maximum gain.
TEST_P (PresetAbuse, FullScaleSquareAndDcAtHighFeedbackStayBounded)
{
    VandrelAudioProcessor p;
    p.presetManager.loadFactoryPreset (GetParam());
    for (int i = 0; i < 8; ++i)
    {
        const auto id = vnd::IDs::voice (i, "feedback");
        setPlain (p, id, vnd::test::getPlain (p, id) < 0.0f ? -0.85f : 0.85f);
    }
    setPlain (p, "output", 12.0f);
    p.prepareToPlay (sampleRate, 256);

    const auto in = torture ((int) (1.0 * sampleRate));
    EXPECT_TRUE (wellBehaved (vnd::test::render (p, { in, in }, 256))) << p.presetManager.getCurrentPresetName();
}

INSTANTIATE_TEST_SUITE_P (EveryFactoryPreset, PresetAbuse,
                          ::testing::Range (0, (int) vnd::factoryTable().size()));
} // namespace
