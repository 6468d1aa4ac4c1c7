/*
 * Checks realtime safety in three ways. NoAllocation runs processBlock over six rate and
 * block-size pairs with every voice enabled, changing engines, formant, solo, bypass and one
 * voice's enabled flag mid-stream. It then counts processBlockBypassed and releaseResources as
 * well. AllocationCounter confirms that the counter sees operator new, HeapBlock and AudioBuffer
 * allocations. Denormals checks that a long feedback decay into silence yields no subnormal,
 * non-finite or over-range sample.
 */
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

namespace
{
using vnd::test::setPlain;

struct RealtimeCase
{
    double sampleRate;
    int blockSize;
};

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
void PrintTo (const RealtimeCase& c, std::ostream* os) { *os << (int) c.sampleRate << "Hz_" << c.blockSize; }

class NoAllocation : public ::testing::TestWithParam<RealtimeCase>
{
};

// processBlock must never touch the heap: run every voice and every engine,
// switch engines and bypass mid-stream, and count allocations on this thread.
TEST_P (NoAllocation, ProcessBlockAllocatesNothing)
{
    const auto c = GetParam();
    VandrelAudioProcessor p;
    for (int i = 0; i < 8; ++i)
        setPlain (p, vnd::IDs::voice (i, "enabled"), 1.0f);
    p.prepareToPlay (c.sampleRate, c.blockSize);

    juce::AudioBuffer<float> buffer (2, c.blockSize);
    juce::MidiBuffer midi;
    juce::Random r (99);
    // This runs about 0.6 s of audio, with at least four blocks so the changes at one third and
    // two thirds land on distinct blocks. For example, 22050 Hz with 1-sample blocks gives 13230
    // blocks, and 192000 Hz with 4096-sample blocks gives 28.
    const int blocks = std::max (4, (int) (0.6 * c.sampleRate) / c.blockSize);

    std::size_t allocations = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
                buffer.setSample (ch, i, r.nextFloat() - 0.5f);

        // Voices 0 to 3 get engines 1, 2, 3 and 0, and voices 4 to 7 repeat that pattern.
        if (b == blocks / 3)
        {
            for (int i = 0; i < 8; ++i)
                setPlain (p, vnd::IDs::voice (i, "engine"), (float) ((i + 1) & 3));
            setPlain (p, "v2_formant", 4.0f);
            setPlain (p, "v1_solo", 1.0f);
        }
        // From here on, the run covers the bypassed path together with one voice being switched
        // off.
        if (b == 2 * blocks / 3)
        {
            setPlain (p, "bypass", 1.0f);
            setPlain (p, "v3_enabled", 0.0f);
        }

        vnd::test::ScopedAllocationCounter counter;
        p.processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0u);

    {
        // The bypassed path and releaseResources are held to the same rule as processBlock,
        // counted in one scope after the loop.
        vnd::test::ScopedAllocationCounter counter;
        p.processBlockBypassed (buffer, midi);
        p.releaseResources();
        EXPECT_EQ (counter.count(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, NoAllocation,
                          ::testing::Values (RealtimeCase { 22050.0, 1 }, RealtimeCase { 44100.0, 64 },
                                             RealtimeCase { 48000.0, 512 }, RealtimeCase { 96000.0, 1024 },
                                             RealtimeCase { 192000.0, 4096 }, RealtimeCase { 88200.0, 333 }));

// Storing each pointer in this volatile sink marks the allocations as used, so they cannot be
// optimised away before the counter sees them.
void* volatile escape = nullptr;

TEST (AllocationCounter, SeesOperatorNewAndMalloc)
{
    vnd::test::ScopedAllocationCounter counter;
    auto v = std::make_unique<std::vector<float>> (100);
    escape = v->data();
    juce::HeapBlock<float> h (100);
    escape = h.get();
    juce::AudioBuffer<float> buffer (2, 64);
    escape = buffer.getWritePointer (0);
    // The expected minimum is four: the vector object and its storage, the HeapBlock, and the
    // AudioBuffer's channel data. GE allows for any extra internal allocations.
    EXPECT_GE (counter.count(), 4u);
}

TEST (Denormals, LongSilenceAfterLoudFeedbackLeavesNoSubnormalOutput)
{
    VandrelAudioProcessor p;
    for (int i = 0; i < 8; ++i)
    {
        setPlain (p, vnd::IDs::voice (i, "enabled"), 1.0f);
        // Feedback of plus and minus 0.85, alternating by voice, gives long decays of both signs.
        setPlain (p, vnd::IDs::voice (i, "feedback"), (i % 2) ? -0.85f : 0.85f);
    }
    setPlain (p, "mix", 1.0f);
    p.prepareToPlay (48000.0, 512);
    auto in = vnd::test::noise (48000, 1.0f);
    // One second of noise is followed by nineteen seconds of zeros, so the feedback tails fade for
    // a long time toward the subnormal range.
    in.resize (48000 * 20, 0.0f);
    const auto out = vnd::test::render (p, { in, in });
    for (const auto& channel : out)
        for (float s : channel)
            ASSERT_TRUE (std::isfinite (s) && std::fpclassify (s) != FP_SUBNORMAL && std::abs (s) <= 1.0f);
}
} // namespace
