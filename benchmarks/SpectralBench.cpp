/*
 * Measures the processor's realtime factor in three setups at 44.1, 48 and 96 kHz in 512-sample
 * blocks: eight granular voices, eight spectral voices, and all eight voices on their default
 * engines. Each setup sets its parameters through setPlain inside the configure callback.
 * runRealtime calls that callback before prepareToPlay, so the settings are in place when the
 * processor is prepared. The benchmark's argument is the sample rate.
 */
#include "BenchSupport.h"

#include "Parameters.h"

namespace
{
constexpr int blockSize = 512;

// Every voice enabled and running `engine`.
void allVoices (VandrelAudioProcessor& p, vnd::EngineType engine, float character, float feedback)
{
    for (int i = 0; i < 8; ++i)
    {
        vnd::bench::setPlain (p, vnd::IDs::voice (i, "enabled"), 1.0f);
        // The engine is set by its enum's integer value as the plain value, which setPlain maps to
        // 0..1 through the parameter's range.
        vnd::bench::setPlain (p, vnd::IDs::voice (i, "engine"), static_cast<float> (engine));
        vnd::bench::setPlain (p, vnd::IDs::voice (i, "character"), character);
        vnd::bench::setPlain (p, vnd::IDs::voice (i, "feedback"), feedback);
    }
}

// The benchmark's single argument is the sample rate in Hz, e.g. 96000 from Arg (96000).
double rateOf (const benchmark::State& state) { return static_cast<double> (state.range (0)); }

void granularVoices (benchmark::State& state)
{
    vnd::bench::runRealtime (state, rateOf (state), blockSize,
                             [] (VandrelAudioProcessor& p) { allVoices (p, vnd::EngineType::Granular, 0.5f, 0.08f); });
}

// The heaviest spectral setting: full freeze with smearing and the feedback filter moving.
void spectralVoices (benchmark::State& state)
{
    vnd::bench::runRealtime (state, rateOf (state), blockSize,
                             [] (VandrelAudioProcessor& p) { allVoices (p, vnd::EngineType::Spectral, 1.0f, 0.85f); });
}

// The defaults cycle BBD, Granular, Tape, Spectral over the voices; enabling 5-8 runs each engine twice.
void allEnginesTwice (benchmark::State& state)
{
    vnd::bench::runRealtime (state, rateOf (state), blockSize,
                             [] (VandrelAudioProcessor& p)
                             {
                                 // Zero-based indexes 4 to 7 are the fifth to eighth voices; the
                                 // first four keep their settings.
                                 for (int i = 4; i < 8; ++i)
                                     vnd::bench::setPlain (p, vnd::IDs::voice (i, "enabled"), 1.0f);
                             });
}
} // namespace

BENCHMARK (granularVoices)->Name ("processBlock/granular_x8")->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (spectralVoices)->Name ("processBlock/spectral_x8_frozen")->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
BENCHMARK (allEnginesTwice)->Name ("processBlock/all_engines_x2")->Arg (44100)->Arg (48000)->Arg (96000)->Unit (benchmark::kMicrosecond);
