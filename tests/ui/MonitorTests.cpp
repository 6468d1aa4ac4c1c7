/*
 * Checks the voice monitor and the foot line of the face against exact text and rendered pixels.
 * The parameterised cases set one voice's parameters through the processor and compare the
 * monitor's figure line with a fixed string. One test steps the granular engine until its grain
 * phase wraps and compares the measured length with the GRAIN figure. The pixel tests render the
 * monitor and count, per column, the pixels near an engine colour. The foot-line tests cover the
 * status sentence, the voice count, and how footLine splits, centres and shrinks a hint.
 */
#include "FaceTestSupport.h"

#include "dsp/GranularEngine.h"
#include "ui/VndTheme.h"

namespace
{
using namespace vnd::ui;
using namespace vnd::ui::testing;
using vnd::IDs::voice;

const juce::String plusMinus { juce::CharPointer_UTF8 ("\xc2\xb1") };

// One parameterised row: plain values for five parameters of voice 0, and the UTF-8 figure line
// they must produce.
struct FigureCase
{
    float engine, character, depth, rate, delay;
    const char* text;
};

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
void PrintTo (const FigureCase& c, std::ostream* os) { *os << "Engine" << c.engine << "Character" << std::lround (c.character * 100.0f); }

class MonitorFigures : public ::testing::TestWithParam<FigureCase>
{
};

TEST_P (MonitorFigures, FigureLineFollowsTheEngine)
{
    const auto c = GetParam();
    Face face;
    auto& p = face.processor;
    setPlain (p, voice (0, "engine"), c.engine);
    setPlain (p, voice (0, "character"), c.character);
    setPlain (p, voice (0, "depth"), c.depth);
    setPlain (p, voice (0, "rate"), c.rate);
    setPlain (p, voice (0, "delay"), c.delay);
    // cutoff is a plain field on the monitor rather than a parameter, so it is written directly;
    // the engine 0 case shows it as "6.4 kHz".
    face.surface.monitor.cutoff = 6400.0f;
    EXPECT_EQ (face.surface.monitor.figureLine(), juce::String (juce::CharPointer_UTF8 (c.text)));
}

// The last two rows differ only in character, 0.72 against 0.71, so FREEZE must switch from ON to
// OFF between those two values.
INSTANTIATE_TEST_SUITE_P (Monitor, MonitorFigures, ::testing::Values (
    FigureCase { 0, 0.5f, 2, 0.5f, 16, "CLOCK  32.0 kHz      CUTOFF  6.4 kHz      DRIVE  2.4 x" },
    FigureCase { 1, 0.5f, 2, 0.25f, 14, "GRAIN  31 ms      PITCH  \xc2\xb1 0.32 st      RATE  0.25 Hz" },
    FigureCase { 2, 0.5f, 4, 2, 14, "WOW  0.18 %      FLUTTER  0.26 %      HEAD 2  ON" },
    FigureCase { 3, 0.72f, 2, 0.5f, 14, "SMEAR  72 %      FFT 512 / HOP 128      FREEZE  ON" },
    FigureCase { 3, 0.71f, 2, 0.5f, 14, "SMEAR  71 %      FFT 512 / HOP 128      FREEZE  OFF" }));

// The GRAIN figure is the length the engine's grains really have: one grain's phase runs
// from 0 to 1 in that many milliseconds.
TEST (MonitorFigures, GrainFigureIsTheEnginesGrainLength)
{
    constexpr double sampleRate = 48000.0;
    for (const auto character : { 0.0f, 0.37f, 1.0f })
    {
        SCOPED_TRACE (character);
        vnd::dsp::GranularEngine engine;
        engine.prepare (sampleRate);
        vnd::VoiceParams params;
        params.character = character;
        params.depth = 0.0f;

        int samples = 0;
        // The loop calls process once per sample while grainPhase[0] keeps rising. It stops on the
        // first wrap or after ten seconds of samples, so a stuck phase cannot hang the test. last
        // starts at -1 so the first check always passes.
        for (float last = -1.0f; engine.grainPhase[0] > last && samples < 10 * (int) sampleRate; ++samples)
        {
            last = engine.grainPhase[0];
            engine.process (0.0f, params);
        }
        const auto measuredMs = 1000.0 * samples / sampleRate;

        Face face;
        setPlain (face.processor, voice (0, "engine"), 1.0f);
        setPlain (face.processor, voice (0, "character"), character);
        // Everything up to and including "GRAIN" is dropped, and getIntValue reads the leading
        // number, so "  31 ms ..." gives 31.
        const auto shown = face.surface.monitor.figureLine().fromFirstOccurrenceOf ("GRAIN", false, false).getIntValue();
        // The figure is whole milliseconds; the count is off by at most one sample.
        EXPECT_NEAR (shown, measuredMs, 0.5 + 1000.0 / sampleRate) << face.surface.monitor.figureLine();
    }
}

// Counts the pixels of one column of the plot that carry the engine colour.
int litInColumn (const juce::Image& image, int x, juce::Colour col)
{
    int n = 0;
    // Rows 14 to 68 are 55 rows of the plot. A pixel counts only if each channel is within 40 of
    // the colour.
    for (int y = 14; y <= 68; ++y)
    {
        const auto px = image.getPixelAt (x, y);
        n += (std::abs (px.getRed() - col.getRed()) < 40 && std::abs (px.getGreen() - col.getGreen()) < 40
              && std::abs (px.getBlue() - col.getBlue()) < 40) ? 1 : 0;
    }
    return n;
}

TEST (Monitor, SpectralBarsKeepThreeUnitsAtSilence)
{
    Face face;
    setPlain (face.processor, voice (0, "engine"), 3.0f);
    auto& monitor = face.surface.monitor;
    const auto col = layout::engineLit[3];
    // 24 bars share 344 - 69 = 275 px, about 11.46 each, with 3 px between them. Bar j's centre is
    // 16 + j * (barW + 3) + barW / 2, so bar 0 lands on x 22 and bar 23 on x 354.
    const auto barW = (344.0f - 69.0f) / 24.0f;

    auto image = render (monitor);
    for (int j : { 0, 11, 23 })
        EXPECT_EQ (litInColumn (image, juce::roundToInt (16.0f + (float) j * (barW + 3.0f) + barW / 2.0f), col), 3) << j;

    // A full spectrum drives the bars to full height, so bar 0 must light at least 45 of the 55
    // rows.
    monitor.spectrum.fill (1.0f);
    image = render (monitor);
    EXPECT_GE (litInColumn (image, juce::roundToInt (16.0f + barW / 2.0f), col), 45); // bottom - 5 up to top + 2
}

TEST (Monitor, BbdCurveAndMarkerArePinnedToTheAxis)
{
    Face face;
    auto& monitor = face.surface.monitor;
    const auto marker = Palette::engrave;
    // The lambda sets the cutoff, renders, and scans row 40 from x 14 to 362. It returns the first
    // pixel that is bright, nearly grey (red close to blue) and not much redder than the engrave
    // colour, or -1 if none.
    auto markerColumn = [&] (float cutoff)
    {
        monitor.cutoff = cutoff;
        const auto image = render (monitor);
        // The marker is the one engraved column; where it lands tells the pinned cutoff.
        for (int x = 14; x <= 362; ++x)
        {
            const auto px = image.getPixelAt (x, 40);
            if (px.getBrightness() > 0.2f && std::abs (px.getRed() - px.getBlue()) < 30 && px.getRed() < marker.getRed() + 40)
                return x;
        }
        return -1;
    };
    const auto low = markerColumn (100.0f);
    const auto high = markerColumn (40000.0f);
    // 100 and 500 Hz must give the same column, as must 20 and 40 kHz, so the marker is clamped at
    // both ends of the axis: at or left of x 17 and at or right of x 358.
    EXPECT_EQ (low, markerColumn (500.0f));
    EXPECT_EQ (high, markerColumn (20000.0f));
    EXPECT_LE (low, 17);
    EXPECT_GE (high, 358);
}

TEST (Monitor, DisabledVoiceDrawsInTheDimColour)
{
    Face face;
    setPlain (face.processor, voice (0, "engine"), 3.0f);
    setPlain (face.processor, voice (0, "enabled"), 0.0f);
    const auto image = render (face.surface.monitor);
    // 16 + 275 / 48 is bar 0's centre, 21.73, rounded to x 22.
    const auto barX = juce::roundToInt (16.0f + (344.0f - 69.0f) / 48.0f);
    EXPECT_EQ (litInColumn (image, barX, layout::engineLit[3]), 0);
    // Switching the voice off keeps the three silence pixels but draws them in the dim colour,
    // with none in the lit one.
    EXPECT_EQ (litInColumn (image, barX, layout::engineDim[3]), 3);
}

TEST (Monitor, GranularGrainsStayCentredAtZeroDepth)
{
    Face face;
    setPlain (face.processor, voice (0, "engine"), 1.0f);
    setPlain (face.processor, voice (0, "depth"), 0.0f);
    // Telemetry is written directly as the audio thread would, so full modulation is shown while
    // depth stays at zero.
    face.processor.getTelemetry().voices[0].modulation = 1.0f;
    auto& monitor = face.surface.monitor;
    const auto image = render (monitor);
    // The pitch ticks at the left edge sit on the centre line (mid = 41).
    EXPECT_GT (litInColumn (image, 20, layout::engineLit[1]), 0);
    EXPECT_GT (image.getPixelAt (20, 41).getBlue(), 200);
}

TEST (FootLine, StatusSentenceAndVoiceCount)
{
    Face face;
    auto& s = face.surface;
    const juce::String dash { juce::CharPointer_UTF8 ("\xe2\x80\x93") };
    setPlain (face.processor, "mix", 0.5f);
    // With mix 0.5 the sentence reads "mix 50 %", and four of the eight voices run by default.
    EXPECT_EQ (s.statusText(), "VOICES  " + dash + "  4 of 8 running, mix 50 %");
    EXPECT_EQ (s.voiceCountText(), "VOICES ON  4 / 8");

    // Soloing voices 1 and 6 turns both strings into SOLO forms that count two voices.
    setPlain (face.processor, voice (1, "solo"), 1.0f);
    setPlain (face.processor, voice (6, "solo"), 1.0f);
    EXPECT_EQ (s.statusText(), "SOLO  " + dash + "  2 of 8 voices, effects only. Release restores Mix.");
    EXPECT_EQ (s.voiceCountText(), "SOLO  2 / 8");

    setPlain (face.processor, "bypass", 1.0f); // the sentence falls back, the count keeps the solo
    EXPECT_TRUE (s.statusText().startsWith ("VOICES  "));
    EXPECT_EQ (s.voiceCountText(), "SOLO  2 / 8");
}

TEST (FootLine, SplitsAtTheDashAndCentresTheLine)
{
    const juce::String dash { juce::CharPointer_UTF8 ("\xe2\x80\x93") };
    const auto line = Surface::footLine ("VOICES  " + dash + "  4 of 8 running, mix 50 %");
    EXPECT_EQ (line.title, "VOICES");
    EXPECT_EQ (line.body, dash + " 4 of 8 running, mix 50 %");
    EXPECT_EQ (line.gap, 10.0f);
    EXPECT_FLOAT_EQ (line.titleFont.getHeight(), 17.77f);
    EXPECT_NEAR (line.bodyArea.getX() - line.titleArea.getRight(), 10.0f, 1.0e-3f);
    EXPECT_NEAR (line.titleArea.getX() - 244.0f, 956.0f - line.bodyArea.getRight(), 1.0e-3f); // centred in the screen

    // Hints without the dash keep the whole text as body, with an empty title, no gap and a
    // zero-width title area.
    for (const auto* plainHint : { "Previous preset.", "Click the number to type a value." })
    {
        const auto whole = Surface::footLine (plainHint);
        EXPECT_EQ (whole.title, "");
        EXPECT_EQ (whole.body, plainHint);
        EXPECT_EQ (whole.gap, 0.0f);
        EXPECT_EQ (whole.titleArea.getWidth(), 0.0f);
    }

    const auto field = Surface::footLine ("STEREO FIELD  " + dash + "  angle is pan, radius is delay.");
    EXPECT_EQ (field.title, "STEREO FIELD");
    EXPECT_TRUE (field.body.startsWith (dash));
}

TEST (FootLine, LongHintsShrinkButNotBelow82Percent)
{
    const juce::String dash { juce::CharPointer_UTF8 ("\xe2\x80\x93") };
    const auto slightly = Surface::footLine ("FEEDBACK  " + dash + "  how much of the voice runs back into itself. Compensated per engine so it rings out instead.");
    // A slightly long hint shrinks the body font to between 82 % and 100 % of 17.77 so that title
    // start to body end measures 684 px.
    EXPECT_LT (slightly.bodyFont.getHeight(), 17.77f);
    EXPECT_GT (slightly.bodyFont.getHeight(), 17.77f * 0.82f);
    EXPECT_NEAR (slightly.bodyArea.getRight() - slightly.titleArea.getX(), 684.0f, 0.5f);

    const auto far = Surface::footLine ("PAN  " + dash + "  " + juce::String::repeatedString ("far too long ", 20));
    // Past that floor both fonts stop at 17.77 * 0.82, about 14.57, and the span is clipped to the
    // same 684 px.
    EXPECT_FLOAT_EQ (far.bodyFont.getHeight(), 17.77f * 0.82f);
    EXPECT_FLOAT_EQ (far.titleFont.getHeight(), 17.77f * 0.82f);
    EXPECT_NEAR (far.bodyArea.getRight() - far.titleArea.getX(), 684.0f, 1.0e-3f); // clipped to the screen
}

TEST (FootLine, VersionComesFromTheBuild)
{
    EXPECT_STREQ (VANDREL_VERSION_STRING, "1.4.4");
}
} // namespace
