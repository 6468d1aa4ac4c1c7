#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

#include "Parameters.h"
#include "PresetManager.h"
#include "dsp/PolyChorus.h"

class VandrelAudioProcessor : public juce::AudioProcessor
{
public:
    VandrelAudioProcessor();
    ~VandrelAudioProcessor() override;

    const juce::String getName() const override { return "Vandrel"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;

    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 15.0; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    vnd::dsp::ChorusTelemetry& getTelemetry() noexcept { return chorus.getTelemetry(); }

private:
    // Held from the destructor's body until every member below is gone; see the destructor.
    std::optional<juce::MessageManagerLock> teardownLock;

public:
    juce::AudioProcessorValueTreeState parameters;
    vnd::PresetManager presetManager;

private:
    // The raw values of one voice's parameters, in VoiceField order.
    using VoiceParamPointers = std::array<std::atomic<float>*, vnd::numVoiceFields>;

    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputValue = nullptr;
    std::atomic<float>* widthValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::array<VoiceParamPointers, vnd::numVoices> voiceValues;

    // Makes the LV2 wrapper send the host every parameter's value on its next run; nothing in
    // other formats, whose hosts read the values themselves. Not on the audio thread.
    void announceParametersToLv2Host();

    // The voices' parameter snapshot for one block, read through voiceValues.
    std::array<vnd::VoiceParams, vnd::numVoices> readVoices() const noexcept;

    vnd::dsp::PolyChorus chorus;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VandrelAudioProcessor)
};
