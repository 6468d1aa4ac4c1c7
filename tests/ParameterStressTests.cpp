#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/TestHelpers.h"

namespace
{
// Walks of all parameters per host thread: few in the ordinary run, many under ThreadSanitizer.
int walksPerThread()
{
    if (const char* text = std::getenv ("VANDREL_STRESS_WALKS"))
        if (const auto walks = std::atoi (text); walks > 0)
            return walks;
    return 10;
}

using vnd::test::pumpMessages;

// What a plug-in wrapper does with one host call per parameter, five times each: set
// (notifying, as a wrapper forwards a host's edit), read, print the current value, print
// a value and parse the text back. Counts answers out of range or empty.
int walkParameters (VandrelAudioProcessor& p, juce::Random& r)
{
    int bad = 0;
    for (auto* param : p.getParameters())
    {
        if (! param->isAutomatable())
            continue;

        for (int i = 0; i < 5; ++i)
        {
            param->setValueNotifyingHost (r.nextFloat());
            const auto value = param->getValue();
            const auto current = param->getCurrentValueAsText();
            const auto text = param->getText (value, 1024);
            const auto parsed = param->getValueForText (text);
            if (! (value >= 0.0f && value <= 1.0f) || current.isEmpty() || text.isEmpty()
                || ! (parsed >= 0.0f && parsed <= 1.0f))
                ++bad;
        }
    }
    return bad;
}

// Two host threads walk the parameters while the message thread dispatches; the callback
// runs on the message thread between dispatches (the editor's work, state calls).
void walkFromTwoThreads (VandrelAudioProcessor& p, const std::function<void (int)>& onMessageThread)
{
    const auto walks = walksPerThread();
    std::atomic<int> running { 2 }, done { 0 }, bad { 0 };
    auto host = [&] (juce::int64 seed)
    {
        juce::Random r (seed);
        for (int w = 0; w < walks; ++w)
        {
            bad.fetch_add (walkParameters (p, r));
            done.fetch_add (1);
        }
        running.fetch_sub (1);
    };
    std::thread first (host, 1), second (host, 2);
    for (int step = 0; running.load() > 0; ++step)
    {
        pumpMessages();
        onMessageThread (step);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    first.join();
    second.join();
    pumpMessages();

    EXPECT_EQ (done.load(), 2 * walks);
    EXPECT_EQ (bad.load(), 0);
}

// The validator's order: bus layouts changed and the processor re-prepared after each,
// the editor opened and closed, then the parameter walk from host threads. Then the same
// walk with the editor open and polling, and with the state saved and restored meanwhile.
TEST (Threading, HostThreadsSetPrintAndParseEveryParameterAfterLayoutChangesAndTheEditor)
{
    VandrelAudioProcessor p;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();
    for (const auto& set : { mono, stereo, stereo })
    {
        p.releaseResources();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (p.setBusesLayout (layout));
        p.prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (set.size(), 512);
        buffer.clear();
        juce::MidiBuffer midi;
        p.processBlock (buffer, midi);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    for (int i = 0; i < 5; ++i)
        if (auto* timer = dynamic_cast<juce::Timer*> (editor.get()))
            timer->timerCallback();
    pumpMessages();
    editor.reset();

    {
        SCOPED_TRACE ("editor closed");
        walkFromTwoThreads (p, [] (int) {});
    }

    editor.reset (p.createEditor());
    {
        SCOPED_TRACE ("editor open, state saved and restored");
        walkFromTwoThreads (p, [&] (int step)
        {
            if (auto* timer = dynamic_cast<juce::Timer*> (editor.get()))
                timer->timerCallback();
            if (step % 5 == 0)
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                p.setStateInformation (state.getData(), (int) state.getSize());
            }
        });
    }
    editor.reset();
    pumpMessages();
}
} // namespace
