/*
 * Checks vnd::PresetManager as owned by VandrelAudioProcessor: the name and format stamp it writes
 * into the parameter tree when built, how it reads the current name, and what loading each of the
 * 50 factory presets writes. Values are compared in plain units through getPlain against
 * factoryTable entries. valueOf maps a per-voice suffix to the matching FactoryVoice field, and
 * snapshot captures every parameter by id. Each load test first moves the state away from the
 * preset, so any value the load fails to write shows up.
 */
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <set>

#include "FactoryPresets.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "support/TestHelpers.h"

namespace
{
using vnd::factoryTable;
using vnd::test::getPlain;
using vnd::test::setPlain;

// Values written through the normalised range come back after a float round trip (and the
// delay, depth and rate skews): a ten-thousandth is far below every parameter's step.
constexpr float roundTrip = 1.0e-4f;

// These are the nine per-voice suffixes that take their values from the table; enabled and solo
// are left out because loading sets them from the voice count.
const std::array<const char*, 9> valueSuffixes { "engine", "level", "pan", "delay", "depth",
                                                 "rate", "feedback", "formant", "character" };

// Any suffix not listed falls through to character, so only names from valueSuffixes should be
// passed; the engine enum goes through int, so an engine of 3 compares as 3.0f.
float valueOf (const vnd::FactoryVoice& voice, const juce::String& suffix)
{
    if (suffix == "engine") return (float) static_cast<int> (voice.engine);
    if (suffix == "level") return voice.level;
    if (suffix == "pan") return voice.pan;
    if (suffix == "delay") return voice.delay;
    if (suffix == "depth") return voice.depth;
    if (suffix == "rate") return voice.rate;
    if (suffix == "feedback") return voice.feedback;
    if (suffix == "formant") return voice.formant;
    return voice.character;
}

std::map<juce::String, float> snapshot (VandrelAudioProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* param : p.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param))
            values[withId->paramID] = getPlain (p, withId->paramID);
    return values;
}

TEST (PresetManager, ConstructionNamesTheStateOnlyWhenUnnamedAndStampsTheFormat)
{
    VandrelAudioProcessor p;
    // The table has 50 entries, running from "Init" to "Subtle Glue".
    EXPECT_EQ (p.presetManager.names.size(), 50);
    EXPECT_EQ (p.presetManager.names[0], "Init");
    EXPECT_EQ (p.presetManager.names[49], "Subtle Glue");
    EXPECT_EQ (p.parameters.state["presetName"].toString(), "Init");
    EXPECT_TRUE (p.parameters.state["formatVersion"].isInt());
    EXPECT_EQ ((int) p.parameters.state["formatVersion"], 1);

    // A second manager over a tree that already has a name keeps it but restamps the format.
    p.parameters.state.setProperty ("presetName", "My Sound", nullptr);
    p.parameters.state.setProperty ("formatVersion", 7, nullptr);
    // Building a second manager over the named tree keeps "My Sound" but moves formatVersion from
    // 7 back to 1.
    vnd::PresetManager again (p.parameters);
    EXPECT_EQ (again.getCurrentPresetName(), "My Sound");
    EXPECT_EQ ((int) p.parameters.state["formatVersion"], 1);
}

TEST (PresetManager, CurrentNameReadsInitWhenTheTreeHasNone)
{
    VandrelAudioProcessor p;
    p.parameters.state.removeProperty ("presetName", nullptr);
    // With no presetName property the name falls back to "Init", but an empty string is returned
    // as it is.
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Init");

    p.parameters.state.setProperty ("presetName", "", nullptr);
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "") << "an empty name is still a name";
}

// Loads each preset over a state that differs from it everywhere it could, then checks every
// value the preset writes as the audio thread would read it.
class PresetLoad : public ::testing::TestWithParam<int>
{
};

TEST_P (PresetLoad, WritesEveryValueOfTheTable)
{
    const auto& preset = factoryTable()[(size_t) GetParam()];
    VandrelAudioProcessor p;
    // Bypass on, alternate voices disabled, every voice soloed, and a foreign name and format:
    // each is something the load must overwrite.
    setPlain (p, vnd::IDs::bypass, 1.0f);
    for (int v = 0; v < vnd::numVoices; ++v)
    {
        setPlain (p, vnd::IDs::voice (v, "enabled"), v % 2 == 0 ? 0.0f : 1.0f);
        setPlain (p, vnd::IDs::voice (v, "solo"), 1.0f);
    }
    p.parameters.state.setProperty ("presetName", "Something Else", nullptr);
    p.parameters.state.setProperty ("formatVersion", 3, nullptr);

    p.presetManager.loadFactoryPreset (GetParam());

    EXPECT_NEAR (getPlain (p, vnd::IDs::mix), preset.mix, roundTrip);
    EXPECT_NEAR (getPlain (p, vnd::IDs::width), preset.width, roundTrip);
    EXPECT_NEAR (getPlain (p, vnd::IDs::output), preset.output, roundTrip);
    // Loading always leaves bypass off, whatever it was before.
    EXPECT_EQ (getPlain (p, vnd::IDs::bypass), 0.0f);

    const auto count = (int) preset.voices.size();
    for (int v = 0; v < vnd::numVoices; ++v)
    {
        SCOPED_TRACE ("voice " + std::to_string (v + 1));
        // Voices below the preset's count are enabled and the rest disabled, and solo is cleared
        // on every voice.
        EXPECT_EQ (getPlain (p, vnd::IDs::voice (v, "enabled")), v < count ? 1.0f : 0.0f);
        EXPECT_EQ (getPlain (p, vnd::IDs::voice (v, "solo")), 0.0f);
        if (v >= count)
            continue;
        for (const auto* suffix : valueSuffixes)
            EXPECT_NEAR (getPlain (p, vnd::IDs::voice (v, suffix)), valueOf (preset.voices[(size_t) v], suffix), roundTrip)
                << suffix;
    }

    EXPECT_EQ (p.presetManager.getCurrentPresetName(), preset.name);
    EXPECT_TRUE (p.parameters.state["formatVersion"].isInt());
    EXPECT_EQ ((int) p.parameters.state["formatVersion"], 1);
}

// One instance for each table index from 0 to 49.
INSTANTIATE_TEST_SUITE_P (EveryPreset, PresetLoad, ::testing::Range (0, 50));

TEST (PresetManager, OutOfRangeIndicesAreClampedToTheEnds)
{
    // Negative indices, down to INT_MIN, load the first preset, and any index of 50 or more, up to
    // INT_MAX, loads the last.
    const std::vector<std::pair<int, const char*>> cases {
        { -3, "Init" }, { -1, "Init" }, { INT_MIN, "Init" }, { 50, "Subtle Glue" }, { 51, "Subtle Glue" }, { INT_MAX, "Subtle Glue" }
    };
    for (const auto& [index, name] : cases)
    {
        VandrelAudioProcessor p;
        p.presetManager.loadFactoryPreset (20); // somewhere else first, so the clamped load shows
        p.presetManager.loadFactoryPreset (index);
        EXPECT_EQ (p.presetManager.getCurrentPresetName(), name) << index;
        // Checking mix and the first voice's delay as well as the name shows that the clamped
        // preset's values were written, not just its name.
        const auto& expected = index < 0 ? factoryTable().front() : factoryTable().back();
        EXPECT_NEAR (getPlain (p, vnd::IDs::mix), expected.mix, roundTrip) << index;
        EXPECT_NEAR (getPlain (p, vnd::IDs::voice (0, "delay")), expected.voices[0].delay, roundTrip) << index;
    }
}

TEST (PresetManager, VoicesBeyondThePresetAreOnlySwitchedOff)
{
    VandrelAudioProcessor p;
    // Give the unused voices values no preset or default carries, so a stray write shows.
    for (int v = 2; v < vnd::numVoices; ++v)
    {
        setPlain (p, vnd::IDs::voice (v, "enabled"), 1.0f);
        setPlain (p, vnd::IDs::voice (v, "solo"), 1.0f);
        setPlain (p, vnd::IDs::voice (v, "level"), -33.3f);
        setPlain (p, vnd::IDs::voice (v, "delay"), 61.7f);
        setPlain (p, vnd::IDs::voice (v, "feedback"), -0.61f);
    }
    // The third voice's engine also moves away from its default, so an engine write would show as
    // well.
    setPlain (p, vnd::IDs::voice (2, "engine"), 3.0f);
    const auto before = snapshot (p);

    p.presetManager.loadFactoryPreset (1); // "Vocal Sheen": two Granular voices
    ASSERT_EQ (p.presetManager.getCurrentPresetName(), "Vocal Sheen");

    for (int v = 0; v < 2; ++v)
    {
        EXPECT_EQ (getPlain (p, vnd::IDs::voice (v, "enabled")), 1.0f);
        EXPECT_EQ (getPlain (p, vnd::IDs::voice (v, "engine")), (float) static_cast<int> (vnd::EngineType::Granular));
    }
    for (int v = 2; v < vnd::numVoices; ++v)
    {
        SCOPED_TRACE ("voice " + std::to_string (v + 1));
        EXPECT_EQ (getPlain (p, vnd::IDs::voice (v, "enabled")), 0.0f);
        EXPECT_EQ (getPlain (p, vnd::IDs::voice (v, "solo")), 0.0f);
        for (const auto* suffix : valueSuffixes)
        {
            const auto id = vnd::IDs::voice (v, suffix);
            // Every table-driven value of an unused voice still equals the snapshot, so loading
            // changes only enabled and solo there.
            EXPECT_EQ (getPlain (p, id), before.at (id)) << suffix;
        }
    }

    // Voices 3 and 4 untouched from the defaults keep them the same way.
    VandrelAudioProcessor fresh;
    fresh.presetManager.loadFactoryPreset (1);
    // These are the values the test expects the third and fourth voices to hold by default.
    EXPECT_EQ (getPlain (fresh, vnd::IDs::voice (2, "engine")), (float) static_cast<int> (vnd::EngineType::Tape));
    EXPECT_EQ (getPlain (fresh, vnd::IDs::voice (3, "engine")), (float) static_cast<int> (vnd::EngineType::Spectral));
    EXPECT_NEAR (getPlain (fresh, vnd::IDs::voice (2, "pan")), 0.3f, roundTrip);
    EXPECT_NEAR (getPlain (fresh, vnd::IDs::voice (3, "pan")), 0.8f, roundTrip);
}

TEST (PresetManager, InitOverTheDefaultsLeavesEveryParameterAtItsDefault)
{
    VandrelAudioProcessor p;
    const auto defaults = snapshot (p);
    // Index 0 is "Init", so its table values must match every parameter's default within
    // roundTrip.
    p.presetManager.loadFactoryPreset (0);
    for (const auto& [id, value] : snapshot (p))
        EXPECT_NEAR (value, defaults.at (id), roundTrip) << id;
}

TEST (PresetManager, LoadingNotifiesTheHostOfEachWrite)
{
    struct Counter : juce::AudioProcessorListener
    {
        // A set counts each parameter index once, however often it is reported.
        std::set<int> changed;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } counter;

    VandrelAudioProcessor p;
    p.addListener (&counter);
    p.presetManager.loadFactoryPreset (41); // eight voices: every parameter is written
    p.removeListener (&counter);
    // Equality with numParameters means every parameter reported a change during the load.
    EXPECT_EQ ((int) counter.changed.size(), vnd::numParameters);
}
} // namespace
