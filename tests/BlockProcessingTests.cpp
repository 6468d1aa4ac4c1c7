/*
 * Checks the processor's block-level behaviour: the soft clip's knee and ceiling, the fixed delay
 * line, Mix 0 and bypass passing the latency-delayed input, the bypass crossfade, solo forcing a
 * wet mix, degenerate buffer shapes, the meters, and recovery from non-finite input. Each test
 * builds a fresh processor and sets plain values with setPlain before prepareToPlay. It then
 * renders whole signals in fixed block sizes and compares the output with the input shifted by the
 * latency.
 */
#include "support/TestHelpers.h"

namespace
{
using vnd::test::render;
using vnd::test::setPlain;

// The tests expect every path through the processor to be delayed by this many samples, so output
// sample i is compared with input sample i - latency.
constexpr int latency = 512;

// With all eight voices disabled, only a soloed voice or the dry path can make sound.
void allVoicesOff (VandrelAudioProcessor& p)
{
    for (int i = 0; i < 8; ++i)
        setPlain (p, vnd::IDs::voice (i, "enabled"), 0.0f);
}

TEST (SoftClip, PassesTheKneeAndNeverReachesOne)
{
    // Values at or below the 0.92 knee, of either sign, come back unchanged.
    EXPECT_EQ (vnd::dsp::softClip (0.92f), 0.92f);
    EXPECT_EQ (vnd::dsp::softClip (-0.5f), -0.5f);
    EXPECT_EQ (vnd::dsp::softClip (0.0f), 0.0f);
    float previous = 0.92f;
    // Above the knee the curve must rise monotonically, stay above 0.92 and at or below 1, and be
    // odd; 1e30 checks that a huge input still lands in range.
    for (float x : { 0.93f, 1.0f, 1.5f, 4.0f, 100.0f, 1.0e30f })
    {
        const float y = vnd::dsp::softClip (x);
        EXPECT_GT (y, 0.92f);
        EXPECT_LE (y, 1.0f);
        EXPECT_GE (y, previous);
        EXPECT_EQ (vnd::dsp::softClip (-x), -y);
        previous = y;
    }
    // 0.92 + h tanh(0.08 / h) with h = 0.07999998
    EXPECT_NEAR (vnd::dsp::softClip (1.0f), 0.92f + 0.07999998f * std::tanh (0.08f / 0.07999998f), 1e-7f);
}

TEST (FixedDelayLine, DelaysByItsLengthAndZeroPassesThrough)
{
    vnd::dsp::FixedDelay d;
    // With a delay of 3 the first three outputs are the line's initial zeros, then input 1 appears
    // at the fourth call.
    d.setDelay (3);
    const float in[] = { 1, 2, 3, 4, 5 };
    const float expected[] = { 0, 0, 0, 1, 2 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (d.process (in[i]), expected[i]);

    vnd::dsp::FixedDelay through;
    // A zero delay returns the sample in the same call.
    through.setDelay (0);
    EXPECT_EQ (through.process (0.25f), 0.25f);
}

struct DryCase
{
    float outputDb;
    float amplitude;
};

class MixZero : public ::testing::TestWithParam<DryCase>
{
};

void PrintTo (const DryCase& c, std::ostream* os) { *os << c.outputDb << " dB, amplitude " << c.amplitude; }

// With Mix 0 the output is the input delayed by the latency, scaled and soft-clipped.
// A reset leaves the mix ramp at 0.5, so the first 20 ms glide to the Mix setting.
constexpr int settled = 960;
TEST_P (MixZero, OutputIsTheDelayedScaledClippedInput)
{
    const auto c = GetParam();
    VandrelAudioProcessor p;
    setPlain (p, "mix", 0.0f);
    setPlain (p, "output", c.outputDb);
    p.prepareToPlay (48000.0, 512);

    // The 4096 samples go in 300-sample blocks, so block edges fall at points unrelated to the
    // latency and to the 960-sample settling span.
    const int n = 4096;
    const auto left = vnd::test::sine (n, 441.0, 48000.0, c.amplitude);
    const auto right = vnd::test::noise (n, c.amplitude);
    const auto out = render (p, { left, right }, 300);

    // Converts output dB to linear gain: 12 dB gives about 3.98, so the 1.0 amplitude case drives
    // softClip well past its knee.
    const float gain = std::pow (10.0f, c.outputDb / 20.0f);
    for (int i = 0; i < latency; ++i)
        ASSERT_EQ (out[0][(size_t) i], 0.0f);
    for (int i = settled; i < n; ++i)
    {
        const float dl = left[(size_t) (i - latency)];
        const float dr = right[(size_t) (i - latency)];
        ASSERT_NEAR (out[0][(size_t) i], vnd::dsp::softClip (dl * gain), 1e-6f) << i;
        ASSERT_NEAR (out[1][(size_t) i], vnd::dsp::softClip (dr * gain), 1e-6f) << i;
        ASSERT_LE (std::abs (out[0][(size_t) i]), 1.0f);
    }
}

INSTANTIATE_TEST_SUITE_P (Levels, MixZero,
                          ::testing::Values (DryCase { 0.0f, 0.5f }, DryCase { -6.0f, 0.9f }, DryCase { 12.0f, 1.0f },
                                             DryCase { 6.0f, 0.3f }));

TEST (Bypass, AfterTheRampOutputIsTheDelayedInputUnclipped)
{
    VandrelAudioProcessor p;
    // Bypass is set together with settings that would otherwise change the sound: full wet, 12 dB
    // gain and double width. The output must still equal the delayed input exactly, even at full
    // scale, where any clip would alter it.
    setPlain (p, "bypass", 1.0f);
    setPlain (p, "mix", 1.0f);
    setPlain (p, "output", 12.0f);
    setPlain (p, "width", 2.0f);
    p.prepareToPlay (44100.0, 512);

    const int n = 8192;
    const auto in = vnd::test::sine (n, 200.0, 44100.0, 1.0f);
    const auto out = render (p, { in, in });
    for (int i = latency; i < n; ++i)
        ASSERT_EQ (out[0][(size_t) i], in[(size_t) (i - latency)]) << i;
}

TEST (Bypass, SwitchingIsATenMillisecondCrossfade)
{
    VandrelAudioProcessor p;
    setPlain (p, "mix", 0.0f);
    setPlain (p, "output", -12.0f);
    // A 480-sample block is the 10 ms ramp at 48 kHz, so the crossfade should end exactly at the
    // first block boundary of the second render.
    p.prepareToPlay (48000.0, 480);
    const std::vector<float> ones (48000, 0.5f);
    auto out = render (p, { ones, ones }, 480);
    // 0.5 at -12 dB is about 0.126, the settled processed level that the crossfade starts from.
    const float scaled = 0.5f * std::pow (10.0f, -12.0f / 20.0f);
    EXPECT_NEAR (out[0].back(), scaled, 1e-6f);

    setPlain (p, "bypass", 1.0f);
    out = render (p, { std::vector<float> (960, 0.5f), std::vector<float> (960, 0.5f) }, 480);
    // 480 samples (10 ms) of ramp, then exactly the dry signal.
    EXPECT_GT (out[0][240], scaled);
    EXPECT_LT (out[0][240], 0.5f);
    EXPECT_EQ (out[0][480], 0.5f);
}

TEST (Solo, ForcesTheMixFullyWet)
{
    VandrelAudioProcessor p;
    setPlain (p, "mix", 0.0f);
    allVoicesOff (p);
    // Voice 5 is soloed at -60 dB while the mix is 0. If solo forces the mix fully wet, almost
    // nothing of the 0.5 input remains and the last sample sits near zero.
    setPlain (p, "v5_solo", 1.0f);
    setPlain (p, "v5_level", -60.0f); // soloed but nearly silent: what is left is the dry share
    p.prepareToPlay (48000.0, 512);
    const std::vector<float> ones (48000, 0.5f);
    const auto out = render (p, { ones, ones });
    EXPECT_NEAR (out[0].back(), 0.0f, 2.0e-3f);

    setPlain (p, "v5_solo", 0.0f);
    // Rendering again continues the same processor's state; releasing solo must bring the dry 0.5
    // back by the end of these 48000 samples.
    const auto back = render (p, { ones, ones });
    EXPECT_NEAR (back[0].back(), 0.5f, 1e-6f);
}

TEST (BlockShapes, ZeroChannelsAndZeroSamplesAreHarmless)
{
    VandrelAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    // A buffer with no channels and one with channels but no samples must both pass through
    // processBlock; the meters staying at zero show that nothing was metered.
    juce::AudioBuffer<float> none (0, 0);
    p.processBlock (none, midi);

    juce::AudioBuffer<float> empty (2, 0);
    p.processBlock (empty, midi);
    for (auto& m : p.getTelemetry().meters)
        EXPECT_EQ (m.load(), 0.0f);
}

TEST (BlockShapes, MonoBufferWritesTheDelayedInput)
{
    VandrelAudioProcessor p;
    setPlain (p, "mix", 0.0f);
    p.prepareToPlay (48000.0, 512);
    const auto in = vnd::test::noise (3000, 0.8f);
    // A single channel in 100-sample blocks. The sample-exact match needs unity gain, and the 0.8
    // amplitude stays below the soft clip's 0.92 knee.
    const auto out = render (p, { in }, 100);
    for (int i = settled; i < 3000; ++i)
        ASSERT_NEAR (out[0][(size_t) i], in[(size_t) (i - latency)], 1e-7f);
}

TEST (Meters, PeaksAndRmsOfTheBlock)
{
    VandrelAudioProcessor p;
    setPlain (p, "bypass", 1.0f);
    p.prepareToPlay (48000.0, 1024);
    juce::AudioBuffer<float> buffer (2, 1024);
    buffer.clear();
    for (int i = 0; i < 1024; ++i)
    {
        // Left alternates ±0.5 and right holds 0.25, so each channel's peak and RMS coincide at
        // 0.5 and 0.25.
        buffer.setSample (0, i, (i % 2) ? 0.5f : -0.5f);
        buffer.setSample (1, i, 0.25f);
    }
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    const auto& m = p.getTelemetry().meters;
    EXPECT_FLOAT_EQ (m[0].load(), 0.5f);
    EXPECT_FLOAT_EQ (m[1].load(), 0.25f);
    EXPECT_FLOAT_EQ (m[2].load(), 0.5f);
    EXPECT_FLOAT_EQ (m[3].load(), 0.25f);
    // The output is the delayed input: 512 zeros, then 512 input samples.
    EXPECT_FLOAT_EQ (m[4].load(), 0.5f);
    // Half the block is zeros and half is 0.25 squared samples, so the mean square is 0.125 and
    // the RMS is sqrt(0.125), about 0.354; a peak meter would read 0.5.
    EXPECT_NEAR (m[6].load(), std::sqrt (0.125f), 1e-6f);
}

TEST (BadAudio, NonFiniteInputIsTreatedAsSilence)
{
    VandrelAudioProcessor p;
    for (int i = 0; i < 8; ++i)
        setPlain (p, vnd::IDs::voice (i, "enabled"), 1.0f);
    p.prepareToPlay (48000.0, 256);
    auto in = vnd::test::noise (48000, 0.5f);
    // A NaN or an infinity goes in every 997 samples from sample 1000, chosen by the index's
    // parity.
    for (size_t i = 1000; i < in.size(); i += 997)
        in[i] = (i % 2) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    const auto out = render (p, { in, in }, 256);
    for (size_t ch = 0; ch < 2; ++ch)
        for (float s : out[ch])
            ASSERT_TRUE (std::isfinite (s) && std::abs (s) <= 1.0f);

    // After the bad samples stop, the output goes on carrying signal (nothing was poisoned).
    const auto clean = render (p, { vnd::test::noise (4800, 0.5f), vnd::test::noise (4800, 0.5f) }, 256);
    float peak = 0.0f;
    for (float s : clean[0])
        peak = std::max (peak, std::abs (s));
    // A 0.05 floor on the peak of 0.5-amplitude noise only shows that signal still comes through,
    // not that its level is right.
    EXPECT_GT (peak, 0.05f);
}
} // namespace
