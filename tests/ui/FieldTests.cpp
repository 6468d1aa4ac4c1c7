#include "FaceTestSupport.h"

#include <cmath>

namespace
{
using namespace vnd::ui;
using namespace vnd::ui::testing;
using vnd::IDs::voice;

constexpr float tolerance = 0.05f; // radii and positions are quoted to one decimal

TEST (Field, RingsSitOnTheLogScale)
{
    const std::pair<float, float> rings[] { { 2, 89 }, { 3, 114.6f }, { 5, 146.9f }, { 8, 176.6f }, { 13, 207.2f },
                                            { 21, 237.5f }, { 34, 268.0f }, { 55, 298.3f }, { 80, 322 }, { 1, 89 }, { 200, 322 } };
    for (auto [ms, radius] : rings)
    {
        EXPECT_NEAR (Field::radiusOfDelay (ms), radius, tolerance) << ms;
        if (ms >= 2.0f && ms <= 80.0f)
        {
            EXPECT_NEAR (Field::delayOfRadius (radius), ms, ms * 0.002f) << ms;
        }
    }
    EXPECT_FLOAT_EQ (Field::delayOfRadius (10.0f), 2.0f);
    EXPECT_FLOAT_EQ (Field::delayOfRadius (500.0f), 80.0f);
}

TEST (Field, MarkerAngleIsThePanHeardAfterWidth)
{
    Face face;
    auto& field = face.surface.field;
    struct Case
    {
        float pan, width, shown;
    };
    for (auto c : { Case { 0.0f, 1.0f, 0.0f }, Case { -1.0f, 1.0f, -1.0f }, Case { 1.0f, 1.0f, 1.0f },
                    Case { 0.8f, 0.5f, 0.4f }, Case { 0.8f, 2.0f, 1.0f }, Case { -0.8f, 2.0f, -1.0f } })
    {
        setPlain (face.processor, voice (0, "pan"), c.pan);
        setPlain (face.processor, "width", c.width);
        EXPECT_NEAR (field.shownPan (0), c.shown, 1.0e-3f);
    }

    // Pan 0.8 at width 0.5 is drawn 36 degrees right of vertical, at the parameter delay (nothing ran yet).
    setPlain (face.processor, voice (0, "pan"), 0.8f);
    setPlain (face.processor, "width", 0.5f);
    setPlain (face.processor, voice (0, "delay"), 13.0f);
    const auto p = field.voicePoint (0);
    const auto r = Field::radiusOfDelay (13.0f);
    EXPECT_NEAR (p.x, 338.0f + r * std::sin (juce::degreesToRadians (36.0f)), tolerance);
    EXPECT_NEAR (p.y, 338.0f - r * std::cos (juce::degreesToRadians (36.0f)), tolerance);
}

TEST (Field, RunningMarkerFollowsTheModulatedDelay)
{
    Face face;
    auto& t = face.processor.getTelemetry().voices[1];
    setPlain (face.processor, voice (1, "pan"), 0.0f);
    setPlain (face.processor, voice (1, "delay"), 13.0f);
    t.delayMs = 21.0f;
    t.engine = 1; // voice 2's engine parameter is Granular by default
    EXPECT_NEAR (338.0f - face.surface.field.voicePoint (1).y, 237.5f, tolerance);
    t.engine = 0; // still switching: the parameter delay
    EXPECT_NEAR (338.0f - face.surface.field.voicePoint (1).y, 207.2f, tolerance);
}

struct PlaceCase
{
    juce::Point<float> point;
    float width;
    float pan;
    float delay;
};

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
void PrintTo (const PlaceCase& c, std::ostream* os)
{
    *os << "At" << c.point.x << "x" << c.point.y << "Width" << c.width;
}

class FieldPlacement : public ::testing::TestWithParam<PlaceCase>
{
};

TEST_P (FieldPlacement, MapsThePointerBackToPanAndDelay)
{
    const auto c = GetParam();
    Face face;
    setPlain (face.processor, "width", c.width);
    face.surface.field.placeVoice (c.point, false);
    EXPECT_NEAR (plain (face.processor, voice (0, "pan")), c.pan, 2.0e-3f);
    EXPECT_NEAR (plain (face.processor, voice (0, "delay")), c.delay, 0.02f);
}

const float r45 = 200.0f / std::sqrt (2.0f);
INSTANTIATE_TEST_SUITE_P (Field, FieldPlacement,
                          ::testing::Values (PlaceCase { { 338, 138 }, 1.0f, 0.0f, 11.6f },            // 200 above the centre
                                             PlaceCase { { 338 + 200, 338 + 50 }, 1.0f, 1.0f, Field::delayOfRadius (std::hypot (200.0f, 50.0f)) }, // below the edge
                                             PlaceCase { { 338, 400 }, 1.0f, 0.0f, 2.0f },              // straight below: 0 deg
                                             PlaceCase { { 338 + r45, 338 - r45 }, 0.04f, 0.5f, 11.6f }, // narrow: raw angle
                                             PlaceCase { { 338 + r45, 338 - r45 }, 1.0f, 0.5f, 11.6f },
                                             PlaceCase { { 338 + r45, 338 - r45 }, 0.5f, 1.0f, 11.6f },  // divided, clamped
                                             PlaceCase { { 338, 0 }, 1.0f, 0.0f, 80.0f }));

TEST (Field, VoiceUnderPrefersSelectedThenNearestThenLowerIndex)
{
    Face face;
    auto& field = face.surface.field;
    auto& p = face.processor;
    // Voices 3 and 5 straight up, 10 units apart on the radius; voice 6 on top of voice 5.
    for (int v = 0; v < 8; ++v)
    {
        setPlain (p, voice (v, "pan"), v < 4 ? -1.0f : 1.0f);
        setPlain (p, voice (v, "delay"), 80.0f);
    }
    for (int v : { 2, 4, 5 })
        setPlain (p, voice (v, "pan"), 0.0f);
    setPlain (p, voice (2, "delay"), 13.0f);
    setPlain (p, voice (4, "delay"), Field::delayOfRadius (Field::radiusOfDelay (13.0f) + 10.0f));
    setPlain (p, voice (5, "delay"), plain (p, voice (4, "delay")));
    const auto y2 = field.voicePoint (2).y;
    const auto y4 = field.voicePoint (4).y;
    ASSERT_NEAR (y2 - y4, 10.0f, 0.05f);

    field.selectedVoice = 0;
    EXPECT_EQ (field.voiceUnder ({ 338, y2 - 3 }), 2);
    EXPECT_EQ (field.voiceUnder ({ 338, y4 + 3 }), 4); // voice 6 sits on the same spot: the lower voice wins
    EXPECT_EQ (field.voiceUnder ({ 338, y2 + 30 }), -1);
    field.selectedVoice = 5;
    EXPECT_EQ (field.voiceUnder ({ 338, y2 - 1 }), 5); // nearer to voice 3, but within 22 of the selected marker
}

TEST (Field, EachPressIsOneGestureOnTheSelectedVoice)
{
    Face face;
    auto& field = face.surface.field;
    auto& params = face.processor.parameters;
    std::vector<int> selected;
    face.context.selectVoice = [&] (int v) { selected.push_back (v); field.selectedVoice = v; };
    GestureCounter pan1 (*params.getParameter (voice (0, "pan"))), delay1 (*params.getParameter (voice (0, "delay")));

    // Empty stage: voice 1 jumps there at once and follows the drag.
    const juce::Point<float> empty { 338, 338 - 130 };
    field.mouseDown (mouseAt (field, empty));
    EXPECT_NEAR (plain (face.processor, voice (0, "pan")), 0.0f, 1.0e-3f);
    field.mouseDrag (mouseAt (field, { 338, 338 - 200 }, empty));
    EXPECT_NEAR (plain (face.processor, voice (0, "delay")), 11.6f, 0.02f);
    field.mouseUp (mouseAt (field, { 338, 338 - 200 }, empty));
    EXPECT_EQ (pan1.begins, 1);
    EXPECT_EQ (pan1.ends, 1);
    EXPECT_EQ (delay1.begins, 1);
    EXPECT_EQ (delay1.ends, 1);
    EXPECT_TRUE (selected.empty());

    // Another marker: selected, grabbed, not moved until the pointer moves.
    GestureCounter pan4 (*params.getParameter (voice (3, "pan")));
    const auto marker = field.voicePoint (3);
    const auto delayBefore = plain (face.processor, voice (3, "delay"));
    field.mouseDown (mouseAt (field, marker));
    EXPECT_EQ (selected, std::vector<int> { 3 });
    EXPECT_EQ (plain (face.processor, voice (3, "delay")), delayBefore);
    field.mouseDrag (mouseAt (field, { 338, 338 - 200 }, marker));
    field.mouseUp (mouseAt (field, { 338, 338 - 200 }, marker));
    EXPECT_EQ (pan4.begins, 1);
    EXPECT_EQ (pan4.ends, 1);
    EXPECT_NEAR (plain (face.processor, voice (3, "delay")), 11.6f, 0.02f);
    EXPECT_EQ (pan1.begins, 1); // voice 1 untouched by the second press
}

TEST (Field, DoubleClickResetsPanAndDelay)
{
    Face face;
    auto& field = face.surface.field;
    auto& p = face.processor;
    setPlain (p, voice (0, "pan"), 0.5f);
    setPlain (p, voice (0, "delay"), 40.0f);
    setPlain (p, voice (6, "pan"), 0.0f);
    setPlain (p, voice (6, "delay"), 60.0f);

    field.mouseDoubleClick (mouseAt (field, { 20, 20 })); // empty stage: the selected voice
    EXPECT_NEAR (plain (p, voice (0, "pan")), -0.8f, 1.0e-3f);
    EXPECT_NEAR (plain (p, voice (0, "delay")), 14.0f, 1.0e-2f);

    field.mouseDoubleClick (mouseAt (field, field.voicePoint (6)));
    EXPECT_NEAR (plain (p, voice (6, "pan")), 0.15f, 1.0e-3f);
    EXPECT_NEAR (plain (p, voice (6, "delay")), 32.0f, 1.0e-2f);
}

TEST (Field, HoverPostsTheFieldOrTheVoiceHint)
{
    Face face;
    auto& field = face.surface.field;
    field.mouseMove (mouseAt (field, field.voicePoint (2)));
    EXPECT_EQ (field.hoverVoice, 2);
    EXPECT_TRUE (face.surface.hint.startsWith ("VOICE 3  ")) << face.surface.hint;
    EXPECT_TRUE (face.surface.hint.contains ("TAPE. Drag it")) << face.surface.hint;
    field.mouseMove (mouseAt (field, { 5, 5 }));
    EXPECT_TRUE (face.surface.hint.startsWith ("STEREO FIELD  "));
    field.mouseExit (mouseAt (field, { -5, 5 }));
    EXPECT_TRUE (face.surface.hint.isEmpty());
    EXPECT_EQ (field.hoverVoice, -1);
}

TEST (Field, PaintShowsMarkersAndTheReadout)
{
    Face face;
    auto& field = face.surface.field;
    setPlain (face.processor, voice (0, "pan"), 0.0f);
    setPlain (face.processor, voice (0, "delay"), 34.0f);
    const auto image = render (field);
    const auto p = field.voicePoint (0);
    // The BBD glyph in its lit colour at the marker; the readout's delay text under the stage.
    EXPECT_GT (image.getPixelAt ((int) p.x - 6, (int) p.y + 4).getRed(), 200);
    bool readout = false;
    for (int x = 300; x < 376 && ! readout; ++x)
        readout = image.getPixelAt (x, 316).getRed() > 200;
    EXPECT_TRUE (readout);
}

// The glow as it was drawn before it came from sprites: three radial ramps about the point.
void drawnGlow (juce::Graphics& g, juce::Point<float> p, juce::Colour col, float a)
{
    const auto rs = a * 0.45f + 0.55f;
    for (auto [radius, alpha] : { std::pair { 46.0f, 0.095f }, std::pair { 27.0f, 0.15f }, std::pair { 15.0f, 0.23f } })
    {
        const auto r = radius * rs;
        if (alpha * a < 0.004f)
            continue;
        g.setGradientFill (juce::ColourGradient (col.withAlpha ((juce::uint8) juce::roundToInt (alpha * a * 255.0f)), p.x, p.y,
                                                 col.withAlpha ((juce::uint8) 0), p.x + r, p.y, true));
        g.fillEllipse (p.x - r, p.y - r, 2.0f * r, 2.0f * r);
    }
}

// The glow's sprites stand in for the ramps within 2 levels of any colour channel, at every
// size of the face, over a plate of light and dark, wherever between device pixels the
// marker lies, whatever colour was set last, and again once the sprites are cached.
TEST (Field, GlowSpritesMatchTheDrawnRamps)
{
    Face face;
    auto& field = face.surface.field;
    ASSERT_EQ (field.getPosition(), juce::Point<int> (38, 174));
    juce::Random random (11);
    for (const auto scale : { 0.75f, 1.0f, 1.25f, 1.5f })
    {
        const auto toDevice = juce::AffineTransform::translation (field.getPosition().toFloat()).scaled (scale);
        const auto w = juce::roundToInt (800.0f * scale), h = juce::roundToInt (560.0f * scale);
        juce::Image plate (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        {
            juce::Graphics g (plate);
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a4048), 0.0f, 0.0f, juce::Colour (0xff040506), (float) w, (float) h, false));
            g.fillAll();
        }
        for (int trial = 0; trial < 24; ++trial)
        {
            const auto voice = trial % vnd::numVoices;
            const auto colour = (trial & 1) ? layout::engineLit[(size_t) (trial / 2) % 4] : Palette::text;
            const auto strength = trial < 4 ? 1.0f : 0.2f + 0.8f * random.nextFloat();
            const juce::Point<float> p { 120.0f + 300.0f * random.nextFloat(), 60.0f + 240.0f * random.nextFloat() };
            for (int pass = 0; pass < 2; ++pass)
            {
                auto drawn = plate.createCopy();
                auto sprite = plate.createCopy();
                {
                    juce::Graphics g (drawn);
                    g.addTransform (toDevice);
                    drawnGlow (g, p, colour, strength);
                }
                {
                    juce::Graphics g (sprite);
                    g.addTransform (toDevice);
                    g.setColour (juce::Colours::white.withAlpha (0.5f)); // as the ring or a range line leaves it
                    field.paintGlow (g, voice, p, colour, strength);
                }
                int worst = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                    {
                        const auto a = drawn.getPixelAt (x, y), b = sprite.getPixelAt (x, y);
                        worst = juce::jmax (worst, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                            std::abs (a.getBlue() - b.getBlue()));
                    }
                EXPECT_LE (worst, 2) << "scale " << scale << " at " << p.toString() << " strength " << strength;
            }
        }
    }
}

// Where the stage is drawn without its band, the band would have cut nothing: a shape filling
// any area taken to lie inside it comes out the same clipped or not, at every size. Areas that
// reach past the core's edge, the rim or the straight edge are not taken.
TEST (Field, AreasWithinTheBandAreUncutByIt)
{
    const std::pair<juce::Rectangle<float>, bool> cases[] {
        { { 100.0f, 150.0f, 80.0f, 80.0f }, true },
        { { 300.0f, 60.0f, 77.0f, 77.0f }, true },
        { { 300.0f, 200.0f, 77.0f, 77.0f }, false }, // over the core
        { { 10.0f, 200.0f, 77.0f, 77.0f }, false },  // past the rim
        { { 300.0f, 0.0f, 77.0f, 77.0f }, false },   // past the rim at the top
        { { 20.0f, 280.0f, 77.0f, 77.0f }, false },  // below the straight edge
        { { 338.0f - 10.0f, 338.0f - 92.0f - 30.0f, 20.0f, 29.0f }, false }, // a unit short of the core's edge
    };
    for (const auto& [area, within] : cases)
        EXPECT_EQ (Field::withinBand (area), within) << area.toString();

    juce::Random random (5);
    for (const auto scale : { 0.75f, 1.0f, 1.25f, 1.5f })
    {
        const auto w = juce::roundToInt (676.0f * scale), h = juce::roundToInt (338.0f * scale);
        const auto toDevice = juce::AffineTransform::translation (38.0f, 174.0f).scaled (scale)
                                  .translated (-std::floor (38.0f * scale), -std::floor (174.0f * scale));
        int tried = 0;
        while (tried < 100)
        {
            const juce::Rectangle<float> area { 676.0f * random.nextFloat(), 338.0f * random.nextFloat(),
                                                30.0f + 70.0f * random.nextFloat(), 30.0f + 70.0f * random.nextFloat() };
            if (! Field::withinBand (area))
                continue;
            ++tried;
            juce::Image cut (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
            juce::Image whole (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
            for (auto* image : { &cut, &whole })
            {
                juce::Graphics g (*image);
                g.addTransform (toDevice);
                if (image == &cut)
                    g.reduceClipRegion (Field::band());
                // The stage draws paths, glyphs and images, all filled through edge tables.
                juce::Path shape;
                shape.addRectangle (area);
                g.setColour (juce::Colours::white);
                g.fillPath (shape);
            }
            bool same = true;
            for (int y = 0; y < h && same; ++y)
                for (int x = 0; x < w && same; ++x)
                    same = cut.getPixelAt (x, y) == whole.getPixelAt (x, y);
            EXPECT_TRUE (same) << area.toString() << " at scale " << scale;
        }
    }
}

// The sheen is blitted band by band where it is not clear: every pixel it tints lies in one of
// its runs, at every size, and the clear part past the gradient's reach is left out.
TEST (Field, SheenRunsHoldAllItTints)
{
    Face face;
    auto& field = face.surface.field;
    for (const auto scale : { 0.75f, 1.0f, 1.25f, 1.5f })
    {
        field.createComponentSnapshot (field.getLocalBounds(), true, scale);
        const auto& sheen = field.sheenCache;
        ASSERT_NEAR (sheen.getWidth(), 676.0f * scale, 1.0f);
        juce::RectangleList<int> runs;
        double area = 0.0;
        for (const auto& run : field.sheenRuns)
        {
            EXPECT_TRUE (sheen.getBounds().contains (run)) << run.toString();
            runs.add (run);
            area += (double) run.getWidth() * run.getHeight();
        }
        int outside = 0;
        for (int y = 0; y < sheen.getHeight(); ++y)
            for (int x = 0; x < sheen.getWidth(); ++x)
                if (sheen.getPixelAt (x, y).getAlpha() != 0 && ! runs.containsPoint ({ x, y }))
                    ++outside;
        EXPECT_EQ (outside, 0) << "scale " << scale;
        EXPECT_LT (area, 0.8 * sheen.getWidth() * sheen.getHeight()) << "scale " << scale;
    }
}
} // namespace
