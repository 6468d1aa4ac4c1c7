// How a strict validator ends its run: its test thread sets every parameter, then posts a
// message that deletes the instance on the message thread and waits for it; with that the host
// lets the plug-in's module go.
//
// JUCE's VST3 host serves the descriptors a plug-in registers with its run loop through
// callbacks that point at the run loop's shared state, and its message loop gathers every
// callback that is due before it calls any. When the deletion of the last instance and an
// event on one of the plug-in's descriptors fall due in the same round, the deletion frees
// that shared state and the plug-in's callback then runs on freed memory. That fault is the
// host's: any JUCE plug-in's message queue has an event whenever its parameter tree's timer
// fires, and nothing the plug-in does while it is deleted stops a callback already gathered.
//
// These tests force that round: the message thread holds off until the deletion is posted and
// one of the plug-in's descriptors has an event, then dispatches once. A copy of the bundle,
// loaded as a module of its own that stays, keeps the host's run loop alive, so the round
// checks the plug-in's side of the teardown: the deletion finishes, the host lets the module
// go, and every descriptor the module gave the host goes with it. Without the copy the same
// round shows the host's fault (a disabled test, run by hand; VANDREL_TEARDOWN_VST3 names
// another bundle to compare with).

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/native/juce_EventLoopInternal_linux.h>

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "../support/TempFolder.h"
#include "HostSupport.h"

namespace
{
using Descriptors = std::set<int>;
using vnd::test::host::pumpUntil;
using vnd::test::host::pumpUntilIdle;
using vnd::test::host::waitBoundMs;

// What the host's run loop polls: its own message queue and display, and whatever plug-ins
// have registered with it.
Descriptors hostDescriptors()
{
    const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
    return { fds.begin(), fds.end() };
}

Descriptors without (const Descriptors& all, const Descriptors& some)
{
    Descriptors rest;
    std::set_difference (all.begin(), all.end(), some.begin(), some.end(), std::inserter (rest, rest.end()));
    return rest;
}

// The descriptors among `fds` that have data to read, waiting up to `boundMs` for one;
// nothing is dispatched meanwhile.
Descriptors readable (const Descriptors& fds, int boundMs)
{
    std::vector<pollfd> polled;
    for (const auto fd : fds)
        polled.push_back ({ fd, POLLIN, 0 });
    Descriptors ready;
    if (::poll (polled.data(), (nfds_t) polled.size(), boundMs) > 0)
        for (const auto& p : polled)
            if ((p.revents & POLLIN) != 0)
                ready.insert (p.fd);
    return ready;
}

// The host's message queue: the one descriptor of the host's that a posted message wakes.
int hostQueueDescriptor()
{
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        pumpUntilIdle();
        const auto own = hostDescriptors();
        juce::MessageManager::callAsync ([] {});
        const auto woken = readable (own, 1000);
        pumpUntilIdle();
        if (woken.size() == 1)
            return *woken.begin();
    }
    return -1;
}

juce::File bundleUnderTest()
{
    if (const char* other = std::getenv ("VANDREL_TEARDOWN_VST3"))
        return juce::File (other);
    return juce::File (VANDREL_VST3_BUNDLE);
}

std::unique_ptr<juce::PluginDescription> describe (juce::AudioPluginFormat& format, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

// The validator's step before the teardown: every automatable parameter but the bypass set,
// read, printed and parsed five times, from the test thread.
void fuzzParameters (juce::AudioPluginInstance& instance, juce::Random& r)
{
    for (auto* parameter : instance.getParameters())
    {
        if (! parameter->isAutomatable() || parameter == instance.getBypassParameter())
            continue;
        for (int i = 0; i < 5; ++i)
        {
            const auto value = r.nextFloat();
            parameter->setValue (value);
            [[maybe_unused]] const auto read = parameter->getValue();
            [[maybe_unused]] const auto current = parameter->getCurrentValueAsText();
            const auto text = parameter->getText (value, 1024);
            [[maybe_unused]] const auto parsed = parameter->getValueForText (text);
        }
    }
}

// The validator's deletion: a message from the test thread, which then waits for it.
struct Deleter final : juce::CallbackMessage
{
    Deleter (std::unique_ptr<juce::AudioPluginInstance> p, juce::WaitableEvent& e, std::atomic<double>& ms)
        : instance (std::move (p)), deleted (e), heldMs (ms)
    {
    }

    void messageCallback() override
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        instance.reset();
        heldMs.store (juce::Time::getMillisecondCounterHiRes() - start);
        deleted.signal();
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::WaitableEvent& deleted;
    std::atomic<double>& heldMs;
};

struct RoundResult
{
    bool created = false, deleted = false;
    Descriptors pluginDescriptors; // what the instance's module registered with the host
    bool pluginEventInTheRound = false;
    double heldMs = 0.0; // how long the deletion held the message thread
};

class ValidatorTeardown : public ::testing::Test
{
protected:
    void SetUp() override
    {
        description = describe (format, bundleUnderTest());
        ASSERT_NE (description, nullptr) << "no plug-in found in " << bundleUnderTest().getFullPathName();
        pumpUntilIdle();
        queueDescriptor = hostQueueDescriptor();
        ASSERT_GE (queueDescriptor, 0) << "the host's message queue was not found among its descriptors";
    }

    // A copy of the bundle under another name: a module of its own whose instance keeps the
    // host's run loop alive while the one under test is loaded and unloaded. (Its binary takes
    // the new name too, as the bundle's layout wants, and so is not mistaken for the build's.)
    void loadKeeper()
    {
        const auto original = bundleUnderTest();
        const auto name = original.getFileNameWithoutExtension() + "Keeper";
        keeperFolder = vnd::test::freshTempFolder ("vandrel-teardown-keeper");
        const auto copy = keeperFolder.getChildFile (name + original.getFileExtension());
        ASSERT_TRUE (original.copyDirectoryTo (copy));
        const auto binaries = copy.getChildFile ("Contents").findChildFiles (juce::File::findFiles, true, "*.so");
        ASSERT_EQ (binaries.size(), 1);
        ASSERT_TRUE (binaries[0].moveFileTo (binaries[0].getSiblingFile (name + ".so")));
        const auto keeperDescription = describe (format, copy);
        ASSERT_NE (keeperDescription, nullptr);
        juce::String error;
        keeper = format.createInstanceFromDescription (*keeperDescription, 44100.0, 512, error);
        ASSERT_NE (keeper, nullptr) << error;
    }

    void TearDown() override
    {
        keeper.reset();
        pumpUntilIdle();
        if (keeperFolder.isDirectory())
            keeperFolder.deleteRecursively();
    }

    // One run's end in the validator's order, with the plug-in's event forced into the round
    // that deletes the instance.
    RoundResult runRound (juce::int64 seed)
    {
        enum Stage { creating, fuzzed, halted, posted, finished };
        std::atomic<int> stage { creating };
        std::atomic<bool> unforced { false }; // the instance took longer than any bound to come
        std::atomic<double> heldMs { 0.0 };
        juce::WaitableEvent deleted;
        RoundResult result;
        const auto before = hostDescriptors();

        std::thread testThread ([&]
        {
            juce::String error;
            auto instance = format.createInstanceFromDescription (*description, 44100.0, 512, error);
            result.created = instance != nullptr;
            if (instance != nullptr)
            {
                juce::Random r (seed);
                fuzzParameters (*instance, r);
                stage = fuzzed;
                while (stage.load() != halted && ! unforced.load())
                    std::this_thread::yield();
                (new Deleter (std::move (instance), deleted, heldMs))->post();
                stage = posted;
                result.deleted = deleted.wait (waitBoundMs);
            }
            stage = finished;
        });

        if (! pumpUntil ([&] { return stage.load() != creating; }))
            unforced = true;
        else if (stage.load() == fuzzed)
        {
            result.pluginDescriptors = without (hostDescriptors(), before);
            stage = halted;
            while (stage.load() != posted)
                std::this_thread::yield();
            result.pluginEventInTheRound = ! readable (result.pluginDescriptors, waitBoundMs).empty();
            juce::detail::dispatchNextMessageOnSystemQueue (true);
        }
        pumpUntil ([&] { return stage.load() == finished; });
        testThread.join();
        pumpUntilIdle();
        result.heldMs = heldMs.load();
        return result;
    }

    juce::VST3PluginFormat format;
    std::unique_ptr<juce::PluginDescription> description;
    int queueDescriptor = -1;
    juce::File keeperFolder;
    std::unique_ptr<juce::AudioPluginInstance> keeper;
};

TEST_F (ValidatorTeardown, ModuleUnloadsInTheRoundThatAlsoServesItsDescriptorsAndTakesThemAll)
{
    const auto hostOwn = hostDescriptors();
    loadKeeper();
    ASSERT_NE (keeper, nullptr);
    const auto withKeeper = hostDescriptors();

    double longestHoldMs = 0.0;
    std::size_t descriptors = 0;
    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        const auto result = runRound (round + 1);
        ASSERT_TRUE (result.created);
        EXPECT_TRUE (result.deleted) << "the deletion never finished";
        // The round is the validator's only if the host calls the plug-in's callbacks after
        // the deletion, which it does for descriptors numbered after its own queue's.
        ASSERT_FALSE (result.pluginDescriptors.empty()) << "the plug-in registered no descriptor with the host";
        EXPECT_GT (*result.pluginDescriptors.begin(), queueDescriptor);
        EXPECT_TRUE (result.pluginEventInTheRound) << "no event on the plug-in's descriptors to serve with the deletion";
        // A descriptor left behind would be polled, and its callback run, after the module is gone.
        EXPECT_EQ (hostDescriptors(), withKeeper);
        longestHoldMs = juce::jmax (longestHoldMs, result.heldMs);
        descriptors = result.pluginDescriptors.size();
    }
    RecordProperty ("longestHoldMs", juce::String (longestHoldMs, 1).toStdString());
    RecordProperty ("pluginDescriptors", (int) descriptors);

    keeper.reset();
    pumpUntilIdle();
    EXPECT_EQ (hostDescriptors(), hostOwn);
}

// The same round with nothing else keeping the host's run loop: the deletion frees it and
// the host then calls the plug-in's gathered callback on freed memory.
TEST_F (ValidatorTeardown, DISABLED_HostFreesItsRunLoopUnderAGatheredPluginCallback)
{
    for (int round = 0; round < 10; ++round)
    {
        const auto result = runRound (round + 1);
        ASSERT_TRUE (result.created && result.deleted);
        std::cout << "round " << round << ": plug-in descriptors " << result.pluginDescriptors.size()
                  << ", event in the round " << result.pluginEventInTheRound << ", deletion held the message thread "
                  << result.heldMs << " ms" << std::endl;
    }
}
} // namespace
