#pragma once

#include <juce_core/juce_core.h>

#include "dsp/DspBasics.h"

namespace vnd::ui
{
// The kind of value a control edits; keys value text, parsing and hints.
enum class ParamKind : int
{
    Level = 0,
    Pan = 1,
    Delay = 2,
    Depth = 3,
    Rate = 4,
    Feedback = 5,
    Formant = 6,
    Character = 7,
    Mix = 8,
    Width = 9,
    Output = 10
};

// Display text of a plain parameter value.
juce::String formatValue (ParamKind kind, float value);

// The plain value a typed text means, or a quiet NaN when it means nothing.
// Not clamped: callers clamp to the parameter's range.
double parseDisplayValue (ParamKind kind, const juce::String& text);

// Foot-line hint of a knob or field control; master controls pass EngineType::BBD.
juce::String hintFor (ParamKind kind, EngineType engine);

// Foot-line hint of an engine button.
juce::String hintForEngine (EngineType engine);

} // namespace vnd::ui
