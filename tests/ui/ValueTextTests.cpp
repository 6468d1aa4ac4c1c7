/*
 * Checks the text layer of the controls: formatValue turns a kind and a plain value into display
 * text, parseDisplayValue reads typed text back or returns NaN, and hintFor and hintForEngine
 * build the foot-line hints. Fixed case tables pin the exact strings. A sweep over each kind's
 * range checks that every formatted text parses back within half a display step and stays fixed on
 * a second round trip. The hint tests check the shared label, separator and sentence shape, and
 * which kinds change wording per engine.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ui/VndWidgets.h"

using vnd::EngineType;
using vnd::ui::ParamKind;

namespace
{
// juce::String built from a plain char pointer expects ASCII, so literals with escaped UTF-8 go
// through CharPointer_UTF8.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// U+2212 MINUS SIGN and U+00D7 MULTIPLICATION SIGN.
#define MINUS "\xe2\x88\x92"
#define TIMES "\xc3\x97"

// All eleven kinds. The Range table below is tied to this count by a static_assert.
constexpr std::array allKinds { ParamKind::Level, ParamKind::Pan, ParamKind::Delay, ParamKind::Depth,
                                ParamKind::Rate, ParamKind::Feedback, ParamKind::Formant, ParamKind::Character,
                                ParamKind::Mix, ParamKind::Width, ParamKind::Output };

constexpr std::array allEngines { EngineType::BBD, EngineType::Granular, EngineType::Tape, EngineType::Spectral };

struct FormatCase
{
    ParamKind kind;
    float value;
    const char* expected;
};

struct ParseCase
{
    ParamKind kind;
    const char* text;
    double expected; // NaN: the text means nothing
};
} // namespace

TEST (ValueText, FormatsEachKindWithItsUnitSignAndRounding)
{
    // Feedback trims trailing zeros, giving +8 % and +12.3 %. Zero carries no sign for any kind.
    // Unknown kind 42 falls back to two decimals with no unit.
    const FormatCase cases[] = {
        { ParamKind::Level, -9.0f, MINUS "9.0 dB" },
        { ParamKind::Level, 0.0f, "0.0 dB" },
        { ParamKind::Level, 6.0f, "+6.0 dB" },
        { ParamKind::Level, -0.04f, MINUS "0.0 dB" }, // sign from the value, digits from the rounded magnitude
        { ParamKind::Pan, -0.8f, "L 80" },
        { ParamKind::Pan, 0.3f, "R 30" },
        { ParamKind::Pan, 0.004f, "C" },
        { ParamKind::Pan, 0.005f, "R 0" }, // 0.5 rounds to the even neighbour
        { ParamKind::Pan, -1.0f, "L 100" },
        { ParamKind::Delay, 14.0f, "14.0 ms" },
        { ParamKind::Delay, 14.05f, "14.1 ms" },
        { ParamKind::Depth, 2.35f, "2.35 ms" },
        { ParamKind::Rate, 0.23f, "0.23 Hz" },
        { ParamKind::Rate, 3.0f, "3.00 Hz" },
        { ParamKind::Feedback, 0.08f, "+8 %" },
        { ParamKind::Feedback, -0.85f, MINUS "85 %" },
        { ParamKind::Feedback, 0.123f, "+12.3 %" },
        { ParamKind::Feedback, 0.0f, "0 %" },
        { ParamKind::Formant, -0.75f, MINUS "0.75 st" },
        { ParamKind::Formant, 2.0f, "+2.00 st" },
        { ParamKind::Character, 0.5f, "50 %" },
        { ParamKind::Character, 0.125f, "12 %" }, // 12.5 rounds to even
        { ParamKind::Character, 0.135f, "14 %" },
        { ParamKind::Mix, 0.22f, "22 %" },
        { ParamKind::Width, 1.25f, TIMES "1.25" },
        { ParamKind::Output, 0.0f, "0.0 dB" },
        { ParamKind::Output, -1.0f, MINUS "1.0 dB" },
        { static_cast<ParamKind> (42), 3.0f, "3.00" },
    };

    for (const auto& c : cases)
    {
        // The trace labels each failure with its kind and value, since all cases share one
        // expectation line.
        SCOPED_TRACE (testing::Message() << "kind " << int (c.kind) << ", value " << c.value);
        EXPECT_EQ (vnd::ui::formatValue (c.kind, c.value), utf8 (c.expected));
    }
}

TEST (ValueText, ParsesTypedTextOrReportsNaN)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pan reads a bare number as right, an L prefix as left and a bare side letter as centre,
    // ignoring case and surrounding spaces. Units are case-insensitive and optional. Both the
    // ASCII hyphen and the escaped minus make a value negative.
    const ParseCase cases[] = {
        { ParamKind::Pan, "c", 0.0 },
        { ParamKind::Pan, "C", 0.0 },
        { ParamKind::Pan, "l 25", -0.25 },
        { ParamKind::Pan, "25", 0.25 },
        { ParamKind::Pan, "r", 0.0 },
        { ParamKind::Pan, " R 30 ", 0.3 },
        { ParamKind::Pan, "L 80", -0.8 },
        { ParamKind::Mix, "50", 0.5 },
        { ParamKind::Mix, "0.5", 0.005 }, // percent kinds always divide by 100
        { ParamKind::Character, "12 %", 0.12 },
        { ParamKind::Feedback, "+8 %", 0.08 },
        { ParamKind::Feedback, MINUS "85 %", -0.85 },
        { ParamKind::Delay, "12 ms", 12.0 },
        { ParamKind::Delay, "12MS", 12.0 },
        { ParamKind::Output, "  -3 db  ", -3.0 },
        { ParamKind::Level, MINUS "9.0 dB", -9.0 },
        { ParamKind::Rate, "0.5 hz", 0.5 },
        { ParamKind::Formant, MINUS "0.75 st", -0.75 },
        { ParamKind::Width, TIMES "1.25", 1.25 },
        { ParamKind::Rate, "abc", nan },
        { ParamKind::Pan, "abc", nan }, // words are not pans, though a bare side letter is centre
        { ParamKind::Level, "dB", nan },
        { ParamKind::Depth, "x5", 0.0 }, // a digit is present, but none stands at the start
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "kind " << int (c.kind) << ", text '" << c.text << "'");
        const double parsed = vnd::ui::parseDisplayValue (c.kind, utf8 (c.text));
        // NaN never equals itself, so the NaN cases are checked with isnan. All others must match
        // within 1e-12.
        if (std::isnan (c.expected))
            EXPECT_TRUE (std::isnan (parsed)) << parsed;
        else
            EXPECT_NEAR (parsed, c.expected, 1e-12);
    }
}

// Whitespace alone is NaN even for Pan, so a blank box never means centre.
TEST (ValueText, EmptyOrBlankTextIsNaNForEveryKind)
{
    for (auto kind : allKinds)
        for (const char* text : { "", " ", " \t\n " })
            EXPECT_TRUE (std::isnan (vnd::ui::parseDisplayValue (kind, text))) << "kind " << int (kind);
}

// Whatever a control shows, typing that text back gives the value shown: within half a
// display step of the original, and stable when formatted and parsed again.
TEST (ValueText, EveryShownTextParsesBackToTheShownValue)
{
    // The kind's parameter range, plus half its finest display step: 0.05 for one-decimal kinds,
    // 0.005 for two-decimal and whole-percent kinds, and 1e-6 for Feedback.
    struct Range
    {
        ParamKind kind;
        float start, end;
        double halfStep;
    };

    // Feedback shows six significant digits of the percentage.
    const Range ranges[] = {
        { ParamKind::Level, -60.0f, 6.0f, 0.05 },      { ParamKind::Pan, -1.0f, 1.0f, 0.005 },
        { ParamKind::Delay, 2.0f, 80.0f, 0.05 },       { ParamKind::Depth, 0.0f, 12.0f, 0.005 },
        { ParamKind::Rate, 0.03f, 8.0f, 0.005 },       { ParamKind::Feedback, -0.85f, 0.85f, 1e-6 },
        { ParamKind::Formant, -6.0f, 6.0f, 0.005 },    { ParamKind::Character, 0.0f, 1.0f, 0.005 },
        { ParamKind::Mix, 0.0f, 1.0f, 0.005 },         { ParamKind::Width, 0.0f, 2.0f, 0.005 },
        { ParamKind::Output, -24.0f, 12.0f, 0.05 },
    };
    static_assert (std::size (ranges) == allKinds.size());

    constexpr int steps = 997;
    for (const auto& range : ranges)
    {
        // Six edge values taken from the format table's rounding cases, then 998 evenly spaced
        // values from start to end inclusive.
        std::vector<float> values { -0.04f, 0.004f, 0.005f, -0.005f, 0.125f, 0.0f };
        for (int i = 0; i <= steps; ++i)
            values.push_back (range.start + (range.end - range.start) * float (i) / float (steps));

        for (float value : values)
        {
            const auto text = vnd::ui::formatValue (range.kind, value);
            SCOPED_TRACE (testing::Message() << "kind " << int (range.kind) << ", value " << value
                                             << ", text '" << text << "'");
            const double shown = vnd::ui::parseDisplayValue (range.kind, text);
            ASSERT_FALSE (std::isnan (shown));
            // The extra 1e-6 absorbs float rounding of the sampled value.
            EXPECT_NEAR (shown, value, range.halfStep + 1e-6);

            // Formatting the parsed value again and parsing that must return the same number, so
            // each displayed text is a fixed point.
            const auto again = vnd::ui::formatValue (range.kind, float (shown));
            EXPECT_NEAR (vnd::ui::parseDisplayValue (range.kind, again), shown, 1e-9) << again;
        }
    }
}

TEST (ValueText, HintsReadLabelDashSentence)
{
    const auto dash = utf8 ("\xe2\x80\x93");

    // Every hint is an upper-case label, two spaces, the escaped dash, two spaces and a sentence
    // ending in a period.
    EXPECT_EQ (vnd::ui::hintFor (ParamKind::Level, EngineType::BBD),
               "LEVEL  " + dash + "  how loud this voice sits in the chorus.");
    EXPECT_EQ (vnd::ui::hintFor (ParamKind::Character, EngineType::Spectral),
               "CHARACTER  " + dash + "  how far the spectrum is smeared. Above 72 % it freezes what it hears.");
    EXPECT_EQ (vnd::ui::hintFor (ParamKind::Character, EngineType::BBD),
               "CHARACTER  " + dash + "  drive and clock noise of the bucket brigade, and how dark it gets.");

    for (auto kind : allKinds)
        for (auto engine : allEngines)
        {
            const auto hint = vnd::ui::hintFor (kind, engine);
            SCOPED_TRACE (hint);
            // upToFirstOccurrenceOf returns the whole string when the separator is missing, which
            // is why its presence is checked on its own line.
            const auto label = hint.upToFirstOccurrenceOf ("  " + dash + "  ", false, false);
            EXPECT_TRUE (hint.contains ("  " + dash + "  "));
            EXPECT_TRUE (label.isNotEmpty() && label == label.toUpperCase());
            EXPECT_TRUE (hint.endsWithChar ('.'));
        }

    // A kind outside the eleven yields an empty hint.
    EXPECT_TRUE (vnd::ui::hintFor (static_cast<ParamKind> (11), EngineType::BBD).isEmpty());
}

TEST (ValueText, HintsFollowTheVoicesEngineWhereTheKnobActsDifferently)
{
    using vnd::ui::hintFor;

    // Granular reads delay from the grains; the others share one text.
    EXPECT_NE (hintFor (ParamKind::Delay, EngineType::Granular), hintFor (ParamKind::Delay, EngineType::BBD));
    EXPECT_EQ (hintFor (ParamKind::Delay, EngineType::Tape), hintFor (ParamKind::Delay, EngineType::BBD));
    EXPECT_EQ (hintFor (ParamKind::Delay, EngineType::Spectral), hintFor (ParamKind::Delay, EngineType::BBD));

    // Depth and Rate read differently on Tape and Granular, while Spectral shares BBD's text.
    for (auto kind : { ParamKind::Depth, ParamKind::Rate })
    {
        EXPECT_NE (hintFor (kind, EngineType::Tape), hintFor (kind, EngineType::BBD));
        EXPECT_NE (hintFor (kind, EngineType::Granular), hintFor (kind, EngineType::BBD));
        EXPECT_NE (hintFor (kind, EngineType::Granular), hintFor (kind, EngineType::Tape));
        EXPECT_EQ (hintFor (kind, EngineType::Spectral), hintFor (kind, EngineType::BBD));
    }

    juce::StringArray characterHints;
    for (auto engine : allEngines)
        characterHints.addIfNotAlreadyThere (hintFor (ParamKind::Character, engine));
    // Character has a distinct hint for each of the four engines.
    EXPECT_EQ (characterHints.size(), 4);

    // The master controls pass BBD and must not depend on it anyway.
    for (auto kind : { ParamKind::Level, ParamKind::Pan, ParamKind::Feedback, ParamKind::Formant,
                       ParamKind::Mix, ParamKind::Width, ParamKind::Output })
        for (auto engine : allEngines)
            EXPECT_EQ (hintFor (kind, engine), hintFor (kind, EngineType::BBD));
}

TEST (ValueText, EngineButtonHints)
{
    const auto dash = utf8 ("\xe2\x80\x93");
    // An out-of-range engine (7) falls back to the BBD label.
    const std::pair<EngineType, const char*> cases[] = {
        { EngineType::BBD, "BBD  " },
        { EngineType::Granular, "GRANULAR  " },
        { EngineType::Tape, "TAPE  " },
        { EngineType::Spectral, "SPECTRAL  " },
        { static_cast<EngineType> (7), "BBD  " },
    };

    for (const auto& [engine, label] : cases)
        EXPECT_TRUE (vnd::ui::hintForEngine (engine).startsWith (juce::String (label) + dash + "  "))
            << vnd::ui::hintForEngine (engine);

    // The full Spectral text, including its latency, is pinned exactly.
    EXPECT_EQ (vnd::ui::hintForEngine (EngineType::Spectral),
               "SPECTRAL  " + dash + "  an FFT that smears the sound and freezes it past 72 % Character. Costs 512 samples of latency.");
}
