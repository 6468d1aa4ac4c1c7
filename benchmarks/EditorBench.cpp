#include "BenchSupport.h"

#include "PluginEditor.h"

#include <atomic>
#include <ctime>
#include <thread>

namespace
{
// One full paint of the face (surface, children, lamps) into an image of the window's size.
void surfacePaint (benchmark::State& state)
{
    const auto percent = (int) state.range (0);
    VandrelAudioProcessor processor;
    processor.parameters.state.setProperty ("uiScale", percent / 100.0, nullptr);
    VandrelAudioProcessorEditor editor (processor);
    editor.stopTimer();
    processor.getTelemetry().meters[0] = 0.5f;
    processor.getTelemetry().meters[4] = 0.7f;

    // Opaque windows are backed by RGB images.
    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image); // the first paint decodes the skin and fills the plate cache
        editor.paintEntireComponent (g, true);
    }
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (600, 400));
    }
    state.counters["width"] = editor.getWidth();
}
BENCHMARK (surfacePaint)->Arg (75)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// The editor left open while audio runs: the message thread's CPU time per second of
// wall time, with the timer's work and the repaints it asks for (painted into an image,
// as a window would, about 30 times a second).
void idleEditor (benchmark::State& state)
{
    VandrelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    VandrelAudioProcessorEditor editor (processor);
    editor.stopTimer(); // ticks are driven below, at the timer's period

    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (7);
        while (running.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::microseconds (5333)); // 256 samples at 48 kHz
        }
    });

    // Opaque windows are backed by RGB images.
    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    const double seconds = 3.0;
    for (auto _ : state)
    {
        const auto cpuStart = threadCpuSeconds();
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        int paints = 0;
        for (int tick = 0; tick < (int) (seconds * 1000.0 / 16.0); ++tick)
        {
            // Ticks on the timer's 16 ms grid, however long the previous one took.
            const auto due = wallStart + 16.0 * tick;
            const auto wait = due - juce::Time::getMillisecondCounterHiRes();
            if (wait > 0.0)
                juce::Thread::sleep ((int) wait);

            const auto before = editor.tickCount;
            editor.timerCallback();
            if ((before & 1) == 1)
            {
                juce::Graphics g (image);
                editor.paintEntireComponent (g, true);
                ++paints;
            }
        }
        const auto cpu = threadCpuSeconds() - cpuStart;
        const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
        state.counters["message_cpu_percent"] = 100.0 * cpu / wall;
        state.counters["paints_per_s"] = paints / wall;
    }
    running = false;
    audio.join();
}
BENCHMARK (idleEditor)->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
