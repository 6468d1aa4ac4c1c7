#include "BenchSupport.h"

namespace
{
// All eight voices on one engine, with a moderate chorus setting and the given formant shift.
std::function<void (VandrelAudioProcessor&)> allVoices (vnd::EngineType engine, float formant)
{
    return [engine, formant] (VandrelAudioProcessor& p)
    {
        for (int i = 0; i < 8; ++i)
        {
            const auto id = [i] (const char* suffix) { return vnd::IDs::voice (i, suffix); };
            vnd::bench::setPlain (p, id ("enabled"), 1.0f);
            vnd::bench::setPlain (p, id ("engine"), (float) static_cast<int> (engine));
            vnd::bench::setPlain (p, id ("feedback"), 0.3f);
            vnd::bench::setPlain (p, id ("formant"), formant);
        }
    };
}

void eightBbd (benchmark::State& state) { vnd::bench::runRealtime (state, 48000.0, 512, allVoices (vnd::EngineType::BBD, 0.0f)); }
void eightTape (benchmark::State& state) { vnd::bench::runRealtime (state, 48000.0, 512, allVoices (vnd::EngineType::Tape, 0.0f)); }
void eightBbdFormant (benchmark::State& state) { vnd::bench::runRealtime (state, 48000.0, 512, allVoices (vnd::EngineType::BBD, 3.0f)); }
void eightTapeFormant (benchmark::State& state) { vnd::bench::runRealtime (state, 48000.0, 512, allVoices (vnd::EngineType::Tape, -3.0f)); }
} // namespace

BENCHMARK (eightBbd)->Name ("engines/8xBBD/48k/512")->Unit (benchmark::kMicrosecond);
BENCHMARK (eightTape)->Name ("engines/8xTape/48k/512")->Unit (benchmark::kMicrosecond);
BENCHMARK (eightBbdFormant)->Name ("engines/8xBBD+formant/48k/512")->Unit (benchmark::kMicrosecond);
BENCHMARK (eightTapeFormant)->Name ("engines/8xTape+formant/48k/512")->Unit (benchmark::kMicrosecond);
