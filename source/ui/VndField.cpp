#include "ui/VndField.h"

#include "Parameters.h"
#include "ui/VndFonts.h"
#include "ui/VndSkin.h"
#include "ui/VndTheme.h"

#include <cmath>

namespace vnd::ui
{
namespace
{
    constexpr float ln40 = 3.6888795f;
    constexpr float degToRad = 0.017453292f;

    const juce::String& enDash()
    {
        static const juce::String s { juce::CharPointer_UTF8 ("\xe2\x80\x93") };
        return s;
    }

    constexpr std::array<const char*, 4> engineNames { "BBD", "GRANULAR", "TAPE", "SPECTRAL" };
} // namespace

Field::Field (Context& c) : context (c)
{
}

float Field::radiusOfDelay (float ms)
{
    if (ms < 2.0f)
        return innerRadius;
    return innerRadius + 233.0f * std::log (juce::jmin (ms, 80.0f) / 2.0f) / ln40;
}

float Field::delayOfRadius (float radius)
{
    const auto t = radius < innerRadius ? 0.0f : (juce::jmin (radius, outerRadius) - innerRadius) / 233.0f;
    return 2.0f * std::pow (40.0f, juce::jmin (t, 1.0f));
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
    const auto p = plainValue (context.apvts, IDs::voice (voice, "pan"));
    const auto w = juce::jlimit (0.0f, 2.0f, plainValue (context.apvts, IDs::width));
    const auto a = p * w;
    return a < -1.0f ? -1.0f : juce::jmin (a, 1.0f);
}

juce::Point<float> Field::voicePoint (int voice) const
{
    const auto angle = angleOfPan (shownPan (voice));
    auto d = plainValue (context.apvts, IDs::voice (voice, "delay"));
    if (context.telemetry != nullptr)
    {
        // A running voice follows its modulated delay; one still switching engines,
        // or never run, sits at its parameter.
        const auto& t = context.telemetry->voices[(size_t) voice];
        const auto live = t.delayMs.load (std::memory_order_relaxed);
        if (t.engine.load (std::memory_order_relaxed) == (int) plainValue (context.apvts, IDs::voice (voice, "engine")) && live > 0.0f)
            d = live;
    }
    return pointAt (angle, radiusOfDelay (d));
}

int Field::voiceUnder (juce::Point<float> p) const
{
    if (p.getDistanceFrom (voicePoint (selectedVoice)) < hitRadius)
        return selectedVoice;

    int best = -1;
    auto bestDistance = hitRadius;
    for (int i = 0; i < 8; ++i)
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
    auto* panParam = context.apvts.getParameter (IDs::voice (selectedVoice, "pan"));
    auto* delayParam = context.apvts.getParameter (IDs::voice (selectedVoice, "delay"));
    if (panParam == nullptr || delayParam == nullptr)
        return;

    const auto dx = p.x - centreX;
    const auto dy = centreY - p.y;
    // A point below the straight edge counts as on it.
    const auto angle = std::atan2 (dx, juce::jmax (dy, 0.001f)) * 57.2957763671875f;
    auto pan = juce::jlimit (-1.0f, 1.0f, angle / 90.0f);
    const auto w = juce::jlimit (0.0f, 2.0f, plainValue (context.apvts, IDs::width));
    // The marker shows pan x width, so divide to land it under the pointer; a width
    // this narrow would throw the pan to an end at the slightest move.
    if (w > 0.05f)
        pan = juce::jlimit (-1.0f, 1.0f, pan / w);
    const auto delay = delayOfRadius (std::sqrt (dx * dx + dy * dy));

    if (beginGesture)
    {
        panParam->beginChangeGesture();
        delayParam->beginChangeGesture();
    }
    panParam->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, panParam->convertTo0to1 (pan)));
    delayParam->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, delayParam->convertTo0to1 (delay)));
    repaint();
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
                              + engineNames[(size_t) engineIndex (context.apvts, v)]
                              + ". Drag it to set pan and delay at once, double click to reset both.");
    }
    repaint();
}

void Field::mouseExit (const juce::MouseEvent&)
{
    hoverVoice = -1;
    if (context.showHint)
        context.showHint ({});
    repaint();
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
    // Found afresh: selecting the voice may have rebound the strip.
    if (auto* p = context.apvts.getParameter (IDs::voice (v, "pan")))
        p->beginChangeGesture();
    if (auto* p = context.apvts.getParameter (IDs::voice (v, "delay")))
        p->beginChangeGesture();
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
    if (auto* p = context.apvts.getParameter (IDs::voice (selectedVoice, "pan")))
        p->endChangeGesture();
    if (auto* p = context.apvts.getParameter (IDs::voice (selectedVoice, "delay")))
        p->endChangeGesture();
    dragging = false;
}

void Field::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto v = voiceUnder (e.position);
    if (v < 0)
        v = selectedVoice;
    for (const auto* suffix : { "pan", "delay" })
        if (auto* p = context.apvts.getParameter (IDs::voice (v, suffix)))
            changeGesture (*p, p->getDefaultValue());
    repaint();
}

void Field::paint (juce::Graphics&)
{
}

} // namespace vnd::ui
