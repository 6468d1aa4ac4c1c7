#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "DspBasics.h"
#include "Engines.h"
#include "FramePlans.h"
#include "SpectralBins.h"

namespace vnd::dsp
{
// Schroeder allpass diffuser of fixed length.
struct Allpass
{
    std::vector<float> buffer;
    std::size_t index = 0;

    // Sizes the ring to `samples` zeros (allocates).
    void prepare (int samples)
    {
        buffer.assign (static_cast<std::size_t> (samples), 0.0f);
        index = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        index = 0;
    }

    float process (float in, float g) noexcept
    {
        const float out = buffer[index] - g * in;
        buffer[index] = in + g * out;
        if (++index == buffer.size())
            index = 0;
        return out;
    }
};

namespace spectral
{
    // The Character from which the spectrum starts to freeze.
    inline constexpr float freezeStart = 0.72f;

    // Smoothstep from Character 0.72 (no freeze) to 1 (full freeze).
    template <class F>
    F freezeAmount (F character) noexcept
    {
        using N = Num<F>;
        const F x = N::clamp ((character - freezeStart) / 0.28f, 0.0f, 1.0f);
        return x * x * (3.0f - 2.0f * x);
    }
} // namespace spectral

// One step of the Spectral engine for one voice (F = float) or one voice per slot (F a
// batch). S holds the members SpectralEngine::forEachState lists, as for bbdStep, and the
// four parts that reach into the engine's rings: takeOverlap, writeInput, hop (the frame,
// when the hop is done) and followTone.
template <class F, class S>
[[gnu::always_inline]] inline F spectralStep (S& s, F x, const StepParams<F>& p, F sampleRate, F samplePeriodMs) noexcept
{
    using N = Num<F>;
    F y = s.takeOverlap();

    const F ax = N::abs (x);
    s.inputLevel = ax + (s.inputLevel - ax) * N::select (ax > s.inputLevel, s.levelAttack, s.levelRelease);

    const F ch = N::clamp (p.character, 0.0f, 1.0f);
    const F z = spectral::freezeAmount (ch);
    const F fb = N::clamp (p.feedback, -0.85f, 0.85f);
    const F f = N::abs (fb) / 0.85f;

    // Less feedback while frozen: the held spectrum already sustains the sound.
    s.writeInput (FeedbackClip<F>::apply ((1.0f - 0.48f * z) * 0.88f * fb * s.feedbackSample + x));
    s.hop (ch, z, f);

    const F g = 0.34f * ch + 0.38f;
    for (auto& d : s.diffusers)
        y = d.process (y, g);

    s.line.push (y);
    s.lfoValue = step::sweep (s.lfo, p.rate, sampleRate);
    const F depth = step::depthLimit (p.delay, p.depth, samplePeriodMs);
    s.delayMs = depth * s.lfoValue + p.delay;
    const F w = s.line.read (s.delayMs * 0.001f * sampleRate);

    s.followTone (7000.0f - 2200.0f * z * f);
    s.feedbackSample = step::onePole (s.tone.state, s.tone.coef, step::dcBlock (s.dc.x1, s.dc.y1, s.dc.coef, w));
    return 0.954993f * w; // -0.4 dB
}

// A 512-point STFT with a hop of 128 that jitters phases and, past 72 % Character,
// freezes a held and smeared spectrum; then four diffusers and a chorus delay with
// a filtered feedback path back to its input. The analysis and resynthesis delay
// the signal by exactly fftSize samples.
struct SpectralEngine
{
    static constexpr std::size_t fftSize = 512;
    static constexpr std::size_t numBins = fftSize / 2 + 1;
    static constexpr int hopSize = 128;
    static constexpr std::size_t overlapSize = 3 * fftSize;
    static constexpr float freezeStart = spectral::freezeStart;

    ModDelay line;
    Lfo lfo;
    OnePole tone;
    DcBlocker dc;
    float feedbackSample = 0.0f;
    float lfoValue = 0.0f;
    float delayMs = 0.0f;
    // The real frame is transformed as a complex one of half its length, even samples in
    // the real parts and odd ones in the imaginary parts, and one pass of twiddles splits
    // that into the frame's spectrum (and joins it again before the inverse): half the
    // transform, with no work on imaginary parts known to be zero, and a complex plan,
    // which runs without allocating.
    static constexpr std::size_t halfSize = fftSize / 2;
    // FFTW's plans for the two buffers below, made by prepare (never on the audio thread).
    FramePlans transform;
    // The frame in time: read as floats, fftSize samples in order. Both buffers keep the
    // alignment the plans were made for, so FFTW runs its vector codelets on them.
    alignas (64) std::array<std::complex<float>, halfSize> frame {};
    alignas (64) std::array<std::complex<float>, halfSize> bins {};
    // exp (-2 pi i k / fftSize) for k below halfSize, parts apart so the passes run in vectors.
    std::array<float, halfSize> twiddleRe {};
    std::array<float, halfSize> twiddleIm {};
    // The bin each band of the editor's spectrum shows, for this rate.
    std::array<std::size_t, std::tuple_size_v<decltype (VoiceTelemetry::spectrum)>> spectrumBin {};
    std::array<float, fftSize> input {};
    std::array<float, overlapSize> overlap {};
    std::array<float, fftSize> window {};
    std::array<float, numBins> binMagnitude {};
    std::array<float, numBins> magnitude {};
    std::array<float, numBins> smeared {};
    std::array<float, numBins> phaseOffset {};
    std::array<float, numBins> binRe {};
    std::array<float, numBins> binIm {};
    std::array<float, numBins> jitterTarget {};
    std::array<float, numBins> jitterWeight {};
    // The vector kernel for the bins, or null for one bin at a time; chosen in prepare.
    void (*binKernel) (const SpectralBinJob&) noexcept = nullptr;
    std::array<Allpass, 4> diffusers;
    Noise noise;
    std::size_t inputWrite = 0;
    std::size_t overlapRead = 0;
    int hopCountdown = static_cast<int> (fftSize);
    bool hasFrame = false;
    float inputLevel = 0.0f;
    float levelAttack = 0.0f;
    float levelRelease = 0.0f;
    float toneCutoff = 0.0f;
    double sampleRate = 44100.0;
    float samplePeriodMs = static_cast<float> (1000.0 / 44100.0);
    VoiceTelemetry* telemetry = nullptr;

    // Calls fn (role, member of each s...) for every member the step reads per sample, as
    // ModulatedLine::forEachState does for the delay engines. The frame's own work reads
    // the record itself, and the rings stay there: a batch keeps each voice's place in them.
    template <class Fn, class... S>
    static void forEachState (Fn&& fn, S&... s)
    {
        fn (Role::state, s.line...);
        fn (Role::state, s.lfo.phase...);
        fn (Role::state, s.tone.state...);
        fn (Role::coefficient, s.tone.coef...);
        fn (Role::state, s.dc.x1...);
        fn (Role::state, s.dc.y1...);
        fn (Role::constant, s.dc.coef...);
        fn (Role::state, s.feedbackSample...);
        fn (Role::state, s.lfoValue...);
        fn (Role::state, s.delayMs...);
        fn (Role::state, s.inputLevel...);
        fn (Role::constant, s.levelAttack...);
        fn (Role::constant, s.levelRelease...);
        fn (Role::state, s.toneCutoff...);
        for (std::size_t d = 0; d < std::tuple_size_v<decltype (diffusers)>; ++d)
            fn (Role::state, s.diffusers[d]...);
        fn (Role::state, s.input...);
        fn (Role::state, s.inputWrite...);
        fn (Role::state, s.overlap...);
        fn (Role::state, s.overlapRead...);
        fn (Role::state, s.hopCountdown...);
    }

    // Sizes every buffer for the rate and clears. Allocates: never call during a block.
    void prepare (double newSampleRate, std::uint32_t seed, VoiceTelemetry* telemetryRecord);

    // Silence; the noise generator and the window are kept.
    void clear() noexcept;

    float process (float x, const VoiceParams& p) noexcept
    {
        return spectralStep (*this, x, { p.delay, p.depth, p.rate, p.feedback, p.character }, static_cast<float> (line.sampleRate),
                             samplePeriodMs);
    }

    static float freezeAmount (float character) noexcept { return spectral::freezeAmount (character); }

    // The parts of the step that reach into the engine's rings and its frame, for one voice;
    // a batch has its own, slot by slot.

    // The resynthesis is read before this sample's input is written: that is the 512-sample delay.
    float takeOverlap() noexcept
    {
        const float y = overlap[overlapRead];
        overlap[overlapRead] = 0.0f;
        if (++overlapRead == overlapSize)
            overlapRead = 0;
        return y;
    }

    void writeInput (float v) noexcept
    {
        input[inputWrite] = v;
        if (++inputWrite == fftSize)
            inputWrite = 0;
    }

    void hop (float ch, float z, float f) noexcept
    {
        if (--hopCountdown == 0)
        {
            processFrame (ch, z, f);
            hopCountdown = hopSize;
        }
    }

    void followTone (float cutoff) noexcept
    {
        if (std::abs (cutoff - toneCutoff) > 1.0f)
            retune (cutoff);
    }

    // Out of line, as processFrame, so the batch kernels built for other instruction sets
    // call the one copy built for every CPU.
    void retune (float cutoff) noexcept;

    // Analyses the last fftSize inputs and overlap-adds their resynthesis, from this
    // sample's input write and overlap read positions on.
    void processFrame (float ch, float z, float f) noexcept;

    // Between the windowed frame in `frame` and the half spectrum in binRe and binIm.
    void forwardTransform() noexcept;
    void inverseTransform() noexcept;

    float* frameSamples() noexcept { return reinterpret_cast<float*> (frame.data()); }
};
} // namespace vnd::dsp
