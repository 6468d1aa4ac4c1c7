/*
 * Text and gesture helpers for the face's controls. They format parameter values with typographic
 * signs and units, parse typed text back into plain values, give the hover hint for each parameter
 * and engine, and read, set and clip-test parameters. DragTarget turns a vertical mouse drag into
 * one begin/set/end gesture on whatever target() returns. Knob supplies that target and its value
 * text, and opens typed entry through context.editValue. Hit is a plain button: it tracks its
 * pressed state, posts its hint on hover and fires onClick only on a release inside it. Both
 * widgets repaint their parent rather than themselves, because the parent draws them.
 */
#include "VndWidgets.h"

#include "Parameters.h"
#include "dsp/SpectralEngine.h"

#include <cmath>
#include <limits>

namespace vnd::ui
{
namespace
{
    // U+2212 MINUS SIGN, U+00D7 MULTIPLICATION SIGN and U+2013 EN DASH, as UTF-8.
    const juce::String& minusSign()
    {
        // Each sign is built on first use and then returned by reference, so formatting does not
        // rebuild it on every call.
        static const juce::String s { juce::CharPointer_UTF8 ("\xe2\x88\x92") };
        return s;
    }

    const juce::String& timesSign()
    {
        static const juce::String s { juce::CharPointer_UTF8 ("\xc3\x97") };
        return s;
    }

    const juce::String& enDash()
    {
        static const juce::String s { juce::CharPointer_UTF8 ("\xe2\x80\x93") };
        return s;
    }

    juce::String fixed (float x, int decimals)
    {
        // Widened to double so that String's decimal-places constructor formats it, for example
        // fixed (1.5f, 2) gives "1.50".
        return juce::String (double (x), decimals);
    }

    // Product formed in single precision, exact halves go to the even neighbour.
    int percent (float x)
    {
        // Worked cases: 0.125f gives 12.5, which becomes 12; 0.375f gives 37.5, which becomes 38.
        const float scaled = x * 100.0f;
        return juce::roundToInt (scaled);
    }

    // The sign comes from the value and the digits from the rounded magnitude,
    // so a tiny negative value reads as "−0.0".
    juce::String signed1 (float value, int decimals)
    {
        // Worked cases: 6 with one decimal gives "+6.0", −0.04 gives "−0.0", and exactly 0 gives
        // "0.0" with no sign.
        const auto s = fixed (std::abs (value), decimals);
        if (value > 0.0f)
            return "+" + s;
        if (value < 0.0f)
            return minusSign() + s;
        return s;
    }

    // Callers pad the label with two trailing spaces and the text with two leading ones, so the en
    // dash stands apart. The foot line later splits the hint at that dash.
    juce::String hint (const char* label, const juce::String& text)
    {
        return juce::String (label) + enDash() + text;
    }

    // "No value" result of parsing. Callers test for it with std::isnan rather than comparing.
    double quietNaN()
    {
        return std::numeric_limits<double>::quiet_NaN();
    }
} // namespace

// Worked cases: Level −3 gives "−3.0 dB", Pan −0.25 gives "L 25", Feedback 0.35 gives "+35 %", Mix
// 0.5 gives "50 %", and Width 1.5 gives "×1.50".
juce::String formatValue (ParamKind kind, float value)
{
    switch (kind)
    {
        case ParamKind::Level:
        case ParamKind::Output:
            return signed1 (value, 1) + " dB";

        case ParamKind::Pan:
        {
            // Compared in single precision so that 0.005 itself is already off centre.
            const float magnitude = std::abs (value);
            if (magnitude < 0.005f)
                return "C";
            return juce::String (value < 0.0f ? "L " : "R ") + juce::String (percent (magnitude));
        }

        case ParamKind::Delay:     return fixed (value, 1) + " ms";
        case ParamKind::Depth:     return fixed (value, 2) + " ms";
        case ParamKind::Rate:      return fixed (value, 2) + " Hz";
        case ParamKind::Feedback:
        {
            const float scaled = value * 100.0f;
            return signed1 (scaled, 0) + " %";
        }
        case ParamKind::Formant:   return signed1 (value, 2) + " st";
        case ParamKind::Character:
        case ParamKind::Mix:       return juce::String (percent (value)) + " %";
        case ParamKind::Width:     return timesSign() + fixed (value, 2);
    }

    // Reached only for a kind outside the enum's listed values.
    return fixed (value, 2);
}

double parseDisplayValue (ParamKind kind, const juce::String& text)
{
    // Trimming and upper-casing let inputs such as " l 30 " or "-3 db" parse.
    auto t = text.trim().toUpperCase();
    if (t.isEmpty())
        return quietNaN();

    if (kind == ParamKind::Pan)
    {
        if (t == "C")
            return 0.0;

        // Only the first character picks the side: "L30" gives −0.3, while "R 30" and a bare "30"
        // both give 0.3.
        const bool left = t[0] == 'L';
        const auto rest = t.removeCharacters ("LR").trim();
        // A bare side letter means no offset, but words are not pans.
        if (rest.isNotEmpty() && ! rest.containsAnyOf ("0123456789"))
            return quietNaN();
        // Percent to fraction: "L 25" gives −0.25. A bare side letter leaves an empty rest, which
        // reads as 0.
        const double amount = rest.getDoubleValue();
        return (left ? -amount : amount) / 100.0;
    }

    // The display's minus sign becomes an ASCII minus and the times sign is dropped, so shown
    // texts such as "−3.0 dB" or "×1.50" parse back.
    t = t.replace (minusSign(), "-").replace (timesSign(), "");
    // Units are stripped in any combination. Once trimmed, "−3.0 dB" becomes "-3.0".
    for (const char* unit : { "DB", "MS", "HZ", "ST", "%" })
        t = t.replace (unit, "");
    t = t.trim();

    // Text with no digits, such as a word, gives NaN rather than reading as 0.
    if (! t.containsAnyOf ("0123456789"))
        return quietNaN();

    const double number = t.getDoubleValue();
    // The percent kinds are shown scaled by 100, so the typed number is scaled back: "35 %" for
    // Feedback gives 0.35.
    const bool isPercent = kind == ParamKind::Feedback || kind == ParamKind::Character || kind == ParamKind::Mix;
    return isPercent ? number / 100.0 : number;
}

// The engine only changes the text for Delay, Depth, Rate and Character. Every other kind has one
// hint for all engines.
juce::String hintFor (ParamKind kind, EngineType engine)
{
    switch (kind)
    {
        case ParamKind::Level:
            return hint ("LEVEL  ", "  how loud this voice sits in the chorus.");

        case ParamKind::Pan:
            return hint ("PAN  ", "  where the voice sits across the stereo stage. Dragging its marker on the stage sets pan and delay together.");

        case ParamKind::Delay:
            if (engine == EngineType::Granular)
                return hint ("DELAY  ", "  how far back the grains are read from. Short thickens, long doubles. This is the voice's radius on the stage.");
            return hint ("DELAY  ", "  base delay of this voice, and its radius on the stage. Under 20 ms it thickens, above it doubles.");

        case ParamKind::Depth:
            if (engine == EngineType::Tape)
                return hint ("DEPTH  ", "  how far the tape drifts around its base delay. This is the wow.");
            if (engine == EngineType::Granular)
                return hint ("DEPTH  ", "  pitch swing of the grains: 0.16 semitones per millisecond. This engine bends pitch instead of moving the delay.");
            return hint ("DEPTH  ", "  how far the delay swings around its base value. Small shimmers, large warbles.");

        case ParamKind::Rate:
            if (engine == EngineType::Tape)
                return hint ("RATE  ", "  speed of the tape wow.");
            if (engine == EngineType::Granular)
                return hint ("RATE  ", "  speed of the pitch swing.");
            return hint ("RATE  ", "  speed of the movement. Give each voice its own rate and they never line up.");

        case ParamKind::Feedback:
            return hint ("FEEDBACK  ", "  how much of the voice runs back into itself. Compensated per engine so it rings out instead of self-oscillating.");

        case ParamKind::Formant:
            return hint ("FORMANT  ", "  shifts the timbre without changing pitch. Set it apart per voice for a chorus of different sizes.");

        case ParamKind::Character:
            switch (engine)
            {
                case EngineType::BBD:
                    return hint ("CHARACTER  ", "  drive and clock noise of the bucket brigade, and how dark it gets.");
                case EngineType::Granular:
                    return hint ("CHARACTER  ", "  grain length, 12 to 50 ms. Short grains chatter, long ones smooth out.");
                case EngineType::Tape:
                    return hint ("CHARACTER  ", "  bias, flutter and the second head. Up is more saturated and less steady.");
                case EngineType::Spectral:
                    return hint ("CHARACTER  ", "  how far the spectrum is smeared. Above 72 % it freezes what it hears.");
            }
            // Reached only for an engine value outside the four listed.
            return {};

        case ParamKind::Mix:
            return hint ("MIX  ", "  dry signal against the chorus.");

        case ParamKind::Width:
            return hint ("WIDTH  ", "  stereo spread of the chorus. Also draggable on the bracket around the stage.");

        case ParamKind::Output:
            return hint ("OUTPUT  ", "  final level, after the mix.");
    }

    return {};
}

// BBD, and any engine value outside the enum, falls through to the BBD line after the switch.
juce::String hintForEngine (EngineType engine)
{
    switch (engine)
    {
        case EngineType::Granular:
            return hint ("GRANULAR  ", "  three overlapping grains. Here Depth and Rate bend pitch, not delay time.");
        case EngineType::Tape:
            return hint ("TAPE  ", "  tape delay with wow, flutter and a second head. Saturates as Character goes up.");
        case EngineType::Spectral:
            // Built from freezeStart and latencySamples, so the hint follows those values.
            // freezeStart is a fraction, shown rounded to a whole percent.
            return hint ("SPECTRAL  ", "  an FFT that smears the sound and freezes it past "
                                           + juce::String (juce::roundToInt (dsp::SpectralEngine::freezeStart * 100.0f))
                                           + " % Character. Costs " + juce::String (dsp::latencySamples) + " samples of latency.");
        case EngineType::BBD:
            break;
    }

    return hint ("BBD  ", "  bucket brigade delay: dark, noisy, the classic chorus voice.");
}

float plainValue (const juce::RangedAudioParameter& parameter)
{
    // Converts the host-facing normalised value into the parameter's own range.
    return parameter.convertFrom0to1 (parameter.getValue());
}

bool switchOn (const juce::RangedAudioParameter& parameter)
{
    // In plain units, so this reads a switch parameter whose range is 0 to 1 as on from 0.5
    // upward.
    return plainValue (parameter) >= 0.5f;
}

int engineIndex (const ParameterHandles& parameters, int voice)
{
    // The cast truncates and the clamp keeps the result a valid index into per-engine tables such
    // as engineLit.
    return juce::jlimit (0, numEngines - 1, (int) plainValue (parameters.voice (voice, VoiceField::engine)));
}

void changeGesture (juce::AudioProcessorParameter& parameter, float normalised)
{
    // One begin/set/end per call, so the host records a single change. The value is clamped to 0
    // to 1 first.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
    parameter.endChangeGesture();
}

void setTypedValue (juce::RangedAudioParameter& parameter, double plain)
{
    const auto& range = parameter.getNormalisableRange();
    // Clamped in plain units before normalising. For example, "200 %" typed for Mix parses to 2.0
    // and becomes the range's end.
    const auto clamped = juce::jlimit (range.start, range.end, (float) plain);
    changeGesture (parameter, parameter.convertTo0to1 (clamped));
}

bool touches (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The renderer answers from the clip as it is, at no cost; but under a scaling transform
    // (any size but 100 %) only from its bounds, which span every area the paint was asked
    // for. There a copy of the clip, still the paint's few rectangles wherever this is asked,
    // is cut down to the area to tell exactly.
    const auto r = area.getSmallestIntegerContainer();
    if (! g.clipRegionIntersects (r))
        return false;
    if (juce::exactlyEqual (g.getInternalContext().getPhysicalPixelScaleFactor(), 1.0f))
        return true;
    // Restores the clip on return, so reducing it to test the area does not narrow the caller's
    // clip.
    juce::Graphics::ScopedSaveState state (g);
    return g.reduceClipRegion (r);
}

// Draws only those parts of the image that the current clip reaches, working in bands of 32 rows.
// The offset is where the image's origin sits in the graphics context's coordinates.
void blitReached (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area, juce::Point<float> offset)
{
    constexpr int rows = 32;
    area = area.getIntersection (image.getBounds());
    for (auto y = area.getY(); y < area.getBottom(); y += rows)
    {
        // The last band is shorter: an area 70 rows tall is drawn as bands of 32, 32 and 6.
        const juce::Rectangle<int> band { area.getX(), y, area.getWidth(), juce::jmin (rows, area.getBottom() - y) };
        juce::Rectangle<int> part;
        {
            juce::Graphics::ScopedSaveState ask (g);
            // Bands the clip does not reach are skipped without drawing.
            if (! g.reduceClipRegion ((band.toFloat() + offset).getSmallestIntegerContainer()))
                continue;
            // Maps the clip back into image coordinates. The result grows by one pixel to cover
            // edge rounding and is kept within the band.
            part = (g.getClipBounds().toFloat() - offset).getSmallestIntegerContainer().expanded (1).getIntersection (band);
        }
        if (! part.isEmpty())
            g.drawImageTransformed (image.getClippedImage (part),
                                    juce::AffineTransform::translation ((float) part.getX() + offset.x, (float) part.getY() + offset.y));
    }
}

bool committedUnchanged (const juce::String& shown, const juce::String& typed)
{
    // Trimmed comparison, so confirming the shown text unchanged writes nothing. Otherwise the
    // rounded display value, such as a shown "+3.3 dB", would overwrite the exact value.
    return typed.trim() == shown.trim();
}

void DragTarget::mouseDown (const juce::MouseEvent&)
{
    auto* p = target();
    if (p == nullptr)
        return;
    // The normalised value at the press. Every drag step is measured from it.
    startValue = p->getValue();
    // The gesture opens at the press. The dragging flag ties the matching end in mouseUp to this
    // press.
    p->beginChangeGesture();
    dragging = true;
}

void DragTarget::mouseDrag (const juce::MouseEvent& e)
{
    auto* p = target();
    if (p == nullptr || ! dragging)
        return;
    // Screen y grows downward, so dividing by −180 makes an upward drag raise the value. A
    // full-range sweep takes 180 pixels, or 720 with Shift held. Example: starting at 0.5,
    // dragging up 90 pixels reaches 1.0.
    const auto dy = (float) e.getDistanceFromDragStartY();
    const auto step = e.mods.isShiftDown() ? 0.25f : 1.0f;
    // Recomputed from the press point, so overshooting an end and coming back responds at once.
    p->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, startValue + dy / -180.0f * step));
    valueChanged();
}

void DragTarget::mouseUp (const juce::MouseEvent&)
{
    // Ends the gesture only if this press opened one.
    if (auto* p = target(); p != nullptr && dragging)
        p->endChangeGesture();
    dragging = false;
}

void DragTarget::mouseDoubleClick (const juce::MouseEvent&)
{
    if (auto* p = target())
    {
        // Resets to the default in a single gesture and reports the change like a drag would.
        changeGesture (*p, p->getDefaultValue());
        valueChanged();
    }
}

namespace
{
    // The widgets paint nothing of their own state. The parent draws it, so any change repaints
    // the parent.
    void repaintSurface (juce::Component& c)
    {
        if (auto* parent = c.getParentComponent())
            parent->repaint();
    }
} // namespace

void Hit::mouseEnter (const juce::MouseEvent&)
{
    if (post)
        post (hint);
}

void Hit::mouseExit (const juce::MouseEvent&)
{
    // Leaving the button clears the pressed look, so a press dragged away shows as released.
    // Posting an empty string clears the hint.
    pressed = false;
    if (post)
        post ({});
    repaintSurface (*this);
}

void Hit::mouseDown (const juce::MouseEvent&)
{
    pressed = true;
    repaintSurface (*this);
}

void Hit::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;
    repaintSurface (*this);
    // A press dragged off the button and released outside is abandoned.
    const auto p = e.getPosition();
    if (onClick && p.x >= 0 && p.y >= 0 && p.x < getWidth() && p.y < getHeight())
        onClick();
}

void Hit::mouseDoubleClick (const juce::MouseEvent&)
{
    if (onDoubleClick)
        onDoubleClick();
}

// The knob takes clicks itself. Any child components it has get none.
Knob::Knob (Context& c, ParamKind k, juce::String l) : context (c), kind (k), label (std::move (l))
{
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setInterceptsMouseClicks (true, false);
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    if (post)
        post (hint);
    // Repaints the parent so it can draw the knob again after hover changes.
    repaintSurface (*this);
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    if (post)
        post ({});
    repaintSurface (*this);
}

juce::AudioProcessorParameter* Knob::target() const
{
    return parameter;
}

void Knob::bind (juce::RangedAudioParameter& target)
{
    // Keeps a pointer and the parameter ID. The knob does not own the parameter.
    parameter = &target;
    paramId = target.getParameterID();
}

void Knob::valueChanged()
{
    if (onChange)
        onChange();
}

juce::String Knob::valueText() const
{
    if (parameter == nullptr)
        return {};
    const auto v = plainValue (*parameter);
    // A formatter, when set, overrides the default text for this knob's kind.
    return formatter ? formatter (v) : formatValue (kind, v);
}

void Knob::beginTyping()
{
    // Without a bound parameter or an editValue callback, typed entry does not open.
    if (parameter == nullptr || ! context.editValue)
        return;

    // The strip may be bound elsewhere by the time of the commit, so it keeps the
    // parameter and the unit it was opened with.
    const auto shown = valueText();
    // The commit path: unchanged text does nothing; otherwise it parses with the knob's parser or
    // by its kind, ignores NaN, and writes the value as one clamped gesture before notifying
    // onChange.
    context.editValue (label, shown, [this, p = parameter, shown, parse = parser] (const juce::String& text)
    {
        if (committedUnchanged (shown, text))
            return;
        const auto v = parse ? parse (text) : parseDisplayValue (kind, text);
        if (std::isnan (v))
            return;
        setTypedValue (*p, v);
        if (onChange)
            onChange();
    });
}

} // namespace vnd::ui
