#include "support/TestHelpers.h"

#include <cmath>
#include <string>

namespace
{
constexpr double rate = 48000.0;

class DefaultVoice : public ::testing::TestWithParam<int> {};

// Soloed (so the mix is fully wet), a default voice alone carries the sound,
// and its telemetry shows its engine sweeping around its default delay.
TEST_P (DefaultVoice, IsHeardWithItsEngineAtWork)
{
    const int v = GetParam();
    VandrelAudioProcessor processor;
    vnd::test::setPlain (processor, vnd::IDs::voice (v, "solo"), 1.0f);
    processor.prepareToPlay (rate, 512);

    const auto in = vnd::test::sine (48000, 330.0, rate, 0.5f);
    const auto out = vnd::test::render (processor, { in, in });

    double sq = 0.0;
    for (std::size_t n = 24000; n < 48000; ++n)
        sq += (double) out[0][n] * out[0][n];
    const double rms = std::sqrt (sq / 24000.0);
    // 0.35 sine RMS, -9 dB level, panned: well above silence, below the input.
    EXPECT_GT (rms, 0.03) << "voice " << v + 1;
    EXPECT_LT (rms, 0.5);

    const auto& t = processor.getTelemetry().voices[(size_t) v];
    const float baseDelay = 14.0f + 3.0f * (float) v;
    EXPECT_EQ (t.engine.load(), v & 3);
    EXPECT_NEAR (t.delayMs.load(), baseDelay, 2.0f + 0.35f * (float) v + 0.1f);
}

INSTANTIATE_TEST_SUITE_P (BbdAndTape, DefaultVoice, ::testing::Values (0, 2),
                          [] (const auto& i) { return i.param == 0 ? std::string ("Voice1Bbd") : std::string ("Voice3Tape"); });
} // namespace
