#include "BenchSupport.h"

#include "PluginEditor.h"

#include <atomic>
#include <dlfcn.h>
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

// The same full paint when a knob moved since the last one, as while a host automates it.
void surfacePaintAfterChange (benchmark::State& state)
{
    const auto percent = (int) state.range (0);
    VandrelAudioProcessor processor;
    processor.parameters.state.setProperty ("uiScale", percent / 100.0, nullptr);
    VandrelAudioProcessorEditor editor (processor);
    editor.stopTimer();
    auto* level = processor.parameters.getParameter ("v1_level");

    juce::Image image (juce::Image::RGB, editor.getWidth(), editor.getHeight(), true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }
    int step = 0;
    for (auto _ : state)
    {
        level->setValueNotifyingHost ((float) (++step % 64) / 64.0f);
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (600, 400));
    }
}
BENCHMARK (surfacePaintAfterChange)->Arg (100)->Arg (150)->Unit (benchmark::kMillisecond)->Repetitions (5)->ReportAggregatesOnly (true);

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// The window's content: the editor, and a tally of what the window paints. Every paint
// of the window ends in paintOverChildren, with the clip set to the region being painted.
struct PaintTally : juce::Component
{
    void paintOverChildren (juce::Graphics& g) override
    {
        ++paints;
        pixels += (double) g.getClipBounds().getWidth() * (double) g.getClipBounds().getHeight();
    }

    int paints = 0;
    double pixels = 0.0;
};

// Audio at the pace of a sound card: 256-sample blocks of noise every 5.33 ms.
struct RealtimeAudio
{
    explicit RealtimeAudio (VandrelAudioProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, 256);
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (7);
            auto due = std::chrono::steady_clock::now();
            while (running.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
                processor.processBlock (buffer, midi);
                due += std::chrono::microseconds (5333);
                std::this_thread::sleep_until (due);
            }
        });
    }

    ~RealtimeAudio()
    {
        running = false;
        thread.join();
    }

    VandrelAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// A bare X server (Xvfb) has no window manager, so atoms a window names may not exist and
// the server reports an error; the default handler would end the program over it.
void ignoreXErrors()
{
    using Handler = int (*) (void*, void*);
    if (auto* x11 = dlopen ("libX11.so.6", RTLD_LAZY))
        if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}

void runMessageLoopFor (double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        juce::detail::dispatchNextMessageOnSystemQueue (false);
}

// A host automating one knob of the selected voice 30 times a second.
struct Automation : juce::Timer
{
    explicit Automation (juce::RangedAudioParameter& p) : parameter (p) { startTimer (33); }
    void timerCallback() override { parameter.setValueNotifyingHost ((float) (++step % 64) / 64.0f); }

    juce::RangedAudioParameter& parameter;
    int step = 0;
};

// The editor open in a real window (run it under a display, e.g. Xvfb) while audio runs,
// and nobody touches it (or, with a second argument of 1, a host automates a knob): the
// message thread's CPU time per second of wall time, the window's paints per second and
// the pixels they cover (each paint counted as the bounding box of its region, so the
// area is an upper bound).
void idleWindow (benchmark::State& state)
{
    const auto percent = (int) state.range (0);
    const auto automated = state.range (1) != 0;
    VandrelAudioProcessor processor;
    processor.parameters.state.setProperty ("uiScale", percent / 100.0, nullptr);
    RealtimeAudio audio (processor);

    ignoreXErrors();
    PaintTally window;
    VandrelAudioProcessorEditor editor (processor);
    window.addAndMakeVisible (editor);
    window.setOpaque (true);
    window.setBounds (0, 0, editor.getWidth(), editor.getHeight());
    window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasTitleBar);
    window.setVisible (true);

    runMessageLoopFor (2.0); // the first paints decode the skin and fill the caches
    std::unique_ptr<Automation> automation;
    if (automated)
        automation = std::make_unique<Automation> (*processor.parameters.getParameter ("v1_level"));

    const double seconds = 20.0;
    for (auto _ : state)
    {
        window.paints = 0;
        window.pixels = 0.0;
        const auto cpuStart = threadCpuSeconds();
        const auto wallStart = juce::Time::getMillisecondCounterHiRes();
        runMessageLoopFor (seconds);
        const auto cpu = threadCpuSeconds() - cpuStart;
        const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
        state.counters["message_cpu_percent"] = 100.0 * cpu / wall;
        state.counters["paints_per_s"] = window.paints / wall;
        state.counters["painted_Mpx_per_s"] = window.pixels / wall / 1.0e6;
        state.counters["painted_faces_per_s"] = window.pixels / wall / ((double) editor.getWidth() * editor.getHeight());
    }
    automation = nullptr;
    window.removeFromDesktop();
}
BENCHMARK (idleWindow)->Args ({ 100, 0 })->Args ({ 150, 0 })->Args ({ 100, 1 })->Iterations (1)->Unit (benchmark::kSecond)->UseRealTime();
} // namespace
