#include "GranularEngine.h"

#include "simd/BatchMath.h"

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
    phasesAhead = weightsAhead = nullptr;
}

void GranularEngine::takePhasesAhead (float character, int n, float* phases, float* angles) noexcept
{
    // The grains side by side in one vector, the fourth slot spare: each step's store is
    // overwritten in that slot by the next one's (the buffers hold a float more than n steps).
    // A grain is at least 12 ms long, so a step's advance is below one and a phase in
    // [0, 1) plus it lies below two: taking one off where it reaches one is nextPhase's
    // floor, exactly, and a shorter chain from step to step.
    using V = xsimd::batch<float, xsimd::sse2>;
    static_assert (granular::numGrains == V::size - 1);
    const V advance (1.0f / granular::grainLength (character, static_cast<float> (line.sampleRate)));
    const V one (1.0f);
    V f ({ grainPhase[0], grainPhase[1], grainPhase[2], 0.0f });
    for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
    {
        f.store_unaligned (phases + k * granular::numGrains);
        (granular::pi * f).store_unaligned (angles + k * granular::numGrains);
        const V v = f + advance;
        f = xsimd::select (v >= one, v - one, v);
    }
    alignas (16) std::array<float, V::size> after;
    f.store_aligned (after.data());
    std::copy (after.begin(), after.begin() + granular::numGrains, grainPhase.begin());
}

void GranularEngine::takeWeightsAhead (const float* phases, float* sines, int n) noexcept
{
    const auto count = static_cast<std::size_t> (n) * granular::numGrains;
    for (std::size_t i = 0; i < count; ++i)
        sines[i] = sines[i] * sines[i];
    phasesAhead = phases;
    weightsAhead = sines;
}
} // namespace vnd::dsp
