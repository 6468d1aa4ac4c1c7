#pragma once

#include "DspBasics.h"

namespace vnd::dsp
{
// Placeholder: silent until the grain engine lands. Interface is final.
struct GranularEngine
{
    float delayMs = 0.0f;
    float lfoValue = 0.0f;
    std::array<float, 3> grainPhase { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f };

    void prepare (double) {}
    void clear() noexcept {}
    float process (float, const VoiceParams& p) noexcept
    {
        delayMs = p.delay;
        return 0.0f;
    }
};
} // namespace vnd::dsp
