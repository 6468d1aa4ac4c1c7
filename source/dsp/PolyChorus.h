#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "DspBasics.h"

#include <limits>
#include "VoiceBatch.h"
#include "VoiceLane.h"

namespace vnd::dsp
{
// The global values read once per block.
struct GlobalParams
{
    float mix = 0.5f;
    float outputDb = 0.0f;
    float width = 1.0f;
    bool bypass = false;
};

// The eight voices, their level and pan ramps, the latency-aligned dry path and
// the global mix, width, output and bypass stages.
class PolyChorus
{
public:
    static constexpr int numVoices = vnd::numVoices;
    static constexpr int latencySamples = dsp::latencySamples;

    PolyChorus() = default;
    PolyChorus (const PolyChorus&) = delete;
    PolyChorus& operator= (const PolyChorus&) = delete;

    // Sizes every buffer for the rate and resets. Allocates: never call during a block.
    void prepare (double newSampleRate);

    // Returns every voice and ramp to silence.
    void reset() noexcept;

    // Processes one block in place. The buffer may have one or two (or more) channels;
    // the caller has already cleared the output-only channels.
    void process (juce::AudioBuffer<float>& buffer, const GlobalParams& globals,
                  const std::array<VoiceParams, numVoices>& voices) noexcept;

    // Runs the input through the latency-aligned dry path in place and touches nothing else:
    // what the host hears while it bypasses the plug-in, on the same timeline as process().
    void delayDry (juce::AudioBuffer<float>& buffer) noexcept;

    ChorusTelemetry& getTelemetry() noexcept { return telemetry; }
    const ChorusTelemetry& getTelemetry() const noexcept { return telemetry; }
    double getSampleRate() const noexcept { return sampleRate; }

    std::array<VoiceLane, numVoices> lanes;

private:
    using Ramp = juce::SmoothedValue<float>;

    std::array<Ramp, numVoices> level;
    std::array<Ramp, numVoices> pan;
    std::array<int, numVoices> tail {};
    FixedDelay dryLeft, dryRight;
    Ramp mix, output, width, voiceNorm, wet;
    int tailLength = 1;
    double sampleRate = 44100.0;
    bool wetPrimed = false;
    ChorusTelemetry telemetry;

    // The pan and mix laws only change while their ramps move, so their sin/cos
    // pairs are kept for the last value seen (same values, computed once).
    struct Law
    {
        float value = std::numeric_limits<float>::quiet_NaN();
        float cosine = 1.0f, sine = 0.0f;

        // The law for v, whose angle is angleOf (v).
        template <class Angle>
        const Law& follow (float v, Angle&& angleOf) noexcept
        {
            if (! juce::exactlyEqual (v, value))
            {
                const float a = angleOf (v);
                *this = { v, std::cos (a), std::sin (a) };
            }
            return *this;
        }
    };
    std::array<Law, numVoices> panLaw;
    Law mixLaw;

    // The gain of a level in dB, worked out again only when the level moves.
    struct Gain
    {
        float db = std::numeric_limits<float>::quiet_NaN();
        float gain = 0.0f;

        float of (float d) noexcept;
    };
    std::array<Gain, numVoices> levelGain;
    Gain outputGain;

    // A block runs in chunks: input stage for the chunk, then each voice over the
    // chunk in voice order, then the global stage.
    static constexpr int chunkSize = 256;

    struct Meters
    {
        float inPeakL = 0.0f, inPeakR = 0.0f, outPeakL = 0.0f, outPeakR = 0.0f;
        double inSumL = 0.0, inSumR = 0.0, outSumL = 0.0, outSumR = 0.0;
    };

    std::array<float, chunkSize> chunkMono {}, chunkDryL {}, chunkDryR {}, chunkNorm {}, chunkAccL {}, chunkAccR {}, chunkVoice {};
    std::array<float, chunkSize> chunkWidth {}, chunkOutput {}, chunkWet {}, chunkWetGain {}, chunkDryGain {};

    // Steady voices of one engine run side by side before the voice loop; their outputs
    // wait here to be added in voice order. Null kernels: every voice on its own.
    static constexpr std::size_t slots = VoiceBatchJob::maxVoices;
    using Interleaved = std::array<float, chunkSize * slots>;
    const VoiceBatchKernels* kernels = nullptr;
    Interleaved batchDelay {}, batchDepth {}, batchRate {}, batchFeedback {}, batchFormant {}, batchCharacter {};
    Interleaved batchOutput {};
    std::array<std::array<float, chunkSize>, numVoices> batchedVoice {};
    std::array<bool, numVoices> batched {};
    // Each batched voice's formant shifts over the chunk: one row when held, else one per sample.
    std::array<std::array<float, chunkSize>, numVoices> batchedShift {};
    std::array<int, numVoices> batchedShiftRows {};
    // The working formant shifters of the batched voices, run side by side.
    Interleaved formantIo {}, formantShift {};
    FormantPlacements formantPlacements;

    // Runs the steady voices of engine e side by side, when there are two or more.
    void batchEngine (EngineType e, int n, const std::array<bool, numVoices>& active,
                      const std::array<VoiceParams, numVoices>& voices) noexcept;
    // The formant shifters of the voices batchEngine ran.
    void batchFormants (int n) noexcept;

    void processChunk (float* left, float* right, int n, const std::array<bool, numVoices>& active,
                       const std::array<VoiceParams, numVoices>& voices, Meters& meters) noexcept;
    void addVoice (std::size_t i, int n, bool active, bool stereo, const VoiceParams& v) noexcept;
    const Law& panLawFor (std::size_t i, float pan) noexcept;
};

// Gain for a level in dB; -100 dB or below is silence.
inline float decibelsToGain (float db) noexcept
{
    return db <= -100.0f ? 0.0f : std::pow (10.0f, db / 20.0f);
}

inline float PolyChorus::Gain::of (float d) noexcept
{
    if (! juce::exactlyEqual (d, db))
    {
        db = d;
        gain = decibelsToGain (d);
    }
    return gain;
}
} // namespace vnd::dsp
