// The batch kernels for CPUs with AVX2 and FMA, eight voices per vector. This file
// alone is compiled with -mavx2 -mfma; nothing in it runs unless the CPU check at
// start has chosen it. The table below is constant-initialised: no AVX2 code runs
// at load time.

#include "KernelTable.h"

namespace vnd::dsp::simd_avx2
{
constinit const VoiceBatchKernels kernels = kernelsOf<xsimd::fma3<xsimd::avx2>, xsimd::sse4_2> ("avx2 (AVX2+FMA)");
} // namespace vnd::dsp::simd_avx2
