#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "DspBasics.h"
#include "Engines.h"
#include "GranularEngine.h"
#include "SpectralEngine.h"

namespace vnd::dsp
{
// ramp.setTargetValue (v), which leaves the ramp alone when v is already its target, but
// without the tolerance test it makes first: most of a block's targets are last block's.
inline void retarget (juce::SmoothedValue<float>& ramp, float v) noexcept
{
    if (! juce::exactlyEqual (v, ramp.getTargetValue()))
        ramp.setTargetValue (v);
}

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

    // True when the engine stays fixed for the whole of the next block: no transition
    // runs or starts. Such a lane may have its engine's steps taken by a batch.
    bool runsSteady (const VoiceParams& p) const noexcept
    {
        return enginePrimed && p.engine == engine && fadeLeft == 0 && warmupLeft == 0;
    }

    // Where a steady run of n samples is split around a batch: the smoothed values the
    // engine and formant read, written at [k * stride] (returns whether any moves), then,
    // with the engine's outputs (its record holding the run's last state), the rest of the
    // run: alignment, telemetry and the formant shifter. Together the same as processBlock.
    bool takeSmoothed (int n, std::size_t stride, float* delay, float* depth, float* rate, float* feedback, float* formantShift,
                       float* character) noexcept;
    void finishSteady (int n, std::size_t stride, const float* engineOutput, float* output) noexcept;
    void applyFormant (int n, const float* formantShift, std::size_t formantStride, float* io) noexcept;

    // Whether any smoothed parameter moves: if none does, one row of takeSmoothed serves a whole run.
    bool isRamping() const noexcept;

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
    // The LFO's sine over many phases at once, from the kernels of the path in use; null on
    // the scalar path, whose engines take libm's one step at a time.
    void (*lfoSine) (const float* x, float* y, int n) noexcept = nullptr;
    static constexpr int lfoAheadSamples = 256;

    // Fills sines with the LFO's next n values from phase, and returns the phase after them.
    float takeLfoAhead (float phase, float rateHz, float sampleRate, int n, float* sines) const noexcept;

    // Calls fn (ramp, the snapshot field it smooths) for the six ramps, in the order above;
    // Lane is VoiceLane or const VoiceLane.
    template <class Lane, class Fn>
    static void forEachRamp (Lane& lane, Fn&& fn);

    // The six smoothed values into their fields of s: each ramp's next value, or its target.
    void stepRamps (VoiceParams& s) noexcept;
    void takeRampTargets (VoiceParams& s) const noexcept;

    float runEngine (EngineType e, float input, const VoiceParams& p) noexcept;
    void clearEngine (EngineType e) noexcept;
    void publishTelemetry() noexcept;

    template <EngineType e>
    void processSteady (const float* input, float* output, int n, const VoiceParams& p) noexcept;
    template <EngineType e>
    void publishEngineTelemetry() noexcept;
};
} // namespace vnd::dsp
