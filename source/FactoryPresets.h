#pragma once

#include <vector>

#include "dsp/DspBasics.h"

namespace vnd
{
// One voice of a factory preset, in the units of its parameters.
struct FactoryVoice
{
    EngineType engine = EngineType::BBD;
    float pan = 0.0f;
    float delay = 14.0f;    // ms
    float depth = 2.0f;     // ms
    float rate = 0.23f;     // Hz
    float feedback = 0.0f;
    float formant = 0.0f;   // semitones
    float character = 0.5f;
    float level = -9.0f;    // dB

    // The voice as its parameters hold it once the preset is applied: on, not soloed.
    VoiceParams params() const noexcept
    {
        return { .enabled = true, .solo = false, .engine = engine, .level = level, .pan = pan, .delay = delay,
                 .depth = depth, .rate = rate, .feedback = feedback, .formant = formant, .character = character };
    }

    static FactoryVoice of (const VoiceParams& p) noexcept
    {
        return { p.engine, p.pan, p.delay, p.depth, p.rate, p.feedback, p.formant, p.character, p.level };
    }
};

struct FactoryPreset
{
    const char* category = "";
    const char* name = "";
    float mix = 0.5f;
    float width = 1.0f;
    float output = 0.0f;    // dB
    std::vector<FactoryVoice> voices; // element k sets voice k + 1
};

// The compiled-in presets in menu order; the position is the preset index.
// Built on first use (thread-safe) and kept until exit.
const std::vector<FactoryPreset>& factoryTable();
} // namespace vnd
