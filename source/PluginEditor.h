#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class VandrelAudioProcessor;

// Interim editor: the framework's generic parameter list inside the face's frame.
class VandrelAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VandrelAudioProcessorEditor (VandrelAudioProcessor& processor);
    ~VandrelAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    VandrelAudioProcessor& processorRef;
    juce::GenericAudioProcessorEditor generic;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VandrelAudioProcessorEditor)
};
