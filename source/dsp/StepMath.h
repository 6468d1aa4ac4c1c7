#pragma once

// The maths of the per-sample steps, written once for any number type: a plain float
// (one voice) or a SIMD batch of floats (one voice per slot of the batch). Num<F>
// gathers the operations whose spelling differs between the two; Num<float> is here,
// the batch specialisation in simd/BatchMath.h, so only code that steps batches pulls
// in the SIMD library.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace vnd::dsp
{
template <class F>
struct Num;

// The saturation stages' tanh for one value: the SIMD library's, as the batches take it,
// within a few ulp of libm's. libm's tanhf branches on its argument's range, and an audio
// signal crossing those ranges costs it more in mispredicted branches than its arithmetic.
float vectorTanh (float x) noexcept;

template <>
struct Num<float>
{
    using U = std::uint32_t;

    static float tanh (float x) noexcept { return vectorTanh (x); }
    static float sin (float x) noexcept { return std::sin (x); }
    static float exp2 (float x) noexcept { return std::exp2 (x); }
    static float floor (float x) noexcept { return std::floor (x); }
    static float abs (float x) noexcept { return std::abs (x); }
    static float select (bool c, float a, float b) noexcept { return c ? a : b; }
    static float bySign (float v, float negative, float otherwise) noexcept { return std::signbit (v) ? negative : otherwise; }
    // The same bits: a value held still, not merely an equal one.
    static bool allEqual (float a, float b) noexcept { return std::bit_cast<U> (a) == std::bit_cast<U> (b); }
    static float min (float a, float b) noexcept { return std::min (a, b); }
    static float max (float a, float b) noexcept { return std::max (a, b); }
    static float clamp (float x, float lo, float hi) noexcept { return std::clamp (x, lo, hi); }
    static float toFloat (U u) noexcept { return static_cast<float> (u); }
    static float hypot (float x, float y) noexcept { return std::hypot (x, y); }
    static float atan2 (float y, float x) noexcept { return std::atan2 (y, x); }
    static void sincos (float x, float& s, float& c) noexcept
    {
        s = std::sin (x);
        c = std::cos (x);
    }
    static float load (const float* p) noexcept { return *p; }
    static void store (float x, float* p) noexcept { *p = x; }
};

// What a member that a step reads is to the code that moves voices into a batch and back
// (each engine lists its members once, in forEachState):
enum class Role
{
    state,       // read and written by the step: loaded into the batch and stored back
    constant,    // read only, fixed since prepare: loaded
    coefficient, // read only, follows Character between steps: loaded, and reloaded when it moves
};

namespace step
{
    // One-pole low-pass towards x.
    template <class F>
    F onePole (F& state, F coef, F x) noexcept
    {
        state = coef * (state - x) + x;
        return state;
    }

    // Moves a sine LFO's phase on by one sample.
    template <class F>
    void advanceLfo (F& phase, F rateHz, F sampleRate) noexcept
    {
        phase = phase + rateHz / sampleRate;
        phase = phase - Num<F>::floor (phase);
    }

    // The same phase as advanceLfo's for an increment in [0, 1) from a phase in [0, 1):
    // the sum lies in [0, 2), where its floor is 0 or 1 and taking 1 off is exact. A
    // comparison instead of a floor shortens the chain from one step's phase to the next,
    // which is all the work of a run of phases taken ahead.
    inline float advancePhase (float phase, float increment) noexcept
    {
        const float v = phase + increment;
        return v >= 1.0f ? v - 1.0f : v;
    }

    inline constexpr float lfoTwoPi = 6.2831855f;

    // Sine LFO: the value at the phase before the advance.
    template <class F>
    F lfo (F& phase, F rateHz, F sampleRate) noexcept
    {
        const F v = Num<F>::sin (lfoTwoPi * phase);
        advanceLfo (phase, rateHz, sampleRate);
        return v;
    }

    // An engine's LFO step: over a batch's phases, or an Lfo's (which may have its sines
    // taken ahead, DspBasics.h).
    template <class L, class F>
    F sweep (L& l, F rateHz, F sampleRate) noexcept
    {
        return lfo (l.phase, rateHz, sampleRate);
    }

    // xorshift32, uniform in [-1, 1).
    template <class F, class U>
    F noise (U& state) noexcept
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return Num<F>::toFloat (state) * 4.656612873077393e-10f - 1.0f; // 2^-31
    }

    // First-order high-pass.
    template <class F>
    F dcBlock (F& x1, F& y1, F coef, F x) noexcept
    {
        const F y = coef * y1 + (x - x1);
        x1 = x;
        y1 = y;
        return y;
    }

    // Catmull-Rom through four neighbouring samples, t in [0, 1) after y0.
    template <class F>
    F catmullRom (F ym1, F y0, F y1, F y2, F t) noexcept
    {
        const F c1 = 0.5f * (y1 - ym1);
        const F c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
        const F c3 = 0.5f * (y2 - ym1) + 1.5f * (y0 - y1);
        return y0 + t * (c1 + t * (c2 + t * c3));
    }

    // Keeps a modulated delay above one sample; the period is 1000 / sample rate in ms.
    template <class F>
    F depthLimit (F delayMs, F depthMs, F samplePeriodMs) noexcept
    {
        using N = Num<F>;
        return N::min (N::max (delayMs - samplePeriodMs, F (0.0f)) / 1.05f, N::max (depthMs, F (0.0f)));
    }
} // namespace step
} // namespace vnd::dsp
