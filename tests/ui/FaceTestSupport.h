/*
 * Builds a Surface outside any editor for tests, with helpers for plain-unit parameters, synthetic
 * mouse events, gesture counting and snapshots. Face declares the processor, then the context
 * pointing into it, then the surface built on that context, so each member is constructed after
 * the ones it refers to.
 */
#pragma once

#include <gtest/gtest.h>

#include "Parameters.h"
#include "PluginProcessor.h"
#include "ui/VndSurface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace vnd::ui::testing
{
// A face on its own: a processor, the shared record and a Surface laid out at design size.
struct Face
{
    Face()
    {
        // Design size, the same bounds the editor gives the surface at any scale.
        surface.setBounds (0, 0, 1200, 920);
    }

    VandrelAudioProcessor processor;
    Context context { .apvts = processor.parameters, .telemetry = &processor.getTelemetry() };
    Surface surface { context };
};

inline float plain (VandrelAudioProcessor& p, const juce::String& id)
{
    auto* param = p.parameters.getParameter (id);
    // Reads the parameter's own normalised value and maps it back through its range.
    return param->convertFrom0to1 (param->getValue());
}

inline void setPlain (VandrelAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// A synthetic mouse event at pos (component coordinates), pressed at down.
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos, juce::Point<float> down,
                                 juce::ModifierKeys mods = {}, int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    // The pressure, orientation, rotation and tilt values are zero, both the event and origin
    // components are c, and the drag flag is set whenever pos differs from down.
    return { juce::Desktop::getInstance().getMainMouseSource(), pos, mods, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
             &c, &c, now, down, now, clicks, pos != down };
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> pos)
{
    return mouseAt (c, pos, pos);
}

// Counts the change gestures one parameter reports.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    // Registers on construction and unregisters on destruction, so a counter must not outlive its
    // parameter.
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& parameter;
    int begins = 0;
    int ends = 0;
};

inline juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}

inline float brightness (const juce::Image& image, float x, float y)
{
    return image.getPixelAt (juce::roundToInt (x), juce::roundToInt (y)).getPerceivedBrightness();
}
} // namespace vnd::ui::testing
