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
} // namespace granular

// One step of the Granular engine for one voice (F = float) or one voice per slot (F a
// batch); S holds the members GranularEngine::forEachState lists, as for bbdStep.
template <class F, class S>
F granularStep (S& s, F x, const StepParams<F>& p, F sampleRate) noexcept
{
    using N = Num<F>;
    constexpr float pi = 3.1415927f;

    // The feedback parameter's own range (+-0.85) and the soft clip below keep this loop stable.
    s.line.push (x + p.feedback * s.feedbackSample);

    const F grainLength = granular::grainLengthMs (p.character) * 0.001f * sampleRate;
    const F l = step::sweep (s.lfo, p.rate, sampleRate);
    const F ratio = N::exp2 (p.depth * granular::pitchSwingPerMs * l / 12.0f);
    const F base = 0.55f * grainLength + 0.001f * p.delay * sampleRate;
    const F slope = 1.0f - ratio;
    const F advance = 1.0f / grainLength;

    F sum (0.0f);
    F weights (0.0f);
    for (auto& f : s.grainPhase)
    {
        const F w = N::sin (pi * f);
        const F weight = w * w;
        sum = sum + s.line.read (slope * f * grainLength + base) * weight;
        weights = weights + weight;
        f = f + advance;
        f = f - N::floor (f);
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
    std::array<float, 3> grainPhase { 0.0f, 1.0f / 3.0f, 2.0f / 3.0f };
    float feedbackSample = 0.0f;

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
};
} // namespace vnd::dsp
