#include "PluginEditor.h"
#include "PluginProcessor.h"

VandrelAudioProcessorEditor::VandrelAudioProcessorEditor (VandrelAudioProcessor& processor)
    : AudioProcessorEditor (processor), processorRef (processor), generic (processor)
{
    addAndMakeVisible (generic);
    setSize (1200, 920);
}

VandrelAudioProcessorEditor::~VandrelAudioProcessorEditor() = default;

void VandrelAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1b1b1f));
}

void VandrelAudioProcessorEditor::resized()
{
    generic.setBounds (getLocalBounds());
}
