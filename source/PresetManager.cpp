#include "PresetManager.h"

#include "Parameters.h"
#include "SavedState.h"

namespace vnd
{
namespace
{
    // Writes a plain value the way a host would, so the audio thread and the host see it at once.
    void setPlain (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plain)
    {
        if (auto* parameter = state.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }
} // namespace

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state)
    : parameters (state)
{
    for (const auto& preset : factoryTable())
        names.add (preset.name);

    if (! parameters.state.hasProperty (savedState::presetName))
        parameters.state.setProperty (savedState::presetName, names.isEmpty() ? juce::String() : names[0], nullptr);
    parameters.state.setProperty (savedState::formatVersion, savedState::currentFormatVersion, nullptr);
}

void PresetManager::loadFactoryPreset (int index)
{
    const auto& table = factoryTable();
    if (table.empty())
        return;

    const auto& preset = table[(size_t) juce::jlimit (0, (int) table.size() - 1, index)];

    setPlain (parameters, IDs::mix, preset.mix);
    setPlain (parameters, IDs::width, preset.width);
    setPlain (parameters, IDs::output, preset.output);
    setPlain (parameters, IDs::bypass, 0.0f);

    const auto count = (int) preset.voices.size();
    for (int v = 0; v < numVoices; ++v)
    {
        VoiceParams off;
        off.enabled = false;
        const auto voice = v < count ? preset.voices[(size_t) v].params() : off;

        for (const auto& parameter : voiceParameters)
        {
            // Voices past the preset's count are only switched off and un-soloed: they keep
            // their settings, so switching them back on restores them.
            if (v >= count && parameter.field != VoiceField::enabled && parameter.field != VoiceField::solo)
                continue;
            setPlain (parameters, IDs::voice (v, parameter.suffix), parameter.plainOf (voice));
        }
    }

    parameters.state.setProperty (savedState::presetName, juce::String (preset.name), nullptr);
    parameters.state.setProperty (savedState::formatVersion, savedState::currentFormatVersion, nullptr);
}

juce::String PresetManager::getCurrentPresetName() const
{
    const auto* name = parameters.state.getPropertyPointer (savedState::presetName);
    return name != nullptr ? name->toString() : juce::String ("Init");
}
} // namespace vnd
