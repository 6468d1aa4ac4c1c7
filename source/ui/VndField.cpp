#include "ui/VndField.h"

#include "Parameters.h"
#include "ui/VndFonts.h"
#include "ui/VndSkin.h"
#include "ui/VndTheme.h"

#include <algorithm>
#include <cmath>

namespace vnd::ui
{
namespace
{
    constexpr float degToRad = 0.017453292f;

    // The glow's ramps, widest first: radius at full strength (design units) and peak alpha.
    struct Ramp
    {
        float radius;
        float alpha;
    };
    constexpr std::array<Ramp, 3> glowRamps { { { 46.0f, 0.095f }, { 27.0f, 0.15f }, { 15.0f, 0.23f } } };

    // One ramp of a glow of the given strength about centre; nothing when it would be too faint to see.
    void fillRamp (juce::Graphics& g, juce::Point<float> centre, const Ramp& ramp, float strength, juce::Colour colour)
    {
        const auto r = ramp.radius * (strength * 0.45f + 0.55f);
        const auto alphaValue = ramp.alpha * strength;
        if (alphaValue < 0.004f)
            return;
        const auto byte = alphaValue >= 1.0f ? (juce::uint8) 255 : (juce::uint8) juce::roundToInt (alphaValue * 255.0f);
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (byte), centre.x, centre.y, colour.withAlpha ((juce::uint8) 0), centre.x + r, centre.y, true));
        g.fillEllipse (centre.x - r, centre.y - r, 2.0f * r, 2.0f * r);
    }

    // A ramp rendered alone into a sprite of device pixels, its centre at (half, half) + phase.
    juce::Image rampSprite (const Ramp& ramp, float strength, juce::Colour colour, float scale, juce::Point<float> phase)
    {
        const auto half = (int) std::ceil (ramp.radius * (strength * 0.45f + 0.55f) * scale) + 2;
        juce::Image sprite (juce::Image::ARGB, 2 * half + 2, 2 * half + 2, true, juce::SoftwareImageType());
        juce::Graphics g (sprite);
        // Drawn in design units through the same kind of transform as on the face, so that
        // the ramp's pixels come out as the face's own would at this phase.
        g.addTransform (juce::AffineTransform::scale (scale).translated ((float) half + phase.x, (float) half + phase.y));
        fillRamp (g, {}, ramp, strength, colour);
        return sprite;
    }

    const juce::String& enDash()
    {
        static const juce::String s { juce::CharPointer_UTF8 ("\xe2\x80\x93") };
        return s;
    }
} // namespace

Field::Field (Context& c) : context (c)
{
}

float Field::radiusOfDelay (float ms)
{
    return layout::fieldRadiusOfDelay (ms);
}

float Field::delayOfRadius (float radius)
{
    return layout::fieldDelayOfRadius (radius);
}

float Field::angleOfPan (float pan)
{
    return (pan < -1.0f ? -1.0f : pan) * 90.0f * degToRad;
}

juce::Point<float> Field::pointAt (float angle, float radius)
{
    return { centreX + radius * std::sin (angle), centreY - radius * std::cos (angle) };
}

float Field::shownPan (int voice) const
{
    const auto p = plainValue (context.parameters.voice (voice, VoiceField::pan));
    const auto w = juce::jlimit (0.0f, 2.0f, plainValue (context.parameters.width));
    const auto a = p * w;
    return a < -1.0f ? -1.0f : juce::jmin (a, 1.0f);
}

juce::Point<float> Field::voicePoint (int voice) const
{
    const auto angle = angleOfPan (shownPan (voice));
    auto d = plainValue (context.parameters.voice (voice, VoiceField::delay));
    if (context.telemetry != nullptr)
    {
        // A running voice follows its modulated delay; one still switching engines,
        // or never run, sits at its parameter.
        const auto& t = context.telemetry->voices[(size_t) voice];
        const auto live = t.delayMs.load (std::memory_order_relaxed);
        if (t.engine.load (std::memory_order_relaxed) == (int) plainValue (context.parameters.voice (voice, VoiceField::engine)) && live > 0.0f)
            d = live;
    }
    return pointAt (angle, radiusOfDelay (d));
}

float Field::glowStrength (int voice) const
{
    const auto ch = plainValue (context.parameters.voice (voice, VoiceField::character));
    const auto level = plainValue (context.parameters.voice (voice, VoiceField::level));
    const auto lv = (level + 40.0f) / 46.0f;
    const auto strength = lv < 0.0f ? 0.45f : juce::jmin (lv, 1.0f) * 0.55f + 0.45f;
    const auto cw = juce::jlimit (0.0f, 1.0f, ch * 0.7f + 0.3f);
    return strength * cw;
}

juce::Rectangle<float> Field::markerArea (int voice, juce::Point<float> p) const
{
    // The selection ring (20.5 units and half its stroke) holds the icon; the number sits
    // up to the right; the glow of a running voice reaches 46 units at full strength.
    // 2 units more on each for anti-aliasing.
    auto area = juce::Rectangle<float> (p.x - 23.5f, p.y - 23.5f, 47.0f, 47.0f).getUnion ({ p.x + 7.0f, p.y - 23.0f, 28.0f, 20.0f });
    if (switchOn (context.parameters.voice (voice, VoiceField::enabled)))
    {
        const auto reach = 46.0f * (glowStrength (voice) * 0.45f + 0.55f) + 2.0f;
        area = area.getUnion ({ p.x - reach, p.y - reach, 2.0f * reach, 2.0f * reach });
    }
    return area;
}

void Field::takePoints()
{
    for (int i = 0; i < numVoices; ++i)
        shownPoints[(size_t) i] = voicePoint (i);
    pointsTaken = true;
}

juce::Point<float> Field::markerPoint (int voice) const
{
    return pointsTaken ? shownPoints[(size_t) voice] : voicePoint (voice);
}

void Field::refreshMarkers()
{
    if (! pointsTaken)
    {
        showAll();
        return;
    }
    for (int i = 0; i < numVoices; ++i)
    {
        const auto before = shownPoints[(size_t) i];
        const auto now = voicePoint (i);
        if (now == before)
            continue;
        shownPoints[(size_t) i] = now;
        // A marker moves a little per tick: one area covering both places is cheaper to
        // put on screen than the pieces of two overlapping ones.
        const auto was = markerArea (i, before);
        const auto is = markerArea (i, now);
        if (was.intersects (is))
            repaint (was.getUnion (is).getSmallestIntegerContainer());
        else
        {
            repaint (was.getSmallestIntegerContainer());
            repaint (is.getSmallestIntegerContainer());
        }
    }
}

void Field::showGlow (int voice)
{
    if (! pointsTaken)
    {
        showAll();
        return;
    }
    // As far as the glow can reach at full strength, since the one it had is gone.
    const auto p = shownPoints[(size_t) voice];
    constexpr auto reach = 48.0f;
    repaint (markerArea (voice, p).getUnion ({ p.x - reach, p.y - reach, 2.0f * reach, 2.0f * reach }).getSmallestIntegerContainer());
}

void Field::showAll()
{
    takePoints();
    repaint();
}

int Field::voiceUnder (juce::Point<float> p) const
{
    if (p.getDistanceFrom (voicePoint (selectedVoice)) < hitRadius)
        return selectedVoice;

    int best = -1;
    auto bestDistance = hitRadius;
    for (int i = 0; i < numVoices; ++i)
    {
        const auto d = p.getDistanceFrom (voicePoint (i));
        if (d < bestDistance)
        {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

void Field::placeVoice (juce::Point<float> p, bool beginGesture)
{
    auto& panParam = context.parameters.voice (selectedVoice, VoiceField::pan);
    auto& delayParam = context.parameters.voice (selectedVoice, VoiceField::delay);

    const auto dx = p.x - centreX;
    const auto dy = centreY - p.y;
    // A point below the straight edge counts as on it.
    const auto angle = std::atan2 (dx, juce::jmax (dy, 0.001f)) * 57.2957763671875f;
    auto pan = juce::jlimit (-1.0f, 1.0f, angle / 90.0f);
    const auto w = juce::jlimit (0.0f, 2.0f, plainValue (context.parameters.width));
    // The marker shows pan x width, so divide to land it under the pointer; a width
    // this narrow would throw the pan to an end at the slightest move.
    if (w > 0.05f)
        pan = juce::jlimit (-1.0f, 1.0f, pan / w);
    const auto delay = delayOfRadius (std::sqrt (dx * dx + dy * dy));

    if (beginGesture)
    {
        panParam.beginChangeGesture();
        delayParam.beginChangeGesture();
    }
    panParam.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, panParam.convertTo0to1 (pan)));
    delayParam.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, delayParam.convertTo0to1 (delay)));
    showAll();
}

void Field::mouseMove (const juce::MouseEvent& e)
{
    const auto v = voiceUnder (e.position);
    if (v == hoverVoice)
        return;
    hoverVoice = v;
    if (context.showHint)
    {
        if (v < 0)
            context.showHint ("STEREO FIELD  " + enDash()
                              + "  angle is pan, radius is delay. The rings are the Fibonacci series: 2 3 5 8 13 21 34 55 80 ms.");
        else
            context.showHint ("VOICE " + juce::String (v + 1) + "  " + enDash() + "  "
                              + juce::String (engineNames[(size_t) engineIndex (context.parameters, v)]).toUpperCase()
                              + ". Drag it to set pan and delay at once, double click to reset both.");
    }
    showAll();
}

void Field::mouseExit (const juce::MouseEvent&)
{
    hoverVoice = -1;
    if (context.showHint)
        context.showHint ({});
    showAll();
}

void Field::mouseDown (const juce::MouseEvent& e)
{
    const auto v = voiceUnder (e.position);
    if (v < 0 || v == selectedVoice)
    {
        dragging = true;
        placeVoice (e.position, true);
        return;
    }

    selectedVoice = v;
    if (context.selectVoice)
        context.selectVoice (v);
    context.parameters.voice (v, VoiceField::pan).beginChangeGesture();
    context.parameters.voice (v, VoiceField::delay).beginChangeGesture();
    dragging = true;
}

void Field::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        placeVoice (e.position, false);
}

void Field::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    context.parameters.voice (selectedVoice, VoiceField::pan).endChangeGesture();
    context.parameters.voice (selectedVoice, VoiceField::delay).endChangeGesture();
    dragging = false;
}

void Field::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto v = voiceUnder (e.position);
    if (v < 0)
        v = selectedVoice;
    for (const auto field : { VoiceField::pan, VoiceField::delay })
    {
        auto& p = context.parameters.voice (v, field);
        changeGesture (p, p.getDefaultValue());
    }
    showAll();
}

void Field::paintGlow (juce::Graphics& g, int voice, juce::Point<float> p, juce::Colour colour, float strength)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    auto& sprites = glowSprites[(size_t) voice];
    if (sprites.colour != colour || ! juce::exactlyEqual (sprites.strength, strength) || ! juce::exactlyEqual (sprites.scale, scale))
        sprites = { colour, strength, scale, {}, {} };

    // The sprites are laid on whole device pixels. The face is painted from a device pixel
    // (its layer's blit counts on that too), so this field's origin lies at its position
    // times the scale; a blit moved back by that much lands where it is meant to.
    const auto origin = getPosition().toFloat() * scale;
    const auto device = origin + p * scale;
    auto blit = [&g, origin, scale] (const juce::Image& sprite, juce::Point<int> topLeft)
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (1.0f); // an image is drawn at the opacity of the colour last set
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
        g.addTransform (juce::AffineTransform::scale (1.0f / scale));
        g.drawImageTransformed (sprite, juce::AffineTransform::translation ((float) topLeft.x - origin.x, (float) topLeft.y - origin.y));
    };

    // The widest ramp is shallow enough to be drawn up to half a pixel off, the middle one a
    // quarter; the sprites stay within 2 levels of the ramps drawn in place.
    if (sprites.wide.isNull())
        sprites.wide = rampSprite (glowRamps[0], strength, colour, scale, {});
    const auto wideHalf = (sprites.wide.getWidth() - 2) / 2;
    blit (sprites.wide, { juce::roundToInt (device.x) - wideHalf, juce::roundToInt (device.y) - wideHalf });

    const auto halfX = juce::roundToInt (device.x * 2.0f);
    const auto halfY = juce::roundToInt (device.y * 2.0f);
    auto& middle = sprites.middle[(size_t) ((halfX & 1) + 2 * (halfY & 1))];
    if (middle.isNull())
        middle = rampSprite (glowRamps[1], strength, colour, scale, { 0.5f * (float) (halfX & 1), 0.5f * (float) (halfY & 1) });
    const auto middleHalf = (middle.getWidth() - 2) / 2;
    blit (middle, { (halfX >> 1) - middleHalf, (halfY >> 1) - middleHalf });

    fillRamp (g, p, glowRamps[2], strength, colour);
}

void Field::paintSheen (juce::Graphics& g)
{
    // The sheen never changes, so it is rendered once per scale rather than as a
    // radial gradient over the whole stage on every paint.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (sheenCache.isNull() || ! juce::exactlyEqual (scale, sheenScale))
    {
        const auto w = juce::jmax (1, juce::roundToInt (676.0f * scale));
        const auto h = juce::jmax (1, juce::roundToInt (338.0f * scale));
        sheenCache = juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics cg (sheenCache);
        cg.addTransform (juce::AffineTransform::scale ((float) w / 676.0f, (float) h / 338.0f));

        const auto pi = juce::MathConstants<float>::pi;
        juce::Path disc;
        disc.addCentredArc (centreX, centreY, 336.0f, 336.0f, 0.0f, -pi / 2.0f, pi / 2.0f, true);
        disc.lineTo (centreX, centreY);
        disc.closeSubPath();
        cg.reduceClipRegion (disc);
        cg.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha ((juce::uint8) 0x0E), centreX - 202.8f, centreY - 304.2f,
                                                  juce::Colours::white.withAlpha ((juce::uint8) 0), centreX + 118.3f, centreY - 33.8f, true));
        cg.fillPath (disc);
        sheenScale = scale;

        // Past the gradient's reach the sheen is clear, yet blending clear pixels costs as
        // much as any others: note, per band of rows, the columns it covers.
        sheenRuns.clear();
        const juce::Image::BitmapData pixels (sheenCache, juce::Image::BitmapData::readOnly);
        constexpr int rows = 16;
        for (int y = 0; y < h; y += rows)
        {
            auto left = w, right = 0;
            for (int row = y; row < juce::jmin (y + rows, h); ++row)
                for (int x = 0; x < w; ++x)
                    if (reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, row))->getAlpha() != 0)
                    {
                        left = juce::jmin (left, x);
                        right = juce::jmax (right, x + 1);
                    }
            if (left < right)
                sheenRuns.push_back ({ left, y, right - left, juce::jmin (rows, h - y) });
        }
    }

    // At scales where the stage starts between device pixels, the sheen snaps to the nearest
    // one: a half-pixel shift of a gradient this faint cannot be seen, a resampled copy of it
    // costs more than drawing it afresh. It is laid in device pixels from the corner a blit
    // of it whole would land on (the stage's origin as in paintGlow, rounded as the renderer
    // does), so that every part of it lands where that blit would put it: the cache is a
    // whole number of pixels high, the stage not always (at 75 %), and a part blitted in the
    // stage's own units would land a row off the whole further down.
    juce::Graphics::ScopedSaveState state (g);
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    const auto origin = getPosition().toFloat() * scale;
    const auto corner = juce::Point<float> (std::floor (origin.x + 0.5f), std::floor (origin.y + 0.5f));
    g.addTransform (juce::AffineTransform::scale (1.0f / scale));
    // Only the part the paint reaches: the renderer clips a blit by building an edge table
    // the size of the whole image first.
    const auto offset = corner - origin;
    const auto reach = (g.getClipBounds().toFloat() - offset).getSmallestIntegerContainer().expanded (1);
    for (const auto& run : sheenRuns)
        if (const auto part = run.getIntersection (reach); ! part.isEmpty())
            blitReached (g, sheenCache, part, offset);
}

juce::Path Field::band()
{
    const auto pi = juce::MathConstants<float>::pi;
    juce::Path band;
    band.addCentredArc (centreX, centreY, bandOuterRadius, bandOuterRadius, 0.0f, -pi / 2.0f, pi / 2.0f, true);
    for (float a = pi / 2.0f; a > -pi / 2.0f; a -= 0.05f)
        band.lineTo (pointAt (a, bandInnerRadius));
    band.lineTo (centreX - bandInnerRadius, centreY);
    band.closeSubPath();
    return band;
}

bool Field::withinBand (juce::Rectangle<float> area)
{
    // The renderer flattens the outer arc to within a device pixel of the circle and smooths
    // the band's edges over one more; 4 units are three device pixels even at 75 %.
    constexpr float margin = 4.0f;
    const auto farX = juce::jmax (std::abs (area.getX() - centreX), std::abs (area.getRight() - centreX));
    const auto farY = juce::jmax (std::abs (area.getY() - centreY), std::abs (area.getBottom() - centreY));
    const auto nearX = juce::jlimit (area.getX(), area.getRight(), centreX) - centreX;
    const auto nearY = juce::jlimit (area.getY(), area.getBottom(), centreY) - centreY;
    // The inner edge is a polygon inside its circle, so clearing the circle clears it.
    return area.getBottom() <= centreY - margin
           && std::hypot (farX, farY) <= bandOuterRadius - margin
           && std::hypot (nearX, nearY) >= bandInnerRadius + margin;
}

void Field::paint (juce::Graphics& g)
{
    const juce::Point<float> centre { centreX, centreY };

    // What each voice draws on the stage, and whether this paint reaches it, asked before the
    // band makes the clip a shape that can only be asked about its bounds.
    struct Range
    {
        bool shown = false;
        juce::Point<float> u;
        float rLo = 0.0f, rHi = 0.0f, rM = 0.0f;
    };
    std::array<Range, numVoices> ranges;
    std::array<bool, numVoices> markerReached {};
    // Whether all this paint draws on the stage lies well inside its band (see below).
    bool insideBand = true;
    for (int i = 0; i < numVoices; ++i)
    {
        const auto vi = (size_t) i;
        const auto area = markerArea (i, markerPoint (i));
        markerReached[vi] = touches (g, area);
        insideBand = insideBand && (! markerReached[vi] || withinBand (area));
        // Granular bends pitch, not delay, so it has no delay range to show.
        if (switchOn (context.parameters.voice (i, VoiceField::enabled)) && (int) plainValue (context.parameters.voice (i, VoiceField::engine)) != 1)
        {
            auto& r = ranges[vi];
            const auto psi = angleOfPan (plainValue (context.parameters.voice (i, VoiceField::pan)));
            const auto d = plainValue (context.parameters.voice (i, VoiceField::delay));
            const auto depth = plainValue (context.parameters.voice (i, VoiceField::depth));
            r.rLo = radiusOfDelay (juce::jmax (d - depth, 2.0f));
            r.rHi = radiusOfDelay (d + depth);
            r.rM = radiusOfDelay (d);
            r.u = { std::sin (psi), -std::cos (psi) };
            const auto line = juce::Rectangle<float> (centre + r.u * r.rLo, centre + r.u * r.rHi).expanded (3.0f);
            r.shown = touches (g, line);
            insideBand = insideBand && (! r.shown || withinBand (line));
        }
    }

    const auto anyReached = std::any_of (markerReached.begin(), markerReached.end(), [] (bool b) { return b; })
                            || std::any_of (ranges.begin(), ranges.end(), [] (const Range& r) { return r.shown; });
    if (anyReached)
    {
        // The stage band: markers nearer the centre than the core's edge are cut off there.
        // Clipped to it, the paint's rectangles become a shape that every later fill and blit
        // is cut against; when all that is drawn lies well inside it, there is nothing to cut.
        // (Cutting each voice to its own bounds instead would size the edge tables of its
        // shapes to the areas it meets, and anti-alias them anew where those cut them.)
        juce::Graphics::ScopedSaveState state (g);
        if (! insideBand)
            g.reduceClipRegion (band());

        const auto numberFont = Fonts::device (13.67f, 0.01f);
        for (int i = 0; i < numVoices; ++i)
        {
            const auto e = (size_t) engineIndex (context.parameters, i);
            const auto on = switchOn (context.parameters.voice (i, VoiceField::enabled));
            const auto col = on ? layout::engineLit[e] : layout::engineDim[e];
            const auto p = markerPoint (i);

            if (const auto& r = ranges[(size_t) i]; r.shown)
            {
                const auto gap = i == selectedVoice ? 25.0f : 13.0f;
                g.setColour (col.withMultipliedAlpha (0.75f));
                if ((r.rM - gap) - r.rLo >= 3.0f)
                    g.drawLine ({ centre + r.u * r.rLo, centre + r.u * (r.rM - gap) }, 3.2f);
                if (r.rHi - (r.rM + gap) >= 3.0f)
                    g.drawLine ({ centre + r.u * (r.rM + gap), centre + r.u * r.rHi }, 3.2f);
            }

            if (! markerReached[(size_t) i])
                continue;

            if (i == selectedVoice)
            {
                g.setColour (Palette::text.withMultipliedAlpha (0.92f));
                g.drawEllipse (p.x - 20.5f, p.y - 20.5f, 41.0f, 41.0f, 1.9f);
            }

            if (on)
                paintGlow (g, i, p, col, glowStrength (i));

            engineGlyph (g, (EngineType) e, p, 18.0f, col);
            g.setFont (numberFont);
            g.setColour (col.withMultipliedAlpha (on ? 1.0f : 0.75f));
            g.drawText (juce::String (i + 1), juce::Rectangle<float> (p.x + 10.0f, p.y - 20.0f, 22.0f, 14.0f),
                        juce::Justification::centredLeft, false);
        }
    }

    const auto s = selectedVoice;
    const auto e = (size_t) engineIndex (context.parameters, s);
    const auto col = switchOn (context.parameters.voice (s, VoiceField::enabled)) ? layout::engineLit[e] : layout::engineDim[e];
    if (touches (g, { 250.0f, 247.0f, 176.0f, 88.0f }))
    {
        g.setFont (Fonts::device (13.67f, 0.078f));
        g.setColour (Palette::engrave);
        g.drawText ("VOICE " + juce::String (s + 1), juce::Rectangle<float> (258.0f, 255.0f, 160.0f, 22.0f), juce::Justification::centred, false);
        g.setFont (Fonts::device (19.14f, 0.02f));
        g.setColour (col);
        g.drawText (formatValue (ParamKind::Pan, plainValue (context.parameters.voice (s, VoiceField::pan))),
                    juce::Rectangle<float> (258.0f, 279.0f, 160.0f, 22.0f), juce::Justification::centred, false);
        g.drawText (formatValue (ParamKind::Delay, plainValue (context.parameters.voice (s, VoiceField::delay))),
                    juce::Rectangle<float> (258.0f, 305.0f, 160.0f, 22.0f), juce::Justification::centred, false);
    }

    paintSheen (g);
}

} // namespace vnd::ui
