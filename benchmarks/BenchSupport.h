#pragma once

#include <benchmark/benchmark.h>
#include <functional>
#include <vector>

#include "PluginProcessor.h"

namespace vnd::bench
{
// Sets a parameter by its plain value, as a host would.
inline void setPlain (VandrelAudioProcessor& p, const juce::String& id, float plain)
{
    auto* param = p.parameters.getParameter (id);
    jassert (param != nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// One block of noise at -12 dBFS peak for each of two channels, one after the other; every
// block a benchmark runs is this one.
inline std::vector<float> stereoNoise (int blockSize)
{
    juce::Random random (1234);
    std::vector<float> noise ((size_t) blockSize * 2);
    for (auto& s : noise)
        s = random.nextFloat() * 0.5f - 0.25f;
    return noise;
}

// Runs processBlock on noise over stereo blocks and reports the realtime factor
// (seconds of audio processed per second of CPU) as the counter "x_realtime".
inline void runRealtime (benchmark::State& state, double sampleRate, int blockSize,
                         const std::function<void (VandrelAudioProcessor&)>& configure = {})
{
    VandrelAudioProcessor processor;
    if (configure)
        configure (processor);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    const auto noise = stereoNoise (blockSize);

    std::int64_t samples = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, noise.data() + ch * blockSize, blockSize);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        samples += blockSize;
    }

    const double audioSeconds = (double) samples / sampleRate;
    state.counters["x_realtime"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed (samples);
}
} // namespace vnd::bench
