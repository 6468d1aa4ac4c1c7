/*
 * Checks the factory preset table against the processor's parameters: its size, category order and
 * unique names, and that every value lies inside its parameter's range and on its grid. It also
 * checks that Init equals the parameter defaults, the layout of a few named presets, and that
 * every preset renders finite, bounded, audible sound. The helpers read ranges and defaults from a
 * freshly built processor's value tree, so the checks follow whatever the parameter layout
 * declares.
 */
#include <gtest/gtest.h>

#include <set>

#include "FactoryPresets.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "support/TestHelpers.h"

namespace
{
using vnd::EngineType;
using vnd::factoryTable;

// The range is returned by reference into the processor's parameter, so it is valid only while p
// lives.
const juce::NormalisableRange<float>& rangeOf (VandrelAudioProcessor& p, const juce::String& id)
{
    return p.parameters.getParameter (id)->getNormalisableRange();
}

// getDefaultValue is normalised, so it is mapped back through the range to the plain value the
// table stores.
float defaultOf (VandrelAudioProcessor& p, const juce::String& id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getDefaultValue());
}

// Returns the index of the preset with this name, or -1 when none has it; callers assert a
// non-negative result before indexing.
int indexOf (const char* name)
{
    const auto& table = factoryTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (juce::String (table[i].name) == name)
            return (int) i;
    return -1;
}

TEST (FactoryPresetTable, HoldsFiftyPresetsInNineContiguousCategoriesWithUniqueNames)
{
    const auto& table = factoryTable();
    ASSERT_EQ (table.size(), 50u);
    // Comparing addresses checks that the table is one persistent object, so references kept into
    // it stay valid.
    EXPECT_EQ (&table, &factoryTable()) << "later calls must return the same table";

    EXPECT_STREQ (table.front().name, "Init");
    EXPECT_STREQ (table.front().category, "Basics");
    EXPECT_STREQ (table.back().name, "Subtle Glue");
    EXPECT_STREQ (table.back().category, "Utility");

    const std::vector<std::pair<juce::String, int>> expected {
        { "Basics", 1 }, { "Vocals", 7 }, { "Guitars", 7 }, { "Keys & Synth", 8 }, { "Bass", 4 },
        { "Drums", 4 }, { "Pads & Textures", 7 }, { "Creative", 8 }, { "Utility", 4 }
    };
    std::vector<std::pair<juce::String, int>> runs;
    // Folds the table into runs of equal consecutive categories. A category appearing in two
    // separate places would give two runs and fail the comparison, which is how contiguity is
    // enforced. The expected counts sum to 50.
    for (const auto& preset : table)
    {
        if (runs.empty() || runs.back().first != preset.category)
            runs.emplace_back (preset.category, 0);
        ++runs.back().second;
    }
    EXPECT_EQ (runs, expected);

    // The preset list ticks by name, so two presets must never share one.
    std::set<juce::String> names;
    for (const auto& preset : table)
        EXPECT_TRUE (names.insert (preset.name).second) << preset.name;
}

TEST (FactoryPresetTable, EveryValueLiesInsideItsParameterRangeAndVoicesShareOneLevel)
{
    VandrelAudioProcessor p;
    // Checks one value against its parameter: it must lie inside start..end and be left within
    // 1e-4 by snapToLegalValue, which catches values between the steps of a stepped range.
    const auto inside = [&p] (const juce::String& id, float value, const char* preset)
    {
        const auto& range = rangeOf (p, id);
        EXPECT_GE (value, range.start) << preset << " " << id;
        EXPECT_LE (value, range.end) << preset << " " << id;
        // A value off the parameter's grid would be moved when written.
        EXPECT_NEAR (range.snapToLegalValue (value), value, 1.0e-4f) << preset << " " << id;
    };

    for (const auto& preset : factoryTable())
    {
        inside (vnd::IDs::mix, preset.mix, preset.name);
        inside (vnd::IDs::width, preset.width, preset.name);
        inside (vnd::IDs::output, preset.output, preset.name);

        const auto count = preset.voices.size();
        // Voice v of the preset is checked against parameter v, so a preset fills voices from the
        // first one up.
        EXPECT_TRUE (count == 2 || count == 3 || count == 4 || count == 6 || count == 8) << preset.name << " has " << count;

        for (size_t v = 0; v < count; ++v)
        {
            const auto& voice = preset.voices[v];
            const int i = (int) v;
            const auto engine = static_cast<int> (voice.engine);
            EXPECT_TRUE (engine >= 0 && engine <= 3) << preset.name;
            inside (vnd::IDs::voice (i, "level"), voice.level, preset.name);
            inside (vnd::IDs::voice (i, "pan"), voice.pan, preset.name);
            inside (vnd::IDs::voice (i, "delay"), voice.delay, preset.name);
            inside (vnd::IDs::voice (i, "depth"), voice.depth, preset.name);
            inside (vnd::IDs::voice (i, "rate"), voice.rate, preset.name);
            inside (vnd::IDs::voice (i, "feedback"), voice.feedback, preset.name);
            inside (vnd::IDs::voice (i, "formant"), voice.formant, preset.name);
            inside (vnd::IDs::voice (i, "character"), voice.character, preset.name);
            // Every voice must carry the same level as the first.
            EXPECT_EQ (voice.level, preset.voices.front().level) << preset.name;
        }
    }
}

TEST (FactoryPresetTable, InitIsTheParameterDefaults)
{
    VandrelAudioProcessor p;
    const auto& init = factoryTable().front();

    EXPECT_FLOAT_EQ (init.mix, defaultOf (p, vnd::IDs::mix));
    EXPECT_FLOAT_EQ (init.width, defaultOf (p, vnd::IDs::width));
    EXPECT_FLOAT_EQ (init.output, defaultOf (p, vnd::IDs::output));

    // Voices 5 to 8 are off by default, so Init lists exactly the four that are on.
    ASSERT_EQ (init.voices.size(), 4u);
    // The enabled defaults are read as switches, on from 0.5; only the first four may be on.
    for (int v = 0; v < vnd::numVoices; ++v)
        EXPECT_EQ (defaultOf (p, vnd::IDs::voice (v, "enabled")) >= 0.5f, v < 4) << "voice " << v + 1;

    // The defaults come from float formulas (e.g. 2 + 0.35 * 3), the table from decimal literals,
    // and both land on the parameters' grid when written: compare within a grid step's fraction.
    constexpr float tolerance = 1.0e-4f;
    for (int v = 0; v < 4; ++v)
    {
        const auto& voice = init.voices[(size_t) v];
        const auto def = [&p, v] (const char* suffix) { return defaultOf (p, vnd::IDs::voice (v, suffix)); };
        SCOPED_TRACE ("voice " + std::to_string (v + 1));
        // The engine enum's integer value must equal the engine parameter's default exactly.
        EXPECT_EQ ((float) static_cast<int> (voice.engine), def ("engine"));
        EXPECT_NEAR (voice.level, def ("level"), tolerance);
        EXPECT_NEAR (voice.pan, def ("pan"), tolerance);
        EXPECT_NEAR (voice.delay, def ("delay"), tolerance);
        EXPECT_NEAR (voice.depth, def ("depth"), tolerance);
        EXPECT_NEAR (voice.rate, def ("rate"), tolerance);
        EXPECT_NEAR (voice.feedback, def ("feedback"), tolerance);
        EXPECT_NEAR (voice.formant, def ("formant"), tolerance);
        EXPECT_NEAR (voice.character, def ("character"), tolerance);
    }
}

TEST (FactoryPresetTable, OnlyDetuneChoirAndEightMachinesUseAllEightVoices)
{
    std::vector<juce::String> eightVoiced;
    for (const auto& preset : factoryTable())
        if (preset.voices.size() == 8)
            eightVoiced.emplace_back (preset.name);
    // The order matters: Eight Machines must come before Detune Choir in the table.
    EXPECT_EQ (eightVoiced, (std::vector<juce::String> { "Eight Machines", "Detune Choir" }));

    const auto machines = indexOf ("Eight Machines");
    ASSERT_GE (machines, 0);
    const EngineType cycle[] { EngineType::BBD, EngineType::Granular, EngineType::Tape, EngineType::Spectral };
    // The voices cycle through the four engines twice in enum order, so voice 5 is BBD again.
    for (size_t v = 0; v < 8; ++v)
        EXPECT_EQ (factoryTable()[(size_t) machines].voices[v].engine, cycle[v % 4]) << "voice " << v + 1;
}

TEST (FactoryPresetTable, HaasWidenerIsTwoStaticDelaysAtThePanExtremes)
{
    const auto index = indexOf ("Haas Widener");
    ASSERT_GE (index, 0);
    const auto& preset = factoryTable()[(size_t) index];
    ASSERT_EQ (preset.voices.size(), 2u);

    VandrelAudioProcessor p;
    // The static voices must sit at the bottom of the rate range, read from voice 1's parameter,
    // along with zero depth.
    const auto lowestRate = rangeOf (p, vnd::IDs::voice (0, "rate")).start;
    const float delays[] { 8.0f, 13.0f };
    const float pans[] { -1.0f, 1.0f };
    for (size_t v = 0; v < 2; ++v)
    {
        const auto& voice = preset.voices[v];
        EXPECT_EQ (voice.depth, 0.0f);
        EXPECT_EQ (voice.rate, lowestRate);
        // These are exact comparisons: 8, 13, -1 and 1 are exactly representable, so the table
        // must hold them as written.
        EXPECT_EQ (voice.delay, delays[v]);
        EXPECT_EQ (voice.pan, pans[v]);
    }
}

// Renders every preset over a signal with tones, noise and a loud burst: whatever the
// engines do, the output must stay finite, inside full scale and audible.
class FactoryPresetSound : public ::testing::TestWithParam<int>
{
};

TEST_P (FactoryPresetSound, RendersFiniteBoundedAudibleOutput)
{
    constexpr double sampleRate = 44100.0;
    // Three seconds at 44.1 kHz, 132300 samples per channel.
    constexpr int length = 3 * (int) sampleRate;

    VandrelAudioProcessor p;
    p.presetManager.loadFactoryPreset (GetParam());
    p.prepareToPlay (sampleRate, 512);

    // Each channel gets a different sine plus shared noise, added on the left and subtracted on
    // the right, so the channels differ in both tone and noise.
    auto left = vnd::test::sine (length, 220.0, sampleRate, 0.3f);
    auto right = vnd::test::sine (length, 330.0, sampleRate, 0.3f);
    const auto hiss = vnd::test::noise (length, 0.1f);
    const auto burst = vnd::test::sine (length, 110.0, sampleRate, 0.55f);
    for (size_t i = 0; i < (size_t) length; ++i)
    {
        // Near full scale for 200 ms in the second second: drives feedback and saturation hard.
        const float loud = (i >= 44100 && i < 52920) ? burst[i] : 0.0f;
        left[i] += hiss[i] + loud;
        right[i] += loud - hiss[i];
    }

    const auto out = vnd::test::render (p, { left, right });

    float peak = 0.0f;
    double energy = 0.0;
    bool finite = true;
    for (const auto& channel : out)
        for (const auto s : channel)
        {
            finite = finite && std::isfinite (s);
            peak = std::max (peak, std::abs (s));
            energy += (double) s * s;
        }

    // The mean square spans both channels together, hence 2 * length samples; an RMS of 0.01 is
    // about -40 dBFS.
    const auto rms = std::sqrt (energy / (2.0 * length));
    SCOPED_TRACE (factoryTable()[(size_t) GetParam()].name);
    EXPECT_TRUE (finite);
    EXPECT_LE (peak, 1.0f);
    EXPECT_GT (rms, 0.01) << "output is close to silent";
}

// The range 0..50 hard-codes the table size that the first test asserts.
INSTANTIATE_TEST_SUITE_P (EveryPreset, FactoryPresetSound, ::testing::Range (0, 50),
                          [] (const ::testing::TestParamInfo<int>& param)
                          {
                              // Test names may hold only letters and digits, so spaces and
                              // punctuation are stripped from the preset name.
                              return juce::String (factoryTable()[(size_t) param.param].name)
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")
                                  .toStdString();
                          });
} // namespace
