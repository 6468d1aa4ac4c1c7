#pragma once

#include "DspBasics.h"

namespace vnd::dsp
{
// Placeholder lane: silent, but honours the lane contract (prepare sizes, reset
// silences, process never allocates). The engines replace it.
class VoiceLane
{
public:
    VoiceLane() = default;
    VoiceLane (const VoiceLane&) = delete;
    VoiceLane& operator= (const VoiceLane&) = delete;

    void prepare (double sampleRate, std::uint32_t seed, VoiceTelemetry* telemetryRecord);
    void reset() noexcept;
    void setTargets (const VoiceParams& p) noexcept;
    float process (float input, const VoiceParams& p) noexcept;

private:
    VoiceTelemetry* telemetry = nullptr;
};
} // namespace vnd::dsp
