#include "PluginProcessor.h"
#include "SavedState.h"

#include <utility>

namespace
{
float load (const std::atomic<float>* value) noexcept
{
    return value->load (std::memory_order_relaxed);
}

// The field's setter as a constant, so that the compiler inlines it: one block's snapshot
// then costs what field-by-field assignments cost.
template <std::size_t field>
void storeField (vnd::VoiceParams& voice, const std::atomic<float>* value) noexcept
{
    constexpr auto store = vnd::voiceParameters[field].store;
    store (voice, load (value));
}
} // namespace

VandrelAudioProcessor::VandrelAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "VND_STATE", vnd::createParameterLayout()),
      presetManager (parameters)
{
    mixValue = parameters.getRawParameterValue (vnd::IDs::mix);
    outputValue = parameters.getRawParameterValue (vnd::IDs::output);
    widthValue = parameters.getRawParameterValue (vnd::IDs::width);
    bypassValue = parameters.getRawParameterValue (vnd::IDs::bypass);

    for (int i = 0; i < vnd::numVoices; ++i)
        for (const auto& parameter : vnd::voiceParameters)
            voiceValues[(size_t) i][(size_t) parameter.field] = parameters.getRawParameterValue (vnd::IDs::voice (i, parameter.suffix));

    setLatencySamples (vnd::dsp::PolyChorus::latencySamples);
}

VandrelAudioProcessor::~VandrelAudioProcessor()
{
    // The parameter tree flushes values on a timer of the message thread. Some wrappers (LV2
    // on Linux) run that thread themselves and destroy the processor from the host's thread,
    // so the timer could fire inside a half-destroyed tree. The lock keeps the message thread
    // out until the tree and everything after it are gone.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && ! mm->isThisTheMessageThread())
        teardownLock.emplace();
}

void VandrelAudioProcessor::prepareToPlay (double sampleRate, int)
{
    chorus.prepare (sampleRate);
    setLatencySamples (vnd::dsp::PolyChorus::latencySamples);
    // The LV2 wrapper prepares once, while the host instantiates the plug-in.
    announceParametersToLv2Host();
}

void VandrelAudioProcessor::releaseResources()
{
    chorus.reset();
}

bool VandrelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    if (in != out)
        return false;
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

void VandrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (auto ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    vnd::dsp::GlobalParams globals;
    globals.mix = load (mixValue);
    globals.outputDb = load (outputValue);
    globals.width = load (widthValue);
    globals.bypass = load (bypassValue) >= 0.5f;

    const auto voices = readVoices();

    chorus.process (buffer, globals, voices);
}

std::array<vnd::VoiceParams, vnd::numVoices> VandrelAudioProcessor::readVoices() const noexcept
{
    std::array<vnd::VoiceParams, vnd::numVoices> voices;
    for (size_t i = 0; i < voices.size(); ++i)
        [&]<std::size_t... field> (std::index_sequence<field...>)
        {
            (storeField<field> (voices[i], voiceValues[i][field]), ...);
        }(std::make_index_sequence<vnd::numVoiceFields>());
    return voices;
}

void VandrelAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto inputs = getBus (true, 0) != nullptr ? getBus (true, 0)->getNumberOfChannels() : 0;
    for (auto ch = inputs; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // The host still delays every other track by the reported latency, so the bypassed
    // input keeps that delay, through the dry path processing uses.
    chorus.delayDry (buffer);
}

void VandrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    vnd::savedState::writeHostState (parameters.copyState(), destData);
}

void VandrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto restored = vnd::savedState::readHostState (data, sizeInBytes, parameters.state.getType()))
    {
        parameters.replaceState (*restored);
        announceParametersToLv2Host();
    }
}

void VandrelAudioProcessor::announceParametersToLv2Host()
{
    // An LV2 host keeps its own copy of every parameter and learns values from patch:Set
    // messages on the notification port. The wrapper sends one only for a parameter whose
    // listeners heard a change since its last run: none after instantiation, and after a
    // restored state only for the values that differ from before; a host's patch:Get goes
    // unanswered. So each parameter calls its listeners with the value it holds, and the
    // wrapper's next run reports every one.
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* parameter : getParameters())
    {
        auto* raw = parameters.getRawParameterValue (static_cast<juce::RangedAudioParameter*> (parameter)->getParameterID());
        const auto exact = raw->load();
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
        // The tree's own listener takes the value back from its normalised form, which can move
        // it by a rounding step; the audio keeps reading the value it was set to.
        raw->store (exact);
    }
}
