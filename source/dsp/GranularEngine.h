#pragma once

#include <array>
#include <cmath>

#include "DspBasics.h"

namespace vnd::dsp
{
// Delay-line pitch shifter: three Hann-weighted grains a third of a grain apart
// read a 250 ms line, so Depth and Rate bend pitch instead of delay time.
struct GranularEngine
{
    // Semitones of pitch swing per millisecond of Depth.
    static constexpr float pitchSwingPerMs = 0.16f;
    static constexpr float grainLengthMs (float character) noexcept { return 38.0f * character + 12.0f; }

    ModDelay line;
    Lfo lfo;
    float delayMs = 0.0f;
    float lfoValue = 0.0f;
    OnePole tone;
    DcBlocker dc;
    std::array<float, 3> grainPhase { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f };
    float feedbackSample = 0.0f;

    // Sizes the line for the rate and clears. Allocates: never call during a block.
    void prepare (double sampleRate);
    void clear() noexcept;

    float process (float x, const VoiceParams& p) noexcept
    {
        constexpr float pi = 3.1415927f;
        const float sr = static_cast<float> (line.sampleRate);

        // The feedback parameter's own range (+-0.85) and the soft clip below keep this loop stable.
        line.push (x + p.feedback * feedbackSample);

        const float grainLength = (38.0f * p.character + 12.0f) * 0.001f * sr;
        const float l = lfo.next (p.rate);
        const float ratio = std::exp2 (p.depth * 0.16f * l / 12.0f);
        const float base = 0.55f * grainLength + 0.001f * p.delay * sr;
        const float slope = 1.0f - ratio;
        const float step = 1.0f / grainLength;

        float sum = 0.0f;
        float weights = 0.0f;
        for (auto& f : grainPhase)
        {
            const float w = std::sin (pi * f);
            const float weight = w * w;
            sum += line.read (slope * f * grainLength + base) * weight;
            weights += weight;
            f = f + step;
            f = f - std::floor (f);
        }

        const float out = sum / std::max (weights, 0.01f);

        delayMs = p.delay;
        lfoValue = l;
        feedbackSample = tone.process (dc.process (softClip (out)));
        return out;
    }
};
} // namespace vnd::dsp
