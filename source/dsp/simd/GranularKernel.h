#pragma once

// The Granular engine's batch: what granularStep reads, one voice per slot, under the
// members' own names (GranularEngine::forEachState lists them).

#include "EngineKernel.h"

namespace vnd::dsp
{
namespace
{
    template <class A>
    struct EngineBatch<EngineType::Granular, A>
    {
        BatchLines<A> line;
        Phase<A> lfo;
        Pole<A> tone;
        DcBatch<A> dc;
        std::array<Floats<A>, std::tuple_size_v<decltype (GranularEngine::grainPhase)>> grainPhase;
        Floats<A> feedbackSample, delayMs, lfoValue;
    };
} // namespace
} // namespace vnd::dsp
