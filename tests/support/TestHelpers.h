#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include <chrono>
#include <thread>
#include <vector>

#include "PluginProcessor.h"

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace vnd::test
{
// Handles the messages waiting on the message thread, as a host's event loop would.
inline void pumpMessages()
{
    for (int i = 0; i < 200 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Joins `threads` while the message thread keeps dispatching, as a host's does: a processor
// destroyed off the message thread waits for that thread to let it in.
inline void joinWhileDispatching (std::vector<std::thread>& threads, const std::atomic<int>& running)
{
    while (running.load() > 0)
    {
        pumpMessages();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    for (auto& thread : threads)
        thread.join();
}

// Sets a parameter by its plain value, as a host would.
inline void setPlain (VandrelAudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

inline float getPlain (VandrelAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue (id)->load();
}

// Feeds `input` (one vector per channel) through the processor in blocks and returns the output.
inline std::vector<std::vector<float>> render (VandrelAudioProcessor& p, const std::vector<std::vector<float>>& input,
                                               int blockSize = 512)
{
    const int channels = (int) input.size();
    const int length = (int) input[0].size();
    std::vector<std::vector<float>> out (input.size(), std::vector<float> ((size_t) length));
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min (blockSize, length - start);
        buffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, n);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, out[(size_t) ch].data() + start);
    }
    return out;
}

inline std::vector<float> sine (int length, double frequency, double sampleRate, float amplitude)
{
    std::vector<float> v ((size_t) length);
    for (int i = 0; i < length; ++i)
        v[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return v;
}

inline std::vector<float> noise (int length, float amplitude, juce::int64 seed = 42)
{
    juce::Random r (seed);
    std::vector<float> v ((size_t) length);
    for (auto& s : v)
        s = amplitude * (2.0f * r.nextFloat() - 1.0f);
    return v;
}
} // namespace vnd::test
