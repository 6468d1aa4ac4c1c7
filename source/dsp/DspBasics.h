#pragma once

// The records and small building blocks every part of the chorus shares.
// Each block has one shape: prepare() takes the sample rate (sizing and allocating
// where the block has buffers), clear() silences its own state without allocating,
// and its per-sample step is noexcept. An owner clears after preparing.

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "StepMath.h"

namespace vnd
{
// Equal to the index of each voice's "engine" choice parameter.
enum class EngineType : int
{
    BBD = 0,
    Granular = 1,
    Tape = 2,
    Spectral = 3
};

// One voice's parameter snapshot, taken once per block.
struct VoiceParams
{
    bool enabled = true;
    bool solo = false;
    EngineType engine = EngineType::BBD;
    float level = -9.0f;
    float pan = 0.0f;
    float delay = 18.0f;
    float depth = 3.0f;
    float rate = 0.5f;
    float feedback = 0.0f;
    float formant = 0.0f;
    float character = 0.5f;
};

inline constexpr int numVoices = 8;
inline constexpr int numEngines = 4;
// The engines' names in EngineType order, as the engine choice lists them.
inline constexpr std::array<const char*, numEngines> engineNames { "BBD", "Granular", "Tape", "Spectral" };

namespace dsp
{
// Every engine's output and the dry path are delayed to this many samples, the latency
// the plug-in reports.
inline constexpr int latencySamples = 512;

// Written by the audio thread as separate relaxed 32-bit stores, read by the
// editor without a lock. Readers may see values of different samples side by side.
struct VoiceTelemetry
{
    std::atomic<std::int32_t> engine { 0 };
    std::atomic<float> modulation { 0.0f };
    std::atomic<float> delayMs { 0.0f };
    std::atomic<float> cutoffHz { 12000.0f };
    std::array<std::atomic<float>, 3> grainPhase { { { 0.0f }, { 1.0f / 3.0f }, { 2.0f / 3.0f } } };
    std::array<std::atomic<float>, 24> spectrum {};
};

struct ChorusTelemetry
{
    // input peak L/R, input RMS L/R, output peak L/R, output RMS L/R
    std::array<std::atomic<float>, 8> meters {};
    std::array<VoiceTelemetry, numVoices> voices;
};

static_assert (std::atomic<float>::is_always_lock_free && std::atomic<std::int32_t>::is_always_lock_free);
static_assert (sizeof (VoiceTelemetry) == 124);

inline void publish (std::atomic<float>& field, float value) noexcept { field.store (value, std::memory_order_relaxed); }
inline void publish (std::atomic<std::int32_t>& field, std::int32_t value) noexcept { field.store (value, std::memory_order_relaxed); }

// Returns x unchanged up to 0.92; above, a tanh knee that approaches but never passes 1.0.
inline float softClip (float x) noexcept
{
    const float a = std::abs (x);
    if (a <= 0.92f)
        return x;
    constexpr float h = 1.0f - 0.92f;
    const float y = 0.92f + h * std::tanh ((a - 0.92f) / h);
    return x < 0.0f ? -y : y;
}

// The soft clip (in the feedback paths and the output stage), for a float or a batch.
template <class F>
struct FeedbackClip;

template <>
struct FeedbackClip<float>
{
    static float apply (float x) noexcept { return softClip (x); }
};

// A sample delay of fixed length; delay 0 passes the input straight through.
struct FixedDelay
{
    std::vector<float> buffer;
    std::size_t write = 0;
    int delay = 0;

    // Sizes the ring to `samples` zeros (call from prepare only: it allocates).
    void setDelay (int samples)
    {
        delay = samples;
        buffer.assign (static_cast<std::size_t> (samples > 0 ? samples : 1), 0.0f);
        write = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        write = 0;
    }

    float process (float x) noexcept
    {
        if (delay == 0)
            return x;
        const float y = buffer[write];
        buffer[write] = x;
        if (++write == buffer.size())
            write = 0;
        return y;
    }
};

// Modulated delay line with a 4-point Catmull-Rom read.
struct ModDelay
{
    double sampleRate = 44100.0;
    std::vector<float> buffer;
    std::size_t write = 0;

    void prepare (double rate, float maxSeconds)
    {
        sampleRate = rate;
        const auto n = static_cast<std::size_t> (std::ceil (maxSeconds * static_cast<float> (rate))) + 8;
        buffer.assign (n, 0.0f);
        write = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        write = 0;
    }

    void push (float x) noexcept
    {
        buffer[write] = x;
        if (++write == buffer.size())
            write = 0;
    }

    // Reads d samples behind the sample just pushed, d clamped to [1, N - 4].
    float read (float d) const noexcept
    {
        const auto n = buffer.size();
        const float nf = static_cast<float> (static_cast<std::int64_t> (n));
        d = d < 1.0f ? 1.0f : std::min (d, nf - 4.0f);
        // Through a signed integer: the same values (write and pos are far below 2^63),
        // without the extra steps an unsigned 64-bit conversion takes.
        float pos = static_cast<float> (static_cast<std::int64_t> (write)) - d - 1.0f;
        while (pos < 0.0f)
            pos += nf;
        auto i = static_cast<std::size_t> (static_cast<std::int64_t> (pos));
        const float t = pos - static_cast<float> (i);
        // pos < N except when float rounding lands exactly on N; wrap without dividing.
        const auto wrap = [n] (std::size_t k) noexcept { return k >= n ? k - n : k; };
        i = wrap (i);
        return step::catmullRom (buffer[i == 0 ? n - 1 : i - 1], buffer[i], buffer[wrap (i + 1)], buffer[wrap (i + 2)], t);
    }
};

struct OnePole
{
    double sampleRate = 44100.0;
    float coef = 0.0f;
    float state = 0.0f;

    void prepare (double rate) noexcept { sampleRate = rate; }
    void clear() noexcept { state = 0.0f; }

    void setCutoff (float hz) noexcept
    {
        constexpr float twoPi = 6.2831855f;
        const float sr = static_cast<float> (sampleRate);
        if (hz >= 1.0f)
            coef = std::exp (-twoPi * static_cast<float> (std::min (0.45 * sampleRate, static_cast<double> (hz))) / sr);
        else
            coef = std::exp (-twoPi / sr);
    }

    float process (float x) noexcept { return step::onePole (state, coef, x); }
};

struct Lfo
{
    double sampleRate = 44100.0;
    float phase = 0.0f;
    // The sines of the coming steps, taken ahead by a run whose rate holds still, which moves
    // the phase on itself at its end; null when each step takes its own.
    const float* ahead = nullptr;

    void prepare (double rate) noexcept { sampleRate = rate; }
    // Each engine starts its sweep at a phase of its own.
    void clear (float startPhase = 0.0f) noexcept { phase = startPhase; }

    // Returns the value at the phase before the advance.
    float next (float rateHz) noexcept { return step::lfo (phase, rateHz, static_cast<float> (sampleRate)); }
};

namespace step
{
    inline float sweep (Lfo& l, float rateHz, float sampleRate) noexcept
    {
        if (l.ahead != nullptr)
            return *l.ahead++;
        return lfo (l.phase, rateHz, sampleRate);
    }
} // namespace step

// First-order high-pass at 18 Hz.
struct DcBlocker
{
    float coef = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    void prepare (double sampleRate) noexcept { coef = static_cast<float> (std::exp (-113.097336 / sampleRate)); }
    void clear() noexcept { x1 = y1 = 0.0f; }

    float process (float x) noexcept { return step::dcBlock (x1, y1, coef, x); }
};

// xorshift32 white noise, uniform in [-1, 1). seed() is its prepare; it has no clear():
// a voice's random sequence runs on across clears rather than repeating after each.
struct Noise
{
    std::uint32_t state = 1;

    void seed (std::uint32_t s, std::uint32_t k) noexcept
    {
        state = s ^ k;
        if (state == 0)
            state = 1;
    }

    float next() noexcept { return step::noise<float> (state); }
};

// Keeps the modulated delay of the BBD, Tape and Spectral engines above one sample.
inline float depthLimit (float delayMs, float depthMs, double sampleRate) noexcept
{
    return step::depthLimit (delayMs, depthMs, static_cast<float> (1000.0 / sampleRate));
}

// The same limit with the one-sample period in milliseconds, static_cast<float> (1000.0 / sampleRate),
// worked out once in prepare rather than divided again every sample.
inline float depthLimitForPeriod (float delayMs, float depthMs, float samplePeriodMs) noexcept
{
    return step::depthLimit (delayMs, depthMs, samplePeriodMs);
}
} // namespace dsp
} // namespace vnd
