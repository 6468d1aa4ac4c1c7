#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <optional>
#include <vector>

#include <juce_dsp/juce_dsp.h>

#include "DspBasics.h"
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

// A 512-point STFT with a hop of 128 that jitters phases and, past 72 % Character,
// freezes a held and smeared spectrum; then four diffusers and a chorus delay with
// a filtered feedback path back to its input. The analysis and resynthesis delay
// the signal by exactly fftSize samples.
struct SpectralEngine
{
    static constexpr int fftOrder = 9;
    static constexpr std::size_t fftSize = 512;
    static constexpr std::size_t numBins = fftSize / 2 + 1;
    static constexpr int hopSize = 128;
    static constexpr std::size_t overlapSize = 3 * fftSize;
    // The Character from which the spectrum starts to freeze.
    static constexpr float freezeStart = 0.72f;

    ModDelay line;
    Lfo lfo;
    OnePole tone;
    DcBlocker dc;
    float feedbackSample = 0.0f;
    float lfoValue = 0.0f;
    float delayMs = 0.0f;
    // Made by the first prepare: the FFT's engine plans there, under its process-wide
    // planner lock, and never on the audio thread.
    std::optional<juce::dsp::FFT> fft;
    std::array<std::complex<float>, fftSize> frame {};
    std::array<std::complex<float>, fftSize> bins {};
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

    // Sizes every buffer for the rate and clears. Allocates: never call during a block.
    void prepare (double newSampleRate, std::uint32_t seed, VoiceTelemetry* telemetryRecord);

    // Silence; the noise generator and the window are kept.
    void clear() noexcept;

    float process (float x, const VoiceParams& p) noexcept
    {
        // The resynthesis is read before this sample's input is written: that is the 512-sample delay.
        float y = overlap[overlapRead];
        overlap[overlapRead] = 0.0f;
        if (++overlapRead == overlapSize)
            overlapRead = 0;

        const float ax = std::abs (x);
        inputLevel = ax + (inputLevel - ax) * (ax > inputLevel ? levelAttack : levelRelease);

        const float ch = std::clamp (p.character, 0.0f, 1.0f);
        const float z = freezeAmount (ch);
        const float fb = std::clamp (p.feedback, -0.85f, 0.85f);
        const float f = std::abs (fb) / 0.85f;

        // Less feedback while frozen: the held spectrum already sustains the sound.
        input[inputWrite] = softClip ((1.0f - 0.48f * z) * 0.88f * fb * feedbackSample + x);
        if (++inputWrite == fftSize)
            inputWrite = 0;

        if (--hopCountdown == 0)
        {
            processFrame (ch, z, f);
            hopCountdown = hopSize;
        }

        const float g = 0.34f * ch + 0.38f;
        for (auto& d : diffusers)
            y = d.process (y, g);

        line.push (y);
        lfoValue = lfo.next (p.rate);
        const float depth = depthLimitForPeriod (p.delay, p.depth, samplePeriodMs);
        delayMs = depth * lfoValue + p.delay;
        const float w = line.read (delayMs * 0.001f * static_cast<float> (line.sampleRate));

        const float fc = 7000.0f - 2200.0f * z * f;
        if (std::abs (fc - toneCutoff) > 1.0f)
        {
            tone.setCutoff (fc);
            toneCutoff = fc;
        }

        feedbackSample = tone.process (dc.process (w));
        return 0.954993f * w; // -0.4 dB
    }

    // Smoothstep from Character 0.72 (no freeze) to 1 (full freeze).
    static float freezeAmount (float character) noexcept
    {
        const float x = std::clamp ((character - freezeStart) / 0.28f, 0.0f, 1.0f);
        return x * x * (3.0f - 2.0f * x);
    }

private:
    // Analyses the last fftSize inputs and overlap-adds their resynthesis.
    void processFrame (float ch, float z, float f) noexcept;
};
} // namespace vnd::dsp
