#pragma once

#include <array>
#include <cmath>

#include "DspBasics.h"
#include "Engines.h"

namespace vnd::dsp
{
// The figures the face shows for this engine come from here too.
namespace granular
{
    // Semitones of pitch swing per millisecond of Depth.
    inline constexpr float pitchSwingPerMs = 0.16f;

    template <class F>
    constexpr F grainLengthMs (F character) noexcept
    {
        return 38.0f * character + 12.0f;
    }

    inline constexpr std::size_t numGrains = 3;
    inline constexpr float pi = 3.1415927f;

    // A grain's length in samples.
    template <class F>
    F grainLength (F character, F sampleRate) noexcept
    {
        return grainLengthMs (character) * 0.001f * sampleRate;
    }

    // A grain's Hann weight at a phase, and the phase moved on by a step.
    template <class F>
    F weightAt (F phase) noexcept
    {
        const F w = Num<F>::sin (pi * phase);
        return w * w;
    }

    template <class F>
    F nextPhase (F phase, F advance) noexcept
    {
        const F f = phase + advance;
        return f - Num<F>::floor (f);
    }

    // Each grain's phase and weight for this step, its phase moved on. A lone voice's
    // record may have them taken ahead (below).
    template <class F, class S>
    void takeGrains (S& s, F advance, std::array<F, numGrains>& phase, std::array<F, numGrains>& weight) noexcept
    {
        for (std::size_t g = 0; g < numGrains; ++g)
        {
            phase[g] = s.grainPhase[g];
            weight[g] = weightAt (phase[g]);
            s.grainPhase[g] = nextPhase (phase[g], advance);
        }
    }
} // namespace granular

struct GranularEngine;
namespace granular
{
    void takeGrains (GranularEngine& s, float advance, std::array<float, numGrains>& phase, std::array<float, numGrains>& weight) noexcept;
}

// One step of the Granular engine for one voice (F = float) or one voice per slot (F a
// batch); S holds the members GranularEngine::forEachState lists, as for bbdStep.
template <class F, class S>
[[gnu::always_inline]] inline F granularStep (S& s, F x, const StepParams<F>& p, F sampleRate) noexcept
{
    using N = Num<F>;

    // The feedback parameter's own range (+-0.85) and the soft clip below keep this loop stable.
    s.line.push (x + p.feedback * s.feedbackSample);

    const F grainLength = granular::grainLength (p.character, sampleRate);
    const F l = step::sweep (s.lfo, p.rate, sampleRate);
    const F ratio = N::exp2 (p.depth * granular::pitchSwingPerMs * l / 12.0f);
    const F base = 0.55f * grainLength + 0.001f * p.delay * sampleRate;
    const F slope = 1.0f - ratio;
    const F advance = 1.0f / grainLength;

    std::array<F, granular::numGrains> phase, weight;
    granular::takeGrains (s, advance, phase, weight);
    F sum (0.0f);
    F weights (0.0f);
    for (std::size_t g = 0; g < granular::numGrains; ++g)
    {
        sum = sum + s.line.read (slope * phase[g] * grainLength + base) * weight[g];
        weights = weights + weight[g];
    }

    const F out = sum / N::max (weights, F (0.01f));

    s.delayMs = p.delay;
    s.lfoValue = l;
    s.feedbackSample = step::onePole (s.tone.state, s.tone.coef, step::dcBlock (s.dc.x1, s.dc.y1, s.dc.coef, FeedbackClip<F>::apply (out)));
    return out;
}

// Delay-line pitch shifter: three Hann-weighted grains a third of a grain apart
// read a 250 ms line, so Depth and Rate bend pitch instead of delay time.
struct GranularEngine
{
    static constexpr float pitchSwingPerMs = granular::pitchSwingPerMs;
    static constexpr float grainLengthMs (float character) noexcept { return granular::grainLengthMs (character); }

    ModDelay line;
    Lfo lfo;
    float delayMs = 0.0f;
    float lfoValue = 0.0f;
    OnePole tone;
    DcBlocker dc;
    std::array<float, granular::numGrains> grainPhase { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f };
    float feedbackSample = 0.0f;
    // The grains' phases and weights of the coming steps, numGrains a step, taken ahead by a
    // run whose Character holds still (grainPhase is then already the phases after it);
    // null when each step takes its own.
    const float* phasesAhead = nullptr;
    const float* weightsAhead = nullptr;

    // Calls fn (role, member of each s...) for every member the step reads, as
    // ModulatedLine::forEachState does for the delay engines.
    template <class Fn, class... S>
    static void forEachState (Fn&& fn, S&... s)
    {
        fn (Role::state, s.line...);
        fn (Role::state, s.lfo.phase...);
        fn (Role::state, s.tone.state...);
        fn (Role::constant, s.tone.coef...);
        fn (Role::state, s.dc.x1...);
        fn (Role::state, s.dc.y1...);
        fn (Role::constant, s.dc.coef...);
        for (std::size_t g = 0; g < std::tuple_size_v<decltype (grainPhase)>; ++g)
            fn (Role::state, s.grainPhase[g]...);
        fn (Role::state, s.feedbackSample...);
        fn (Role::state, s.delayMs...);
        fn (Role::state, s.lfoValue...);
    }

    // Sizes the line for the rate and clears. Allocates: never call during a block.
    void prepare (double sampleRate);
    void clear() noexcept;

    float process (float x, const VoiceParams& p) noexcept
    {
        return granularStep (*this, x, { p.delay, p.depth, p.rate, p.feedback, p.character }, static_cast<float> (line.sampleRate));
    }

    // For a run of n steps with Character held: the grains' phases into phases and their
    // angles into angles (numGrains a step), whose sines the caller takes and hands to
    // takeWeightsAhead; the record moves on to the phases after the run.
    void takePhasesAhead (float character, int n, float* phases, float* angles) noexcept;
    // Squares the sines of the angles into weights and has the steps read both.
    void takeWeightsAhead (const float* phases, float* sines, int n) noexcept;
};

namespace granular
{
    inline void takeGrains (GranularEngine& s, float advance, std::array<float, numGrains>& phase,
                            std::array<float, numGrains>& weight) noexcept
    {
        if (s.phasesAhead == nullptr)
        {
            takeGrains<float, GranularEngine> (s, advance, phase, weight);
            return;
        }
        for (std::size_t g = 0; g < numGrains; ++g)
        {
            phase[g] = s.phasesAhead[g];
            weight[g] = s.weightsAhead[g];
        }
        s.phasesAhead += numGrains;
        s.weightsAhead += numGrains;
    }
} // namespace granular
} // namespace vnd::dsp
