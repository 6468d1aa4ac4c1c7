#include "PresetManager.h"

namespace vnd
{
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : parameters (state)
{
    names.add ("Init");
    if (! parameters.state.hasProperty ("presetName"))
        parameters.state.setProperty ("presetName", names.isEmpty() ? juce::String() : names[0], nullptr);
    parameters.state.setProperty ("formatVersion", 1, nullptr);
}

void PresetManager::loadFactoryPreset (int) {}

juce::String PresetManager::getCurrentPresetName() const
{
    const auto* name = parameters.state.getPropertyPointer ("presetName");
    return name != nullptr ? name->toString() : juce::String ("Init");
}
} // namespace vnd
