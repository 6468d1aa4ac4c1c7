#include <gtest/gtest.h>

#include "dsp/VoiceBatch.h"

#include <bit>
#include <cmath>
#include <limits>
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
} // namespace
