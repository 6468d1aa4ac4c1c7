#pragma once

// The BBD engine's batch: what bbdStep reads, one voice per slot, under the members'
// own names (BbdEngine::forEachState lists them).

#include "EngineKernel.h"

namespace vnd::dsp
{
namespace
{
    template <class A>
    struct EngineBatch<EngineType::BBD, A> : ModulatedLineBatch<A>
    {
        std::array<Pole<A>, std::tuple_size_v<decltype (BbdEngine::filters)>> filters;
        Pole<A> jitter;
        Floats<A> lfoValue;
    };
} // namespace
} // namespace vnd::dsp
