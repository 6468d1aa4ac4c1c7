// Loads the built bundles the way a host does and checks what plug-in
// validators check: identity, latency, tail, parameters, processing at many
// rates and block sizes, automation, state, the editor and threading.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <cmath>
#include <thread>

#include "../support/TempFolder.h"
#include "HostSupport.h"

namespace
{
// The bundles under test: the build's, or those named by VANDREL_VST3_BUNDLE and
// VANDREL_LV2_BUNDLE (an installed copy).
const char* bundleFor (const char* variable, const char* built)
{
    const auto* given = std::getenv (variable);
    return given != nullptr && *given != 0 ? given : built;
}

const char* const vst3Bundle = bundleFor ("VANDREL_VST3_BUNDLE", VANDREL_VST3_BUNDLE);
const char* const lv2Bundle = bundleFor ("VANDREL_LV2_BUNDLE", VANDREL_LV2_BUNDLE);

struct FormatCase
{
    const char* name;
    const char* bundle;
};

void PrintTo (const FormatCase& c, std::ostream* os) { *os << c.name; }

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
{
    if (name == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

class HostedPlugin : public ::testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        format = makeFormat (GetParam().name);
        juce::OwnedArray<juce::PluginDescription> types;
        format->findAllTypesForFile (types, GetParam().bundle);
        ASSERT_EQ (types.size(), 1) << "no plug-in found in " << GetParam().bundle;
        description = *types[0];
    }

    std::unique_ptr<juce::AudioPluginInstance> create (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (description, rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        if (instance != nullptr)
        {
            instance->enableAllBuses();
            instance->setRateAndBufferSizeDetails (rate, block);
        }
        return instance;
    }

    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
};

bool allSamplesClean (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            const float s = buffer.getSample (ch, i);
            if (! std::isfinite (s) || std::fpclassify (s) == FP_SUBNORMAL || std::abs (s) > 1.0f)
                return false;
        }
    return true;
}

void fillNoise (juce::AudioBuffer<float>& buffer, int numSamples, juce::Random& r)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, 0.8f * (2.0f * r.nextFloat() - 1.0f));
}

// Renders `seconds` of a fixed noise signal in blocks and returns the output.
std::vector<float> renderFixed (juce::AudioPluginInstance& p, double rate, int block, double seconds)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random r (5);
    std::vector<float> out;
    const int total = (int) (seconds * rate);
    for (int done = 0; done < total; done += block)
    {
        fillNoise (buffer, block, r);
        p.processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + block);
    }
    return out;
}

void enableAllVoices (juce::AudioPluginInstance& p)
{
    for (auto* param : p.getParameters())
        if (param->getName (100).endsWith ("Enabled"))
            param->setValue (1.0f);
}

// The plug-in binaries this process has mapped, by path.
juce::StringArray mappedPluginBinaries()
{
    juce::StringArray paths;
    for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/self/maps").loadFileAsString()))
    {
        const auto path = line.fromFirstOccurrenceOf ("/", true, false);
        const auto name = juce::File (path).getFileName();
        if (name == "Vandrel.so" || name == "libVandrel.so")
            paths.addIfNotAlreadyThere (path);
    }
    return paths;
}

TEST_P (HostedPlugin, ReportsItsIdentityLatencyAndTail)
{
    auto p = create();
    ASSERT_NE (p, nullptr);
    // The binary that runs is the one this build made, whatever else is installed.
    const auto binaries = mappedPluginBinaries();
    const juce::String ownBundle (GetParam().bundle);
    EXPECT_TRUE (std::any_of (binaries.begin(), binaries.end(), [&] (const auto& path) { return path.startsWith (ownBundle); }))
        << binaries.joinIntoString (", ").toStdString();
    for (const auto& path : binaries)
        EXPECT_TRUE (path.startsWith (vst3Bundle) || path.startsWith (lv2Bundle)) << path;
    EXPECT_EQ (p->getName(), "Vandrel");
    EXPECT_EQ (description.manufacturerName, "Tamsor Audio");
    p->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    p->processBlock (buffer, midi);
    EXPECT_EQ (p->getLatencySamples(), 512);
    // LV2 has no way to report a tail; JUCE's LV2 host always says 0.
    if (juce::String (GetParam().name) == "VST3")
        EXPECT_DOUBLE_EQ (p->getTailLengthSeconds(), 15.0);
    EXPECT_EQ (p->getTotalNumInputChannels(), 2);
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    p->releaseResources();
}

TEST_P (HostedPlugin, ExposesTheNinetyTwoParametersByName)
{
    auto p = create();
    ASSERT_NE (p, nullptr);
    juce::StringArray names;
    for (auto* param : p->getParameters())
        names.add (param->getName (100));

    juce::StringArray expected { "Mix", "Output", "Stereo Width", "Bypass" };
    const char* words[] = { "Enabled", "Solo", "Engine", "Level", "Pan", "Delay", "Depth", "Rate", "Feedback", "Formant", "Character" };
    for (int v = 0; v < 8; ++v)
        for (const auto* word : words)
            expected.add ("Voice " + juce::String (v + 1) + " " + word);

    // VST3 keeps our order; LV2 hosts list parameters in an order of their own.
    // Hosts may add their own bypass or program parameters.
    if (juce::String (GetParam().name) == "VST3")
    {
        const int first = names.indexOf ("Mix");
        ASSERT_GE (first, 0);
        for (int i = 0; i < expected.size(); ++i)
            EXPECT_EQ (names[first + i], expected[i]);
    }
    for (const auto& name : expected)
        EXPECT_TRUE (names.contains (name)) << name;
    EXPECT_LE (names.size(), expected.size() + 2);
}

struct ProcessCase
{
    double rate;
    int block; // 0: a varying block size
};

TEST_P (HostedPlugin, ProcessesCleanlyAtEveryRateAndBlockSizeWithAutomation)
{
    const ProcessCase cases[] = { { 44100.0, 1 }, { 44100.0, 64 }, { 44100.0, 512 }, { 44100.0, 1024 }, { 44100.0, 0 },
                                  { 48000.0, 1 }, { 48000.0, 64 }, { 48000.0, 512 }, { 48000.0, 1024 }, { 48000.0, 0 },
                                  { 96000.0, 1 }, { 96000.0, 64 }, { 96000.0, 512 }, { 96000.0, 1024 }, { 96000.0, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, block " + juce::String (c.block));
        const int maxBlock = c.block == 0 ? 1024 : c.block;
        auto p = create (c.rate, maxBlock);
        ASSERT_NE (p, nullptr);
        enableAllVoices (*p);
        p->prepareToPlay (c.rate, maxBlock);

        juce::AudioBuffer<float> buffer (2, maxBlock);
        juce::MidiBuffer midi;
        juce::Random r (11);
        auto& params = p->getParameters();
        const int total = (int) (0.5 * c.rate);
        int sinceAutomation = 0;
        for (int done = 0; done < total;)
        {
            const int n = c.block == 0 ? 1 + r.nextInt (maxBlock) : c.block;
            buffer.setSize (2, n, false, false, true);
            fillNoise (buffer, n, r);

            // Random automation about every 32 samples.
            sinceAutomation += n;
            while (sinceAutomation >= 32)
            {
                sinceAutomation -= 32;
                auto* param = params[r.nextInt (params.size())];
                if (! param->getName (100).contains ("Bypass"))
                    param->setValue (r.nextFloat());
            }

            p->processBlock (buffer, midi);
            ASSERT_TRUE (allSamplesClean (buffer, n));
            done += n;
        }
        // LV2 reports latency through an output port, which a host reads after a run.
        EXPECT_EQ (p->getLatencySamples(), 512);
        p->releaseResources();
    }
}

TEST_P (HostedPlugin, StateRoundTripIsByteIdenticalAndRestoresTheSound)
{
    auto a = create();
    ASSERT_NE (a, nullptr);
    juce::Random r (3);
    for (auto* param : a->getParameters())
        param->setValue (r.nextFloat());
    for (auto* param : a->getParameters())
        if (param->getName (100) == "Bypass" || param->getName (100).endsWith ("Solo"))
            param->setValue (0.0f);

    juce::MemoryBlock first;
    a->getStateInformation (first);

    // Randomise, restore, save again: the same bytes.
    for (auto* param : a->getParameters())
        param->setValue (r.nextFloat());
    a->prepareToPlay (48000.0, 512);
    renderFixed (*a, 48000.0, 512, 0.05); // lets hosts that queue parameter changes send them first
    a->setStateInformation (first.getData(), (int) first.getSize());
    juce::MemoryBlock second;
    a->getStateInformation (second);
    EXPECT_EQ (first, second);

    // The state on a fresh instance gives the same sound.
    auto b = create();
    ASSERT_NE (b, nullptr);
    b->setStateInformation (first.getData(), (int) first.getSize());
    juce::MemoryBlock third;
    b->getStateInformation (third);
    EXPECT_EQ (first, third);

    // Stopped and started again, as a host starts playback: a hosted instance that is still
    // active ignores a second prepareToPlay and keeps what its delays hold, the bypassed dry
    // path's included.
    a->releaseResources();
    a->prepareToPlay (48000.0, 512);
    b->prepareToPlay (48000.0, 512);
    const auto outA = renderFixed (*a, 48000.0, 512, 1.0);
    const auto outB = renderFixed (*b, 48000.0, 512, 1.0);
    EXPECT_EQ (outA, outB);
}

// Keeps processBlock running on a thread of its own, as a host's audio thread does.
struct AudioThread
{
    explicit AudioThread (juce::AudioPluginInstance& p) : plugin (p)
    {
        thread = std::thread ([this] {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random r (1);
            while (! stop.load())
            {
                fillNoise (buffer, 256, r);
                plugin.processBlock (buffer, midi);
                if (! allSamplesClean (buffer, 256))
                    bad.store (true);
                blocks.fetch_add (1);
            }
        });
    }

    ~AudioThread()
    {
        stop.store (true);
        thread.join();
    }

    juce::AudioPluginInstance& plugin;
    std::atomic<bool> stop { false }, bad { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

using vnd::test::host::pumpMessages;
using vnd::test::host::pumpUntil;

TEST_P (HostedPlugin, EditorOpensAndClosesWhileAudioRunsAndAfterRelease)
{
    auto p = create (48000.0, 256);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 256);
    {
        AudioThread audio (*p);
        for (int round = 0; round < 2; ++round) // cold, then warm
        {
            SCOPED_TRACE (round == 0 ? "cold" : "warm");
            std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
            ASSERT_NE (editor, nullptr);
            EXPECT_GT (editor->getWidth(), 0);
            editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
            editor->setVisible (true);
            EXPECT_TRUE (pumpUntil ([&] { return vnd::test::host::pluginWindowShown (*editor); }))
                << "the plug-in's window never showed";
            pumpMessages (400);
            const auto blocksShown = audio.blocks.load();
            EXPECT_TRUE (pumpUntil ([&] { return audio.blocks.load() > blocksShown; }))
                << "no audio ran while the window was up";
            EXPECT_TRUE (vnd::test::host::closeEditor (*p, editor));
            pumpMessages (50);
        }
        EXPECT_FALSE (audio.bad.load());
    }
    p->releaseResources();
    std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    pumpMessages (100);
    EXPECT_TRUE (vnd::test::host::closeEditor (*p, editor));
}

TEST_P (HostedPlugin, ParametersSetFromAnotherThreadWhileProcessing)
{
    auto p = create (48000.0, 256);
    ASSERT_NE (p, nullptr);
    p->prepareToPlay (48000.0, 256);
    AudioThread audio (*p);
    std::atomic<bool> stop { false };
    std::atomic<int> changes { 0 };
    std::thread automation ([&] {
        juce::Random r (9);
        auto& params = p->getParameters();
        while (! stop.load())
        {
            params[r.nextInt (params.size())]->setValue (r.nextFloat());
            changes.fetch_add (1);
        }
    });
    pumpMessages (1500);
    // On a busy machine either thread may not have had its turns yet.
    EXPECT_TRUE (pumpUntil ([&] { return audio.blocks.load() > 10 && changes.load() > 10; }))
        << audio.blocks.load() << " blocks, " << changes.load() << " changes";
    stop.store (true);
    automation.join();
    EXPECT_FALSE (audio.bad.load());
}

// The host's own bypass. The host goes on delaying every other track by the reported latency,
// so the bypassed track must stay in that time, and switching either way must continue one
// timeline. The plug-in's own Bypass is on, so processed blocks are exactly the delayed dry
// path too: any jump in time at a switch shows as a mismatch. The input ends in silence and
// an impulse, host-bypassed.
TEST_P (HostedPlugin, HostBypassKeepsTheLatencyAndOneTimeline)
{
    constexpr int block = 256;
    auto p = create (48000.0, block);
    ASSERT_NE (p, nullptr);
    auto* hostBypass = p->getBypassParameter();
    ASSERT_NE (hostBypass, nullptr);
    juce::AudioProcessorParameter* ownBypass = nullptr;
    for (auto* param : p->getParameters())
        if (param != hostBypass && param->getName (100) == "Bypass")
            ownBypass = param;
    ASSERT_NE (ownBypass, nullptr);
    ownBypass->setValue (1.0f);
    p->prepareToPlay (48000.0, block);

    // Eight processed blocks let the own Bypass arrive and its 10 ms ramp finish.
    const std::vector<bool> bypassed { false, false, false, false, false, false, false, false,
                                       true, false, true, true, true, false, false, true, false, false,
                                       true, true, true, true, true, true };
    constexpr int settled = 8 * block;
    constexpr int impulseAt = 20 * block + 77;
    const int length = (int) bypassed.size() * block;
    juce::Random r (17);
    std::vector<std::vector<float>> input (2, std::vector<float> ((size_t) length, 0.0f));
    for (auto& ch : input)
    {
        for (int i = 0; i < 18 * block; ++i)
            ch[(size_t) i] = 0.8f * (2.0f * r.nextFloat() - 1.0f);
        ch[(size_t) impulseAt] = 1.0f;
    }

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    std::vector<std::vector<float>> out (2, std::vector<float> ((size_t) length));
    for (int b = 0; b < (int) bypassed.size(); ++b)
    {
        hostBypass->setValue (bypassed[(size_t) b] ? 1.0f : 0.0f);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t) ch].data() + b * block, block);
        p->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + block, out[(size_t) ch].data() + b * block);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = settled; i < length; ++i)
            ASSERT_EQ (out[(size_t) ch][(size_t) i], input[(size_t) ch][(size_t) (i - 512)])
                << "channel " << ch << " sample " << i << " (block " << i / block << ")";
    EXPECT_EQ (out[0][(size_t) impulseAt + 512], 1.0f);
    p->releaseResources();
}

// The parameters as a host lists them: ID and name, in the host's order. Hosts may add
// parameters of their own (a VST3 host its bypass), which are not ours to check.
juce::StringArray hostedParameterRows (juce::AudioPluginInstance& p)
{
    juce::StringArray rows;
    for (auto* param : p.getParameters())
        if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (param); hosted != nullptr && param != p.getBypassParameter())
            rows.add (hosted->getParameterID() + "\t" + param->getName (100));
    return rows;
}

// Sessions and automation find parameters by the IDs the host gives them (VST3: numbers the
// plug-in derives from its own IDs; LV2: URIs), and VST3 hosts also by their index. The list
// was recorded by a build before the parameters had groups; record it again
// (VANDREL_RECORD_PARAMETERS=1) only when breaking every saved session is the intent.
TEST_P (HostedPlugin, ParametersKeepTheIdsAndOrderSessionsWereSavedWith)
{
    auto p = create();
    ASSERT_NE (p, nullptr);
    const auto rows = hostedParameterRows (*p);
    const auto fixture = juce::File (VANDREL_SOURCE_DIR).getChildFile ("tests/data/parameters")
                             .getChildFile ("hosted-" + juce::String (GetParam().name).toLowerCase() + ".tsv");
    if (std::getenv ("VANDREL_RECORD_PARAMETERS") != nullptr)
    {
        ASSERT_TRUE (fixture.getParentDirectory().createDirectory());
        ASSERT_TRUE (fixture.replaceWithText (rows.joinIntoString ("\n") + "\n", false, false, "\n"));
    }
    juce::StringArray recorded;
    recorded.addLines (fixture.loadFileAsString());
    recorded.removeEmptyStrings();
    ASSERT_EQ (recorded.size(), 92) << fixture.getFullPathName();
    if (juce::String (GetParam().name) == "VST3")
    {
        EXPECT_EQ (rows, recorded);
    }
    else
    {
        auto sortedRows = rows, sortedRecorded = recorded;
        sortedRows.sort (false);
        sortedRecorded.sort (false);
        EXPECT_EQ (sortedRows, sortedRecorded);
    }
}

TEST_P (HostedPlugin, ParametersAreGroupedAsTheFaceIs)
{
    auto p = create();
    ASSERT_NE (p, nullptr);
    std::map<juce::AudioProcessorParameter*, juce::String> groupOf;
    for (const auto* group : p->getParameterTree().getSubgroups (true))
        for (auto* param : group->getParameters (false))
            groupOf[param] = group->getName();

    int checked = 0;
    for (auto* param : p->getParameters())
    {
        const auto name = param->getName (100);
        const auto expected = juce::StringArray { "Mix", "Output", "Stereo Width", "Bypass" }.contains (name)
                                  ? juce::String ("Master")
                                  : name.upToLastOccurrenceOf (" ", false, false);
        if (! expected.startsWith ("Voice ") && expected != "Master")
            continue; // a host's own
        if (param == p->getBypassParameter() && groupOf.count (param) == 0)
            continue;
        EXPECT_EQ (groupOf[param], expected) << name;
        ++checked;
    }
    EXPECT_EQ (checked, 92);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin,
                          ::testing::Values (FormatCase { "VST3", vst3Bundle }, FormatCase { "LV2", lv2Bundle }),
                          [] (const auto& info) { return std::string (info.param.name); });
} // namespace

namespace
{
const char* const vst3PresetFolder = bundleFor ("VANDREL_VST3_PRESETS", VANDREL_VST3_PRESETS);

// The processor's parameters under each preset, as the build wrote them (vandrel-presets
// values): preset name, then one row per parameter in the processor's order.
std::map<juce::String, std::vector<std::pair<juce::String, float>>> expectedPresetValues()
{
    std::map<juce::String, std::vector<std::pair<juce::String, float>>> presets;
    for (const auto& line : juce::StringArray::fromLines (juce::File (VANDREL_PRESET_VALUES).loadFileAsString()))
    {
        const auto fields = juce::StringArray::fromTokens (line, "\t", "");
        if (fields.size() == 4)
            presets[fields[0]].push_back ({ fields[1], fields[1] == "#presetName" ? 0.0f : fields[3].getFloatValue() });
    }
    return presets;
}

// The preset name in the plug-in's own state, inside the host's wrapper of it.
juce::String presetNameInState (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock hostState;
    p.getStateInformation (hostState);
    const auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
    if (host == nullptr || host->getChildByName ("IComponent") == nullptr)
        return "(no component state)";
    juce::MemoryBlock component;
    component.fromBase64Encoding (host->getChildByName ("IComponent")->getAllSubText());
    const auto own = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    return own != nullptr ? own->getStringAttribute ("presetName", "(none)") : "(not our state)";
}

// What a VST3 host does with a preset file: the SDK's reader checks the class the file is
// for and hands its component state to the plug-in.
bool applyVstPreset (juce::AudioPluginInstance& p, const juce::MemoryBlock& file)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        explicit Visitor (const juce::MemoryBlock& f) : data (f) {}
        void visitVST3Client (const VST3Client& client) override { applied = client.setPreset (data); }
        const juce::MemoryBlock& data;
        bool applied = false;
    } visitor { file };
    p.getExtensions (visitor);
    return visitor.applied;
}

TEST (Vst3Presets, EachFactoryPresetFileSetsEveryParameterAndTheNameTheFaceShows)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, vst3Bundle);
    ASSERT_EQ (types.size(), 1);
    juce::String error;
    auto p = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (p, nullptr) << error;

    const auto expected = expectedPresetValues();
    ASSERT_EQ (expected.size(), 51u) << VANDREL_PRESET_VALUES; // the defaults and fifty presets
    const auto files = juce::File (vst3PresetFolder).findChildFiles (juce::File::findFiles, false, "*.vstpreset");
    EXPECT_EQ (files.size(), 50) << vst3PresetFolder;

    auto& params = p->getParameters();
    int first = 0;
    while (first < params.size() && params[first]->getName (100) != "Mix")
        ++first;
    ASSERT_LE (first + 92, params.size());

    for (const auto& file : files)
    {
        const auto name = file.getFileNameWithoutExtension();
        SCOPED_TRACE (name);
        const auto it = expected.find (name);
        ASSERT_NE (it, expected.end()) << "not a factory preset";
        juce::MemoryBlock data;
        ASSERT_TRUE (file.loadFileAsData (data));
        ASSERT_TRUE (applyVstPreset (*p, data));

        const auto& rows = it->second;
        ASSERT_EQ (rows.size(), 93u);
        for (int k = 0; k < 92; ++k)
            EXPECT_NEAR (params[first + k]->getValue(), rows[(size_t) k].second, 1.0e-6f) << rows[(size_t) k].first;
        EXPECT_EQ (presetNameInState (*p), name);
    }
}
} // namespace

// A bare X server (Xvfb unless told -noreset) starts afresh whenever its last client leaves,
// and turns connections away while it does. ctest starts these tests one process after
// another, so this one can knock just as the last one left: it waits for the server rather
// than going on without the atoms below, whose absence breaks every window it makes.
static ::Display* openDisplay()
{
    if (std::getenv ("DISPLAY") == nullptr || GTEST_FLAG_GET (list_tests))
        return nullptr;
    for (int attempt = 0; attempt < 500; ++attempt)
    {
        if (auto* display = XOpenDisplay (nullptr))
            return display;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return nullptr;
}

// A bare X server (Xvfb, no window manager) has not interned the window-manager
// atoms JUCE looks up without creating; a desktop always has. Intern them so the
// windows made here behave as they would on a desktop.
static void internWindowManagerAtoms()
{
    if (auto* display = openDisplay())
    {
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WM_MOVERESIZE",
                                  "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WORKAREA" })
            XInternAtom (display, name, False);
        // Stays open: a bare server forgets its atoms when its last client leaves.
    }
}

// JUCE's LV2 host reads ~/.lv2 before the bundle it is given and keeps the first plug-in it
// sees under a URI, so a copy the user has installed would stand in for the build's bundle
// (or hide it). This program runs with a home of its own, removed when it ends.
struct PrivateHome
{
    PrivateHome()
    {
        const auto* home = std::getenv ("HOME");
        // X finds its cookie through the home unless told where it is.
        if (home != nullptr && std::getenv ("XAUTHORITY") == nullptr)
            ::setenv ("XAUTHORITY", (std::string (home) + "/.Xauthority").c_str(), 1);
        if (const auto folder = vnd::test::freshTempFolder ("vandrel-host-home"); folder.isDirectory())
        {
            path = folder.getFullPathName().toStdString();
            ::setenv ("HOME", path.c_str(), 1);
        }
        ::unsetenv ("LV2_PATH");
    }

    ~PrivateHome()
    {
        std::error_code ec;
        if (! path.empty())
            std::filesystem::remove_all (path, ec);
    }

    std::string path;
};

namespace
{
// Runs this program's identity tests again with a home that has a copy of each bundle
// installed, one that cannot load and claims a newer version, as a stale install would.
TEST (Isolation, AnInstalledCopyInTheHomeIsNeverWhatTheTestsLoad)
{
    const auto home = vnd::test::freshTempFolder ("vandrel-installed-home");
    for (const auto& [bundle, folder] : { std::pair { vst3Bundle, ".vst3" }, std::pair { lv2Bundle, ".lv2" } })
    {
        const juce::File source (bundle);
        const auto copy = home.getChildFile (folder).getChildFile (source.getFileName());
        ASSERT_TRUE (copy.createDirectory());
        ASSERT_TRUE (source.copyDirectoryTo (copy));
        for (const auto& file : copy.findChildFiles (juce::File::findFiles, true))
        {
            if (file.hasFileExtension ("so"))
                ASSERT_TRUE (file.replaceWithText ("not a plug-in"));
            if (file.hasFileExtension ("ttl"))
                ASSERT_TRUE (file.replaceWithText (file.loadFileAsString()
                                                       .replace ("lv2:minorVersion ", "lv2:minorVersion 99")
                                                       .replace ("lv2:microVersion ", "lv2:microVersion 99")));
        }
    }

    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray { "/usr/bin/env", "HOME=" + home.getFullPathName(),
                                                  juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                  "--gtest_filter=Formats/HostedPlugin.ReportsItsIdentityLatencyAndTail/*" }));
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (120000);
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 2 tests")) << output;
    home.deleteRecursively();
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    const PrivateHome privateHome;
    internWindowManagerAtoms();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
