#include "PluginProcessor.h"

// Linked by the programs that run the processor without the face (the renderer, the fuzzers,
// the benchmarks of the audio path) in place of the plug-in's editor. JUCE's generic editor
// keeps createEditor consistent with hasEditor, should one of them ever be asked for it.
juce::AudioProcessorEditor* VandrelAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}
