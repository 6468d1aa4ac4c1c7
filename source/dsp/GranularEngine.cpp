#include "GranularEngine.h"

namespace vnd::dsp
{
void GranularEngine::prepare (double sampleRate)
{
    line.prepare (sampleRate, 0.25f);
    lfo.sampleRate = sampleRate;
    tone.sampleRate = sampleRate;
    tone.setCutoff (6500.0f);
    dc.prepare (sampleRate);
    clear();
}

void GranularEngine::clear() noexcept
{
    line.clear();
    lfo.phase = 0.25f; // the swing starts at its top
    tone.state = 0.0f;
    dc.clear();
    grainPhase = { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f };
    feedbackSample = 0.0f;
}
} // namespace vnd::dsp
