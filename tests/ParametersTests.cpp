/*
 * Checks the processor's parameter layout and the voice schema that maps plain values into
 * snapshot fields. A fixture gives each layout test a freshly built processor, so every value read
 * is a default. The tests cover the count and registration order of all parameters, a sampled
 * table of float ranges, defaults and labels, the per-voice switches and engine choices, 1-based
 * voice IDs, and that each schema entry's store and plainOf touch exactly one `VoiceParams` field.
 */
#include <gtest/gtest.h>

#include "Parameters.h"
#include "PluginProcessor.h"

namespace
{
// One row of the float sample: the id and display name, the four `NormalisableRange` fields
// compared exactly, the default in plain (not normalised) units, and the unit label.
struct Expected
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* label;
};

// A sample of the layout across globals, the first and the last voice.
const Expected floatCases[] = {
    { "mix", "Mix", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, "" },
    { "output", "Output", -24.0f, 12.0f, 0.01f, 1.0f, 0.0f, "dB" },
    { "width", "Stereo Width", 0.0f, 2.0f, 0.001f, 1.0f, 1.0f, "" },
    { "v1_level", "Voice 1 Level", -60.0f, 6.0f, 0.01f, 1.0f, -9.0f, "dB" },
    { "v1_pan", "Voice 1 Pan", -1.0f, 1.0f, 0.001f, 1.0f, -0.8f, "" },
    { "v1_delay", "Voice 1 Delay", 2.0f, 80.0f, 0.01f, 0.5f, 14.0f, "ms" },
    { "v1_depth", "Voice 1 Depth", 0.0f, 12.0f, 0.01f, 0.55f, 2.0f, "ms" },
    { "v1_rate", "Voice 1 Rate", 0.03f, 8.0f, 0.001f, 0.35f, 0.23f, "Hz" },
    { "v1_feedback", "Voice 1 Feedback", -0.85f, 0.85f, 0.001f, 1.0f, 0.08f, "" },
    { "v1_formant", "Voice 1 Formant", -6.0f, 6.0f, 0.01f, 1.0f, -2.0f, "st" },
    { "v1_character", "Voice 1 Character", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, "" },
    { "v3_formant", "Voice 3 Formant", -6.0f, 6.0f, 0.01f, 1.0f, -0.75f, "st" },
    { "v8_pan", "Voice 8 Pan", -1.0f, 1.0f, 0.001f, 1.0f, 0.6f, "" },
    { "v8_delay", "Voice 8 Delay", 2.0f, 80.0f, 0.01f, 0.5f, 35.0f, "ms" },
    { "v8_depth", "Voice 8 Depth", 0.0f, 12.0f, 0.01f, 0.55f, 4.45f, "ms" },
    { "v8_rate", "Voice 8 Rate", 0.03f, 8.0f, 0.001f, 0.35f, 1.0f, "Hz" },
    { "v8_formant", "Voice 8 Formant", -6.0f, 6.0f, 0.01f, 1.0f, 1.5f, "st" },
    { "v8_character", "Voice 8 Character", 0.0f, 1.0f, 0.001f, 1.0f, 0.5f, "" },
};

// Each test gets its own processor, so no parameter change made by one test leaks into another.
class ParameterLayout : public ::testing::Test
{
protected:
    VandrelAudioProcessor processor;
};

TEST_F (ParameterLayout, HoldsNinetyTwoParametersInRegistrationOrder)
{
    const auto& params = processor.getParameters();
    // 92 is 4 global parameters followed by 8 voices of 11 parameters each: 4 + 8 × 11.
    ASSERT_EQ (params.size(), 92);

    const auto idOf = [&] (int index) { return dynamic_cast<juce::RangedAudioParameter*> (params[index])->getParameterID(); };
    EXPECT_EQ (idOf (0), "mix");
    EXPECT_EQ (idOf (1), "output");
    EXPECT_EQ (idOf (2), "width");
    EXPECT_EQ (idOf (3), "bypass");
    EXPECT_EQ (idOf (4), "v1_enabled");
    EXPECT_EQ (idOf (91), "v8_character");

    // Voice blocks must be contiguous and ordered as `voiceSuffixes`; for example voice index 2,
    // suffix index 3 must sit at 4 + 2 × 11 + 3 = 29.
    for (int v = 0; v < 8; ++v)
        for (int k = 0; k < 11; ++k)
            EXPECT_EQ (idOf (4 + v * 11 + k), vnd::IDs::voice (v, vnd::voiceSuffixes[(size_t) k]));

    for (auto* p : params)
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        // Voice IDs run from v1 to v8, so a v0_ or v9_ prefix shows the 0-based index leaking into
        // an ID or running one past the end.
        EXPECT_FALSE (id.startsWith ("v0_") || id.startsWith ("v9_")) << id;
        EXPECT_EQ (p->getVersionHint(), 1) << id;
    }
}

TEST_F (ParameterLayout, FloatParametersHaveTheirRangesDefaultsAndLabels)
{
    for (const auto& c : floatCases)
    {
        SCOPED_TRACE (c.id);
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (processor.parameters.getParameter (c.id));
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getName (100), c.name);
        EXPECT_EQ (p->range.start, c.start);
        EXPECT_EQ (p->range.end, c.end);
        EXPECT_EQ (p->range.interval, c.interval);
        EXPECT_EQ (p->range.skew, c.skew);
        EXPECT_FALSE (p->range.symmetricSkew);
        // `getDefaultValue` gives a normalised value, so it is converted back through the range to
        // compare in plain units; the tolerance absorbs float rounding through a skewed range. The
        // call goes through the base `AudioProcessorParameter` interface.
        EXPECT_NEAR (p->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue()), c.defaultValue, 1.0e-6f);
        EXPECT_EQ (p->getLabel(), c.label);
    }
}

TEST_F (ParameterLayout, VoiceSwitchesAndEnginesFollowTheVoiceIndex)
{
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        auto* enabled = dynamic_cast<juce::AudioParameterBool*> (processor.parameters.getParameter (vnd::IDs::voice (i, "enabled")));
        auto* solo = dynamic_cast<juce::AudioParameterBool*> (processor.parameters.getParameter (vnd::IDs::voice (i, "solo")));
        auto* engine = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (vnd::IDs::voice (i, "engine")));
        ASSERT_TRUE (enabled && solo && engine);
        // By default only the first four voices are on, and the engines cycle with `i & 3`: voice
        // index 4 gets BBD again and index 7 gets Spectral.
        EXPECT_EQ (enabled->get(), i < 4);
        EXPECT_FALSE (solo->get());
        EXPECT_EQ (engine->getIndex(), i & 3);
        EXPECT_EQ (engine->choices, juce::StringArray ({ "BBD", "Granular", "Tape", "Spectral" }));
        EXPECT_EQ (engine->getName (100), "Voice " + juce::String (i + 1) + " Engine");
    }

    auto* engine = processor.parameters.getParameter ("v1_engine");
    // A normalised 1.0 is the last choice, index 3, and it must cast to `EngineType::Spectral`.
    // This ties the order of the choice list to the order of the enum.
    EXPECT_EQ (static_cast<vnd::EngineType> (juce::roundToInt (engine->convertFrom0to1 (1.0f))), vnd::EngineType::Spectral);
    EXPECT_EQ (processor.parameters.getParameter ("bypass")->getDefaultValue(), 0.0f);
}

TEST (VoiceIds, NumberVoicesFromOne)
{
    // The index passed in is 0-based, while the number in the ID starts at 1.
    EXPECT_EQ (vnd::IDs::voice (0, "level"), "v1_level");
    EXPECT_EQ (vnd::IDs::voice (7, "character"), "v8_character");
}
// Each schema entry must feed the snapshot field of its own name and no other: a setter
// wired to a neighbouring field would still compile and round-trip.
TEST (VoiceSchema, EachParameterFeedsTheSnapshotFieldOfItsName)
{
    using F = vnd::VoiceField;
    // A schema field, a plain value to store into it, and a reader that returns that field of the
    // snapshot as a float.
    struct Case
    {
        F field;
        float plain;
        float (*read) (const vnd::VoiceParams&);
    };
    const Case cases[] {
        { F::enabled, 0.0f, [] (const vnd::VoiceParams& p) { return p.enabled ? 1.0f : 0.0f; } },
        { F::solo, 1.0f, [] (const vnd::VoiceParams& p) { return p.solo ? 1.0f : 0.0f; } },
        { F::engine, 2.0f, [] (const vnd::VoiceParams& p) { return (float) static_cast<int> (p.engine); } },
        { F::level, -31.0f, [] (const vnd::VoiceParams& p) { return p.level; } },
        { F::pan, 0.61f, [] (const vnd::VoiceParams& p) { return p.pan; } },
        { F::delay, 47.0f, [] (const vnd::VoiceParams& p) { return p.delay; } },
        { F::depth, 9.5f, [] (const vnd::VoiceParams& p) { return p.depth; } },
        { F::rate, 5.25f, [] (const vnd::VoiceParams& p) { return p.rate; } },
        { F::feedback, -0.7f, [] (const vnd::VoiceParams& p) { return p.feedback; } },
        { F::formant, 4.5f, [] (const vnd::VoiceParams& p) { return p.formant; } },
        { F::character, 0.83f, [] (const vnd::VoiceParams& p) { return p.character; } },
    };

    // The table must cover every schema entry, so a schema field added without a case here fails
    // this assertion.
    ASSERT_EQ (std::size (cases), vnd::voiceParameters.size());
    for (const auto& c : cases)
    {
        const auto& parameter = vnd::voiceParameter (c.field);
        SCOPED_TRACE (parameter.suffix);
        const vnd::VoiceParams before;
        auto after = before;
        parameter.store (after, c.plain);
        EXPECT_EQ (c.read (after), c.plain);
        // `plainOf` must return exactly the plain value that `store` wrote.
        EXPECT_EQ (parameter.plainOf (after), c.plain);
        // Each other field must still read as it did in the default snapshot, which catches a
        // setter wired to a neighbouring field.
        for (const auto& other : cases)
            if (other.field != c.field)
            {
                EXPECT_EQ (other.read (after), other.read (before)) << "also moved " << vnd::voiceParameter (other.field).suffix;
            }
    }
}

// The snapshot treats the plain values as the audio path always has: a switch is on from
// 0.5, an engine is the nearest choice, kept inside the four engines.
TEST (VoiceSchema, SwitchesAndEnginesReadLikeTheAudioPath)
{
    vnd::VoiceParams p;
    const auto& enabled = vnd::voiceParameter (vnd::VoiceField::enabled);
    const auto& engine = vnd::voiceParameter (vnd::VoiceField::engine);

    // A switch turns on at exactly 0.5: 0.49 leaves it off, and 0.5 turns it on.
    enabled.store (p, 0.49f);
    EXPECT_FALSE (p.enabled);
    enabled.store (p, 0.5f);
    EXPECT_TRUE (p.enabled);

    // Engines round to the nearest index and are clamped to 0..3. So 2.6 becomes 3 (Spectral), 1.4
    // becomes 1 (Granular), 7.0 clamps to 3 (Spectral), and −2.0 clamps to 0 (BBD).
    for (const auto& [plain, expected] : { std::pair { 2.6f, vnd::EngineType::Spectral }, std::pair { 1.4f, vnd::EngineType::Granular },
                                           std::pair { 7.0f, vnd::EngineType::Spectral }, std::pair { -2.0f, vnd::EngineType::BBD } })
    {
        engine.store (p, plain);
        EXPECT_EQ (p.engine, expected) << plain;
    }
}
} // namespace
