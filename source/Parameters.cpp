/*
 * Builds the host-facing parameter set from the voiceParameters table and the four master
 * settings, then finds each parameter again by the same identifiers. createParameterLayout
 * registers a master group and then one group per voice, each holding the table's rows in order.
 * defaultVoiceParams and ParameterHandles walk the same table, so a row added there reaches the
 * layout, the defaults and the handles alike. IDs::voice is the single place per-voice identifiers
 * are spelled, which keeps registration and lookup in step.
 */
#include "Parameters.h"

#include <algorithm>
#include <cstring>

namespace vnd
{
juce::String IDs::voice (int voiceIndex, const char* suffix)
{
    // Every per-voice identifier carries one of the schema's suffixes; anything else would
    // find no parameter and read as zero.
    jassert (std::any_of (voiceSuffixes.begin(), voiceSuffixes.end(), [suffix] (const char* s) { return std::strcmp (s, suffix) == 0; }));
    // Voice numbers shown to hosts start at 1, so index 2 with "delay" gives "v3_delay".
    return "v" + juce::String (voiceIndex + 1) + "_" + suffix;
}

VoiceParams defaultVoiceParams (int voiceIndex)
{
    // Each table row writes its own field, so every field the table lists takes that voice's
    // default, whatever VoiceParams starts with.
    VoiceParams params;
    for (const auto& parameter : voiceParameters)
        parameter.store (params, parameter.defaultFor (voiceIndex));
    return params;
}

namespace
{
    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                          float start, float end, float interval, float skew,
                                                          float defaultValue, const juce::String& label = {})
    {
        // Every ParameterID is version 1. Interval and skew go straight into the
        // NormalisableRange, so a skew below 1 gives more of the control's travel to the low end.
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                            juce::NormalisableRange<float> (start, end, interval, skew),
                                                            defaultValue,
                                                            juce::AudioParameterFloatAttributes().withLabel (label));
    }

    std::unique_ptr<juce::RangedAudioParameter> makeVoiceParameter (const VoiceParameter& p, int voiceIndex,
                                                                   const juce::StringArray& engines)
    {
        const auto id = IDs::voice (voiceIndex, p.suffix);
        const auto name = "Voice " + juce::String (voiceIndex + 1) + " " + p.word;
        const auto defaultValue = p.defaultFor (voiceIndex);

        switch (p.type)
        {
            case VoiceParameter::Type::toggle:
                // A toggle's default arrives as a plain 0 or 1 and counts as on from 0.5, as its
                // store does.
                return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue >= 0.5f);
            case VoiceParameter::Type::choice:
                // The plain default is truncated to an index into the engines list, so 3.0f
                // selects the fourth engine.
                return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, engines, (int) defaultValue);
            case VoiceParameter::Type::number:
                break;
        }
        // Only number rows use the table's range, step, skew and unit.
        return makeFloat (id, name, p.start, p.end, p.interval, p.skew, defaultValue, p.label);
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    // Hosts list the parameters group after group, so the master group comes first and the
    // voices follow in order: the flat order, which hosts index automation by, stays the
    // registration order of every build before the groups.
    auto master = std::make_unique<juce::AudioProcessorParameterGroup> ("master", "Master", "|");
    master->addChild (makeFloat (IDs::mix, "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f));
    master->addChild (makeFloat (IDs::output, "Output", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB"));
    master->addChild (makeFloat (IDs::width, "Stereo Width", 0.0f, 2.0f, 0.001f, 1.0f, 1.0f));
    master->addChild (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { IDs::bypass, 1 }, "Bypass", false));

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::move (master));

    juce::StringArray engines;
    for (const auto* name : engineNames)
        engines.add (name);

    // Groups are named "voice1", "voice2" and so on. Inside each group the parameters follow the
    // table, which the header's static_assert ties to VoiceField order.
    for (int i = 0; i < numVoices; ++i)
    {
        const auto number = juce::String (i + 1);
        auto voice = std::make_unique<juce::AudioProcessorParameterGroup> ("voice" + number, "Voice " + number, "|");
        for (const auto& parameter : voiceParameters)
            voice->addChild (makeVoiceParameter (parameter, i, engines));
        layout.add (std::move (voice));
    }

    return layout;
}

namespace
{
    juce::RangedAudioParameter& existing (const juce::AudioProcessorValueTreeState& state, const juce::String& id)
    {
        // Lookup is by string identifier, so the state must have been built from
        // createParameterLayout.
        auto* parameter = state.getParameter (id);
        // Every identifier here is made by the same code that made the layout.
        jassert (parameter != nullptr);
        return *parameter;
    }
} // namespace

ParameterHandles::ParameterHandles (const juce::AudioProcessorValueTreeState& state)
    : mix (existing (state, IDs::mix)),
      output (existing (state, IDs::output)),
      width (existing (state, IDs::width)),
      bypass (existing (state, IDs::bypass))
{
    // Each slot is filled at the row's field index, the same index voice() reads back.
    for (int i = 0; i < numVoices; ++i)
        for (const auto& parameter : voiceParameters)
            voices[(size_t) i][(size_t) parameter.field] = &existing (state, IDs::voice (i, parameter.suffix));
}
} // namespace vnd
