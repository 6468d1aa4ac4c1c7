/*
 * Times processBlock with every parameter at its default, 48 kHz, 512-sample blocks.
 */
#include "BenchSupport.h"

namespace
{
void defaults48k (benchmark::State& state)
{
    vnd::bench::runRealtime (state, 48000.0, 512);
}
} // namespace

BENCHMARK (defaults48k)->Name ("processBlock/defaults/48k/512")->Unit (benchmark::kMicrosecond);
