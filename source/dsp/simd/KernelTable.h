#pragma once

// The kernel table of one instruction set, included once by the file built for it: every
// engine's kernel, by engine number, and the shared ones, each at the full vector width
// (Wide) and at half of it (Narrow).

#include "BbdKernel.h"
#include "FormantKernel.h"
#include "GranularKernel.h"
#include "ShifterRun.h"
#include "SpectralKernel.h"
#include "TapeKernel.h"

namespace vnd::dsp
{
namespace
{
    template <class Wide, class Narrow>
    constexpr VoiceBatchKernels kernelsOf (const char* name) noexcept
    {
        VoiceBatchKernels k { .name = name,
                              .width = (int) Floats<Wide>::size,
                              .engines = {},
                              .formant = { &runFormant<Wide>, &runFormant<Narrow> },
                              .spectralBins = &runSpectralBins<Wide>,
                              .lfoSine = { &runLfoSine<Wide>, &runLfoSine<Narrow> },
                              .shifterRun = &runShifter<Wide, Narrow> };
        forEachEngine ([&k] (auto e)
        {
            k.engines[engineIndex (e)] = { &runEngineBatch<Wide, decltype (e)::value>, &runEngineBatch<Narrow, decltype (e)::value> };
        });
        return k;
    }
} // namespace
} // namespace vnd::dsp
