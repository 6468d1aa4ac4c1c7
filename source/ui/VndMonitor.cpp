/*
 * Draws a small picture of the selected voice's engine at work, with a line of figures under it.
 * feed runs from a timer. It eases character, cutoff and the spectrum bands toward their parameter
 * and telemetry targets, copies the grain phases and appends the modulation to a 90-entry ring. It
 * then repaints only when something the current engine's picture draws has changed. refreshLive
 * follows the Granular modulation on its own and pins the value that paint will use.
 * repaintPicture adds the figure line's area to the picture's only when the text differs from the
 * last text shown. paint picks one of four pictures by engine index and then writes the figure
 * line.
 */
#include "ui/VndMonitor.h"

#include "Parameters.h"
#include "dsp/Engines.h"
#include "dsp/GranularEngine.h"
#include "dsp/SpectralEngine.h"
#include "ui/VndFonts.h"
#include "ui/VndTheme.h"

#include <cmath>
#include <tuple>

namespace vnd::ui
{

Monitor::Monitor (Context& c) : context (&c)
{
    // The monitor only displays: clicks pass through it, and any children it had would get none
    // either.
    setInterceptsMouseClicks (false, false);
}

Monitor::~Monitor() = default;

void Monitor::feed()
{
    const auto v = selectedVoice;
    // A snapshot taken before smoothing, so the switch below can tell whether this step changed
    // anything the picture draws.
    const auto before = std::make_tuple (character, cutoff, grainPhase, spectrum);
    engine = (int) plainValue (context->parameters.voice (v, VoiceField::engine));
    // One-pole smoothing that closes 35 % of the remaining gap on each feed. Going from 0.5 toward
    // 1.0, character reads 0.675 and then about 0.789.
    character += (plainValue (context->parameters.voice (v, VoiceField::character)) - character) * 0.35f;
    // Without telemetry, the cutoff, grain phases, spectrum and trace keep their last values; only
    // the engine and character update.
    if (context->telemetry != nullptr)
    {
        const auto& t = context->telemetry->voices[(size_t) v];
        // Cutoff closes 30 % of the gap per feed, so a step change settles over several feeds
        // instead of jumping the filter curve.
        cutoff += (t.cutoffHz.load (std::memory_order_relaxed) - cutoff) * 0.3f;
        for (size_t k = 0; k < 3; ++k)
            grainPhase[k] = t.grainPhase[k].load (std::memory_order_relaxed);
        for (size_t k = 0; k < 24; ++k)
        {
            const auto target = t.spectrum[k].load (std::memory_order_relaxed);
            // Bands rise fast and fall slowly, like a meter.
            spectrum[k] += (target - spectrum[k]) * (target > spectrum[k] ? 0.55f : 0.18f);
        }
        // A ring of 90 samples. After the increment, traceWrite points at the oldest entry, which
        // paint reads first, so the newest sample lands at the right edge.
        trace[(size_t) traceWrite] = t.modulation.load (std::memory_order_relaxed);
        traceWrite = (traceWrite + 1) % 90;
    }

    // Only what the picture of the voice's engine draws counts; the parameters it shows
    // are the Surface's to watch. A Tape trace moves on every feed.
    const auto& [character0, cutoff0, grainPhase0, spectrum0] = before;
    bool moved = true;
    // Cases 0, 1 and 3 compare only what their own picture uses. Index 2 falls through to default
    // and keeps moved true.
    switch (engineIndex (context->parameters, v))
    {
        case 0: moved = ! juce::exactlyEqual (cutoff, cutoff0); break;
        // The Granular bumps depend on character for their width and on grainPhase for their
        // brightness; the arrays compare element by element.
        case 1: moved = ! juce::exactlyEqual (character, character0) || grainPhase != grainPhase0; break;
        case 3: moved = spectrum != spectrum0; break;
        default: break;
    }
    if (moved)
        repaintPicture();
}

void Monitor::repaintPicture()
{
    // The picture's strokes and the grains' bumps reach a little past its box; the figure
    // line is repainted only when its text changed.
    const auto picture = juce::Rectangle<float> (788.0f, 469.0f, 344.0f, 54.0f)
                             .translated (-layout::r_monitor.getX(), -layout::r_monitor.getY())
                             .withTrimmedTop (-12.0f).expanded (4.0f, 2.0f);
    // In the monitor's coordinates, the area runs 14 units above the picture's top, 2 below its
    // bottom and 4 past each side. That is 352 by 70 around the 344 by 54 picture.
    auto area = picture;
    // One area for both: the screen takes each area of a paint as a blit of its own.
    if (auto figures = figureLine(); figures != shownFigures)
    {
        shownFigures = std::move (figures);
        area = area.getUnion (figureArea().expanded (2.0f));
    }
    // Rounded outward to whole pixels, so antialiased edges at fractional positions are inside the
    // repaint.
    repaint (area.getSmallestIntegerContainer());
}

juce::Rectangle<float> Monitor::figureArea() const
{
    // An 18-unit strip centred on design y 536 and as wide as the picture, shifted into
    // monitor-local coordinates like the picture box.
    return { 788.0f - layout::r_monitor.getX(), 536.0f - layout::r_monitor.getY() - 9.0f, 344.0f, 18.0f };
}

void Monitor::refreshLive()
{
    // Only the Granular picture (engine index 1) draws the live modulation, so other engines
    // ignore it here.
    if (context->telemetry == nullptr || engineIndex (context->parameters, selectedVoice) != 1)
        return;
    const auto live = context->telemetry->voices[(size_t) selectedVoice].modulation.load (std::memory_order_relaxed);
    // The first call always takes the value; after that, a repaint happens only when the value
    // differs exactly from the last one taken.
    if (modulationTaken && juce::exactlyEqual (live, shownModulation))
        return;
    // Stored before the repaint is asked for, so paint draws this value even if the telemetry
    // moves on before the paint runs.
    shownModulation = live;
    modulationTaken = true;
    repaintPicture();
}

juce::String Monitor::figureLine() const
{
    const auto v = selectedVoice;
    const auto ch = plainValue (context->parameters.voice (v, VoiceField::character));
    const auto depth = plainValue (context->parameters.voice (v, VoiceField::depth));
    const auto rate = plainValue (context->parameters.voice (v, VoiceField::rate));
    const auto delay = plainValue (context->parameters.voice (v, VoiceField::delay));
    // Formats with a fixed number of decimals, so the text width stays steady as values change.
    auto fixed = [] (float x, int decimals) { return juce::String ((double) x, decimals); };

    switch (engineIndex (context->parameters, v))
    {
        case 1:
            // The grain length is rounded to whole milliseconds. The pitch figure is
            // pitchSwingPerMs times depth, in semitones to two decimals, prefixed with the string
            // in the literal.
            return "GRAIN  " + juce::String (juce::roundToInt (dsp::GranularEngine::grainLengthMs (ch))) + " ms      PITCH  "
                   + juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + " " + fixed (dsp::GranularEngine::pitchSwingPerMs * depth, 2) + " st      RATE  "
                   + fixed (rate, 2) + " Hz";
        case 2:
            // Tape figures scale the raw parameters: a depth of 10 shows WOW 0.45 %, and a rate of
            // 1 shows FLUTTER 0.13 %.
            return "WOW  " + fixed (0.045f * depth, 2) + " %      FLUTTER  " + fixed (0.13f * rate, 2) + " %      HEAD 2  ON";
        case 3:
            // SMEAR is character as a percentage (0.42 shows 42 %). FREEZE reads ON once character
            // reaches freezeStart.
            return "SMEAR  " + juce::String (juce::roundToInt (100.0f * ch)) + " %      FFT " + juce::String ((int) dsp::SpectralEngine::fftSize) + " / HOP "
                   + juce::String (dsp::SpectralEngine::hopSize) + "      FREEZE  " + (ch >= dsp::SpectralEngine::freezeStart ? "ON" : "OFF");
        default:
            // The clock is 512 over the delay, with the delay floored at 0.5 so the figure never
            // exceeds 1024: a delay of 4 shows 128.0. CUTOFF uses the smoothed value from feed,
            // not a parameter.
            return "CLOCK  " + fixed (512.0f / juce::jmax (delay, 0.5f), 1) + " kHz      CUTOFF  " + fixed (cutoff / 1000.0f, 1)
                   + " kHz      DRIVE  " + fixed (dsp::bbdDrive (ch), 1) + " x";
    }
}

void Monitor::paint (juce::Graphics& g)
{
    const auto v = selectedVoice;
    const auto e = engineIndex (context->parameters, v);
    // Lit colours for an enabled voice, dim ones otherwise. Every stroke below, and the figure
    // line at 72 % alpha, derives from col.
    const auto col = switchOn (context->parameters.voice (v, VoiceField::enabled)) ? layout::engineLit[(size_t) e] : layout::engineDim[(size_t) e];
    g.setColour (col);

    // The picture box in monitor-local coordinates, 344 by 54. repaintPicture enlarges the same
    // box.
    const auto left = 788.0f - layout::r_monitor.getX();
    const auto right = 1132.0f - layout::r_monitor.getX();
    const auto top = 469.0f - layout::r_monitor.getY();
    const auto bottom = 523.0f - layout::r_monitor.getY();
    const auto w = right - left;
    const auto H = bottom - top;
    const auto mid = (top + bottom) / 2.0f;
    const auto twoPi = juce::MathConstants<float>::twoPi;
    auto engrave = [] (int alpha) { return Palette::engrave.withAlpha ((juce::uint8) alpha); };
    auto stroke = [&g] (const juce::Path& p, float thickness) { g.strokePath (p, juce::PathStrokeType (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)); };

    if (e == 0)
    {
        // Clamped to the 500 Hz to 20 kHz span that the x axis covers, so both the curve and the
        // marker stay inside the box.
        const auto fc = juce::jlimit (500.0f, 20000.0f, cutoff);
        juce::Path curve;
        for (int b = 0; b <= 60; ++b)
        {
            const auto t = (float) b / 60.0f;
            // 61 points spaced logarithmically: f = 500 × 40^t runs from 500 Hz at t = 0 to 20 kHz
            // at t = 1.
            const auto f = 500.0f * std::pow (40.0f, t);
            // A fourth-order Butterworth-shaped magnitude (the exponent 8 is twice the order). At
            // f = fc, m is 1/√2, about -3 dB.
            const auto m = 1.0f / std::sqrt (1.0f + std::pow (f / fc, 8.0f));
            // Floored at -30 dB, which maps to the bottom edge; 0 dB sits 4 units below the top.
            const auto dB = juce::jmax (20.0f * std::log10 (juce::jmax (m, 0.0001f)), -30.0f);
            const juce::Point<float> pt { left + t * w, top + 4.0f + (dB / -30.0f) * (H - 4.0f) };
            if (b == 0)
                curve.startNewSubPath (pt);
            else
                curve.lineTo (pt);
        }
        stroke (curve, 2.4f);
        g.setColour (engrave (0x59));
        // The marker inverts the log mapping: fc = 4 kHz gives ln 8 / ln 40 ≈ 0.56 of the width.
        const auto x = left + std::log (fc / 500.0f) / std::log (40.0f) * w;
        g.fillRect (x - 0.7f, top + 2.0f, 1.4f, H - 2.0f);
    }
    else if (e == 1)
    {
        const auto swing = plainValue (context->parameters.voice (v, VoiceField::depth)) * dsp::GranularEngine::pitchSwingPerMs;
        // When swing is at least 0.25, live in [-1, 1] spans the full ±halfH. Below that the
        // height shrinks by swing/0.25, so a swing of 0.1 reaches only 40 %. The floor also keeps
        // the division away from zero.
        const auto sMax = juce::jmax (swing, 0.25f);
        // Uses the value refreshLive stored, when there is one, so the drawn height matches the
        // repaint that was requested.
        auto live = 0.0f;
        if (modulationTaken)
            live = shownModulation;
        else if (context->telemetry != nullptr)
            live = context->telemetry->voices[(size_t) v].modulation.load (std::memory_order_relaxed);
        const auto l = juce::jlimit (-1.0f, 1.0f, live);
        const auto halfH = 0.4f * H;
        g.setColour (engrave (0x57));
        g.fillRect (left, mid - 0.6f, w, 1.2f);
        g.setColour (engrave (0x29));
        g.fillRect (left, mid + halfH - 0.5f, w, 1.0f);
        g.fillRect (left, mid - halfH - 0.5f, w, 1.0f);

        const auto y = mid - juce::jlimit (-1.0f, 1.0f, swing * l / sMax) * halfH;
        // This simplifies to (0.16 × character + 0.1) × w: a bump is 0.1 of the width at character
        // 0 and 0.26 at character 1.
        const auto gw = (((12.0f + 38.0f * character) - 12.0f) * 0.16f / 38.0f + 0.1f) * w;
        for (size_t k = 0; k < 3; ++k)
        {
            // Three grains, centred at a quarter, a half and three quarters of the width.
            const auto xc = left + 0.25f * (float) (k + 1) * w;
            // A Hann envelope of the grain's phase: 0 at phases 0 and 1, and 1 at 0.5. It sets the
            // bump's alpha between 0.3 and 0.85.
            const auto env = 0.5f - 0.5f * std::cos (twoPi * grainPhase[k]);
            juce::Path bump;
            bump.startNewSubPath (xc - gw / 2.0f, y);
            for (int b = 1; b <= 22; ++b)
                bump.lineTo (xc + ((float) b / 22.0f - 0.5f) * gw, y - 13.0f * (0.5f - 0.5f * std::cos (twoPi * (float) b / 22.0f)));
            bump.lineTo (xc + gw / 2.0f, y);
            g.setColour (col.withMultipliedAlpha (0.3f + 0.55f * env));
            stroke (bump, 2.0f);
        }
        g.setColour (col);
        // Short end ticks, 14 units wide, mark the current modulation height at both edges.
        g.fillRect (left, y - 1.0f, 14.0f, 2.0f);
        g.fillRect (right - 14.0f, y - 1.0f, 14.0f, 2.0f);
    }
    else if (e == 2)
    {
        g.setColour (engrave (0x4C));
        g.fillRect (left, mid - 0.6f, w, 1.2f);
        // The amplitude is negative so positive trace values draw upward, reaching at most 42 % of
        // the height either side of the middle.
        const auto amp = -0.42f * H;
        // b = 0 reads the oldest sample at traceWrite, and b = 89 reads the newest; the modulo
        // wraps around the 90-entry ring.
        auto value = [this] (int b) { return juce::jlimit (-1.0f, 1.0f, trace[(size_t) ((traceWrite + b) % 90)]); };

        juce::Path echo;
        // The echo stretches samples 0 to 80 over the full width at 55 % amplitude, so its right
        // edge shows a sample 9 feeds older than the main trace's.
        echo.startNewSubPath (left, mid + 0.55f * amp * value (0));
        for (int b = 1; b <= 80; ++b)
            echo.lineTo (left + (float) b / 80.0f * w, mid + 0.55f * amp * value (b));
        g.setColour (col.withMultipliedAlpha (0.45f));
        stroke (echo, 1.6f);

        juce::Path main;
        main.startNewSubPath (left, mid + amp * value (0));
        for (int b = 1; b <= 89; ++b)
            main.lineTo (left + (float) b / 89.0f * w, mid + amp * value (b));
        g.setColour (col);
        stroke (main, 2.4f);
    }
    else
    {
        // With 23 gaps of 3 units, 24 bars of (w - 69)/24 fill the width exactly: about 11.46
        // units each for w = 344.
        const auto barW = (w - 69.0f) / 24.0f;
        const auto step = barW + 3.0f;
        const auto base = bottom - 5.0f;
        const auto range = (bottom - 5.0f) - (top + 2.0f);
        for (size_t j = 0; j < 24; ++j)
        {
            // Each bar is at least 3 units tall, so a silent band still shows.
            const auto h = juce::jmax (juce::jlimit (0.0f, 1.0f, spectrum[j]) * range, 3.0f);
            g.fillRect (left + (float) j * step, base - h, barW, h);
        }
    }

    // The same device font and size for every engine, so the figure line's height never changes
    // with the engine.
    g.setFont (Fonts::device (13.67f, 0.029f));
    g.setColour (col.withMultipliedAlpha (0.72f));
    g.drawText (figureLine(), figureArea(), juce::Justification::centredLeft, false);
}

} // namespace vnd::ui
