#pragma once

// What the chorus knows of each engine, in one entry per EngineType: the record a voice
// lane holds for it and how it is prepared, its step (over a float or a batch), how its
// coefficients follow Character and what it publishes. Voice lanes and the batch kernels look engines up here;
// nothing else chooses by engine.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "VoiceLane.h"

namespace vnd::dsp
{
constexpr std::size_t engineIndex (EngineType e) noexcept { return static_cast<std::size_t> (e); }

template <EngineType e>
struct EngineEntry;

// Work a steady run (its rate and Character held) takes ahead of its steps, a vector at a
// time: floats per step of the buffer takeAhead fills, given the sine kernel; endAhead
// follows the run. Most engines take nothing ahead; one that does declares its own.
template <class Record>
struct NothingTakenAhead
{
    using Sine = void (*) (const float* x, float* y, int n) noexcept;
    static constexpr std::size_t aheadFloats = 0;
    static void takeAhead (Record&, const VoiceParams&, int, float*, Sine) noexcept {}
    static void endAhead (Record&) noexcept {}
};

// The delay-line engines share their shape; each entry supplies its record and telemetry.
template <class Record, auto recordOf>
struct DelayEngineEntry : NothingTakenAhead<Record>
{
    static Record& of (VoiceLane& lane) noexcept { return lane.*recordOf; }
    static void prepare (Record& r, double sampleRate, std::uint32_t seed, VoiceTelemetry*) { r.prepare (sampleRate, seed); }
    // Samples the engine's own output lags its input by; the lane delays it by the rest of
    // the plug-in's latency.
    static constexpr int latency = 0;

    // The coefficients that follow Character, for a step about to read it; true if they moved.
    static bool updateCoefficients (Record& r, float character) noexcept { return r.updateCoefficients (character); }
};

template <>
struct EngineEntry<EngineType::BBD> : DelayEngineEntry<BbdEngine, &VoiceLane::bbd>
{
    using Record = BbdEngine;

    template <class F, class S>
    static F step (S& s, F x, const StepParams<F>& p, F sampleRate, F samplePeriodMs) noexcept
    {
        return bbdStep (s, x, p, sampleRate, samplePeriodMs);
    }

    static void publish (const Record& r, VoiceTelemetry& t) noexcept
    {
        dsp::publish (t.modulation, r.lfoValue);
        dsp::publish (t.delayMs, r.delayMs);
        dsp::publish (t.cutoffHz, r.cutoff);
    }
};

template <>
struct EngineEntry<EngineType::Tape> : DelayEngineEntry<TapeEngine, &VoiceLane::tape>
{
    using Record = TapeEngine;

    template <class F, class S>
    static F step (S& s, F x, const StepParams<F>& p, F sampleRate, F samplePeriodMs) noexcept
    {
        return tapeStep (s, x, p, sampleRate, samplePeriodMs);
    }

    static void publish (const Record& r, VoiceTelemetry& t) noexcept
    {
        dsp::publish (t.modulation, r.wowMs);
        dsp::publish (t.delayMs, r.delayMs);
    }
};

// Engines whose step keeps its own coefficients up to date.
template <class Record, auto recordOf>
struct SelfTuningEngineEntry : NothingTakenAhead<Record>
{
    static Record& of (VoiceLane& lane) noexcept { return lane.*recordOf; }
    static bool updateCoefficients (Record&, float) noexcept { return false; }
    static constexpr int latency = 0;
};

template <>
struct EngineEntry<EngineType::Granular> : SelfTuningEngineEntry<GranularEngine, &VoiceLane::granular>
{
    using Record = GranularEngine;

    static void prepare (Record& r, double sampleRate, std::uint32_t, VoiceTelemetry*) { r.prepare (sampleRate); }

    template <class F, class S>
    static F step (S& s, F x, const StepParams<F>& p, F sampleRate, F) noexcept
    {
        return granularStep (s, x, p, sampleRate);
    }

    // The grains' phases and their Hann weights: the phases do not depend on the signal.
    // Each half of the buffer has a float to spare (takePhasesAhead writes one past its
    // end), which a step's two more floats cover for any n.
    static constexpr std::size_t aheadFloats = 2 * granular::numGrains + 2;
    static void takeAhead (Record& r, const VoiceParams& p, int n, float* ahead, Sine sine) noexcept
    {
        float* phases = ahead;
        float* sines = ahead + static_cast<std::size_t> (n) * granular::numGrains + 1;
        r.takePhasesAhead (p.character, n, phases, sines);
        sine (sines, sines, n * static_cast<int> (granular::numGrains));
        r.takeWeightsAhead (phases, sines, n);
    }
    static void endAhead (Record& r) noexcept { r.phasesAhead = r.weightsAhead = nullptr; }

    static void publish (const Record& r, VoiceTelemetry& t) noexcept
    {
        dsp::publish (t.modulation, r.lfoValue);
        dsp::publish (t.delayMs, r.delayMs);
        for (std::size_t g = 0; g < t.grainPhase.size(); ++g)
            dsp::publish (t.grainPhase[g], r.grainPhase[g]);
    }
};

template <>
struct EngineEntry<EngineType::Spectral> : SelfTuningEngineEntry<SpectralEngine, &VoiceLane::spectral>
{
    using Record = SpectralEngine;

    // The analysis and resynthesis lag by one frame, which is all of the latency.
    static constexpr int latency = static_cast<int> (SpectralEngine::fftSize);
    static_assert (latency == latencySamples);

    static void prepare (Record& r, double sampleRate, std::uint32_t seed, VoiceTelemetry* telemetry)
    {
        r.prepare (sampleRate, seed, telemetry);
    }

    template <class F, class S>
    static F step (S& s, F x, const StepParams<F>& p, F sampleRate, F samplePeriodMs) noexcept
    {
        return spectralStep (s, x, p, sampleRate, samplePeriodMs);
    }

    static void publish (const Record& r, VoiceTelemetry& t) noexcept
    {
        dsp::publish (t.modulation, r.lfoValue);
        dsp::publish (t.delayMs, r.delayMs);
    }
};

template <EngineType e>
using EngineTag = std::integral_constant<EngineType, e>;

// fn (EngineTag<e>()) for every engine, in EngineType order.
template <class Fn>
constexpr void forEachEngine (Fn&& fn)
{
    [&]<std::size_t... i> (std::index_sequence<i...>)
    {
        (fn (EngineTag<static_cast<EngineType> (i)>()), ...);
    }(std::make_index_sequence<numEngines>());
}

// fn (EngineTag<e>()) for the engine e names at run time; returns what fn returns. A number
// past the last engine (which the parameter's range never gives) takes the first.
template <std::size_t i = numEngines - 1, class Fn>
decltype (auto) withEngine (EngineType e, Fn&& fn)
{
    if constexpr (i == 0)
    {
        return fn (EngineTag<static_cast<EngineType> (0)>());
    }
    else
    {
        if (e == static_cast<EngineType> (i))
            return fn (EngineTag<static_cast<EngineType> (i)>());
        return withEngine<i - 1> (e, std::forward<Fn> (fn));
    }
}
} // namespace vnd::dsp
