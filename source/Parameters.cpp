#include "Parameters.h"

namespace vnd
{
juce::String IDs::voice (int voiceIndex, const char* suffix)
{
    return "v" + juce::String (voiceIndex + 1) + "_" + suffix;
}

namespace
{
    std::unique_ptr<juce::AudioParameterFloat> makeFloat (const juce::String& id, const juce::String& name,
                                                          float start, float end, float interval, float skew,
                                                          float defaultValue, const juce::String& label = {})
    {
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                            juce::NormalisableRange<float> (start, end, interval, skew),
                                                            defaultValue,
                                                            juce::AudioParameterFloatAttributes().withLabel (label));
    }
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (makeFloat (IDs::mix, "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f));
    layout.add (makeFloat (IDs::output, "Output", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB"));
    layout.add (makeFloat (IDs::width, "Stereo Width", 0.0f, 2.0f, 0.001f, 1.0f, 1.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { IDs::bypass, 1 }, "Bypass", false));

    const juce::StringArray engines { "BBD", "Granular", "Tape", "Spectral" };

    for (int i = 0; i < numVoices; ++i)
    {
        const auto prefix = "Voice " + juce::String (i + 1) + " ";
        const auto fi = static_cast<float> (i);
        const auto id = [i] (const char* suffix) { return juce::ParameterID { IDs::voice (i, suffix), 1 }; };

        layout.add (std::make_unique<juce::AudioParameterBool> (id ("enabled"), prefix + "Enabled", i < 4));
        layout.add (std::make_unique<juce::AudioParameterBool> (id ("solo"), prefix + "Solo", false));
        layout.add (std::make_unique<juce::AudioParameterChoice> (id ("engine"), prefix + "Engine", engines, i & 3));
        layout.add (makeFloat (IDs::voice (i, "level"), prefix + "Level", -60.0f, 6.0f, 0.01f, 1.0f, -9.0f, "dB"));
        layout.add (makeFloat (IDs::voice (i, "pan"), prefix + "Pan", -1.0f, 1.0f, 0.001f, 1.0f, defaultPans[(size_t) i]));
        layout.add (makeFloat (IDs::voice (i, "delay"), prefix + "Delay", 2.0f, 80.0f, 0.01f, 0.5f, 14.0f + 3.0f * fi, "ms"));
        layout.add (makeFloat (IDs::voice (i, "depth"), prefix + "Depth", 0.0f, 12.0f, 0.01f, 0.55f, 2.0f + 0.35f * fi, "ms"));
        layout.add (makeFloat (IDs::voice (i, "rate"), prefix + "Rate", 0.03f, 8.0f, 0.001f, 0.35f, 0.23f + 0.11f * fi, "Hz"));
        layout.add (makeFloat (IDs::voice (i, "feedback"), prefix + "Feedback", -0.85f, 0.85f, 0.001f, 1.0f, 0.08f));
        layout.add (makeFloat (IDs::voice (i, "formant"), prefix + "Formant", -6.0f, 6.0f, 0.01f, 1.0f, defaultFormants[(size_t) i], "st"));
        layout.add (makeFloat (IDs::voice (i, "character"), prefix + "Character", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f));
    }

    return layout;
}
} // namespace vnd
