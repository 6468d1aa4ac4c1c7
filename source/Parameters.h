/*
 * Defines the one table every per-voice parameter is built from: its identifier suffix, display
 * word, range and per-voice default, plus the pair of functions that move its plain value into and
 * out of a VoiceParams. The layout, the defaults, the handles and the audio snapshot all iterate
 * voiceParameters and index it by VoiceField. Compile-time checks keep the table in enum order,
 * and the suffix list is derived from the table. Master identifiers are fixed strings, while
 * per-voice ones are composed by IDs::voice. ParameterHandles caches the resulting parameter
 * objects for code that reads them often.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

#include "dsp/DspBasics.h"

namespace vnd
{
// The per-voice parameters, in registration order; the value is the place of each in
// voiceParameters and in every per-voice table that follows it.
enum class VoiceField : int
{
    enabled,
    solo,
    engine,
    level,
    pan,
    delay,
    depth,
    rate,
    feedback,
    formant,
    character
};

// Must equal the number of VoiceField values, because the table, the suffix list and every
// per-voice array are sized by it.
inline constexpr int numVoiceFields = 11;

namespace IDs
{
    // The four master identifiers, which numParameters counts as its leading 4.
    inline const juce::String mix { "mix" };
    inline const juce::String output { "output" };
    inline const juce::String width { "width" };
    inline const juce::String bypass { "bypass" };

    // "v" + voice number (index + 1) + "_" + suffix, e.g. voice(0, "level") == "v1_level".
    juce::String voice (int voiceIndex, const char* suffix);
} // namespace IDs

// With eight voices this is 4 + 8 × 11 = 92 parameters.
inline constexpr int numParameters = 4 + numVoices * numVoiceFields;

// Indexed by voice index. The pans mirror around the centre in groups of four, e.g. voice 1 at
// -0.8 and voice 4 at 0.8.
inline constexpr std::array<float, numVoices> defaultPans { -0.8f, -0.3f, 0.3f, 0.8f, -0.6f, -0.15f, 0.15f, 0.6f };
// Formant defaults in semitones, matching the formant row's "st" unit and its -6..6 range.
inline constexpr std::array<float, numVoices> defaultFormants { -2.0f, 2.0f, -0.75f, 0.0f, -3.0f, 3.0f, -1.5f, 1.5f };

// Everything there is to know about one per-voice parameter: what the host sees, and which
// field of the audio thread's snapshot it feeds.
struct VoiceParameter
{
    // Picks which host parameter class makeVoiceParameter creates for the row.
    enum class Type
    {
        toggle,
        choice, // the engines, in EngineType order
        number
    };

    VoiceField field;
    const char* suffix;
    const char* word; // the display name after "Voice n "
    Type type;
    // Plain range, step and skew for the NormalisableRange; an interval of zero means a continuous
    // control.
    float start = 0.0f, end = 1.0f, interval = 0.0f, skew = 1.0f; // numbers only
    const char* label = "";
    // The table's captureless lambdas convert to these function pointers, which lets the whole
    // table be constexpr. Every row sets all three, and callers invoke them without a null check.
    float (*defaultFor) (int voiceIndex) = nullptr;
    // The field it feeds, read and written as plain parameter values: a switch is on from
    // 0.5, an engine is the rounded choice index.
    void (*store) (VoiceParams&, float plain) = nullptr;
    // The inverse of store: it reads the field back as a plain value, with switches as 0 or 1 and
    // the engine as its index.
    float (*plainOf) (const VoiceParams&) = nullptr;
};

// The plain value a toggle parameter holds for on or off.
inline float switchPlain (bool on) noexcept { return on ? 1.0f : 0.0f; }

// Rows must stay in VoiceField order, since each row's index is its field. Worked defaults for
// voice index 7: enabled is off because only indices 0–3 start on, engine is 7 & 3 = 3, delay is
// 14 + 21 = 35 ms, depth is 2 + 2.45 = 4.45 ms and rate is 0.23 + 0.77 = 1.0 Hz.
inline constexpr std::array<VoiceParameter, numVoiceFields> voiceParameters { {
    { .field = VoiceField::enabled, .suffix = "enabled", .word = "Enabled", .type = VoiceParameter::Type::toggle,
      .defaultFor = [] (int i) { return switchPlain (i < 4); },
      .store = [] (VoiceParams& p, float x) { p.enabled = x >= 0.5f; },
      .plainOf = [] (const VoiceParams& p) { return switchPlain (p.enabled); } },
    { .field = VoiceField::solo, .suffix = "solo", .word = "Solo", .type = VoiceParameter::Type::toggle,
      .defaultFor = [] (int) { return 0.0f; },
      .store = [] (VoiceParams& p, float x) { p.solo = x >= 0.5f; },
      .plainOf = [] (const VoiceParams& p) { return switchPlain (p.solo); } },
    { .field = VoiceField::engine, .suffix = "engine", .word = "Engine", .type = VoiceParameter::Type::choice,
      .end = numEngines - 1, .interval = 1,
      .defaultFor = [] (int i) { return (float) (i & 3); },
      .store = [] (VoiceParams& p, float x) { p.engine = static_cast<EngineType> (juce::jlimit (0, numEngines - 1, juce::roundToInt (x))); },
      .plainOf = [] (const VoiceParams& p) { return (float) static_cast<int> (p.engine); } },
    { .field = VoiceField::level, .suffix = "level", .word = "Level", .type = VoiceParameter::Type::number,
      .start = -60.0f, .end = 6.0f, .interval = 0.01f, .label = "dB",
      .defaultFor = [] (int) { return -9.0f; },
      .store = [] (VoiceParams& p, float x) { p.level = x; },
      .plainOf = [] (const VoiceParams& p) { return p.level; } },
    { .field = VoiceField::pan, .suffix = "pan", .word = "Pan", .type = VoiceParameter::Type::number,
      .start = -1.0f, .end = 1.0f, .interval = 0.001f,
      .defaultFor = [] (int i) { return defaultPans[(size_t) i]; },
      .store = [] (VoiceParams& p, float x) { p.pan = x; },
      .plainOf = [] (const VoiceParams& p) { return p.pan; } },
    { .field = VoiceField::delay, .suffix = "delay", .word = "Delay", .type = VoiceParameter::Type::number,
      .start = 2.0f, .end = 80.0f, .interval = 0.01f, .skew = 0.5f, .label = "ms",
      .defaultFor = [] (int i) { return 14.0f + 3.0f * (float) i; },
      .store = [] (VoiceParams& p, float x) { p.delay = x; },
      .plainOf = [] (const VoiceParams& p) { return p.delay; } },
    { .field = VoiceField::depth, .suffix = "depth", .word = "Depth", .type = VoiceParameter::Type::number,
      .start = 0.0f, .end = 12.0f, .interval = 0.01f, .skew = 0.55f, .label = "ms",
      .defaultFor = [] (int i) { return 2.0f + 0.35f * (float) i; },
      .store = [] (VoiceParams& p, float x) { p.depth = x; },
      .plainOf = [] (const VoiceParams& p) { return p.depth; } },
    { .field = VoiceField::rate, .suffix = "rate", .word = "Rate", .type = VoiceParameter::Type::number,
      .start = 0.03f, .end = 8.0f, .interval = 0.001f, .skew = 0.35f, .label = "Hz",
      .defaultFor = [] (int i) { return 0.23f + 0.11f * (float) i; },
      .store = [] (VoiceParams& p, float x) { p.rate = x; },
      .plainOf = [] (const VoiceParams& p) { return p.rate; } },
    { .field = VoiceField::feedback, .suffix = "feedback", .word = "Feedback", .type = VoiceParameter::Type::number,
      .start = -0.85f, .end = 0.85f, .interval = 0.001f,
      .defaultFor = [] (int) { return 0.08f; },
      .store = [] (VoiceParams& p, float x) { p.feedback = x; },
      .plainOf = [] (const VoiceParams& p) { return p.feedback; } },
    { .field = VoiceField::formant, .suffix = "formant", .word = "Formant", .type = VoiceParameter::Type::number,
      .start = -6.0f, .end = 6.0f, .interval = 0.01f, .label = "st",
      .defaultFor = [] (int i) { return defaultFormants[(size_t) i]; },
      .store = [] (VoiceParams& p, float x) { p.formant = x; },
      .plainOf = [] (const VoiceParams& p) { return p.formant; } },
    { .field = VoiceField::character, .suffix = "character", .word = "Character", .type = VoiceParameter::Type::number,
      .start = 0.0f, .end = 1.0f, .interval = 0.001f,
      .defaultFor = [] (int) { return 0.5f; },
      .store = [] (VoiceParams& p, float x) { p.character = x; },
      .plainOf = [] (const VoiceParams& p) { return p.character; } },
} };

// A direct index by field, valid because inFieldOrder proves that row k holds field k.
constexpr const VoiceParameter& voiceParameter (VoiceField field)
{
    return voiceParameters[(size_t) field];
}

namespace detail
{
    // Checked at compile time: row k must name field k for every row, so indexing the table by a
    // field finds that field's row.
    constexpr bool inFieldOrder()
    {
        for (size_t k = 0; k < voiceParameters.size(); ++k)
            if (voiceParameters[k].field != static_cast<VoiceField> (k))
                return false;
        return true;
    }

    // Copies each row's suffix in row order, giving IDs::voice a list to check its argument
    // against.
    constexpr std::array<const char*, numVoiceFields> suffixesOf (const std::array<VoiceParameter, numVoiceFields>& table)
    {
        std::array<const char*, numVoiceFields> suffixes {};
        for (size_t k = 0; k < table.size(); ++k)
            suffixes[k] = table[k].suffix;
        return suffixes;
    }
} // namespace detail

static_assert (detail::inFieldOrder(), "voiceParameters lists every field once, in VoiceField order");

// The per-voice suffixes in registration order.
inline constexpr std::array<const char*, numVoiceFields> voiceSuffixes = detail::suffixesOf (voiceParameters);

// A voice's settings as its parameters start out.
VoiceParams defaultVoiceParams (int voiceIndex);

// Returns the layout the parameter state is built from; every identifier that IDs yields is
// registered in it.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Every parameter object, looked up once, for code that reads and edits parameters often
// (the face on every tick, the preset code on every load). Valid while the tree lives.
class ParameterHandles
{
public:
    explicit ParameterHandles (const juce::AudioProcessorValueTreeState& state);

    // No range check, so voiceIndex must lie in 0..numVoices-1.
    juce::RangedAudioParameter& voice (int voiceIndex, VoiceField field) const noexcept
    {
        return *voices[(size_t) voiceIndex][(size_t) field];
    }

    // Bound once in the constructor; they stay valid only while the state's parameters live.
    juce::RangedAudioParameter& mix;
    juce::RangedAudioParameter& output;
    juce::RangedAudioParameter& width;
    juce::RangedAudioParameter& bypass;

private:
    // One pointer per voice and field, stored at [voice][field] by the constructor.
    std::array<std::array<juce::RangedAudioParameter*, numVoiceFields>, numVoices> voices {};
};
} // namespace vnd
