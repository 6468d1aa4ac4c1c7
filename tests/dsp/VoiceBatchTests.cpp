#include <gtest/gtest.h>

#include "dsp/PolyChorus.h"
#include "dsp/VoiceBatch.h"

#include <bit>
#include <cstdlib>
#include <cstring>

// Voices stepped side by side must sound as the same voices stepped one by one: the
// voice-by-voice (scalar) path is the reference, the path under test is the one chosen
// at start (AVX2 where the CPU has it, the baseline under VANDREL_SIMD=baseline).
namespace
{
using vnd::dsp::SimdPath;
using E = vnd::EngineType;

TEST (SimdDispatch, TheEnvironmentVariableChoosesThePathAtStart)
{
    const char* wanted = std::getenv ("VANDREL_SIMD");
    const bool avx2 = vnd::dsp::simdPathAvailable (SimdPath::avx2);
    if (wanted == nullptr)
    {
        EXPECT_EQ (vnd::dsp::startupSimdPath(), avx2 ? SimdPath::avx2 : SimdPath::baseline);
    }
    else if (std::strcmp (wanted, "baseline") == 0)
    {
        EXPECT_EQ (vnd::dsp::startupSimdPath(), SimdPath::baseline);
    }
    EXPECT_TRUE (vnd::dsp::simdPathAvailable (SimdPath::baseline));
    EXPECT_EQ (vnd::dsp::kernelsFor (SimdPath::scalar), nullptr);
}

struct BatchCase
{
    const char* name;
    double sampleRate;
    int voices;                   // enabled voices, from the first
    vnd::EngineType engines[2];   // even and odd voices
    float formant;
    bool moveMidway;              // character, feedback and formant change, and voice 1 switches engine
    float formantSpread = 0.0f;   // voice i shifts by formant + i x spread
    bool staggered = false;       // voice i is enabled from block i on: Spectral voices' frames fall on different samples
};

void PrintTo (const BatchCase& c, std::ostream* os) { *os << c.name; }

std::vector<float> renderChorus (const BatchCase& c, SimdPath path)
{
    const auto before = vnd::dsp::currentSimdPath();
    vnd::dsp::useSimdPath (path);
    auto chorus = std::make_unique<vnd::dsp::PolyChorus>();
    chorus->prepare (c.sampleRate);
    vnd::dsp::useSimdPath (before);

    std::array<vnd::VoiceParams, 8> voices {};
    for (int i = 0; i < 8; ++i)
    {
        auto& v = voices[(size_t) i];
        v.enabled = i < c.voices;
        v.engine = c.engines[i % 2];
        v.rate = 0.3f + 0.4f * (float) i;
        v.delay = 8.0f + 3.0f * (float) i;
        v.depth = 2.0f + 0.5f * (float) i;
        v.feedback = 0.4f;
        v.character = 0.3f + 0.05f * (float) i;
        v.formant = c.formant + c.formantSpread * (float) i;
        v.pan = -0.8f + 0.2f * (float) i;
    }

    juce::Random random (99);
    const int length = (int) (0.6 * c.sampleRate);
    std::vector<float> out;
    const int sizes[] = { 512, 7, 300, 1, 129, 64, 511, 33 };
    juce::AudioBuffer<float> buffer (2, 512);
    for (int start = 0, b = 0; start < length; ++b)
    {
        const int n = std::min (sizes[b % 8], length - start);
        if (c.moveMidway && start >= length / 2 && voices[1].character < 0.9f)
        {
            for (auto& v : voices)
            {
                v.character = 0.9f;
                v.feedback = -0.6f;
                v.formant = std::fpclassify (c.formant) == FP_ZERO ? 2.0f : -c.formant;
            }
            voices[1].engine = voices[1].engine == E::Tape ? E::BBD : E::Tape;
        }
        if (c.staggered)
            for (int i = 0; i < 8; ++i)
                voices[(size_t) i].enabled = i < c.voices && i <= b;
        buffer.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, random.nextFloat() * 0.6f - 0.3f);
        chorus->process (buffer, {}, voices);
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                out.push_back (buffer.getSample (ch, i));
        start += n;
    }
    return out;
}

class BatchedVoices : public ::testing::TestWithParam<BatchCase>
{
};

// Within the accuracy the reference renders keep: vector tanh is a few ulp from libm's.
TEST_P (BatchedVoices, SoundAsTheSameVoicesStepOneByOne)
{
    const auto& c = GetParam();
    const auto reference = renderChorus (c, SimdPath::scalar);
    const auto batched = renderChorus (c, vnd::dsp::startupSimdPath());
    ASSERT_EQ (reference.size(), batched.size());
    float worst = 0.0f;
    for (size_t i = 0; i < reference.size(); ++i)
        worst = std::max (worst, std::abs (reference[i] - batched[i]));
    EXPECT_LE (worst, 1.0e-5f);
}

INSTANTIATE_TEST_SUITE_P (Voices, BatchedVoices,
                          ::testing::Values (BatchCase { "EightBbd96k", 96000.0, 8, { E::BBD, E::BBD }, 0.0f, false },
                                             BatchCase { "FiveTapeFormant", 44100.0, 5, { E::Tape, E::Tape }, 3.0f, false },
                                             BatchCase { "ThreeMixedMoving", 48000.0, 3, { E::BBD, E::Tape }, 0.0f, true },
                                             BatchCase { "SevenMixedFormantMoving", 22050.0, 7, { E::Tape, E::BBD }, -2.5f, true },
                                             BatchCase { "SixWithGranularAndSpectral", 48000.0, 6, { E::BBD, E::Spectral }, 1.5f, true },
                                             BatchCase { "EightGranularFormant", 48000.0, 8, { E::Granular, E::Granular }, 2.0f, false },
                                             BatchCase { "FourGranularAndBbdMoving", 44100.0, 4, { E::Granular, E::BBD }, 0.0f, true },
                                             // Shifts that differ per voice: within the parameter's range, and past it
                                             // (sources further than a band away).
                                             BatchCase { "EightBbdShiftsApart", 48000.0, 8, { E::BBD, E::BBD }, -3.0f, false, 0.85f },
                                             BatchCase { "SixTapeShiftsBeyondRange", 48000.0, 6, { E::Tape, E::Tape }, -3.0f, false, 2.2f },
                                             BatchCase { "SevenSpectralStaggered", 44100.0, 7, { E::Spectral, E::Spectral }, 0.0f, false, 0.0f, true },
                                             BatchCase { "EightSpectralStaggeredMoving", 48000.0, 8, { E::Spectral, E::Spectral }, 1.0f, true, 0.0f, true }),
                          [] (const auto& test) { return std::string (test.param.name); });
} // namespace

namespace
{
// The bins of a spectral frame worked a vector at a time agree with the bin-by-bin step,
// nulls of either sign included (where a vector atan2 has no answer of its own).
TEST (SpectralBins, VectorKernelsMatchTheBinByBinStep)
{
    using vnd::dsp::SpectralBinJob;
    constexpr std::size_t n = SpectralBinJob::numBins;

    struct Frame
    {
        std::array<float, n> re {}, im {}, binMagnitude {}, magnitude {}, smeared {}, phaseOffset {}, target {};

        SpectralBinJob job (SpectralBinJob::Hold hold)
        {
            SpectralBinJob j;
            j.re = re.data();
            j.im = im.data();
            j.binMagnitude = binMagnitude.data();
            j.magnitude = magnitude.data();
            j.smeared = smeared.data();
            j.phaseOffset = phaseOffset.data();
            j.target = target.data();
            j.hold = hold;
            j.tracking = 0.015f;
            j.decay = 0.97f;
            j.smear = 0.42f;
            j.freeze = 1.0f;
            j.jitterSmoothing = 0.18f;
            return j;
        }
    };

    juce::Random random (15);
    Frame input;
    for (std::size_t j = 0; j < n; ++j)
    {
        input.re[j] = (random.nextFloat() - 0.5f) * 40.0f;
        input.im[j] = (random.nextFloat() - 0.5f) * 40.0f;
        input.magnitude[j] = random.nextFloat() * 20.0f;
        input.phaseOffset[j] = random.nextFloat() - 0.5f;
        input.target[j] = random.nextFloat() - 0.5f;
    }
    // Nulls of every sign, in vector lanes and in the plain tail and edges.
    const std::pair<float, float> nulls[] = { { 0.0f, 0.0f }, { -0.0f, 0.0f }, { 0.0f, -0.0f }, { -0.0f, -0.0f } };
    for (std::size_t k = 0; k < 4; ++k)
        for (const std::size_t j : { k, 17 + k, 252 + k })
            std::tie (input.re[j], input.im[j]) = nulls[k];
    input.re[256] = -0.0f;
    input.im[256] = 0.0f;

    for (const auto path : { SimdPath::baseline, SimdPath::avx2 })
    {
        if (! vnd::dsp::simdPathAvailable (path))
            continue;
        for (const auto hold : { SpectralBinJob::Hold::take, SpectralBinJob::Hold::follow, SpectralBinJob::Hold::decay })
        {
            Frame plain = input, vector = input;
            vnd::dsp::spectral::runBins (plain.job (hold));
            vnd::dsp::kernelsFor (path)->spectralBins (vector.job (hold));

            const auto near = [] (const std::array<float, n>& got, const std::array<float, n>& want, const char* what)
            {
                for (std::size_t j = 0; j < n; ++j)
                {
                    ASSERT_TRUE (std::isfinite (got[j])) << what << " of bin " << j;
                    ASSERT_NEAR (got[j], want[j], 1.0e-5f * std::max (1.0f, std::abs (want[j]))) << what << " of bin " << j;
                }
            };
            SCOPED_TRACE (vnd::dsp::nameOf (path));
            near (vector.re, plain.re, "real part");
            near (vector.im, plain.im, "imaginary part");
            near (vector.binMagnitude, plain.binMagnitude, "magnitude");
            near (vector.magnitude, plain.magnitude, "held magnitude");
            near (vector.smeared, plain.smeared, "smeared magnitude");
            near (vector.phaseOffset, plain.phaseOffset, "phase offset");
        }
    }
}
} // namespace

namespace
{
// Shifts per voice at the start and the end of a chunk (equal when held); the chunk after
// ramps back.
struct FormantKernelCase
{
    const char* name;
    int voices;
    std::array<float, 8> from, to;
};

void PrintTo (const FormantKernelCase& c, std::ostream* os) { *os << c.name; }

class FormantKernels : public ::testing::TestWithParam<FormantKernelCase>
{
};

// The kernels choose a band's envelope sources in different ways by how the voices' shifts
// lie: each way, and the switches between them inside a chunk, must give every voice the
// one-voice shifter's output bit for bit, in the wide and the narrow kernels of each path.
TEST_P (FormantKernels, GiveTheOneVoiceShifterOutputBitForBit)
{
    using vnd::dsp::FormantBatchJob;
    using vnd::dsp::FormantShifter;
    constexpr std::size_t stride = vnd::dsp::VoiceBatchJob::maxVoices;
    constexpr int samples = 256, chunks = 4;
    const auto& c = GetParam();
    const bool moving = c.from != c.to;
    const auto voices = (std::size_t) c.voices;

    // Rows of interleaved input and shift, chunk after chunk. No shift is below 0.01 in
    // size: the kernels only ever run working shifters.
    std::vector<float> input ((std::size_t) (chunks * samples) * stride), shift (input.size());
    juce::Random random (7);
    for (std::size_t k = 0; k < (std::size_t) (chunks * samples); ++k)
        for (std::size_t v = 0; v < stride; ++v)
        {
            const auto s = std::min (v, voices - 1);
            const float along = (float) (k % samples) / (float) samples;
            const bool back = (k / samples) % 2 == 1;
            float f = c.from[s] + (c.to[s] - c.from[s]) * (back ? 1.0f - along : along);
            if (std::abs (f) < 0.01f)
                f = 0.01f;
            shift[k * stride + v] = f;
            input[k * stride + v] = (random.nextFloat() - 0.5f) * (0.2f + 0.3f * (float) s);
        }

    std::vector<FormantShifter> reference (voices);
    std::vector<float> want (input.size());
    for (std::size_t v = 0; v < voices; ++v)
    {
        reference[v].prepare (44100.0);
        for (std::size_t k = 0; k < (std::size_t) (chunks * samples); ++k)
            want[k * stride + v] = reference[v].process (input[k * stride + v], shift[k * stride + v]);
    }

    for (const auto path : { SimdPath::baseline, SimdPath::avx2 })
    {
        if (! vnd::dsp::simdPathAvailable (path))
            continue;
        const auto* kernels = vnd::dsp::kernelsFor (path);
        for (const auto kernel : { kernels->formant.wide, kernels->formant.narrow })
        {
            std::vector<FormantShifter> shifters (voices);
            FormantBatchJob job;
            job.voices = c.voices;
            job.samples = samples;
            job.shiftMoves = moving;
            for (std::size_t v = 0; v < voices; ++v)
            {
                shifters[v].prepare (44100.0);
                job.shifters[v] = &shifters[v];
            }
            std::vector<float> got = input;
            for (std::size_t chunk = 0; chunk < (std::size_t) chunks; ++chunk)
            {
                job.io = got.data() + chunk * samples * stride;
                job.shift = shift.data() + chunk * samples * stride;
                kernel (job);
            }

            int mismatches = 0;
            for (std::size_t k = 0; k < (std::size_t) (chunks * samples); ++k)
                for (std::size_t v = 0; v < voices; ++v)
                {
                    const auto at = k * stride + v;
                    if (std::bit_cast<std::uint32_t> (got[at]) != std::bit_cast<std::uint32_t> (want[at]) && ++mismatches <= 3)
                        ADD_FAILURE() << vnd::dsp::nameOf (path) << (kernel == kernels->formant.wide ? " wide" : " narrow") << ": voice "
                                      << v << ", sample " << k << " gave " << got[at] << ", one voice " << want[at];
                }
            EXPECT_EQ (mismatches, 0) << vnd::dsp::nameOf (path);
        }
    }
}

// A kernel keeps its source placements from chunk to chunk. Chunk by chunk the shifts
// below hold still, then one voice's moves, then all of them, then fewer voices run, then
// the first set again: each voice must still get the one-voice shifter's output bit for bit.
TEST (FormantKernels, KeptPlacementsFollowShiftsAndVoicesBetweenChunks)
{
    using vnd::dsp::FormantBatchJob;
    using vnd::dsp::FormantShifter;
    constexpr std::size_t stride = vnd::dsp::VoiceBatchJob::maxVoices;
    constexpr std::size_t samples = 64;
    struct Chunk
    {
        int voices;
        std::array<float, 8> shifts;
    };
    const std::vector<Chunk> chunks { { 8, { 3, 3, 3, 3, -2, -2, 1, 1 } }, { 8, { 3, 3, 3, 3, -2, -2, 1, 1 } },
                                      { 8, { 3, 3, -6, 3, -2, -2, 1, 1 } }, { 8, { -1, 2, -6, 5, 0.5f, -4, 6, -3 } },
                                      { 5, { -1, 2, -6, 5, 0.5f, 0, 0, 0 } },  { 8, { -1, 2, -6, 5, 0.5f, -4, 6, -3 } } };

    std::vector<float> input (chunks.size() * samples * stride);
    juce::Random random (11);
    for (auto& x : input)
        x = random.nextFloat() - 0.5f;

    for (const auto path : { SimdPath::baseline, SimdPath::avx2 })
    {
        if (! vnd::dsp::simdPathAvailable (path))
            continue;
        const auto* kernels = vnd::dsp::kernelsFor (path);
        for (const auto kernel : { kernels->formant.wide, kernels->formant.narrow })
        {
            std::vector<FormantShifter> reference (stride), shifters (stride);
            for (std::size_t v = 0; v < stride; ++v)
            {
                reference[v].prepare (48000.0);
                shifters[v].prepare (48000.0);
            }
            vnd::dsp::FormantPlacements placements;
            std::vector<float> got = input;
            std::vector<float> shift (samples * stride);
            int mismatches = 0;
            for (std::size_t c = 0; c < chunks.size(); ++c)
            {
                const auto& chunk = chunks[c];
                // The narrow kernel takes half a vector's voices at most.
                const int voices = kernel == kernels->formant.narrow ? std::min (chunk.voices, kernels->width / 2) : chunk.voices;
                FormantBatchJob job;
                job.voices = voices;
                job.samples = (int) samples;
                job.placements = &placements;
                for (std::size_t v = 0; v < stride; ++v)
                {
                    job.shifters[v] = &shifters[v];
                    shift[v] = chunk.shifts[v];
                }
                job.io = got.data() + c * samples * stride;
                job.shift = shift.data();
                kernel (job);

                for (std::size_t k = 0; k < samples; ++k)
                    for (std::size_t v = 0; v < (std::size_t) voices; ++v)
                    {
                        const auto at = (c * samples + k) * stride + v;
                        const float want = reference[v].process (input[at], chunk.shifts[v]);
                        if (std::bit_cast<std::uint32_t> (got[at]) != std::bit_cast<std::uint32_t> (want) && ++mismatches <= 3)
                            ADD_FAILURE() << vnd::dsp::nameOf (path) << (kernel == kernels->formant.wide ? " wide" : " narrow")
                                          << ": chunk " << c << ", voice " << v << ", sample " << k;
                    }
            }
            EXPECT_EQ (mismatches, 0) << vnd::dsp::nameOf (path);
        }
    }
}

constexpr std::array<float, 8> defaultShifts { -2.0f, 2.0f, -0.75f, -3.0f, 3.0f, -1.5f, 1.5f, 1.5f };

INSTANTIATE_TEST_SUITE_P (
    Shifts, FormantKernels,
    ::testing::Values (
        FormantKernelCase { "OneShiftForAll", 8, { 3, 3, 3, 3, 3, 3, 3, 3 }, { 3, 3, 3, 3, 3, 3, 3, 3 } },
        FormantKernelCase { "AllDownApart", 4, { -1, -3, -4.5f, -0.2f }, { -1, -3, -4.5f, -0.2f } },
        FormantKernelCase { "AllAtTheLowestShift", 2, { -6, -6 }, { -6, -6 } },
        FormantKernelCase { "DefaultShiftsOfSevenVoices", 7, defaultShifts, defaultShifts },
        // -6 takes the band above as the lower source: three choices per band.
        FormantKernelCase { "RangeEnds", 5, { 6, -6, 0.01f, -0.01f, -6 }, { 6, -6, 0.01f, -0.01f, -6 } },
        FormantKernelCase { "BeyondTheRange", 6, { -9, 4, 13, -0.5f, 7.5f, -12 }, { -9, 4, 13, -0.5f, 7.5f, -12 } },
        FormantKernelCase { "OneShiftMovingApart", 8, { 2, 2, 2, 2, 2, 2, 2, 2 }, { 2, -6, 6, -2, 0.5f, -4, 5, 1 } },
        FormantKernelCase { "MovingAcrossZeroAndOutOfRange", 3, { 3, -5, 1 }, { -3, -8, 1 } }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
