#include <gtest/gtest.h>

#include "dsp/VoiceBatch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using vnd::dsp::SimdPath;

namespace
{
// The LFO's vector sine returns libm's float bit for bit: over a dense sample of the
// phases the LFO forms (0 to 2 pi) and at the places where its reduction changes course,
// in the wide and the narrow kernels of each path.
TEST (LfoSine, EqualsLibmBitForBit)
{
    constexpr float twoPi = 6.2831855f;
    std::vector<float> x;
    for (auto bits = std::bit_cast<std::uint32_t> (1.0e-30f); bits <= std::bit_cast<std::uint32_t> (twoPi); bits += 997)
        x.push_back (std::bit_cast<float> (bits));
    // Tiny values and zeros, the direct/reduced boundary, every quadrant edge and its
    // neighbours, negative phases, and values only libm itself handles.
    for (const float v : { 0.0f, -0.0f, 0x1p-12f, 0x0.fffffep-12f, 1.0e-40f, 0.75f, 0.7853982f, 1.5707964f, 3.1415927f,
                           4.712389f, twoPi, -0.5f, -2.0f, -4.0f, 119.99999f, 120.0f, -300.0f, 1.0e6f,
                           std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        for (const float w : { v, std::nextafter (v, 0.0f), std::nextafter (v, 10.0f) })
            x.push_back (w);
    x.push_back (0.0f); // a tail shorter than a vector

    for (const auto path : { SimdPath::baseline, SimdPath::avx2 })
    {
        if (! vnd::dsp::simdPathAvailable (path))
            continue;
        const auto* kernels = vnd::dsp::kernelsFor (path);
        for (const auto sine : { kernels->lfoSine.wide, kernels->lfoSine.narrow })
        {
            std::vector<float> y (x.size());
            sine (x.data(), y.data(), (int) x.size());
            int mismatches = 0;
            for (std::size_t i = 0; i < x.size(); ++i)
            {
                const float want = std::sin (x[i]);
                const bool same = std::bit_cast<std::uint32_t> (y[i]) == std::bit_cast<std::uint32_t> (want)
                                  || (std::isnan (y[i]) && std::isnan (want));
                if (! same && ++mismatches <= 5)
                    ADD_FAILURE() << vnd::dsp::nameOf (path) << ": sin (" << std::hexfloat << x[i] << ") gave " << y[i]
                                  << ", libm " << want;
            }
            EXPECT_EQ (mismatches, 0) << vnd::dsp::nameOf (path) << " over " << x.size() << " values";
        }
    }
}

// Phases taken ahead move on by a comparison where a step takes a floor: for any phase in
// [0, 1) and increment in [0, 1) both must give the same bits, at the wrap (a sum just
// below, at and above one) and anywhere else.
TEST (LfoPhase, AdvancingByComparisonGivesTheFloorsPhase)
{
    std::vector<std::pair<float, float>> cases;
    std::mt19937 random (5);
    std::uniform_real_distribution<float> spread (0.0f, 1.0f);
    const auto unit = [&] { return std::min (spread (random), 0.99999994f); }; // the distribution may round up to 1
    for (int i = 0; i < 200000; ++i)
        cases.emplace_back (unit(), unit() * (i % 2 == 0 ? 1.0f : 1.0e-3f));
    for (const float phase : { 0.0f, 0.5f, 0.99999994f, 0.75f, 1.0e-30f })
        for (const float increment : { 0.0f, 0.5f, 0.25f, 0.99999994f, 1.0e-7f, 8.0f / 22050.0f, 0.03f / 192000.0f })
            cases.emplace_back (phase, increment);

    int mismatches = 0;
    for (const auto& [phase, increment] : cases)
    {
        float floored = phase;
        vnd::dsp::step::advanceLfo (floored, increment, 1.0f);
        const float compared = vnd::dsp::step::advancePhase (phase, increment);
        if (std::bit_cast<std::uint32_t> (floored) != std::bit_cast<std::uint32_t> (compared) && ++mismatches <= 5)
            ADD_FAILURE() << std::hexfloat << phase << " + " << increment << ": floor gave " << floored << ", comparison " << compared;
    }
    EXPECT_EQ (mismatches, 0);
}
} // namespace
