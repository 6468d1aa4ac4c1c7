#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/DspBasics.h"

namespace vnd
{
namespace IDs
{
    inline const juce::String mix { "mix" };
    inline const juce::String output { "output" };
    inline const juce::String width { "width" };
    inline const juce::String bypass { "bypass" };

    // "v" + voice number (index + 1) + "_" + suffix, e.g. voice(0, "level") == "v1_level".
    juce::String voice (int voiceIndex, const char* suffix);
} // namespace IDs

inline constexpr int numVoices = 8;
inline constexpr int numParameters = 4 + numVoices * 11;

// The per-voice suffixes in registration order.
inline constexpr std::array<const char*, 11> voiceSuffixes { "enabled", "solo", "engine", "level", "pan", "delay",
                                                             "depth", "rate", "feedback", "formant", "character" };

inline constexpr std::array<float, numVoices> defaultPans { -0.8f, -0.3f, 0.3f, 0.8f, -0.6f, -0.15f, 0.15f, 0.6f };
inline constexpr std::array<float, numVoices> defaultFormants { -2.0f, 2.0f, -0.75f, 0.0f, -3.0f, 3.0f, -1.5f, 1.5f };

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace vnd
