#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "DspBasics.h"
#include "Engines.h"

namespace vnd::dsp
{
// One chorus voice: smooths its parameters, runs the selected engine aligned to
// 512 samples of latency, crossfades engine changes after a warm-up, applies the
// formant shifter and publishes its telemetry.
class VoiceLane
{
public:
    VoiceLane() = default;
    VoiceLane (const VoiceLane&) = delete;
    VoiceLane& operator= (const VoiceLane&) = delete;

    // Sizes every buffer for the rate and resets. Allocates: never call during a block.
    void prepare (double sampleRate, std::uint32_t seed, VoiceTelemetry* telemetryRecord);

    // Silence, no stale signal; the next setTargets and process start without ramps or transition.
    void reset() noexcept;

    // Once per block, before the samples.
    void setTargets (const VoiceParams& p) noexcept;

    float process (float input, const VoiceParams& p) noexcept;

    // The same as calling process() for each of the n samples in turn.
    void processBlock (const float* input, float* output, int n, const VoiceParams& p) noexcept;

    // One step of engine e followed by its alignment delay.
    float alignedEngineOutput (EngineType e, float input, const VoiceParams& p) noexcept;

    BbdEngine bbd;
    GranularEngine granular;
    TapeEngine tape;
    SpectralEngine spectral;
    FormantShifter formant;
    std::array<FixedDelay, 4> align;

    EngineType engine = EngineType::BBD;
    EngineType previousEngine = EngineType::BBD;
    int fadeLeft = 0;
    int fadeLength = 1;
    int warmupLeft = 0;
    int warmupLength = 0;

private:
    using Ramp = juce::SmoothedValue<float>;

    Ramp delayRamp, depthRamp, rateRamp, feedbackRamp, formantRamp, characterRamp;
    bool targetsPrimed = false;
    bool enginePrimed = false;
    VoiceTelemetry* telemetry = nullptr;

    float runEngine (EngineType e, float input, const VoiceParams& p) noexcept;
    void clearEngine (EngineType e) noexcept;
    void publishTelemetry() noexcept;

    template <EngineType e>
    void processSteady (const float* input, float* output, int n, const VoiceParams& p) noexcept;
    template <EngineType e>
    float stepEngine (float input, const VoiceParams& s) noexcept;
    template <EngineType e>
    void publishEngineTelemetry() noexcept;
};
} // namespace vnd::dsp
