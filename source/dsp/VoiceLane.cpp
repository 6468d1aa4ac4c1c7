#include "VoiceLane.h"

namespace vnd::dsp
{
void VoiceLane::prepare (double, std::uint32_t, VoiceTelemetry* telemetryRecord)
{
    telemetry = telemetryRecord;
    reset();
}

void VoiceLane::reset() noexcept {}

void VoiceLane::setTargets (const VoiceParams&) noexcept {}

float VoiceLane::process (float, const VoiceParams& p) noexcept
{
    if (telemetry != nullptr)
        publish (telemetry->engine, static_cast<std::int32_t> (p.engine));
    return 0.0f;
}
} // namespace vnd::dsp
