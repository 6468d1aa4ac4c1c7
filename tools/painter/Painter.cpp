// Paints the instrument face and cuts its skin parts.
//
//   vandrel_painter <fonts folder> <art folder> <kit folder> [preview folder]
//
// The whole face is drawn at twice the design size in each state (idle, a key
// pressed, a key latched, lamps and pointers lit) and every part is cut from
// the matching state at twice its placement rectangle, so a part drawn over
// the plate lines up to the pixel. A key part keeps only the pixels that differ
// from the idle face; lamps and pointers are drawn on a clear layer, so they
// can be shifted along a row or rotated without carrying the plate with them.

#include <juce_graphics/juce_graphics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/VndTheme.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace
{
using juce::Colour;
namespace Colours = juce::Colours;
using juce::Rectangle;
using namespace vnd::ui;

// Pixel size of the rendered face: the 1200 x 920 design face drawn at twice its size, so each
// design unit covers two pixels. cutDifference also uses these bounds to skip pixels that fall
// outside the face.
constexpr int faceW = 2400;
constexpr int faceH = 1840;
// Design coordinates of the centre of the stage's straight edge. Every arc, spoke, tick and label
// of the stereo field is drawn around this point, and the half discs open upward from it.
constexpr float stageX = 376.0f;
constexpr float stageY = 512.0f;

// Radius of a delay on the stage's logarithmic scale, as the field places its markers.
float ringRadius (float ms)
{
    // The mapping comes from layout, so the painted rings and the field's markers share one scale.
    // stage calls this for every ring and for the four labelled delays.
    return layout::fieldRadiusOfDelay (ms);
}

// Small deterministic hash, so the art is the same on every run.
float hashUnit (uint32_t a, uint32_t b)
{
    // Mixes both inputs into one 32-bit value with multiply, xor and shift steps. Unsigned
    // arithmetic wraps, so the result depends only on a and b. The second argument acts as a
    // channel, so different uses of the same row index (tone, span, knots) don't repeat each
    // other.
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    // Keeps the low 24 bits, which a float holds exactly, and divides by their maximum. The result
    // lies in [0, 1], and 1.0 itself can occur.
    return (float) (h & 0xFFFFFF) / (float) 0xFFFFFF;
}

// The look a key is painted in. idle is the raised key; down sinks and darkens it; latched sinks
// it and adds a lit rim in the key's tint.
enum class Key
{
    idle,
    down,
    latched
};

// Which keys differ from the idle face; everything else is idle.
struct FaceState
{
    // Keyed by KeySpec::name. paintFace only looks up names from allKeys, so any other name has no
    // effect.
    std::map<juce::String, Key> keys;

    // A name that is absent reads as idle. An empty FaceState therefore paints the plain face, and
    // a state with one entry changes only that key.
    Key of (const juce::String& name) const
    {
        auto it = keys.find (name);
        return it == keys.end() ? Key::idle : it->second;
    }
};

struct KeySpec
{
    // Matched against FaceState entries. drawKey also tests it to give voice, on and bypass keys a
    // lamp socket.
    juce::String name;
    // Key top in design units; the dark well around it reaches 1.5 units beyond.
    Rectangle<float> area;
    // Corner radius in design units. It also insets the raised key's top and bottom lip lines from
    // the ends.
    float corner;
    int arrow; // -1 left, +1 right, 0 none
    int engine; // tint of the latched face, -1 for the legend colour
};

// Builds the 24 keys the face paints: twelve fixed keys, eight voice keys and four engine tiles.
// Only the engine tiles carry an engine index, which tints their latched face and gives them an
// icon well.
std::vector<KeySpec> allKeys()
{
    using namespace layout;
    std::vector<KeySpec> keys {
        { "presetPrev", r_preset_prev, 5, -1, -1 },
        { "presetNext", r_preset_next, 5, 1, -1 },
        { "save", r_save, 6, 0, -1 },
        { "load", r_load, 6, 0, -1 },
        { "menu", r_menu, 6, 0, -1 },
        { "size0", r_size75, 5, 0, -1 },
        { "size1", r_size100, 5, 0, -1 },
        { "size2", r_size125, 5, 0, -1 },
        { "size3", r_size150, 5, 0, -1 },
        { "on", r_on, 6, 0, -1 },
        { "solo", r_solo, 6, 0, -1 },
        { "bypass", r_bypass, 6, 0, -1 },
    };
    // The voice and engine rectangles are gathered into arrays so the loops can name the keys
    // voice0..voice7 and engine0..engine3 by index.
    const Rectangle<float> voices[] { r_voice0, r_voice1, r_voice2, r_voice3, r_voice4, r_voice5, r_voice6, r_voice7 };
    for (int i = 0; i < 8; ++i)
        keys.push_back ({ "voice" + juce::String (i), voices[i], 6, 0, -1 });
    const Rectangle<float> tiles[] { r_engine0, r_engine1, r_engine2, r_engine3 };
    for (int i = 0; i < 4; ++i)
        keys.push_back ({ "engine" + juce::String (i), tiles[i], 7, 0, i });
    return keys;
}

// Paints the full face in any FaceState, the lit lamp and pointer layers, and stand-alone panels.
// The typefaces and the brushed background are made once in the constructor and shared by every
// render, and each render call returns a new image.
class Painter
{
public:
    explicit Painter (const juce::File& fontFolder)
    {
        // A typeface stays null when its file can't be read. Callers must check fontsLoaded before
        // anything paints text.
        medium = loadFace (fontFolder.getChildFile ("SpaceGroteskMedium.ttf"));
        bold = loadFace (fontFolder.getChildFile ("SpaceGroteskBold.ttf"));
        // Computed once here because renderFace runs once per key part, and this texture costs a
        // pixel loop over the whole face.
        brushed = makeBrushed();
    }

    bool fontsLoaded() const { return medium != nullptr && bold != nullptr; }

    juce::Image renderFace (const FaceState& state) const
    {
        // RGB with no alpha, because the plate is opaque. The brushed metal is copied at pixel
        // scale first; the 2x transform then lets paintFace work in design units.
        juce::Image image (juce::Image::RGB, faceW, faceH, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.drawImageAt (brushed, 0, 0);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        paintFace (g, state);
        return image;
    }

    // Lamps and pointers of one engine (or the bypass and size lamps, engine -1), on a clear layer.
    juce::Image renderLit (int engine, bool dimPointer) const
    {
        // ARGB cleared to transparent, so the cut parts contain only what lamp, sizeLamp and
        // pointer paint.
        juce::Image image (juce::Image::ARGB, faceW, faceH, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        using namespace layout;
        if (engine < 0)
        {
            // The halo radius is fitted to the part rectangle so the glow fades out before the cut
            // edge. For example, a centre 16 units from the nearest edge gives min(21, 16 - 0.75)
            // = 15.25.
            lamp (g, { 66.0f, 734.0f }, Colour (0xFFFF5E66), 7.5f, fitRadius ({ 66.0f, 734.0f }, p_ledBypass, 21.0f));
            sizeLamp (g);
            pointer (g, p_pointerMain.getCentre(), Palette::text);
        }
        else
        {
            // engine must be 0..3. It indexes engineLit and the four-entry rectangle arrays
            // without a check.
            const auto e = (size_t) engine;
            // Every engine paints its voice lamp at the first voice key's lamp centre, and its on
            // lamp and pointer at shared positions too. run cuts each engine's parts from its own
            // layer, and the preview shifts the voice lamps along the row by 84 units per voice.
            const auto voiceLampCentre = r_voice0_led.getCentre();
            const Rectangle<float> voiceRects[] { p_ledVoice0, p_ledVoice1, p_ledVoice2, p_ledVoice3 };
            const Rectangle<float> onRects[] { p_ledOn0, p_ledOn1, p_ledOn2, p_ledOn3 };
            lamp (g, voiceLampCentre, engineLit[e], 7.0f, fitRadius (voiceLampCentre, voiceRects[e], 19.0f));
            lamp (g, r_on_led.getCentre(), engineLit[e], 7.0f, fitRadius (r_on_led.getCentre(), onRects[e], 19.0f));
            // The dim pointer keeps the engine's hue but has 0.42 of the lit brightness and 0.8 of
            // its saturation.
            const auto colour = dimPointer ? engineLit[e].withMultipliedBrightness (0.42f).withMultipliedSaturation (0.8f)
                                           : engineLit[e];
            pointer (g, p_pointerE0On.getCentre(), colour);
        }
        return image;
    }

    // A stand-alone panel in the face's material: the unused menu panel and the kit's textures.
    juce::Image renderPanel (int w, int h, float corner, Colour edge, bool pressed, bool opaqueCorners) const
    {
        // Pixel-sized with no 2x transform. w and h are the output size, so corner and edge widths
        // here are in pixels.
        juce::Image image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics g (image);
        const auto area = Rectangle<float> (0, 0, (float) w, (float) h);
        // Without opaqueCorners, the area outside the rounded body stays transparent.
        if (opaqueCorners)
        {
            g.setColour (Colour (0xFF080E17));
            g.fillAll();
        }
        auto body = area.reduced (1.0f);
        // A raised panel runs from lighter at the top to darker at the bottom; a pressed one
        // reverses this, darker on top.
        juce::ColourGradient fill (Colour (pressed ? 0xFF0A0F17 : 0xFF131A25), 0, 0,
                                   Colour (pressed ? 0xFF101722 : 0xFF0A0F16), 0, (float) h, false);
        g.setGradientFill (fill);
        g.fillRoundedRectangle (body, corner);
        // A faint horizontal grain, like the face.
        for (int y = 4; y < h - 4; y += 2)
        {
            // Every second row from y = 4 to h - 5 gets a 1-pixel line, inset by half the corner
            // radius on each side. The hash gives each row an alpha between 0.012 and 0.024, and a
            // given row gets the same alpha in every panel.
            g.setColour (Colours::white.withAlpha (0.012f + 0.012f * hashUnit ((uint32_t) y, 7u)));
            g.fillRect (Rectangle<float> (corner * 0.5f, (float) y, (float) w - corner, 1.0f));
        }
        g.setColour (Colours::white.withAlpha (pressed ? 0.02f : 0.06f));
        // Inner highlight shifted down one pixel; dimmer when pressed.
        g.drawRoundedRectangle (body.reduced (2.0f).translated (0, 1.0f), corner - 2.0f, 1.0f);
        g.setColour (edge);
        // The border is drawn last, over the fill and the grain. A pressed panel gets a 3-pixel
        // edge instead of 2.
        g.drawRoundedRectangle (body.reduced (0.5f), corner, pressed ? 3.0f : 2.0f);
        return image;
    }

private:
    juce::Typeface::Ptr medium, bold;
    juce::Image brushed;

    // Returns a null pointer when the file can't be read. Otherwise the typeface is made from the
    // loaded bytes.
    static juce::Typeface::Ptr loadFace (const juce::File& file)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
            return {};
        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }

    // tracking is the extra kerning factor: a multiple of the font height added between
    // characters.
    juce::Font font (const juce::Typeface::Ptr& face, float height, float tracking) const
    {
        return juce::Font (juce::FontOptions (face).withHeight (height)).withExtraKerningFactor (tracking);
    }

    // Graphite brushed along x: each row has its own tone and slow streaks, which
    // keeps the grain fine and the PNG small.
    static juce::Image makeBrushed()
    {
        // Every pixel is written below, so the image need not start cleared.
        juce::Image image (juce::Image::RGB, faceW, faceH, false, juce::SoftwareImageType());
        juce::Image::BitmapData px (image, juce::Image::BitmapData::writeOnly);
        std::vector<float> knots;
        for (int y = 0; y < faceH; ++y)
        {
            // Per-row tone: a fine term that changes every row, plus a coarser one shared by each
            // group of three rows (y / 3). Together they stay within about ±2.4 levels.
            const auto row = (hashUnit ((uint32_t) y, 1u) - 0.5f) * 3.2f + (hashUnit ((uint32_t) (y / 3), 2u) - 0.5f) * 1.6f;
            // Each row has its own streak length, from 90 to 250 pixels. The knots hold the streak
            // level at each span boundary.
            const int span = 90 + (int) (hashUnit ((uint32_t) y, 3u) * 160.0f);
            // Two extra knots keep k + 1 in range at the last pixel. With span 90, x = 2399 gives
            // k = 26 and reads knots[27], while count is 2400 / 90 + 2 = 28.
            const int count = faceW / span + 2;
            knots.resize ((size_t) count);
            for (int k = 0; k < count; ++k)
                knots[(size_t) k] = (hashUnit ((uint32_t) y, (uint32_t) (k + 100)) - 0.5f) * 3.0f;
            const auto fy = (float) y / (float) faceH;
            for (int x = 0; x < faceW; ++x)
            {
                const auto fx = (float) x / (float) faceW;
                const int k = x / span;
                const auto t = (float) (x % span) / (float) span;
                // Cosine easing from 0 to 1 across a span, so the streak glides between knots
                // without kinks.
                const auto s = 0.5f - 0.5f * std::cos (t * juce::MathConstants<float>::pi);
                const auto streak = knots[(size_t) k] * (1.0f - s) + knots[(size_t) k + 1] * s;
                // Light falls from the upper left.
                const auto light = 5.0f * (1.0f - fy) + 3.0f * (1.0f - fx) - 2.5f * std::pow (std::abs (fx - 0.5f) * 2.0f, 3.0f);
                // Base level 27 plus light, row tone and streak. Light is 5 + 3 - 2.5 = 5.5 at the
                // top-left corner, 2.5 + 1.5 = 4 at the centre and 0 + 0 - 2.5 = -2.5 at the
                // bottom-right.
                const auto v = 27.0f + light + row + streak;
                const auto c = (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v));
                // Blue and green are scaled above red for a cool graphite tint. For example, v =
                // 30 gives red 30, green 31 and blue 35.
                const auto b = (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * 1.14f + 1.0f));
                px.setPixelColour (x, y, Colour (c, (juce::uint8) juce::jlimit (0, 255, (int) std::lround (v * 1.04f)), b));
            }
        }
        return image;
    }

    // Returns the distance from c to the nearest side of r, minus 0.75, capped at cap. c must lie
    // inside r for the result to be positive.
    static float fitRadius (juce::Point<float> c, Rectangle<float> r, float cap)
    {
        const auto d = juce::jmin (juce::jmin (c.x - r.getX(), r.getRight() - c.x), juce::jmin (c.y - r.getY(), r.getBottom() - c.y));
        return juce::jmin (cap, d - 0.75f);
    }

    // ---- face --------------------------------------------------------------------------

    void paintFace (juce::Graphics& g, const FaceState& state) const
    {
        using namespace layout;
        // Paints back to front: shading and plate edge first, then panels, then screens, knobs and
        // keys. This order puts later items on top of the panels' shadows and faces.
        vignette (g);
        screws (g);
        wordmark (g);

        // Header: preset bar and the file and size keys.
        subPanel (g, { 296, 22, 376, 70 }, 8);
        screen (g, r_preset_name, 4);
        subPanel (g, { 936, 22, 236, 66 }, 8);
        // Four lamp slots 56 units apart, one per size key. sizeLamp lights the first slot, and
        // the preview shifts that part by 56 to the second.
        for (int i = 0; i < 4; ++i)
            lampSlot (g, { 960.0f + 56.0f * (float) i, 74.5f, 20.0f, 4.0f });

        // Stereo field.
        subPanel (g, { 24, 104, 704, 430 }, 10);
        stage (g);
        legend (g, "STEREO FIELD", { 44, 116, 300, 18 }, 14.0f, 0.16f, Palette::text);
        legend (g, "DELAY  2 - 80 MS", { 44, 136, 300, 14 }, 11.0f, 0.14f, Palette::text.withAlpha (0.62f));

        // Voices.
        subPanel (g, { 24, 542, 704, 114 }, 10);
        legend (g, "VOICES", { 44, 553, 200, 16 }, 13.0f, 0.2f, Palette::text);

        // Master.
        subPanel (g, { 24, 664, 704, 154 }, 10);
        legend (g, "MASTER", { 44, 676, 150, 16 }, 13.0f, 0.2f, Palette::text);
        // The master knobs use the same body as the strip knobs. Their lit pointers are separate
        // parts cut from renderLit.
        for (auto r : { r_m_mix, r_m_width, r_m_output })
            knobBody (g, r, Palette::text);
        meter (g, r_meter_in);
        meter (g, r_meter_out);

        // Voice strip.
        subPanel (g, { 744, 104, 432, 714 }, 10);
        legend (g, "ENGINE", { 772, 186, 200, 16 }, 13.0f, 0.2f, Palette::text);
        legend (g, "MONITOR", { 772, 430, 200, 16 }, 13.0f, 0.2f, Palette::text);
        screen (g, r_monitor, 5);
        for (auto r : { r_knob_level, r_knob_depth, r_knob_rate, r_knob_feedback, r_knob_formant, r_knob_character })
            knobBody (g, r, Palette::text);
        separator (g, 772, 1148, 176);
        separator (g, 772, 1148, 422);

        // Keys.
        for (const auto& key : allKeys())
            drawKey (g, key, state.of (key.name));

        // Foot line.
        makerLogo (g);
        screen (g, r_hint, 5);
        versionBox (g, r_version);
    }

    // Radial shade, transparent at design (600, 420) and 34 % black at the distance of (-80,
    // 1000), so it darkens the edges and most of all the lower left. It covers only the 1200 x 920
    // design area.
    static void vignette (juce::Graphics& g)
    {
        juce::ColourGradient shade (Colours::transparentBlack, 600, 420, Colours::black.withAlpha (0.34f), -80, 1000, true);
        g.setGradientFill (shade);
        g.fillRect (Rectangle<float> (0, 0, 1200, 920));
        // Outer edge of the plate.
        g.setColour (Colours::white.withAlpha (0.07f));
        // A light line just inside the edge and a dark line on it give the plate a bevelled rim.
        g.drawRect (Rectangle<float> (0.5f, 0.5f, 1199, 919), 1.0f);
        g.setColour (Colours::black.withAlpha (0.6f));
        g.drawRect (Rectangle<float> (0, 0, 1200, 920), 0.5f);
    }

    static void screws (juce::Graphics& g)
    {
        // One screw per corner, 12 units in from each edge.
        for (auto c : { juce::Point<float> (12, 12), { 1188, 12 }, { 12, 908 }, { 1188, 908 } })
        {
            const float r = 5.0f;
            g.setColour (Colours::black.withAlpha (0.55f));
            // The shadow is offset half a unit left and down and is one and a half units wider
            // than the head.
            g.fillEllipse (c.x - r - 0.5f, c.y - r + 0.5f, 2 * r + 1.5f, 2 * r + 1.5f);
            juce::ColourGradient head (Colour (0xFF6A6E78), c.x - 2, c.y - 4, Colour (0xFF22252C), c.x + 3, c.y + 5, false);
            g.setGradientFill (head);
            g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
            g.setColour (Colour (0xFF111318));
            juce::Path slot;
            // The slot is built around the origin so the rotation turns it about its own centre
            // before the translation moves it onto the screw.
            slot.addRectangle (-r * 0.75f, -0.6f, r * 1.5f, 1.2f);
            g.fillPath (slot, juce::AffineTransform::rotation (0.6f).translated (c.x, c.y));
        }
    }

    void wordmark (juce::Graphics& g) const
    {
        g.setColour (Palette::text);
        g.setFont (font (bold, 40.0f, 0.07f));
        g.drawText ("VANDREL", Rectangle<float> (38, 24, 260, 44), juce::Justification::centredLeft, false);
        g.setFont (font (medium, 9.5f, 0.3f));
        g.setColour (Palette::text.withAlpha (0.6f));
        g.drawText ("POLYPHONIC CHORUS", Rectangle<float> (40, 68, 260, 14), juce::Justification::centredLeft, false);
    }

    // Text is left-aligned in area and is not squeezed to fit. The shadow copy is drawn first,
    // half a unit lower, so the coloured text covers all of it but its lower edge.
    void legend (juce::Graphics& g, const juce::String& text, Rectangle<float> area, float height, float tracking, Colour colour) const
    {
        // A hairline shadow under the print keeps it crisp on the brushed metal.
        g.setFont (font (medium, height, tracking));
        g.setColour (Colours::black.withAlpha (0.45f));
        g.drawText (text, area.translated (0, 0.5f), juce::Justification::centredLeft, false);
        g.setColour (colour);
        g.drawText (text, area, juce::Justification::centredLeft, false);
    }

    // Raised panel, drawn in this order: drop shadow, faint face gradient, bevelled outline and
    // dark outer line. Each layer sits on the one before it.
    static void subPanel (juce::Graphics& g, Rectangle<float> r, float corner)
    {
        // Drop shadow, then a lighter brushed face with a bevel lit from the top left.
        for (int i = 4; i >= 1; --i)
        {
            // Four shadow layers, largest first, each 7 % black, 0.8 units wider than the next and
            // offset right and down. Where they overlap the alpha stacks, so the shadow is darkest
            // next to the panel.
            g.setColour (Colours::black.withAlpha (0.07f));
            g.fillRoundedRectangle (r.expanded ((float) i * 0.8f).translated (0.6f, 1.4f), corner + (float) i);
        }
        juce::ColourGradient face (Colours::white.withAlpha (0.055f), r.getX(), r.getY(),
                                   Colours::white.withAlpha (0.015f), r.getX() + r.getWidth() * 0.3f, r.getBottom(), false);
        g.setGradientFill (face);
        g.fillRoundedRectangle (r, corner);

        juce::Path outline;
        outline.addRoundedRectangle (r.reduced (0.5f), corner);
        // The bevel runs from light at the top-left to dark at a point 40 units right at the
        // bottom, with a dim stop at 35 %. The top and left edges read lit and the bottom reads
        // dark.
        juce::ColourGradient bevel (Colours::white.withAlpha (0.2f), r.getX(), r.getY(),
                                    Colours::black.withAlpha (0.5f), r.getX() + 40.0f, r.getBottom(), false);
        bevel.addColour (0.35, Colours::white.withAlpha (0.05f));
        g.setGradientFill (bevel);
        g.strokePath (outline, juce::PathStrokeType (1.0f));
        g.setColour (Colours::black.withAlpha (0.5f));
        g.drawRoundedRectangle (r.expanded (0.5f), corner + 0.5f, 0.6f);
    }

    static void separator (juce::Graphics& g, float x0, float x1, float y)
    {
        // A dark line with a light one below it reads as a groove. Each line is 0.75 units, which
        // is 1.5 pixels on the 2x face.
        g.setColour (Colours::black.withAlpha (0.45f));
        g.fillRect (Rectangle<float> (x0, y, x1 - x0, 0.75f));
        g.setColour (Colours::white.withAlpha (0.06f));
        g.fillRect (Rectangle<float> (x0, y + 0.75f, x1 - x0, 0.75f));
    }

    // A recessed black screen under glass.
    static void screen (juce::Graphics& g, Rectangle<float> r, float corner)
    {
        // Draws a dark rim 2 units wider than the screen and its lit lower edge. Then come the
        // glass, a 6-unit shadow falling from the top, and a faint diagonal sheen.
        g.setColour (Colours::black.withAlpha (0.55f));
        g.fillRoundedRectangle (r.expanded (2.0f), corner + 2.0f);
        g.setColour (Colours::white.withAlpha (0.08f));
        g.drawRoundedRectangle (r.expanded (2.0f).translated (0, 0.5f), corner + 2.0f, 0.8f);
        g.setColour (Palette::glass);
        g.fillRoundedRectangle (r, corner);
        juce::ColourGradient inner (Colours::black.withAlpha (0.8f), 0, r.getY(), Colours::transparentBlack, 0, r.getY() + 6.0f, false);
        g.setGradientFill (inner);
        g.fillRoundedRectangle (r, corner);
        juce::ColourGradient sheen (Colours::white.withAlpha (0.035f), r.getX(), r.getY(),
                                    Colours::transparentWhite, r.getX() + r.getWidth() * 0.45f, r.getBottom(), false);
        g.setGradientFill (sheen);
        g.fillRoundedRectangle (r.reduced (1.0f), corner);
    }

    static void versionBox (juce::Graphics& g, Rectangle<float> r)
    {
        // Recessed box: a dark surround 1.5 units wider than r, a dark vertical gradient face and
        // a faint inner edge.
        g.setColour (Colours::black.withAlpha (0.5f));
        g.fillRoundedRectangle (r.expanded (1.5f), 6.5f);
        juce::ColourGradient face (Colour (0xFF1A1C22), 0, r.getY(), Colour (0xFF121318), 0, r.getBottom(), false);
        g.setGradientFill (face);
        g.fillRoundedRectangle (r, 5.0f);
        g.setColour (Colours::white.withAlpha (0.06f));
        g.drawRoundedRectangle (r.reduced (0.75f), 4.5f, 0.75f);
    }

    static void lampSlot (juce::Graphics& g, Rectangle<float> r)
    {
        g.setColour (Colours::black.withAlpha (0.75f));
        g.fillRoundedRectangle (r.expanded (1.0f), 2.5f);
        g.setColour (Colour (0xFF16131D));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (Colours::white.withAlpha (0.09f));
        g.drawLine (r.getX() + 1, r.getBottom() + 1.2f, r.getRight() - 1, r.getBottom() + 1.2f, 0.6f);
    }

    // The dark socket a lamp sits in; the face paints the unlit glass over it.
    static void lampSocket (juce::Graphics& g, juce::Point<float> c)
    {
        // The socket has a radius of 9.5 units, with unlit glass of 7.5 inside it. Lit lamps are
        // painted on separate layers by renderLit and cut from there.
        const float r = 9.5f;
        g.setColour (Colours::black.withAlpha (0.7f));
        g.fillEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        g.setColour (Colours::white.withAlpha (0.1f));
        g.drawEllipse (c.x - r, c.y - r + 0.4f, 2 * r, 2 * r, 0.6f);
        juce::ColourGradient glass (Colour (0xFF1B1922), c.x - 2, c.y - 3, Colour (0xFF08080B), c.x + 3, c.y + 6, true);
        g.setGradientFill (glass);
        g.fillEllipse (c.x - 7.5f, c.y - 7.5f, 15, 15);
    }

    // Paints one key in its state. The order is the well, the face gradient, brushing clipped to
    // the face and the state's edge treatment, then any arrow, engine well and lamp socket on top.
    void drawKey (juce::Graphics& g, const KeySpec& key, Key state) const
    {
        const auto r = key.area;
        const auto c = key.corner;
        // Well around the key.
        g.setColour (Colours::black.withAlpha (0.65f));
        g.fillRoundedRectangle (r.expanded (1.5f), c + 1.5f);
        g.setColour (Colours::white.withAlpha (0.07f));
        g.drawRoundedRectangle (r.expanded (1.5f).translated (0, 0.6f), c + 1.5f, 0.6f);

        const bool down = state == Key::down;
        const bool latched = state == Key::latched;
        // Engine tiles use their engine's lit colour as tint; other keys use the legend colour.
        // The tint only shows in the latched state.
        const auto tint = key.engine >= 0 ? layout::engineLit[(size_t) key.engine] : Palette::text;

        // Idle face colours. Down makes the top darker than the bottom so the key reads as sunk.
        // Latched mixes in 6 % and 5 % of the tint.
        auto top = Colour (0xFF3A3D47);
        auto bottom = Colour (0xFF24262D);
        if (down)
        {
            top = Colour (0xFF1C1E23);
            bottom = Colour (0xFF272930);
        }
        else if (latched)
        {
            top = Colour (0xFF2B2C35).interpolatedWith (tint, 0.06f);
            bottom = Colour (0xFF1E1F26).interpolatedWith (tint, 0.05f);
        }
        // Down and latched faces shrink by half a unit on every side, so more of the well shows
        // around them.
        const auto face = down || latched ? r.reduced (0.5f) : r;
        juce::ColourGradient fill (top, 0, face.getY(), bottom, 0, face.getBottom(), false);
        g.setGradientFill (fill);
        g.fillRoundedRectangle (face, c);

        // Fine brushing on the key top.
        {
            // Saves the state so the clip to the rounded face ends with this block and doesn't cut
            // off the edges, arrow or socket drawn after it.
            juce::Graphics::ScopedSaveState s (g);
            juce::Path clip;
            clip.addRoundedRectangle (face, c);
            g.reduceClipRegion (clip);
            for (float y = face.getY() + 1.0f; y < face.getBottom(); y += 1.0f)
            {
                // Seeded by the row and the face's left edge in pixels, so neighbouring keys get
                // different grain and every run paints the same grain.
                const auto a = 0.018f * hashUnit ((uint32_t) (y * 2.0f), (uint32_t) (face.getX() * 2.0f));
                g.setColour (Colours::white.withAlpha (a));
                g.fillRect (Rectangle<float> (face.getX(), y, face.getWidth(), 0.5f));
            }
        }

        if (down)
        {
            // Pressed: the shadow falls inside from the top edge.
            juce::ColourGradient inner (Colours::black.withAlpha (0.55f), 0, face.getY(), Colours::transparentBlack, 0, face.getY() + 7.0f, false);
            g.setGradientFill (inner);
            g.fillRoundedRectangle (face, c);
            g.setColour (Colours::black.withAlpha (0.5f));
            g.drawRoundedRectangle (face.reduced (0.4f), c, 0.8f);
        }
        else if (latched)
        {
            juce::ColourGradient inner (Colours::black.withAlpha (0.35f), 0, face.getY(), Colours::transparentBlack, 0, face.getY() + 5.0f, false);
            g.setGradientFill (inner);
            g.fillRoundedRectangle (face, c);
            // A lit rim and a soft glow off the key's edge.
            g.setColour (tint.withAlpha (0.14f));
            // A wide, faint inner rim and a thin, brighter outer rim in the tint.
            g.drawRoundedRectangle (face.reduced (1.6f), c - 1.0f, 2.2f);
            g.setColour (tint.withAlpha (0.55f));
            g.drawRoundedRectangle (face.reduced (0.6f), c, 0.9f);
        }
        else
        {
            // Raised: a bright top lip and a dark lower edge.
            g.setColour (Colours::white.withAlpha (0.16f));
            g.drawLine (face.getX() + c, face.getY() + 0.6f, face.getRight() - c, face.getY() + 0.6f, 0.8f);
            g.setColour (Colours::black.withAlpha (0.45f));
            g.drawLine (face.getX() + c, face.getBottom() - 0.5f, face.getRight() - c, face.getBottom() - 0.5f, 1.0f);
            g.setColour (Colours::white.withAlpha (0.05f));
            g.drawRoundedRectangle (face.reduced (0.5f), c, 0.6f);
        }

        if (key.arrow != 0)
        {
            // The arrow is centred on the key, and the sign of s sets its direction. For arrow +1,
            // s = 7 puts the base at cx - 3.85 and the tip at cx + 5.25, pointing right; -1
            // mirrors it.
            const auto cx = r.getCentreX();
            const auto cy = r.getCentreY();
            juce::Path tri;
            const float s = 7.0f * (float) key.arrow;
            tri.addTriangle (cx - s * 0.55f, cy - 8.0f, cx - s * 0.55f, cy + 8.0f, cx + s * 0.75f, cy);
            // A pressed key's arrow is dimmer.
            g.setColour (Palette::text.withAlpha (down ? 0.65f : 0.9f));
            g.fillPath (tri);
        }

        if (key.engine >= 0)
        {
            // The well the engine's icon sits in.
            const juce::Point<float> w (r.getX() + 32.0f, r.getCentreY());
            // Icon well 40 units across, centred 32 units from the tile's left edge; darker when
            // the tile is down.
            g.setColour (Colours::black.withAlpha (down ? 0.3f : 0.22f));
            g.fillEllipse (w.x - 20.0f, w.y - 20.0f, 40.0f, 40.0f);
            g.setColour (Colours::white.withAlpha (0.06f));
            g.drawEllipse (w.x - 20.0f, w.y - 19.5f, 40.0f, 40.0f, 0.6f);
        }

        // Voice, on and bypass keys get a socket 22 units in from the left edge. It sits 32 units
        // down on voice keys and 24 on the others.
        const bool hasLamp = key.name.startsWith ("voice") || key.name == "on" || key.name == "bypass";
        if (hasLamp)
            lampSocket (g, { r.getX() + 22.0f, r.getY() + (key.name.startsWith ("voice") ? 32.0f : 24.0f) });
    }

    // Knob base without a pointer: scale ticks, shadow, knurled skirt and spun cap. All sizes are
    // fixed in design units, so only the centre of r is used.
    void knobBody (juce::Graphics& g, Rectangle<float> r, Colour tickColour) const
    {
        const auto c = r.getCentre();
        // Scale: eleven ticks over the knob's 270 degree sweep.
        for (int k = 0; k <= 10; ++k)
        {
            // Angles run clockwise from straight up, since x uses sin and y uses -cos. k = 0 is
            // -135 degrees (lower left), k = 5 points up and k = 10 is +135.
            const auto a = juce::degreesToRadians (-135.0f + 27.0f * (float) k);
            const bool major = k == 0 || k == 5 || k == 10;
            const auto r0 = 35.5f;
            const auto r1 = major ? 39.5f : 38.0f;
            g.setColour (tickColour.withAlpha (major ? 0.75f : 0.4f));
            g.drawLine (c.x + r0 * std::sin (a), c.y - r0 * std::cos (a), c.x + r1 * std::sin (a), c.y - r1 * std::cos (a), major ? 1.3f : 1.0f);
        }
        // Shadow.
        for (int i = 4; i >= 1; --i)
        {
            g.setColour (Colours::black.withAlpha (0.1f));
            // Shadow discs of radius 33 to 36, offset 0.8 right and 2 down. They stack darker
            // toward the knob.
            const auto s = 32.0f + (float) i;
            g.fillEllipse (c.x - s + 0.8f, c.y - s + 2.0f, 2 * s, 2 * s);
        }
        // Knurled skirt.
        const float skirt = 32.5f;
        juce::ColourGradient skirtFill (Colour (0xFF3A3C45), c.x - 18, c.y - 28, Colour (0xFF15161B), c.x + 16, c.y + 30, false);
        g.setGradientFill (skirtFill);
        g.fillEllipse (c.x - skirt, c.y - skirt, 2 * skirt, 2 * skirt);
        for (int k = 0; k < 72; ++k)
        {
            const auto a = juce::MathConstants<float>::twoPi * (float) k / 72.0f;
            g.setColour ((k % 2 == 0 ? Colours::white : Colours::black).withAlpha (k % 2 == 0 ? 0.05f : 0.18f));
            g.drawLine (c.x + 26.0f * std::sin (a), c.y - 26.0f * std::cos (a), c.x + 32.0f * std::sin (a), c.y - 32.0f * std::cos (a), 0.9f);
        }
        g.setColour (Colours::black.withAlpha (0.6f));
        g.drawEllipse (c.x - skirt, c.y - skirt, 2 * skirt, 2 * skirt, 0.8f);
        // Cap: spun metal, lit from the top.
        const float cap = 24.0f;
        g.setColour (Colours::black.withAlpha (0.5f));
        // The cap's shadow is one unit wider on each side and reaches further down than up.
        g.fillEllipse (c.x - cap - 1, c.y - cap, 2 * cap + 2, 2 * cap + 2);
        juce::ColourGradient capFill (Colour (0xFF4A4D57), c.x, c.y - cap, Colour (0xFF202228), c.x, c.y + cap, false);
        g.setGradientFill (capFill);
        g.fillEllipse (c.x - cap, c.y - cap, 2 * cap, 2 * cap);
        // Concentric rings every 1.5 units, from 3 up to below 23. Each ring's alpha comes from
        // the hash, which gives the spun look.
        for (float rr = 3.0f; rr < cap - 1.0f; rr += 1.5f)
        {
            g.setColour (Colours::white.withAlpha (0.012f + 0.02f * hashUnit ((uint32_t) (rr * 4), 9u)));
            g.drawEllipse (c.x - rr, c.y - rr, 2 * rr, 2 * rr, 0.5f);
        }
        g.setColour (Colours::white.withAlpha (0.18f));
        g.drawEllipse (c.x - cap + 0.5f, c.y - cap + 0.5f, 2 * cap - 1, 2 * cap - 1, 0.7f);
    }

    static void meter (juce::Graphics& g, Rectangle<float> r)
    {
        // Draws a screen 3 units wider and 1 taller than r, then twelve unlit segments. Segment x
        // positions are absolute design coordinates starting at 612; only the vertical centre
        // comes from r. The last segment ends near 612 + 11 × 8.1667 + 6.1667 ≈ 708.
        screen (g, r.expanded (3.0f, 1.0f), 3);
        const auto y = r.getCentreY();
        for (int k = 0; k < 12; ++k)
        {
            const auto seg = Rectangle<float> (612.0f + (float) k * 8.1667f, y - 5.0f, 6.1667f, 10.0f);
            g.setColour (Colour (0xFF15141C));
            g.fillRect (seg);
            g.setColour (Colours::white.withAlpha (0.03f));
            g.fillRect (seg.withHeight (1.0f));
        }
    }

    void stage (juce::Graphics& g) const
    {
        const auto sx = stageX;
        const auto sy = stageY;
        // Upper half disc: JUCE measures arc angles clockwise from 12 o'clock, so -90 to +90
        // degrees sweeps from the left through the top to the right. Closing the path runs along
        // the diameter.
        auto halfDisc = [&] (float radius)
        {
            juce::Path p;
            p.addCentredArc (sx, sy, radius, radius, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
            p.closeSubPath();
            return p;
        };

        // Recess: a bevel ring, then the black glass of the stage.
        g.setColour (Colours::black.withAlpha (0.6f));
        // A black recess of radius 340 and a light outline half a unit outside it. The glass of
        // 336 then leaves a 4-unit bevel ring.
        g.fillPath (halfDisc (340.0f));
        g.setColour (Colours::white.withAlpha (0.07f));
        g.strokePath (halfDisc (340.5f), juce::PathStrokeType (0.8f));
        // Radial gradient from darker at 140 units above the edge to the glass colour 180 units
        // away.
        juce::ColourGradient glass (Colour (0xFF0B0E15), sx, sy - 140, Palette::glass, sx, sy + 40, true);
        g.setGradientFill (glass);
        g.fillPath (halfDisc (336.0f));

        const auto ring = Palette::engrave;
        // Pan spokes every 22.5 degrees, from the core to the outer ring.
        for (int k = -4; k <= 4; ++k)
        {
            // Nine spokes from -90 to +90 degrees: the centre one brightest, the ±45 and ±90 ones
            // medium, the odd ones faint. They start at 92, just outside the 88 core, and end at
            // 322, inside the rim ticks.
            const auto a = juce::degreesToRadians (22.5f * (float) k);
            const auto alpha = k == 0 ? 0.26f : (k % 2 == 0 ? 0.16f : 0.09f);
            g.setColour (ring.withAlpha (alpha));
            g.drawLine (sx + 92.0f * std::sin (a), sy - 92.0f * std::cos (a), sx + 322.0f * std::sin (a), sy - 322.0f * std::cos (a), 0.8f);
        }

        // One engraved arc per ring in layout::fieldRingsMs. The four rings with printed labels
        // are cut wider and lit brighter.
        for (const auto ms : layout::fieldRingsMs)
        {
            const auto radius = ringRadius ((float) ms);
            const bool labelled = ms == 5 || ms == 13 || ms == 34 || ms == 80;
            juce::Path arc;
            arc.addCentredArc (sx, sy, radius, radius, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
            // Engraved: a dark cut with a lit lower lip.
            g.setColour (Colours::black.withAlpha (0.8f));
            g.strokePath (arc, juce::PathStrokeType (labelled ? 1.6f : 1.2f));
            juce::Path lip;
            lip.addCentredArc (sx, sy, radius + 0.7f, radius + 0.7f, 0.0f, -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
            g.setColour (ring.withAlpha (labelled ? 0.55f : 0.3f));
            g.strokePath (lip, juce::PathStrokeType (labelled ? 0.9f : 0.7f));
        }

        // Core: the readout sits here, under the markers' clip.
        juce::ColourGradient core (Colour (0xFF0D1017), sx, sy - 60, Colour (0xFF06080C), sx, sy, false);
        // The core disc is painted after the rings, so it covers any ring or spoke inside radius
        // 88.
        g.setGradientFill (core);
        g.fillPath (halfDisc (88.0f));

        // Rim ticks: pan in steps of 10 %, larger at the ends, the middle and the halves.
        for (int k = -20; k <= 20; ++k)
        {
            // 41 ticks 4.5 degrees apart, from -90 to +90. k % 10 == 0 makes the ticks at -90,
            // -45, 0, 45 and 90 major; k % 5 == 0 adds ±22.5 and ±67.5 as mid ticks.
            const auto a = juce::degreesToRadians (4.5f * (float) k);
            const bool major = k % 10 == 0;
            const bool mid = k % 5 == 0;
            const auto r0 = 325.5f;
            const auto r1 = major ? 334.0f : (mid ? 331.5f : 329.0f);
            g.setColour (Palette::text.withAlpha (major ? 0.8f : (mid ? 0.5f : 0.3f)));
            g.drawLine (sx + r0 * std::sin (a), sy - r0 * std::cos (a), sx + r1 * std::sin (a), sy - r1 * std::cos (a), major ? 1.4f : 0.9f);
        }

        // Ring labels on the vertical axis.
        g.setFont (font (medium, 10.5f, 0.06f));
        for (const auto ms : { 5, 13, 34, 80 })
        {
            const auto radius = ringRadius ((float) ms);
            // The label box starts 4 units right of the vertical axis, with its bottom 1 unit
            // above the top of the ring.
            const auto box = Rectangle<float> (sx + 4.0f, sy - radius - 13.0f, 30.0f, 12.0f);
            g.setColour (Palette::text.withAlpha (0.62f));
            g.drawText (juce::String (ms), box, juce::Justification::centredLeft, false);
        }

        // Straight edge: L, PAN, R.
        g.setColour (Palette::text.withAlpha (0.14f));
        // A baseline 672 units long, reaching the 336-unit glass radius on each side.
        g.fillRect (Rectangle<float> (sx - 336.0f, sy, 672.0f, 0.8f));
        g.setFont (font (medium, 12.0f, 0.2f));
        g.setColour (Palette::text);
        g.drawText ("L", Rectangle<float> (sx - 340.0f, sy + 3.0f, 20.0f, 16.0f), juce::Justification::centred, false);
        g.drawText ("R", Rectangle<float> (sx + 320.0f, sy + 3.0f, 20.0f, 16.0f), juce::Justification::centred, false);
        g.drawText ("PAN", Rectangle<float> (sx - 40.0f, sy + 3.0f, 80.0f, 16.0f), juce::Justification::centred, false);
    }

    // Drawn in design units at the lower left: a hexagon and a T-shaped bar, then two lines of
    // text beside them.
    void makerLogo (juce::Graphics& g) const
    {
        // A hexagon with a notched bar: the maker's mark.
        const juce::Point<float> c (62, 863);
        juce::Path hex;
        for (int k = 0; k < 6; ++k)
        {
            // Vertices at 30 degrees plus multiples of 60, radius 17. y uses +sin, so two corners
            // point straight up and down.
            const auto a = juce::MathConstants<float>::pi / 3.0f * (float) k + juce::MathConstants<float>::pi / 6.0f;
            const juce::Point<float> p (c.x + 17.0f * std::cos (a), c.y + 17.0f * std::sin (a));
            if (k == 0)
                hex.startNewSubPath (p);
            else
                hex.lineTo (p);
        }
        hex.closeSubPath();
        g.setColour (Palette::text.withAlpha (0.85f));
        g.strokePath (hex, juce::PathStrokeType (2.0f));
        g.fillRect (Rectangle<float> (c.x - 9, c.y - 8, 18, 3.5f));
        g.fillRect (Rectangle<float> (c.x - 1.75f, c.y - 8, 3.5f, 17));
        g.setFont (font (bold, 15.0f, 0.22f));
        g.drawText ("TAMSOR", Rectangle<float> (88, 848, 150, 18), juce::Justification::centredLeft, false);
        g.setFont (font (medium, 9.5f, 0.42f));
        g.setColour (Palette::text.withAlpha (0.6f));
        g.drawText ("AUDIO", Rectangle<float> (89, 866, 150, 14), juce::Justification::centredLeft, false);
    }

    // ---- lit layers ----------------------------------------------------------------------

    static void lamp (juce::Graphics& g, juce::Point<float> c, Colour colour, float core, float glow)
    {
        // Lit lamp in three layers. A halo of radius glow fades from 42 % through 14 % at 45 % to
        // clear. The body of radius core shades from a white-mixed highlight at the upper left to
        // a darker rim. A small white spot is added on top.
        juce::ColourGradient halo (colour.withAlpha (0.42f), c.x, c.y, colour.withAlpha (0.0f), c.x + glow, c.y, true);
        halo.addColour (0.45, colour.withAlpha (0.14f));
        g.setGradientFill (halo);
        g.fillEllipse (c.x - glow, c.y - glow, 2 * glow, 2 * glow);
        juce::ColourGradient body (colour.interpolatedWith (Colours::white, 0.75f), c.x - 1.5f, c.y - 2.0f,
                                   colour.withMultipliedBrightness (0.8f), c.x + core, c.y + core * 0.6f, true);
        body.addColour (0.45, colour);
        g.setGradientFill (body);
        g.fillEllipse (c.x - core, c.y - core, 2 * core, 2 * core);
        g.setColour (Colours::white.withAlpha (0.5f));
        g.fillEllipse (c.x - core * 0.45f, c.y - core * 0.62f, core * 0.6f, core * 0.38f);
    }

    // Lights the first size slot painted by paintFace, using the same rectangle (960, 74.5, 20,
    // 4).
    static void sizeLamp (juce::Graphics& g)
    {
        const auto colour = Palette::text;
        const auto slot = Rectangle<float> (960.0f, 74.5f, 20.0f, 4.0f);
        const auto c = slot.getCentre();
        {
            // An elliptical halo that fades out inside the part's rectangle.
            juce::Graphics::ScopedSaveState s (g);
            // Squashes y to 40 % about the centre, so the 28-unit halo becomes 28 wide and 11.2
            // tall. Restoring the saved state drops the squash before the bar is drawn.
            g.addTransform (juce::AffineTransform::scale (1.0f, 0.4f, c.x, c.y));
            juce::ColourGradient halo (colour.withAlpha (0.32f), c.x, c.y, colour.withAlpha (0.0f), c.x + 14.0f, c.y, true);
            halo.addColour (0.5, colour.withAlpha (0.1f));
            g.setGradientFill (halo);
            g.fillEllipse (c.x - 14.0f, c.y - 14.0f, 28.0f, 28.0f);
        }
        juce::ColourGradient bar (colour.interpolatedWith (juce::Colours::white, 0.6f), c.x, c.y - 1.0f, colour, c.x + 10.0f, c.y, true);
        g.setGradientFill (bar);
        g.fillRoundedRectangle (slot, 2.0f);
    }

    // A vertical stroke from 7 to 17 units above c, always pointing up; whoever places the part
    // applies any rotation. Two wide, faint strokes form the glow, then a 3-unit core and a 1-unit
    // lighter centre line.
    static void pointer (juce::Graphics& g, juce::Point<float> c, Colour colour)
    {
        const auto from = juce::Point<float> (c.x, c.y - 7.0f);
        const auto to = juce::Point<float> (c.x, c.y - 17.0f);
        juce::Path line;
        line.startNewSubPath (from);
        line.lineTo (to);
        for (const auto& [width, alpha] : { std::pair { 8.0f, 0.1f }, std::pair { 5.5f, 0.18f } })
        {
            g.setColour (colour.withAlpha (alpha));
            g.strokePath (line, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
        g.setColour (colour);
        g.strokePath (line, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        g.setColour (colour.interpolatedWith (Colours::white, 0.5f));
        g.strokePath (line, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
};

// ---- cutting -----------------------------------------------------------------------------

juce::Rectangle<int> pixels (juce::Rectangle<float> designArea)
{
    // Converts a design rectangle to face pixels by doubling and rounding each field on its own.
    // For example, (10.3, 4, 20, 4.4) gives (21, 8, 40, 9).
    return { juce::roundToInt (designArea.getX() * 2.0f), juce::roundToInt (designArea.getY() * 2.0f),
             juce::roundToInt (designArea.getWidth() * 2.0f), juce::roundToInt (designArea.getHeight() * 2.0f) };
}

// The pixels of `state` that differ from `idle`, opaque, and clear elsewhere. Pixels
// that differ only slightly fade in, so the cut has no visible edge.
juce::Image cutDifference (const juce::Image& state, const juce::Image& idle, juce::Rectangle<int> area)
{
    // Starts clear, so every skipped pixel stays transparent.
    juce::Image part (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    juce::Image::BitmapData out (part, juce::Image::BitmapData::writeOnly);
    juce::Image::BitmapData a (state, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData b (idle, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto sx = area.getX() + x;
            const auto sy = area.getY() + y;
            // Pixels of area outside the face are left clear and never read.
            if (sx < 0 || sy < 0 || sx >= faceW || sy >= faceH)
                continue;
            const auto p = a.getPixelColour (sx, sy);
            const auto q = b.getPixelColour (sx, sy);
            // Largest per-channel difference, from 0 to 255.
            const auto diff = juce::jmax (std::abs ((int) p.getRed() - (int) q.getRed()),
                                          std::abs ((int) p.getGreen() - (int) q.getGreen()),
                                          std::abs ((int) p.getBlue() - (int) q.getBlue()));
            if (diff == 0)
                continue;
            // Alpha rises by 255 / 6 per level of difference: 1 gives 42, 3 gives 127, and 6 or
            // more is fully opaque. The colour is the state's own, so the part shows the changed
            // face.
            const auto alpha = (juce::uint8) juce::jmin (255, diff * 255 / 6);
            out.setPixelColour (x, y, p.withAlpha (alpha));
        }
    return part;
}

juce::Image cutLayer (const juce::Image& layer, juce::Rectangle<int> area)
{
    // Copies area of the layer at full resolution. Drawing at minus the area's origin puts its
    // top-left at (0, 0), and the clear ARGB image keeps the layer's transparency.
    juce::Image part (juce::Image::ARGB, area.getWidth(), area.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (part);
    g.drawImageAt (layer, -area.getX(), -area.getY());
    return part;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // Deletes the file first because FileOutputStream appends to an existing file instead of
    // replacing it.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (! stream.openedOk())
        return false;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, stream);
}

// One output image. layer is its file name without extension; place is its design rectangle, which
// the preview uses to draw the image at the size it covers.
struct Part
{
    juce::String layer;
    juce::Image image;
    juce::Rectangle<float> place;
};

// Renders the idle plate once, cuts every key, lamp and pointer part against it or from the lit
// layers, and writes them with the kit textures. If a preview folder was given, it also composes
// previews. Returns 0 if every art and kit file was written, otherwise 1; preview writes don't
// count.
int run (const juce::File& fonts, const juce::File& artDir, const juce::File& kitDir, const juce::File& previewDir)
{
    Painter painter (fonts);
    // Returns 1 before creating any folder if either typeface failed to load.
    if (! painter.fontsLoaded())
    {
        std::fprintf (stderr, "painter: Space Grotesk not found in %s (run scripts/fetch-fonts.sh)\n", fonts.getFullPathName().toRawUTF8());
        return 1;
    }
    artDir.createDirectory();
    kitDir.createDirectory();

    using namespace layout;
    // The idle face is the reference every key part is diffed against, and it is written as
    // plate.png.
    const auto idle = painter.renderFace ({});
    std::vector<Part> parts;

    // Renders a whole face with only key in the given state and keeps the pixels within place that
    // differ from idle. key must be a name from allKeys; any other name renders the idle face and
    // gives an empty part.
    auto keyPart = [&] (const juce::String& layer, const juce::String& key, Key state, Rectangle<float> place)
    {
        FaceState s;
        s.keys[key] = state;
        parts.push_back ({ layer, cutDifference (painter.renderFace (s), idle, pixels (place)), place });
    };

    keyPart ("save", "save", Key::down, p_save);
    keyPart ("load", "load", Key::down, p_load);
    keyPart ("menu", "menu", Key::down, p_menu);
    keyPart ("presetPrev", "presetPrev", Key::down, p_presetPrev);
    keyPart ("presetNext", "presetNext", Key::down, p_presetNext);
    // The on, solo and bypass keys each get a latched part and a down part, with separate
    // placement rectangles.
    keyPart ("onLatched", "on", Key::latched, p_onLatched);
    keyPart ("onDown", "on", Key::down, p_onDown);
    keyPart ("soloLatched", "solo", Key::latched, p_soloLatched);
    keyPart ("soloDown", "solo", Key::down, p_soloDown);
    keyPart ("bypassLatched", "bypass", Key::latched, p_bypassLatched);
    keyPart ("bypassDown", "bypass", Key::down, p_bypassDown);

    const Rectangle<float> sizeLatched[] { p_sizeLatched0, p_sizeLatched1, p_sizeLatched2, p_sizeLatched3 };
    const Rectangle<float> sizeDown[] { p_sizeDown0, p_sizeDown1, p_sizeDown2, p_sizeDown3 };
    const Rectangle<float> voiceLatched[] { p_voiceLatched0, p_voiceLatched1, p_voiceLatched2, p_voiceLatched3,
                                            p_voiceLatched4, p_voiceLatched5, p_voiceLatched6, p_voiceLatched7 };
    const Rectangle<float> voiceDown[] { p_voiceDown0, p_voiceDown1, p_voiceDown2, p_voiceDown3,
                                         p_voiceDown4, p_voiceDown5, p_voiceDown6, p_voiceDown7 };
    const Rectangle<float> engineLatched[] { p_engineLatched0, p_engineLatched1, p_engineLatched2, p_engineLatched3 };
    const Rectangle<float> engineDown[] { p_engineDown0, p_engineDown1, p_engineDown2, p_engineDown3 };
    const Rectangle<float> ledOn[] { p_ledOn0, p_ledOn1, p_ledOn2, p_ledOn3 };
    const Rectangle<float> ledVoice[] { p_ledVoice0, p_ledVoice1, p_ledVoice2, p_ledVoice3 };

    // For each index, the size and engine keys each get a latched and a down part, 16 parts in
    // all.
    for (int n = 0; n < 4; ++n)
    {
        const auto d = juce::String (n);
        keyPart ("sizeLatched" + d, "size" + d, Key::latched, sizeLatched[n]);
        keyPart ("sizeDown" + d, "size" + d, Key::down, sizeDown[n]);
        keyPart ("engineLatched" + d, "engine" + d, Key::latched, engineLatched[n]);
        keyPart ("engineDown" + d, "engine" + d, Key::down, engineDown[n]);
    }
    for (int n = 0; n < 8; ++n)
    {
        const auto d = juce::String (n);
        keyPart ("voiceLatched" + d, "voice" + d, Key::latched, voiceLatched[n]);
        keyPart ("voiceDown" + d, "voice" + d, Key::down, voiceDown[n]);
    }

    // The layer with engine -1 holds the bypass lamp, the size lamp and the main pointer, so one
    // render serves all three parts.
    const auto common = painter.renderLit (-1, false);
    parts.push_back ({ "ledBypass", cutLayer (common, pixels (p_ledBypass)), p_ledBypass });
    parts.push_back ({ "ledSize", cutLayer (common, pixels (p_ledSize)), p_ledSize });
    parts.push_back ({ "pointerMain", cutLayer (common, pixels (p_pointerMain)), p_pointerMain });
    // Each engine needs a lit layer and a dim layer. All four engines cut their pointers from the
    // same rectangles, so engine n's pointer files differ only in colour.
    for (int n = 0; n < 4; ++n)
    {
        const auto d = juce::String (n);
        const auto lit = painter.renderLit (n, false);
        const auto dim = painter.renderLit (n, true);
        parts.push_back ({ "ledOn" + d, cutLayer (lit, pixels (ledOn[n])), ledOn[n] });
        parts.push_back ({ "ledVoice" + d, cutLayer (lit, pixels (ledVoice[n])), ledVoice[n] });
        parts.push_back ({ "pointerE" + d + "On", cutLayer (lit, pixels (p_pointerE0On)), p_pointerE0On });
        parts.push_back ({ "pointerE" + d + "Dim", cutLayer (dim, pixels (p_pointerE0Dim)), p_pointerE0Dim });
    }

    // Drawn pixel-sized at 562 x 602 with an empty place. It is written with the art parts, but
    // the preview never draws it.
    parts.push_back ({ "menuPanel", painter.renderPanel (562, 602, 24.0f, materialMain.withAlpha (0.55f), false, false), {} });

    // Each write runs before && ok, so a failed write never skips the remaining files; ok only
    // records that one failed.
    bool ok = writePng (idle, artDir.getChildFile ("plate.png"));
    for (const auto& part : parts)
        ok = writePng (part.image, artDir.getChildFile (part.layer + ".png")) && ok;

    // The kit's nine-slice textures: corners of 24 and 32 pixels stay unscaled.
    ok = writePng (painter.renderPanel (800, 640, 22.0f, materialMain.withAlpha (0.45f), false, false), kitDir.getChildFile ("context.png")) && ok;
    ok = writePng (painter.renderPanel (480, 112, 18.0f, materialMain.withAlpha (0.5f), false, false), kitDir.getChildFile ("context_button_up.png")) && ok;
    ok = writePng (painter.renderPanel (480, 112, 18.0f, materialMain.withAlpha (0.85f), true, false), kitDir.getChildFile ("context_button_down.png")) && ok;

    // Counts the plate plus every part, which is 64 with these lists. The three kit textures are
    // not counted.
    std::printf ("painter: %d images written to %s\n", (int) parts.size() + 1, artDir.getFullPathName().toRawUTF8());

    // An empty juce::File means no preview folder was given.
    if (previewDir != juce::File())
    {
        // Every latched and lit part over the plate, as the face would draw them:
        // at twice the size, and at the 1200 x 920 of a 100 % window.
        previewDir.createDirectory();
        for (const float scale : { 2.0f, 1.0f })
        {
            // The 2x preview is 2400 x 1840 and the 1x preview is 1200 x 920.
            juce::Image preview (juce::Image::RGB, (int) (1200 * scale), (int) (920 * scale), true, juce::SoftwareImageType());
            juce::Graphics g (preview);
            // The first transform maps face pixels to preview pixels (scale / 2). The second makes
            // part places in design units line up, so design units end up scaled by the preview
            // scale.
            g.addTransform (juce::AffineTransform::scale (scale / 2.0f));
            g.drawImageAt (idle, 0, 0);
            g.addTransform (juce::AffineTransform::scale (2.0f));
            // Draws every part with this layer name, scaled from its pixel size to its place and
            // shifted along x by offsetX design units.
            auto draw = [&] (const juce::String& layer, float offsetX)
            {
                for (const auto& part : parts)
                    if (part.layer == layer)
                        g.drawImageTransformed (part.image,
                                                juce::AffineTransform::scale (part.place.getWidth() / (float) part.image.getWidth(),
                                                                              part.place.getHeight() / (float) part.image.getHeight())
                                                    .translated (part.place.getX() + offsetX, part.place.getY()));
            };
            for (const auto* layer : { "onLatched", "soloLatched", "sizeLatched1", "voiceLatched2", "engineLatched1", "bypassLatched", "menu" })
                draw (layer, 0.0f);
            // Eight voice lamps taken from the four engine layers, one per voice key, 84 units
            // apart.
            for (int i = 0; i < 8; ++i)
                draw ("ledVoice" + juce::String (i % 4), 84.0f * (float) i);
            draw ("ledOn1", 0.0f);
            draw ("ledBypass", 0.0f);
            // Shifted 56 units to the second slot, above size key 1, which the preview shows
            // latched.
            draw ("ledSize", 56.0f);
            // Pointers centred on their knobs, turned as a knob turns them.
            const Rectangle<float> knobs[] { r_knob_level, r_knob_depth, r_knob_rate, r_knob_feedback, r_knob_formant, r_knob_character,
                                             r_m_mix, r_m_width, r_m_output };
            for (int k = 0; k < 9; ++k)
            {
                // Knobs 0..5 belong to the strip and 6..8 to the master. Strip knobs cycle through
                // engines 0..3, and the fifth (k = 4) shows engine 0's dim pointer.
                const auto layer = k >= 6 ? juce::String ("pointerMain") : "pointerE" + juce::String (k % 4) + (k == 4 ? "Dim" : "On");
                for (const auto& part : parts)
                    if (part.layer == layer)
                    {
                        const auto c = knobs[k].getCentre();
                        // Spreads the nine knobs evenly over the 270-degree sweep: k = 0 at -135,
                        // k = 4 at 0 and k = 8 at +135.
                        const auto angle = juce::degreesToRadians ((float) k / 8.0f * 270.0f - 135.0f);
                        // Halves the 2x part to design size and puts its top-left 19 units up and
                        // left of the knob centre, so a part 38 units square is centred there. It
                        // is then turned about that centre.
                        g.drawImageTransformed (part.image, juce::AffineTransform::scale (0.5f)
                                                                .translated (c.x - 19.0f, c.y - 19.0f)
                                                                .rotated (angle, c.x, c.y));
                    }
            }
            writePng (preview, previewDir.getChildFile (scale > 1.5f ? "preview-2x.png" : "preview-1x.png"));
            if (scale > 1.5f)
            {
                // Crop rectangles are in design units and are doubled for the 2x preview.
                const std::pair<const char*, Rectangle<int>> crops[] {
                    { "crop-voices.png", { 20, 540, 420, 240 } }, { "crop-header.png", { 600, 10, 590, 120 } },
                    { "crop-strip.png", { 744, 100, 440, 330 } }, { "crop-knobs.png", { 760, 560, 420, 260 } },
                };
                for (const auto& [name, r] : crops)
                    writePng (preview.getClippedImage (r * 2), previewDir.getChildFile (name));
            }
        }
        std::printf ("painter: previews in %s\n", previewDir.getFullPathName().toRawUTF8());
    }
    return ok ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    // With fewer than three folders it prints the usage and exits with 2, distinct from run's
    // failure code 1.
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: vandrel_painter <fonts folder> <art folder> <kit folder> [preview folder]\n");
        return 2;
    }
    // Keeps JUCE's GUI subsystems initialised until run returns and main exits.
    juce::ScopedJuceInitialiser_GUI juce;
    // Arguments are resolved against the working directory. With no fourth argument, run gets an
    // empty File and skips the previews.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return run (cwd.getChildFile (argv[1]), cwd.getChildFile (argv[2]), cwd.getChildFile (argv[3]),
                argc > 4 ? cwd.getChildFile (argv[4]) : juce::File());
}
