#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "Parameters.h"
#include "dsp/DspBasics.h"

#include <array>
#include <functional>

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

// The record the editor and every face widget share. The editor owns it and
// outlives every widget that keeps a reference to it.
struct Context
{
    juce::AudioProcessorValueTreeState& apvts;
    // Written by the audio thread without a lock; one read may mix blocks.
    const vnd::dsp::ChorusTelemetry* telemetry = nullptr;
    int selectedVoice = 0;
    std::function<void (int)> selectVoice {};
    // Installed by the Surface: an empty text means no hint.
    std::function<void (const juce::String&)> showHint {};
    std::function<void (const juce::String& title, const juce::String& text,
                        std::function<void (const juce::String&)> commit)> editValue {};
    // The parameters the face reads on every tick, looked up once.
    ParameterHandles parameters { apvts };
};

// Parameter reads as the face does them: plain values, a switch on from 0.5.
float plainValue (const juce::RangedAudioParameter& parameter);
bool switchOn (const juce::RangedAudioParameter& parameter);
// The voice's engine choice truncated and clamped to the engines.
int engineIndex (const ParameterHandles& parameters, int voice);
// One complete host-visible edit: begin, set (normalised, clamped to 0..1), end.
void changeGesture (juce::AudioProcessorParameter& parameter, float normalised);
// Sets a plain value typed by the user: clamped to the parameter's range, in one gesture.
void setTypedValue (juce::RangedAudioParameter& parameter, double plain);
// Whether a value box was committed with the text it opened with. Shown texts are rounded,
// so reading one back would move the value; such a commit changes nothing.
bool committedUnchanged (const juce::String& shown, const juce::String& typed);

// Whether anything drawn inside `area` can show through the clip region of `g`. Paint code
// skips what cannot, since a paint is usually a few small areas of the face. Ask it before
// clipping to a path: under a scaling transform it asks a copy of the clip.
bool touches (juce::Graphics& g, juce::Rectangle<float> area);

// Draws the pixels of image within area (in image pixels) that the clip reaches, pixel p of
// the image at p + offset in the context's coordinates. The renderer cuts a blit to the clip
// over the height of the clip's bounds, which for a paint of several areas span them all:
// this goes band by band, each trimmed to the areas it meets. Like touches, only before a
// path clip.
void blitReached (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area, juce::Point<float> offset = {});

// A control that turns vertical drags into edits of one parameter: 180 units span
// the whole range (720 with shift), every press is one change gesture.
class DragTarget : public juce::Component
{
public:
    // The parameter the control edits; null makes the control inert.
    virtual juce::AudioProcessorParameter* target() const = 0;
    // After a drag step or a reset changed the parameter.
    virtual void valueChanged() = 0;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    float startValue = 0.0f;
    bool dragging = false;
};

struct HintSource
{
    juce::String hint;
    std::function<void (const juce::String&)> post;
};

// An invisible button: reports presses and clicks, the Surface paints its states.
class Hit : public juce::Component, public HintSource
{
public:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    std::function<void()> onClick;
    std::function<void()> onDoubleClick;
    bool pressed = false;
};

// An invisible knob; the Surface draws it.
class Knob : public DragTarget, public HintSource
{
public:
    Knob (Context& context, ParamKind kind, juce::String label);

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    juce::AudioProcessorParameter* target() const override;
    void valueChanged() override;

    juce::String valueText() const;
    // Opens the value overlay; the typed text is parsed, clamped and set in one gesture.
    void beginTyping();

    std::function<void()> onChange;
    Context& context;
    ParamKind kind;
    juce::String label;
    juce::String paramId;
    // The parameter paramId names, held so that paints need no lookup.
    juce::RangedAudioParameter* parameter = nullptr;
    void bind (juce::RangedAudioParameter& target);
    std::function<juce::String (float)> formatter;
    // Reads typed text in the unit the formatter shows; set and cleared with it.
    std::function<double (const juce::String&)> parser;
    int engine = -1;
    bool dim = false;
};

} // namespace vnd::ui
