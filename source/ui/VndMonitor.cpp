#include "ui/VndMonitor.h"

#include "Parameters.h"
#include "ui/VndFonts.h"
#include "ui/VndTheme.h"

#include <cmath>

namespace vnd::ui
{

Monitor::Monitor (Context& c) : context (&c)
{
    setInterceptsMouseClicks (false, false);
}

Monitor::~Monitor() = default;

void Monitor::feed()
{
    const auto v = selectedVoice;
    const auto& apvts = context->apvts;
    engine = (int) plainValue (apvts, IDs::voice (v, "engine"));
    character += (plainValue (apvts, IDs::voice (v, "character")) - character) * 0.35f;
    if (context->telemetry != nullptr)
    {
        const auto& t = context->telemetry->voices[(size_t) v];
        cutoff += (t.cutoffHz.load (std::memory_order_relaxed) - cutoff) * 0.3f;
        for (size_t k = 0; k < 3; ++k)
            grainPhase[k] = t.grainPhase[k].load (std::memory_order_relaxed);
        for (size_t k = 0; k < 24; ++k)
        {
            const auto target = t.spectrum[k].load (std::memory_order_relaxed);
            // Bands rise fast and fall slowly, like a meter.
            spectrum[k] += (target - spectrum[k]) * (target > spectrum[k] ? 0.55f : 0.18f);
        }
        trace[(size_t) traceWrite] = t.modulation.load (std::memory_order_relaxed);
        traceWrite = (traceWrite + 1) % 90;
    }
    repaint();
}

juce::String Monitor::figureLine() const
{
    return {};
}

void Monitor::paint (juce::Graphics&)
{
}

} // namespace vnd::ui
