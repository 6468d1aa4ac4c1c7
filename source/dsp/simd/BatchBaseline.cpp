// The batch kernels for any x86-64 CPU: SSE2, four voices per vector.

#include "KernelTable.h"

namespace vnd::dsp::simd_baseline
{
constinit const VoiceBatchKernels kernels = kernelsOf<xsimd::sse2, xsimd::sse2> ("baseline (SSE2)");
} // namespace vnd::dsp::simd_baseline
