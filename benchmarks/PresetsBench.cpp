// What the presets musicians use cost: every factory preset through the processor at 48 kHz
// in 512-sample blocks, as a table of realtime factors in menu order with each one's rank.

#include "BenchSupport.h"

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// Seconds of audio per second of CPU over `seconds` of noise, after one second that lets
// ramps and engine warm-ups settle.
double realtimeFactor (int preset, double seconds)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    VandrelAudioProcessor processor;
    processor.presetManager.loadFactoryPreset (preset);
    processor.prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    const auto noise = vnd::bench::stereoNoise (block);
    const auto run = [&] (double audio)
    {
        const auto blocks = (long) (audio * rate / block) + 1;
        for (long b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, noise.data() + ch * block, block);
            processor.processBlock (buffer, midi);
        }
        return (double) blocks * block / rate;
    };

    run (1.0);
    const auto start = threadCpuSeconds();
    const auto audio = run (seconds);
    return audio / (threadCpuSeconds() - start);
}

void factoryPresets (benchmark::State& state)
{
    const auto& table = vnd::factoryTable();
    std::vector<double> factors (table.size());
    for (auto _ : state)
        for (std::size_t i = 0; i < table.size(); ++i)
            factors[i] = realtimeFactor ((int) i, 30.0);

    std::vector<double> sorted = factors;
    std::sort (sorted.begin(), sorted.end());
    std::printf ("\nFactory presets, 48 kHz, 512-sample blocks, 30 s of noise each (rank 1 = the costliest):\n");
    std::printf ("  %-4s %-24s %-12s %8s  %s\n", "#", "preset", "category", "x rt", "rank");
    for (std::size_t i = 0; i < table.size(); ++i)
    {
        const auto rank = std::lower_bound (sorted.begin(), sorted.end(), factors[i]) - sorted.begin() + 1;
        std::printf ("  %-4zu %-24s %-12s %8.1f  %ld\n", i, table[i].name, table[i].category, factors[i], (long) rank);
    }
    double sum = 0.0;
    for (const double f : factors)
        sum += 1.0 / f;
    std::printf ("  all fifty in turn: %.1fx realtime; costliest %.1fx, cheapest %.1fx\n\n", (double) factors.size() / sum,
                 sorted.front(), sorted.back());
    state.counters["x_rt_all"] = (double) factors.size() / sum;
    state.counters["x_rt_costliest"] = sorted.front();
}
} // namespace

BENCHMARK (factoryPresets)->Name ("presets/factoryTable")->Iterations (1)->Unit (benchmark::kSecond);
