// The parameter step of a strict plug-in validator, made heavier: after the bus
// layouts have changed (each change re-prepares the plug-in) and the editor has
// been opened and closed, two host threads walk every automatable parameter and
// set, read, print and parse it, while the message thread keeps dispatching.
// Run under a sanitizer this finds races between host threads and the plug-in's
// own message-thread work; in the ordinary run it must at least not crash.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "HostSupport.h"

namespace
{
struct StressCase
{
    const char* name;
    const char* bundle;
};

void PrintTo (const StressCase& c, std::ostream* os) { *os << c.name; }

// Walks of all parameters per host thread: few in the ordinary run, many under a sanitizer.
int walksPerThread()
{
    if (const char* text = std::getenv ("VANDREL_STRESS_WALKS"))
        if (const auto walks = std::atoi (text); walks > 0)
            return walks;
    return 20;
}

using vnd::test::host::pumpMessages;

class HostedParameterStress : public ::testing::TestWithParam<StressCase>
{
protected:
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    void SetUp() override
    {
        if (juce::String (GetParam().name) == "VST3")
            format = std::make_unique<juce::VST3PluginFormat>();
        else
            format = std::make_unique<juce::LV2PluginFormat>();

        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, GetParam().bundle);
        ASSERT_EQ (types.size(), 1) << "no plug-in found in " << GetParam().bundle;

        description = *types[0];
        juce::String error;
        plugin = format->createInstanceFromDescription (description, rate, block, error);
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
        plugin.reset();
        pumpMessages (20);
    }

    void processOneBlock()
    {
        juce::AudioBuffer<float> buffer (juce::jmax (2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels()), block);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
    }

    // All buses on, then only the main ones, then the default layout; the plug-in is
    // released before each change and prepared again after it, as validators do.
    void changeLayoutsAndPrepare()
    {
        const auto defaultLayout = plugin->getBusesLayout();
        plugin->prepareToPlay (rate, block);
        processOneBlock();

        const std::function<void()> changes[] = { [this] { plugin->enableAllBuses(); },
                                                  [this] { plugin->disableNonMainBuses(); },
                                                  [this, defaultLayout] { plugin->setBusesLayout (defaultLayout); } };
        for (const auto& change : changes)
        {
            plugin->releaseResources();
            change();
            plugin->prepareToPlay (rate, block);
            processOneBlock();
        }
    }

    void openAndCloseEditor()
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
        EXPECT_TRUE (vnd::test::host::pumpUntil ([&] { return vnd::test::host::pluginWindowShown (*editor); }))
            << "the plug-in's window never showed";
        pumpMessages (300);
        EXPECT_TRUE (vnd::test::host::closeEditor (*plugin, editor));
        pumpMessages (50);
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// One walk: every automatable parameter, five times each, the calls of the validator's step.
// Counts the answers that are out of range or empty.
int walkParameters (juce::AudioPluginInstance& p, juce::Random& r)
{
    int bad = 0;
    for (auto* param : p.getParameters())
    {
        if (! param->isAutomatable())
            continue;

        for (int i = 0; i < 5; ++i)
        {
            param->setValue (r.nextFloat());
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

TEST_P (HostedParameterStress, TwoHostThreadsSetPrintAndParseEveryParameterWhileMessagesRun)
{
    ASSERT_NE (plugin, nullptr);
    changeLayoutsAndPrepare();
    openAndCloseEditor();

    const auto walks = walksPerThread();
    std::atomic<int> running { 2 }, done { 0 }, bad { 0 };
    auto host = [&] (juce::int64 seed)
    {
        juce::Random r (seed);
        for (int w = 0; w < walks; ++w)
        {
            bad.fetch_add (walkParameters (*plugin, r));
            done.fetch_add (1);
        }
        running.fetch_sub (1);
    };
    std::thread first (host, 1), second (host, 2);

    // The message thread keeps running timers and async updates, as in a host.
    while (running.load() > 0)
        pumpMessages (5);
    first.join();
    second.join();
    pumpMessages (50);

    EXPECT_EQ (done.load(), 2 * walks);
    EXPECT_EQ (bad.load(), 0);

    // Still usable afterwards.
    processOneBlock();
}

// A host that runs its work on a thread of its own also releases the plug-in there, right
// after its last parameter calls, while the message thread goes on dispatching.
TEST_P (HostedParameterStress, ReleasedFromAHostThreadRightAfterSettingParameters)
{
    // JUCE's VST3 host frees its run loop's shared state with the module's last instance, and
    // freed here, off the message thread, while that thread dispatches the module's callbacks,
    // it can crash the host (its own fault, forced in TeardownTests.cpp). The fixture's
    // instance stays for VST3 so the instances released here are never the module's last.
    if (std::string (GetParam().name) != "VST3")
        plugin.reset();
    const auto rounds = juce::jmax (4, walksPerThread());
    std::atomic<int> released { 0 };
    std::atomic<bool> finished { false };
    std::thread host ([&]
    {
        juce::Random r (7);
        for (int round = 0; round < rounds; ++round)
        {
            juce::String error;
            auto p = format->createInstanceFromDescription (description, rate, block, error);
            if (p == nullptr)
                break;
            for (auto* param : p->getParameters())
                param->setValue (r.nextFloat());
            p.reset();
            released.fetch_add (1);
        }
        finished.store (true);
    });
    // Creation and release both need the message thread, which keeps dispatching meanwhile.
    while (! finished.load())
        pumpMessages (2);
    host.join();
    EXPECT_EQ (released.load(), rounds);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedParameterStress,
                          ::testing::Values (StressCase { "VST3", VANDREL_VST3_BUNDLE }, StressCase { "LV2", VANDREL_LV2_BUNDLE }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace
