/*
 * Checks one voice lane on its own and inside the chorus: an engine switch keeps the old engine
 * audible through a warm-up and then crossfades linearly, engine requests made during a transition
 * are dropped rather than queued, telemetry reports the engine being brought in without changing
 * the audio, parameter changes glide while the first block and the first block after a reset jump,
 * and a disabled voice is reset once its run-on ends. Every lane comes from one preparation with
 * the same rate and seed, so two lanes given the same input and targets give bit-identical output,
 * and most checks compare lanes exactly on that basis.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <memory>
#include <vector>

#include "dsp/PolyChorus.h"
#include "dsp/VoiceLane.h"

namespace
{
using vnd::EngineType;
using vnd::VoiceParams;
using namespace vnd::dsp;

constexpr std::uint32_t seed = 0x0B62F3AEu;
constexpr double rate = 48000.0;
constexpr int warmup = 7712; // ceil(0.15 x 48000) + 512
constexpr int fade = 1440;   // 30 ms

// Shared parameters for every test, so two lanes built from this differ only in their engine.
VoiceParams voice (EngineType e)
{
    VoiceParams p;
    p.engine = e;
    p.delay = 5.0f;
    p.depth = 2.0f;
    p.rate = 0.7f;
    p.feedback = 0.3f;
    p.character = 0.5f;
    return p;
}

// The generator is seeded the same way on every call, so each call returns the same sequence,
// scaled to half the generator's output.
std::vector<float> noise (std::size_t length)
{
    Noise g;
    g.seed (7, 0);
    std::vector<float> x (length);
    for (auto& v : x)
        v = 0.5f * g.next();
    return x;
}

// The telemetry record is optional; a null one is exercised as a lane that publishes nothing.
std::unique_ptr<VoiceLane> preparedLane (VoiceTelemetry* telemetry = nullptr)
{
    auto lane = std::make_unique<VoiceLane>();
    lane->prepare (rate, seed, telemetry);
    return lane;
}

//==============================================================================
// The switching lane is compared with two references: one that never leaves
// the old engine, and one that starts fresh on the new engine at the switch.
TEST (EngineSwitch, OldEngineIsHeardThroughTheWarmUpThenALinearThirtyMillisecondFade)
{
    const auto bbd = voice (EngineType::BBD), tape = voice (EngineType::Tape);
    const auto in = noise (12000);
    constexpr std::size_t switchAt = 1000;

    VoiceTelemetry telemetry;
    auto lane = preparedLane (&telemetry);
    auto oldOnly = preparedLane();
    auto newOnly = preparedLane();
    lane->setTargets (bbd);
    oldOnly->setTargets (bbd);
    newOnly->setTargets (tape);

    // Before the switch the lane must match the BBD-only reference sample for sample.
    for (std::size_t n = 0; n < switchAt; ++n)
        ASSERT_EQ (lane->process (in[n], bbd), oldOnly->process (in[n], bbd));

    bool newEngineDiffers = false;
    for (std::size_t n = switchAt; n < in.size(); ++n)
    {
        const int k = (int) (n - switchAt);
        const float y = lane->process (in[n], tape);
        const float yOld = oldOnly->process (in[n], bbd);
        const float yNew = newOnly->process (in[n], tape);

        // Through the warm-up the new engine runs unheard, so the output is the old engine alone,
        // bit for bit.
        if (k < warmup)
        {
            ASSERT_EQ (y, yOld) << "warm-up sample " << k;
            // Guards against a vacuous test: if the two engines sounded alike, the fade checks
            // below would pass whatever the weights were.
            newEngineDiffers = newEngineDiffers || std::abs (yNew - yOld) > 1.0e-4f;
        }
        else if (k < warmup + fade)
        {
            // Weight of the new engine: at k = warmup it is 1 - 1440/1440 = 0, halfway through
            // (720 in) it is 0.5, and on the last fade sample it is 1 - 1/1440, just short of 1.
            const float w = 1.0f - (float) (fade - (k - warmup)) / (float) fade;
            ASSERT_NEAR (y, yOld + (yNew - yOld) * w, 1.0e-6f) << "fade sample " << k - warmup;
            if (k == warmup)
            {
                ASSERT_EQ (y, yOld) << "the first faded sample is all old engine";
            }
        }
        else
        {
            // The new-engine reference only began processing at the switch, so after the fade the
            // lane must equal it exactly.
            ASSERT_EQ (y, yNew) << "after the fade, sample " << k;
        }

        if (k == 0)
        {
            // Telemetry follows the engine being brought in, not the one heard.
            EXPECT_EQ (telemetry.engine.load(), (int) EngineType::Tape);
            // Delay and modulation are read from the tape engine, which is still silent at this
            // point.
            EXPECT_EQ (telemetry.delayMs.load(), lane->tape.delayMs);
            EXPECT_EQ (telemetry.modulation.load(), lane->tape.wowMs);
            EXPECT_EQ (telemetry.cutoffHz.load(), 9850.0f) << "the tape leaves the cutoff alone";
        }
    }
    EXPECT_TRUE (newEngineDiffers);
}

//==============================================================================
struct LateRequest { EngineType engine; bool startsAnotherTransition; };

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
std::string nameOf (const LateRequest& r) { return r.startsAnotherTransition ? "BackToBbd" : "StaysOnTape"; }
void PrintTo (const LateRequest& r, std::ostream* os) { *os << nameOf (r); }

class EngineSwitchRequests : public ::testing::TestWithParam<LateRequest> {};

// BBD -> Tape, then mid-transition Granular and finally the late request.
TEST_P (EngineSwitchRequests, WaitForTheTransitionAndAreNotQueued)
{
    const auto late = GetParam();
    const auto in = noise (2 * (warmup + fade) + 100);
    auto lane = preparedLane();
    lane->setTargets (voice (EngineType::BBD));

    // Tape, then Granular, then the late engine are all asked for while the first transition is
    // still running, so none of them may take effect yet.
    const auto requestAt = [&] (int k)
    {
        if (k < 100)
            return EngineType::Tape;
        if (k < 5000)
            return EngineType::Granular;
        return late.engine;
    };

    // The first sample after preparation adopts BBD directly, with no transition.
    lane->process (in[0], voice (EngineType::BBD));
    for (int k = 0; k < warmup + fade; ++k)
    {
        lane->process (in[(size_t) k + 1], voice (requestAt (k)));
        ASSERT_EQ (lane->engine, EngineType::Tape) << k;
        ASSERT_EQ (lane->previousEngine, EngineType::BBD) << k;
    }

    // On the first sample after the transition the request then current is acted on: Tape matches
    // the running engine and starts nothing, while BBD starts a new transition whose warm-up has
    // already counted down by this one sample.
    lane->process (in[(size_t) (warmup + fade + 1)], voice (late.engine));
    EXPECT_EQ (lane->engine, late.engine);
    EXPECT_EQ (lane->warmupLeft, late.startsAnotherTransition ? warmup - 1 : 0);
    if (late.startsAnotherTransition)
    {
        EXPECT_EQ (lane->previousEngine, EngineType::Tape);
    }

    // After a reset the first sample adopts whatever is asked, with no transition.
    lane->reset();
    // The reset lane is given Tape, which differs from its last engine, and it must still adopt it
    // with no warm-up or fade.
    lane->setTargets (voice (EngineType::Tape));
    lane->process (0.0f, voice (EngineType::Tape));
    EXPECT_EQ (lane->engine, EngineType::Tape);
    EXPECT_EQ (lane->warmupLeft, 0);
    EXPECT_EQ (lane->fadeLeft, 0);
}

INSTANTIATE_TEST_SUITE_P (Latest, EngineSwitchRequests,
                          ::testing::Values (LateRequest { EngineType::Tape, false }, LateRequest { EngineType::BBD, true }),
                          [] (const auto& i) { return nameOf (i.param); });

//==============================================================================
TEST (VoiceLaneTelemetry, PublishesTheRunningEngineAndANullRecordChangesNothing)
{
    VoiceTelemetry telemetry;
    auto published = preparedLane (&telemetry);
    auto silent = preparedLane (nullptr);
    auto p = voice (EngineType::BBD);
    p.formant = 2.5f;
    published->setTargets (p);
    silent->setTargets (p);

    const auto in = noise (3000);
    for (std::size_t n = 0; n < in.size(); ++n)
    {
        if (n == 2000)
            p.engine = EngineType::Tape;
        // A lane without telemetry must sound the same as one with it, including across the engine
        // switch at sample 2000.
        ASSERT_EQ (published->process (in[n], p), silent->process (in[n], p)) << n;

        if (n == 10)
        {
            EXPECT_EQ (telemetry.engine.load(), (int) EngineType::BBD);
            EXPECT_EQ (telemetry.modulation.load(), published->bbd.lfoValue);
            EXPECT_EQ (telemetry.delayMs.load(), published->bbd.delayMs);
            EXPECT_EQ (telemetry.cutoffHz.load(), 9850.0f); // 12000 - 4300 x 0.5
        }
    }
    // Only 1000 samples follow the switch, fewer than the warm-up, so Tape is reported while BBD
    // is still the engine being heard.
    EXPECT_EQ (telemetry.engine.load(), (int) EngineType::Tape);
    EXPECT_EQ (telemetry.modulation.load(), published->tape.wowMs);
}

//==============================================================================
// With depth 0 the BBD's delay is the smoothed Delay parameter itself.
TEST (VoiceLaneRamps, FirstBlockJumpsThenChangesGlideOverTwentyMilliseconds)
{
    auto lane = preparedLane();
    auto p = voice (EngineType::BBD);
    p.depth = 0.0f;
    p.delay = 10.0f;
    lane->setTargets (p);
    lane->process (0.0f, p);
    // The first processed sample jumps straight to the target instead of gliding from some earlier
    // value.
    EXPECT_EQ (lane->bbd.delayMs, 10.0f);

    p.delay = 20.0f;
    lane->setTargets (p);
    // 960 samples are 20 ms at 48 kHz.
    for (int n = 1; n <= 960; ++n)
    {
        lane->process (0.0f, p);
        // The ramp adds a float step per sample, so it drifts by a few ulps of 20.
        ASSERT_NEAR (lane->bbd.delayMs, 10.0f + 10.0f * (float) n / 960.0f, 1.0e-3f) << n;
    }
    EXPECT_EQ (lane->bbd.delayMs, 20.0f);

    lane->reset();
    p.delay = 30.0f;
    lane->setTargets (p);
    lane->process (0.0f, p);
    // After a reset the next first sample jumps again instead of gliding on from 20.
    EXPECT_EQ (lane->bbd.delayMs, 30.0f);
}

//==============================================================================
bool lineIsSilent (const VoiceLane& lane)
{
    // True when every sample of the BBD delay line is zero; comparing the magnitude with 0 also
    // counts negative zeros.
    const auto& b = lane.bbd.line.buffer;
    return std::all_of (b.begin(), b.end(), [] (float v) { return std::abs (v) <= 0.0f; });
}

TEST (VoiceRunOn, DisabledVoiceLaneIsResetAfter350Milliseconds)
{
    auto chorus = std::make_unique<PolyChorus>();
    chorus->prepare (rate);

    std::array<VoiceParams, 8> voices {};
    for (auto& v : voices)
        v.enabled = false;
    // Only the first voice is enabled; the others stay off for the whole test.
    voices[0] = voice (EngineType::BBD);
    voices[0].feedback = 0.85f; // keeps echoes circulating through the run-on

    const auto run = [&] (int samples, bool withInput)
    {
        juce::AudioBuffer<float> buffer (2, samples);
        const auto in = noise ((size_t) samples);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < samples; ++n)
                buffer.setSample (ch, n, withInput ? in[(size_t) n] : 0.0f);
        chorus->process (buffer, GlobalParams {}, voices);
        return std::max (buffer.getMagnitude (0, 0, samples), buffer.getMagnitude (1, 0, samples));
    };

    // Fills the delay line with 100 ms of noise before the voice is turned off.
    run (4800, true);
    voices[0].enabled = false;
    run (16799, false); // 0.35 x 48000 = 16800
    EXPECT_FALSE (lineIsSilent (chorus->lanes[0])) << "still running on, echoes in the line";
    // The 16800th silent sample ends the run-on, which must clear the delay line and the feedback
    // sample.
    run (1, false);
    EXPECT_TRUE (lineIsSilent (chorus->lanes[0]));
    EXPECT_EQ (chorus->lanes[0].bbd.feedbackSample, 0.0f);

    // Enabled again on silence: nothing stale comes back, only a trace of hiss.
    voices[0].enabled = true;
    // On silent input, any output above a trace of hiss would have to be old echoes left in the
    // lane.
    EXPECT_LT (run (9600, false), 1.0e-4f);
}
} // namespace
