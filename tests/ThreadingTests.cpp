#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/TestHelpers.h"

namespace
{
// Short in the ordinary run; the ThreadSanitizer run sets it to several seconds.
double runSeconds()
{
    if (const char* text = std::getenv ("VANDREL_THREAD_SECONDS"))
        if (const auto seconds = std::atof (text); seconds > 0.0)
            return seconds;
    return 1.0;
}

void pumpMessages()
{
    for (int i = 0; i < 200 && juce::detail::dispatchNextMessageOnSystemQueue (true); ++i)
    {
    }
}

// Everything the plug-in does at once in a host: the audio thread processing blocks, a
// host thread automating random parameters, and the message thread running the editor,
// loading factory presets and saving and restoring the state. Under ThreadSanitizer this
// must run without a report; in the ordinary run it must at least keep the audio finite.
TEST (Threading, AudioAutomationEditorPresetsAndStateRunTogether)
{
    VandrelAudioProcessor p;
    for (int i = 0; i < 8; ++i)
        vnd::test::setPlain (p, vnd::IDs::voice (i, "enabled"), 1.0f);
    p.prepareToPlay (48000.0, 256);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 }, changes { 0 }, badSamples { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random r (11);
        while (! stop.load())
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, 0.5f * (r.nextFloat() - 0.5f));
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    if (! std::isfinite (buffer.getSample (ch, i)))
                        badSamples.fetch_add (1);
            blocks.fetch_add (1);
        }
    });

    std::thread automation ([&]
    {
        juce::Random r (12);
        const auto& params = p.getParameters();
        while (! stop.load())
        {
            auto* param = params[r.nextInt (params.size())];
            param->beginChangeGesture();
            param->setValueNotifyingHost (r.nextFloat());
            param->endChangeGesture();
            changes.fetch_add (1);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    // The set time, and on a busy machine longer (within a bound), until both threads have had turns.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (runSeconds());
    const auto keepRunning = [&]
    {
        const auto now = std::chrono::steady_clock::now();
        return now < end || ((blocks.load() == 0 || changes.load() == 0) && now < end + std::chrono::seconds (10));
    };
    for (int step = 0; keepRunning(); ++step)
    {
        pumpMessages();

        // Whatever the editor refreshes on its timer, it refreshes here too, on this thread.
        if (auto* timer = dynamic_cast<juce::Timer*> (editor.get()))
            timer->timerCallback();

        if (step % 10 == 0)
            p.presetManager.loadFactoryPreset (step / 10);

        if (step % 7 == 0)
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            p.setStateInformation (state.getData(), (int) state.getSize());
        }

        // Hosts close and reopen the editor while audio runs.
        if (step % 100 == 99)
            editor.reset (p.createEditor());

        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }

    stop.store (true);
    audio.join();
    automation.join();
    editor.reset();
    pumpMessages();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_GT (changes.load(), 0);
    EXPECT_EQ (badSamples.load(), 0);
}
} // namespace
