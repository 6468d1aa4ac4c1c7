#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "FactoryPresets.h"

namespace vnd
{
// Applies factory presets to the parameters and keeps the current preset's name
// in the parameter tree, so the name travels with the host state and preset files.
// Message thread only.
class PresetManager
{
public:
    explicit PresetManager (juce::AudioProcessorValueTreeState& state);

    // Out-of-range indices are clamped to the first or last preset.
    void loadFactoryPreset (int index);

    // "Init" when the tree carries no name.
    juce::String getCurrentPresetName() const;

    juce::AudioProcessorValueTreeState& parameters;
    juce::StringArray names; // factory preset names; the position is the preset index
};
} // namespace vnd
