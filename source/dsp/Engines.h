#pragma once

// The BBD and Tape engines a voice lane can run, and the formant shifter at its end.
// prepare() sizes and allocates; clear() silences without allocating; the
// per-sample steps are inline so the lane's loop compiles to plain arithmetic.

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "DspBasics.h"

namespace vnd::dsp
{
// The smoothed values one step of a delay engine reads, per voice.
template <class F>
struct StepParams
{
    F delay, depth, rate, feedback, character;
};

// The BBD's input gain for a Character: it drives the tanh stage.
template <class F>
F bbdDrive (F character) noexcept
{
    return 2.8f * character + 1.0f;
}

// One step of the BBD engine for one voice (F = float) or one voice per slot (F a
// batch). S holds the members BbdEngine::forEachState lists, under their own names: the
// engine record itself, or a batch loaded from several records. The filter coefficients
// follow Character outside the step (updateCoefficients), as they depend on nothing else.

template <class F, class S>
[[gnu::always_inline]] inline F bbdStep (S& s, F x, const StepParams<F>& p, F sampleRate, F samplePeriodMs) noexcept
{
    using N = Num<F>;
    const F ch = N::clamp (p.character, 0.0f, 1.0f);
    const F drive = bbdDrive (ch);
    const F fb = N::clamp (p.feedback, -0.85f, 0.85f);

    s.line.push (N::tanh ((fb * s.feedbackSample + x) * drive) / drive);

    s.lfoValue = step::sweep (s.lfo, p.rate, sampleRate);
    const F depth = step::depthLimit (p.delay, p.depth, samplePeriodMs);

    // Two draws per step in a fixed order: jitter first, hiss second.
    const F j = step::onePole (s.jitter.state, s.jitter.coef, step::noise<F> (s.noise.state));
    s.delayMs = depth * s.lfoValue + p.delay + j * 0.025f * depth;

    F y = s.line.read (s.delayMs * 0.001f * sampleRate);
    for (auto& f : s.filters)
        y = step::onePole (f.state, f.coef, y);

    const F out = y + (0.00012f * ch + 0.000015f) * step::noise<F> (s.noise.state);
    s.feedbackSample = out;
    return (1.0f + 0.1487f * ch) * out;
}

// One step of the Tape engine, generic as bbdStep over the members TapeEngine::forEachState
// lists; the drift coefficient follows Character outside the step.
template <class F, class S>
[[gnu::always_inline]] inline F tapeStep (S& s, F x, const StepParams<F>& p, F sampleRate, F samplePeriodMs) noexcept
{
    using N = Num<F>;
    const F ch = N::clamp (p.character, 0.0f, 1.0f);
    const F drive = 3.5f * ch + 1.0f;
    const F bias = 0.055f * ch;
    const F fb = 0.92f * N::clamp (p.feedback, -0.85f, 0.85f);

    // Subtracting the bias's own static response keeps silence exactly silent. It depends on
    // Character alone, so it is worked out again only when Character has moved.
    if (! N::allEqual (ch, s.biasCharacter))
    {
        s.biasCharacter = ch;
        s.biasResponse = N::tanh (bias * drive) / drive;
    }
    const F saturated = N::tanh ((fb * s.feedbackSample + x + bias) * drive) / drive - s.biasResponse;
    s.line.push (step::dcBlock (s.dc.x1, s.dc.y1, s.dc.coef, saturated));

    const F l = step::sweep (s.lfo, p.rate, sampleRate);
    const F r = step::onePole (s.drift.state, s.drift.coef, step::noise<F> (s.noise.state));
    const F depth = step::depthLimit (p.delay, p.depth, samplePeriodMs);

    s.wowMs = (0.78f * l + 0.22f * r) * depth;
    s.delayMs = s.wowMs + p.delay;

    const F d1 = s.delayMs * 0.001f * sampleRate;
    const F h1 = s.line.read (d1);
    // The second head trails the first by 0.35 to 1 ms and moves with it.
    const F d2 = (0.65f * ch + 0.35f) * 0.001f * sampleRate + d1;
    const F h2 = s.line.read (d2);

    const F out = h1 - (0.18f * ch + 0.08f) * h2;
    s.feedbackSample = out;
    return (1.0f + 0.071f * ch + 0.294f * (ch * ch)) * out;
}

// What the BBD and Tape engines share: a delay line fed back from the engine's own
// output and swept by a sine LFO plus filtered noise, and the delay it last read at.
// Their steps read these members by name, on an engine or on a batch alike.
struct ModulatedLine
{
    // Calls fn (role, member of each s...) for every member the engines' steps read, the
    // same member of every object at once: this list is what a batch loads from each
    // voice's record and stores back, so a member left out of it never reaches a batch.
    template <class Fn, class... S>
    static void forEachState (Fn&& fn, S&... s)
    {
        fn (Role::state, s.line...);
        fn (Role::state, s.lfo.phase...);
        fn (Role::state, s.noise.state...);
        fn (Role::state, s.feedbackSample...);
        fn (Role::state, s.delayMs...);
    }

    ModDelay line;
    Lfo lfo;
    Noise noise;
    double sampleRate = 44100.0;
    float samplePeriodMs = static_cast<float> (1000.0 / 44100.0);
    float feedbackSample = 0.0f;
    float delayMs = 0.0f;

    // noiseKey decorrelates the engines of one voice, which share its seed.
    void prepare (double newSampleRate, std::uint32_t seed, std::uint32_t noiseKey, float maxSeconds);
    void clear (float lfoStartPhase) noexcept;

    static StepParams<float> stepParams (const VoiceParams& p) noexcept
    {
        return { p.delay, p.depth, p.rate, p.feedback, p.character };
    }
};

// Bucket-brigade chorus: saturating input with feedback, an LFO-swept line with
// a little clock jitter, a four-pole low-pass that darkens with Character, and hiss.
struct BbdEngine : ModulatedLine
{
    std::array<OnePole, 4> filters;
    OnePole jitter;
    float cutoff = 0.0f;
    float lfoValue = 0.0f;

    template <class Fn, class... S>
    static void forEachState (Fn&& fn, S&... s)
    {
        ModulatedLine::forEachState (fn, s...);
        for (std::size_t f = 0; f < std::tuple_size_v<decltype (filters)>; ++f)
        {
            fn (Role::state, s.filters[f].state...);
            fn (Role::coefficient, s.filters[f].coef...);
        }
        fn (Role::state, s.jitter.state...);
        fn (Role::constant, s.jitter.coef...);
        fn (Role::state, s.lfoValue...);
    }

    void prepare (double newSampleRate, std::uint32_t seed);
    void clear() noexcept;

    // Recomputes the filter coefficients when Character has moved the cutoff; true if it did.
    bool updateCoefficients (float character) noexcept;

    float process (float x, const VoiceParams& p) noexcept
    {
        updateCoefficients (p.character);
        return bbdStep (*this, x, stepParams (p), static_cast<float> (sampleRate), samplePeriodMs);
    }
};

// Tape chorus: biased saturating record stage with feedback, a DC-free loop,
// wow from a sine plus random drift, and a second head subtracted from the first.
struct TapeEngine : ModulatedLine
{
    OnePole drift;
    DcBlocker dc;
    float driftCutoff = 0.0f;
    float wowMs = 0.0f;
    // The bias's static response of the record stage, for the Character it was worked out for.
    float biasCharacter = std::numeric_limits<float>::quiet_NaN();
    float biasResponse = 0.0f;

    template <class Fn, class... S>
    static void forEachState (Fn&& fn, S&... s)
    {
        ModulatedLine::forEachState (fn, s...);
        fn (Role::state, s.biasCharacter...);
        fn (Role::state, s.biasResponse...);
        fn (Role::state, s.drift.state...);
        fn (Role::coefficient, s.drift.coef...);
        fn (Role::state, s.dc.x1...);
        fn (Role::state, s.dc.y1...);
        fn (Role::constant, s.dc.coef...);
        fn (Role::state, s.wowMs...);
    }

    void prepare (double newSampleRate, std::uint32_t seed);
    void clear() noexcept;

    // Recomputes the drift coefficient when Character has moved its cutoff; true if it did.
    bool updateCoefficients (float character) noexcept;

    float process (float x, const VoiceParams& p) noexcept
    {
        updateCoefficients (p.character);
        return tapeStep (*this, x, stepParams (p), static_cast<float> (sampleRate), samplePeriodMs);
    }
};

// A biquad in transposed direct form II, a0 normalised to 1.
struct Biquad
{
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;

    // The band-pass with 0 dB peak gain and Q = 1.05 at fc.
    static Biquad bandPass (float fc, float sampleRate) noexcept;
};

// The formant shifter's arithmetic, written once for a float, a vector of one shifter's
// bands, or a batch with one shifter per slot.
namespace formant
{
    inline constexpr int numBands = 12;

    // The band `offset` bands from `band`, clamped to the bands there are.
    constexpr std::size_t bandAt (std::size_t band, int offset) noexcept
    {
        return static_cast<std::size_t> (std::clamp (static_cast<int> (band) + offset, 0, numBands - 1));
    }

    // A band-pass in transposed direct form II. Every band is a band-pass: b1 is zero and
    // b2 is -b0, so one product serves the three taps (the same values; at most a zero's
    // sign differs).
    template <class F>
    F bandPass (F x, F& z1, F& z2, F b0, F a1, F a2) noexcept
    {
        const F t = b0 * x;
        const F y = t + z1;
        z1 = z2 - a1 * y;
        z2 = -t - a2 * y;
        return y;
    }

    // The band's envelope follows |y|, with the attack while |y| is above it. That is
    // exactly where envelope - |y| is negative (an envelope is never -0), so the
    // difference's sign picks the coefficient.
    template <class F>
    void followEnvelope (F& envelope, F y, F attack, F release) noexcept
    {
        const F e = Num<F>::abs (y);
        const F fall = envelope - e;
        envelope = e + fall * Num<F>::bySign (fall, attack, release);
    }

    // What a band is re-weighted by: the envelope it takes, a fraction of the way from its
    // lower source to its upper one, over its own, within a quarter and four times.
    template <class F>
    F ratio (F lower, F upper, F fraction, F envelope) noexcept
    {
        using N = Num<F>;
        const F e = lower + (upper - lower) * fraction;
        return N::min (F (4.0f), N::max (F (0.25f), e / (envelope + 1.0e-5f)));
    }
} // namespace formant

// Moves the spectral envelope by re-weighting twelve half-octave bands with the
// envelope of their neighbours; what the bands do not cover passes unchanged.
struct FormantShifter
{
    static constexpr int numBands = formant::numBands;
    static constexpr std::array<float, numBands> centres { 160.0f, 240.0f, 360.0f, 530.0f, 780.0f, 1130.0f,
                                                            1620.0f, 2250.0f, 3100.0f, 4200.0f, 5600.0f, 7400.0f };

    // The twelve band filters field by field, so they step side by side in
    // vector registers (transposed direct form II, one band per slot).
    struct BandFilters
    {
        std::array<float, numBands> b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, z1 {}, z2 {};

        void set (std::size_t k, const Biquad& q) noexcept
        {
            b0[k] = q.b0;
            b1[k] = q.b1;
            b2[k] = q.b2;
            a1[k] = q.a1;
            a2[k] = q.a2;
            z1[k] = q.z1;
            z2[k] = q.z2;
        }

        void clear() noexcept
        {
            z1.fill (0.0f);
            z2.fill (0.0f);
        }
    };

    BandFilters bands;
    std::array<float, numBands> envelope {};
    float attack = 0.0f;
    float release = 0.0f;
    bool idle = true;

    // Calls fn (role, member of each s...) for every member a shifter's step reads and
    // writes, as ModulatedLine::forEachState does for the delay engines. The band
    // coefficients, attack and release are the same for every shifter at one rate: a batch
    // takes them from its first.
    template <class Fn, class... S>
    static void forEachState (Fn&& fn, S&... s)
    {
        for (std::size_t b = 0; b < static_cast<std::size_t> (numBands); ++b)
        {
            fn (Role::state, s.bands.z1[b]...);
            fn (Role::state, s.bands.z2[b]...);
            fn (Role::state, s.envelope[b]...);
        }
    }

    void prepare (double sampleRate) noexcept;
    void clear() noexcept;

    float process (float x, float f) noexcept
    {
        if (std::abs (f) < 0.01f)
        {
            if (! idle)
                clear();
            return x;
        }
        return shift (x, f);
    }

    // process() over a run of n samples in place, the shift held at f.
    void processRun (float* io, int n, float f) noexcept;

    // What runs a working shifter over a run with its sources placed, built for the
    // instruction set in use (simd/ShifterRun.h); null for the SSE2 build.
    using RunKernel = void (*) (FormantShifter&, float* io, int n) noexcept;
    RunKernel runKernel = nullptr;

    // Where each band takes its envelope from, kept while the shift stays the same
    // (read by the batch kernels, which step several shifters side by side).
    std::array<std::size_t, numBands> sourceBand {};
    std::array<std::size_t, numBands> sourceAbove {};
    std::array<float, numBands> sourceFraction {};
    // Every shift the parameter allows gives every band the source the same number of bands
    // away (-1, 0 or 1, clamped at the edges); this is that number, or `scattered`.
    static constexpr int scattered = 2;
    int sourceOffset = scattered;
    // Counts the placements above, so a kernel that keeps them can tell they still hold.
    std::uint32_t placements = 0;
    float shiftInUse = std::numeric_limits<float>::quiet_NaN();
    // The shift in semitones the sources and the amount were worked out for: a shift held
    // still costs a comparison per sample, not three divisions.
    float shiftHeld = std::numeric_limits<float>::quiet_NaN();
    float amount = std::numeric_limits<float>::quiet_NaN();

    // Two bands per octave; positive f gives each band a lower band's envelope.
    static float bandShiftFor (float f) noexcept { return f / 12.0f + f / 12.0f; }

    // How much of the re-weighted signal replaces the input for a shift of f semitones.
    template <class F>
    static F amountFor (F f) noexcept
    {
        return Num<F>::min (Num<F>::abs (f) / 1.5f, F (1.0f));
    }

    // Follows a shift of f semitones: re-places the sources when the band shift has
    // changed, and returns whether it had.
    bool follow (float f) noexcept;

private:
    bool followShift (float bandShift) noexcept;
    void placeShift (float bandShift) noexcept;
    float shift (float x, float f) noexcept;
};
} // namespace vnd::dsp
