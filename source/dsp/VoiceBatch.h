#pragma once

// Voices that run the same engine step side by side, one voice per slot of a SIMD batch.
// The engine records keep owning each voice's state: a batch loads it at the start of a
// chunk and stores it back at its end. The kernels are compiled once per instruction set
// and chosen once, at start, for the CPU at hand.

#include <array>
#include <cstddef>
#include <cstdint>

#include "DspBasics.h"
#include "Engines.h"
#include "SpectralBins.h"

namespace vnd::dsp
{
class VoiceLane;

// One chunk of voices running one engine. Values that differ per voice and sample are
// interleaved: voice s of the group at sample k sits at [k * maxVoices + s]. Rows past
// `voices` hold finite values that are computed and dropped.
struct VoiceBatchJob
{
    static constexpr std::size_t maxVoices = 8;

    int voices = 0;
    int samples = 0;
    double sampleRate = 44100.0;
    std::array<VoiceLane*, maxVoices> lanes {}; // whose engine records the kernel steps

    const float* input = nullptr; // the mono chunk every voice reads
    const float* delay = nullptr;
    const float* depth = nullptr;
    const float* rate = nullptr;
    const float* feedback = nullptr;
    const float* character = nullptr;
    bool paramsMove = false; // false: only the first row of the values above is filled, for every sample

    float* output = nullptr; // the engine records hold the run's last state, telemetry included
};

// Where a formant kernel keeps, from chunk to chunk, how its groups' bands find their
// sources: placing them costs more than a short chunk's samples, and it holds while the
// group's shifters and their shifts do. Only the kernels read or write it.
struct FormantPlacements
{
    static constexpr std::size_t bytes = 4096;
    alignas (64) std::array<std::byte, bytes> storage;
    // What the placements were made for; a group whose shifters or their placements
    // differ places its sources again.
    const void* kernel = nullptr;
    std::array<const FormantShifter*, VoiceBatchJob::maxVoices> shifters {};
    std::array<std::uint32_t, VoiceBatchJob::maxVoices> placed {};
    int voices = 0;
};

// The formant shifters of up to eight voices over one chunk, in place. Every shift
// used is at least 0.01 in size (the shifters are working, not idle).
struct FormantBatchJob
{
    int voices = 0;
    int samples = 0;
    std::array<FormantShifter*, VoiceBatchJob::maxVoices> shifters {};
    float* io = nullptr;                // interleaved as in VoiceBatchJob
    const float* shift = nullptr;       // interleaved; one row for the chunk unless shiftMoves
    bool shiftMoves = false;
    FormantPlacements* placements = nullptr; // kept by the caller between chunks; may be null
};

// A kernel over vectors of the instruction set's full width, and the same over vectors of
// half the width, for groups of half the voices or fewer.
template <class Kernel>
struct WideAndNarrow
{
    Kernel wide = nullptr;
    Kernel narrow = nullptr;

    Kernel forVoices (int voices, int width) const noexcept { return voices * 2 <= width ? narrow : wide; }
};

struct VoiceBatchKernels
{
    const char* name = "";
    int width = 1; // floats in a vector
    // One entry per engine, by its EngineType number.
    std::array<WideAndNarrow<void (*) (const VoiceBatchJob&) noexcept>, numEngines> engines {};
    WideAndNarrow<void (*) (const FormantBatchJob&) noexcept> formant {};
    void (*spectralBins) (const SpectralBinJob&) noexcept = nullptr;
    // The LFO's sine over n values (libm's sinf to the bit); lone voices take theirs, and their
    // grains' weights, ahead through it.
    WideAndNarrow<void (*) (const float* x, float* y, int n) noexcept> lfoSine {};
    // One voice's working shifter over a run with its shift held.
    FormantShifter::RunKernel shifterRun = nullptr;
};

// scalar: every voice on its own, a step at a time; baseline: SSE2 batches, any x86-64 CPU;
// avx2: AVX2 and FMA batches.
enum class SimdPath
{
    scalar,
    baseline,
    avx2
};

bool simdPathAvailable (SimdPath path) noexcept;

// The best available path, or the one the environment variable VANDREL_SIMD names
// (scalar, baseline or avx2) when it is available. Read once, at start.
SimdPath startupSimdPath() noexcept;

// The path chorus objects take when prepared; for tests and benchmarks that compare
// paths. Never call during a block.
SimdPath currentSimdPath() noexcept;
void useSimdPath (SimdPath path) noexcept;

// Null for the scalar path.
const VoiceBatchKernels* kernelsFor (SimdPath path) noexcept;

const char* nameOf (SimdPath path) noexcept;

namespace simd_baseline
{
    extern const VoiceBatchKernels kernels;
}
namespace simd_avx2
{
    extern const VoiceBatchKernels kernels;
}
} // namespace vnd::dsp
