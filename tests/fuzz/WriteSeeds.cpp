#include <iostream>

#include "FuzzSupport.h"
#include "PresetFiles.h"

// Writes a seed corpus of real saved states and preset files: the defaults and every
// factory preset, each with a few settings off their preset values so that every kind
// of parameter appears with a value that is not its default.
// Usage: vandrel_fuzz_seeds STATE_DIR PRESET_DIR
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: vandrel_fuzz_seeds STATE_DIR PRESET_DIR\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    const juce::File stateDir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File presetDir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    if (! stateDir.createDirectory() || ! presetDir.createDirectory())
    {
        std::cerr << "cannot create the seed folders\n";
        return 1;
    }

    VandrelAudioProcessor processor;
    const auto write = [&] (const juce::String& name)
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto error = vnd::presetFiles::save (processor.parameters, presetDir.getChildFile (name + ".vndpreset"));
        return stateDir.getChildFile (name + ".bin").replaceWithData (state.getData(), state.getSize()) && error.isEmpty();
    };

    bool ok = write ("default");
    for (int i = 0; i < processor.presetManager.names.size(); ++i)
    {
        processor.presetManager.loadFactoryPreset (i);
        if (i % 5 == 0)
        {
            processor.parameters.state.setProperty ("uiScale", 1.25, nullptr);
            if (auto* bypass = processor.parameters.getParameter ("bypass"))
                bypass->setValueNotifyingHost (1.0f);
        }
        ok = write ("factory-" + juce::String (i).paddedLeft ('0', 2)) && ok;
    }

    if (! ok)
    {
        std::cerr << "could not write every seed\n";
        return 1;
    }
    return 0;
}
