#pragma once

#include "DspBasics.h"

namespace vnd::dsp
{
// Placeholder: silent until the spectral engine lands. Interface is final.
struct SpectralEngine
{
    float delayMs = 0.0f;
    float lfoValue = 0.0f;

    void prepare (double, std::uint32_t, VoiceTelemetry*) {}
    void clear() noexcept {}
    float process (float, const VoiceParams&) noexcept { return 0.0f; }
};
} // namespace vnd::dsp
