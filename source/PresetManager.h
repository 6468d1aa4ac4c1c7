#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vnd
{
// Placeholder until the factory table lands: keeps "presetName" and "formatVersion".
class PresetManager
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    void loadFactoryPreset (int index);
    juce::String getCurrentPresetName() const;

    juce::AudioProcessorValueTreeState& parameters;
    juce::StringArray names;
};
} // namespace vnd
