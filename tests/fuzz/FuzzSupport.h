#pragma once

#include <cstdio>
#include <cstdlib>

#include "PluginProcessor.h"

namespace vnd::fuzz
{
// A fuzzer's finding must stop the run, so a broken invariant aborts with a line saying which.
[[noreturn]] inline void fail (const juce::String& what)
{
    std::fprintf (stderr, "invariant broken: %s\n", what.toRawUTF8());
    std::abort();
}

// What the audio thread reads after any restore: every raw value finite and inside its
// parameter's range, and a state tree that still has its own type.
inline void checkParameters (VandrelAudioProcessor& processor)
{
    auto& parameters = processor.parameters;
    if (parameters.state.getType().toString() != "VND_STATE")
        fail ("state type is " + parameters.state.getType().toString());

    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            fail ("a parameter without a range");

        const auto value = parameters.getRawParameterValue (ranged->paramID)->load();
        const auto& range = ranged->getNormalisableRange();
        if (! std::isfinite (value) || value < range.start || value > range.end)
            fail (ranged->paramID + " = " + juce::String (value));

        const auto normalised = ranged->getValue();
        if (! std::isfinite (normalised) || normalised < 0.0f || normalised > 1.0f)
            fail (ranged->paramID + " normalised = " + juce::String (normalised));
    }

    // The name lookup must cope with whatever the restored tree holds.
    (void) processor.presetManager.getCurrentPresetName().length();
}

// One processor for the whole run: building one per input would dominate the run time,
// and every input starts from the same default state anyway.
struct Harness
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    VandrelAudioProcessor processor;
    juce::MemoryBlock defaults;

    Harness()
    {
        processor.prepareToPlay (48000.0, 64);
        processor.getStateInformation (defaults);
    }

    void restoreDefaults()
    {
        processor.setStateInformation (defaults.getData(), (int) defaults.getSize());
    }

    static Harness& get()
    {
        static Harness harness;
        return harness;
    }
};
} // namespace vnd::fuzz
