#include "GranularEngine.h"

namespace vnd::dsp
{
void GranularEngine::prepare (double sampleRate)
{
    line.prepare (sampleRate, 0.25f);
    lfo.prepare (sampleRate);
    tone.prepare (sampleRate);
    tone.setCutoff (6500.0f);
    dc.prepare (sampleRate);
    clear();
}

void GranularEngine::clear() noexcept
{
    line.clear();
    lfo.clear (0.25f); // the swing starts at its top
    tone.clear();
    dc.clear();
    grainPhase = { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f };
    feedbackSample = 0.0f;
    delayMs = 0.0f;
    lfoValue = 0.0f;
}
} // namespace vnd::dsp
