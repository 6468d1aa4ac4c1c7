#include "PolyChorus.h"

namespace vnd::dsp
{
namespace
{
    constexpr std::uint32_t seedBase = 0x6D2B79F5u;
    constexpr std::uint32_t seedStep = 0x9E3779B9u;
} // namespace

void PolyChorus::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;

    for (std::size_t i = 0; i < lanes.size(); ++i)
    {
        lanes[i].prepare (sampleRate, seedBase + static_cast<std::uint32_t> (i) * seedStep, &telemetry.voices[i]);
        level[i].reset (sampleRate, 0.02);
        pan[i].reset (sampleRate, 0.02);
    }

    dryLeft.setDelay (latencySamples);
    dryRight.setDelay (latencySamples);

    for (auto* ramp : { &mix, &output, &width, &voiceNorm })
        ramp->reset (sampleRate, 0.02);
    wet.reset (sampleRate, 0.01);

    tailLength = std::max (1, juce::roundToInt (0.35 * sampleRate));
    reset();
}

void PolyChorus::reset() noexcept
{
    for (auto& lane : lanes)
        lane.reset();

    dryLeft.clear();
    dryRight.clear();

    mix.setCurrentAndTargetValue (0.5f);
    output.setCurrentAndTargetValue (1.0f);
    width.setCurrentAndTargetValue (1.0f);
    voiceNorm.setCurrentAndTargetValue (0.5f);
    wet.setCurrentAndTargetValue (1.0f);
    wetPrimed = false;

    for (std::size_t i = 0; i < lanes.size(); ++i)
    {
        level[i].setCurrentAndTargetValue (0.0f);
        pan[i].setCurrentAndTargetValue (0.0f);
        tail[i] = 0;
    }
}

void PolyChorus::process (juce::AudioBuffer<float>& buffer, const GlobalParams& globals,
                          const std::array<VoiceParams, numVoices>& voices) noexcept
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;

    output.setTargetValue (decibelsToGain (globals.outputDb));
    width.setTargetValue (juce::jlimit (0.0f, 2.0f, globals.width));

    const float wetTarget = globals.bypass ? 0.0f : 1.0f;
    if (! wetPrimed)
    {
        wet.setCurrentAndTargetValue (wetTarget);
        wetPrimed = true;
    }
    else
    {
        wet.setTargetValue (wetTarget);
    }

    bool anySolo = false;
    for (const auto& v : voices)
        anySolo = anySolo || v.solo;
    mix.setTargetValue (anySolo ? 1.0f : juce::jlimit (0.0f, 1.0f, globals.mix));

    std::array<bool, numVoices> active {};
    int audibleCount = 0;
    for (std::size_t i = 0; i < lanes.size(); ++i)
    {
        const auto& v = voices[i];
        lanes[i].setTargets (v);
        const bool audible = anySolo ? v.solo : v.enabled;
        active[i] = v.enabled || v.solo;
        if (active[i])
            tail[i] = tailLength;
        level[i].setTargetValue (audible ? decibelsToGain (v.level) : 0.0f);
        pan[i].setTargetValue (v.pan);
        audibleCount += audible ? 1 : 0;
    }
    voiceNorm.setTargetValue (1.0f / std::sqrt (static_cast<float> (std::max (audibleCount, 1))));

    const int numSamples = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    const bool stereo = right != nullptr;

    constexpr float pi = juce::MathConstants<float>::pi;
    float inPeakL = 0.0f, inPeakR = 0.0f, outPeakL = 0.0f, outPeakR = 0.0f;
    double inSumL = 0.0, inSumR = 0.0, outSumL = 0.0, outSumR = 0.0;

    for (int n = 0; n < numSamples; ++n)
    {
        // A non-finite host sample would poison every delay line and filter it reaches.
        float L = left[n];
        float R = stereo ? right[n] : L;
        if (! std::isfinite (L))
            L = 0.0f;
        if (! std::isfinite (R))
            R = 0.0f;
        const float mono = 0.5f * (L + R);

        inPeakL = std::max (inPeakL, std::abs (L));
        inPeakR = std::max (inPeakR, std::abs (R));
        inSumL += static_cast<double> (L) * L;
        inSumR += static_cast<double> (R) * R;

        const float dryL = dryLeft.process (L);
        const float dryR = dryRight.process (R);

        const float norm = voiceNorm.getNextValue();
        float accL = 0.0f, accR = 0.0f;

        for (std::size_t i = 0; i < lanes.size(); ++i)
        {
            const float g = level[i].getNextValue() * norm;
            float y;

            if (! active[i] && tail[i] > 0)
            {
                --tail[i];
                y = lanes[i].process (0.0f, voices[i]);
                if (tail[i] == 0)
                    lanes[i].reset();
            }
            else if (g < 1.0e-6f && tail[i] <= 0)
            {
                pan[i].getNextValue();
                continue;
            }
            else
            {
                y = lanes[i].process (active[i] ? mono : 0.0f, voices[i]);
            }

            const float p = pan[i].getNextValue();
            const float v = g * y;

            if (stereo)
            {
                auto& law = panLaw[i];
                if (! juce::exactlyEqual (p, law.value))
                {
                    const float a = (juce::jlimit (-1.0f, 1.0f, p) + 1.0f) * pi / 4.0f;
                    law = { p, std::cos (a), std::sin (a) };
                }
                accL += v * law.cosine;
                accR += v * law.sine;
            }
            else
            {
                accL += 0.70710677f * v;
                accR += 0.70710677f * v;
            }
        }

        const float mid = 0.5f * (accL + accR);
        const float side = 0.5f * (accL - accR) * width.getNextValue();
        const float wetL = mid + side;
        const float wetR = mid - side;

        const float m = mix.getNextValue();
        if (! juce::exactlyEqual (m, mixLaw.value))
            mixLaw = { m, std::cos (m * pi / 2.0f), std::sin (m * pi / 2.0f) };
        const float wetGain = mixLaw.sine;
        const float dryGain = mixLaw.cosine;

        const float og = output.getNextValue();
        const float yL = softClip ((wetL * wetGain + dryL * dryGain) * og);
        const float yR = softClip ((wetR * wetGain + dryR * dryGain) * og);

        const float b = wet.getNextValue();
        const float outL = dryL + b * (yL - dryL);
        const float outR = dryR + b * (yR - dryR);

        if (stereo)
        {
            left[n] = outL;
            right[n] = outR;
        }
        else
        {
            left[n] = 0.5f * (outL + outR);
        }

        outPeakL = std::max (outPeakL, std::abs (outL));
        outPeakR = std::max (outPeakR, std::abs (outR));
        outSumL += static_cast<double> (outL) * outL;
        outSumR += static_cast<double> (outR) * outR;
    }

    const double k = static_cast<double> (std::max (numSamples, 1));
    auto& m = telemetry.meters;
    publish (m[0], inPeakL);
    publish (m[1], inPeakR);
    publish (m[2], static_cast<float> (std::sqrt (inSumL / k)));
    publish (m[3], static_cast<float> (std::sqrt (inSumR / k)));
    publish (m[4], outPeakL);
    publish (m[5], outPeakR);
    publish (m[6], static_cast<float> (std::sqrt (outSumL / k)));
    publish (m[7], static_cast<float> (std::sqrt (outSumR / k)));
}
} // namespace vnd::dsp
