#pragma once

// The Tape engine's batch: what tapeStep reads, one voice per slot, under the members'
// own names (TapeEngine::forEachState lists them).

#include "EngineKernel.h"

namespace vnd::dsp
{
namespace
{
    template <class A>
    struct EngineBatch<EngineType::Tape, A> : ModulatedLineBatch<A>
    {
        Pole<A> drift;
        DcBatch<A> dc;
        Floats<A> wowMs, biasCharacter, biasResponse;
    };
} // namespace
} // namespace vnd::dsp
