#include "BenchSupport.h"

#include "dsp/VoiceBatch.h"

#include <bit>
#include <ctime>
#include <map>

namespace
{
using vnd::dsp::SimdPath;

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

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// One processor per dispatch path, run block by block in turn so that all see the same
// machine load; reports each path's CPU time per voice-sample and the scalar path's
// time over each SIMD path's.
void pathsSideBySide (benchmark::State& state, int voices, const std::function<void (VandrelAudioProcessor&)>& configure)
{
    constexpr int blockSize = 512;
    const SimdPath paths[] = { SimdPath::scalar, SimdPath::baseline, SimdPath::avx2 };
    const auto before = vnd::dsp::currentSimdPath();

    std::vector<std::unique_ptr<VandrelAudioProcessor>> processors;
    std::vector<SimdPath> used;
    for (const auto path : paths)
    {
        if (! vnd::dsp::simdPathAvailable (path))
            continue;
        vnd::dsp::useSimdPath (path);
        auto p = std::make_unique<VandrelAudioProcessor>();
        if (configure)
            configure (*p);
        p->prepareToPlay (48000.0, blockSize);
        processors.push_back (std::move (p));
        used.push_back (path);
    }
    vnd::dsp::useSimdPath (before);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    juce::Random random (1234);
    std::vector<float> noise ((size_t) blockSize * 2);
    for (auto& s : noise)
        s = random.nextFloat() * 0.5f - 0.25f;

    std::vector<double> seconds (processors.size(), 0.0);
    std::int64_t blocks = 0;
    for (auto _ : state)
    {
        for (std::size_t i = 0; i < processors.size(); ++i)
        {
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, noise.data() + ch * blockSize, blockSize);
            const double t0 = threadCpuSeconds();
            processors[i]->processBlock (buffer, midi);
            seconds[i] += threadCpuSeconds() - t0;
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        ++blocks;
    }

    const double voiceSamples = (double) blocks * blockSize * voices;
    for (std::size_t i = 0; i < processors.size(); ++i)
    {
        const auto name = std::string (vnd::dsp::nameOf (used[i]));
        state.counters["ns_" + name] = 1.0e9 * seconds[i] / voiceSamples;
        state.counters["x_rt_" + name] = (double) blocks * blockSize / 48000.0 / seconds[i];
        if (i > 0)
            state.counters["scalar/" + name] = seconds[0] / seconds[i];
    }
}

void pathsBbd (benchmark::State& s) { pathsSideBySide (s, 8, allVoices (vnd::EngineType::BBD, 0.0f)); }
void pathsTape (benchmark::State& s) { pathsSideBySide (s, 8, allVoices (vnd::EngineType::Tape, 0.0f)); }
void pathsGranular (benchmark::State& s) { pathsSideBySide (s, 8, allVoices (vnd::EngineType::Granular, 0.0f)); }
void pathsSpectral (benchmark::State& s) { pathsSideBySide (s, 8, allVoices (vnd::EngineType::Spectral, 0.0f)); }
// The heaviest spectral setting: full freeze, smearing and the feedback filter moving.
void pathsSpectralFrozen (benchmark::State& s)
{
    const auto voices = allVoices (vnd::EngineType::Spectral, 0.0f);
    pathsSideBySide (s, 8, [voices] (VandrelAudioProcessor& p)
    {
        voices (p);
        for (int i = 0; i < 8; ++i)
        {
            vnd::bench::setPlain (p, vnd::IDs::voice (i, "character"), 1.0f);
            vnd::bench::setPlain (p, vnd::IDs::voice (i, "feedback"), 0.85f);
        }
    });
}
void pathsBbdFormant (benchmark::State& s) { pathsSideBySide (s, 8, allVoices (vnd::EngineType::BBD, 3.0f)); }
void pathsDefaults (benchmark::State& s) { pathsSideBySide (s, 4, {}); }
// As the peer comparison's eight BBD voices: each voice keeps its default formant shift,
// so the shifters run with a different shift per voice.
void pathsBbdDefaultFormants (benchmark::State& s)
{
    pathsSideBySide (s, 8, [] (VandrelAudioProcessor& p)
    {
        for (int i = 0; i < 8; ++i)
        {
            vnd::bench::setPlain (p, vnd::IDs::voice (i, "enabled"), 1.0f);
            vnd::bench::setPlain (p, vnd::IDs::voice (i, "engine"), (float) static_cast<int> (vnd::EngineType::BBD));
        }
    });
}

// Every float the LFO's phase can give its sine, 0 up to 2 pi, through each path's vector
// sine and through libm: the values that differ by even one bit, and ns per value of each.
void lfoSineEveryFloat (benchmark::State& state)
{
    constexpr std::uint32_t end = 0x40C90FDCu; // just past 2 pi as a float
    constexpr std::uint32_t span = 1u << 16;
    std::vector<float> x (span), want (span), got (span);

    for (auto _ : state)
    {
        double libmSeconds = 0.0;
        std::map<std::string, std::pair<std::int64_t, double>> paths; // mismatches, seconds
        for (std::uint32_t from = 0; from < end; from += span)
        {
            const auto n = (int) std::min (span, end - from);
            for (int i = 0; i < n; ++i)
                x[(std::size_t) i] = std::bit_cast<float> (from + (std::uint32_t) i);

            double t0 = threadCpuSeconds();
            for (int i = 0; i < n; ++i)
                want[(std::size_t) i] = std::sin (x[(std::size_t) i]);
            libmSeconds += threadCpuSeconds() - t0;
            benchmark::DoNotOptimize (want.data());

            for (const auto path : { SimdPath::baseline, SimdPath::avx2 })
            {
                if (! vnd::dsp::simdPathAvailable (path))
                    continue;
                auto& [mismatches, seconds] = paths[vnd::dsp::nameOf (path)];
                t0 = threadCpuSeconds();
                vnd::dsp::kernelsFor (path)->lfoSine.wide (x.data(), got.data(), n);
                seconds += threadCpuSeconds() - t0;
                for (int i = 0; i < n; ++i)
                    mismatches += std::bit_cast<std::uint32_t> (got[(std::size_t) i]) != std::bit_cast<std::uint32_t> (want[(std::size_t) i]);
            }
        }
        state.counters["values"] = (double) end;
        state.counters["ns_libm"] = 1.0e9 * libmSeconds / end;
        for (const auto& [name, figures] : paths)
        {
            state.counters["mismatches_" + name] = (double) figures.first;
            state.counters["ns_" + name] = 1.0e9 * figures.second / end;
        }
    }
}
} // namespace

BENCHMARK (eightBbd)->Name ("engines/8xBBD/48k/512")->Unit (benchmark::kMicrosecond);
BENCHMARK (eightTape)->Name ("engines/8xTape/48k/512")->Unit (benchmark::kMicrosecond);
BENCHMARK (eightBbdFormant)->Name ("engines/8xBBD+formant/48k/512")->Unit (benchmark::kMicrosecond);
BENCHMARK (eightTapeFormant)->Name ("engines/8xTape+formant/48k/512")->Unit (benchmark::kMicrosecond);

// Per engine, ns per voice-sample on each dispatch path (whole processor, 48 kHz, 512-sample blocks).
BENCHMARK (pathsBbd)->Name ("paths/8xBBD")->Unit (benchmark::kMillisecond);
BENCHMARK (pathsTape)->Name ("paths/8xTape")->Unit (benchmark::kMillisecond);
BENCHMARK (pathsGranular)->Name ("paths/8xGranular")->Unit (benchmark::kMillisecond);
BENCHMARK (pathsSpectral)->Name ("paths/8xSpectral")->Unit (benchmark::kMillisecond);
BENCHMARK (pathsSpectralFrozen)->Name ("paths/8xSpectral/frozen")->Unit (benchmark::kMillisecond);
BENCHMARK (pathsBbdFormant)->Name ("paths/8xBBD+formant")->Unit (benchmark::kMillisecond);
BENCHMARK (pathsDefaults)->Name ("paths/defaults(4 voices)")->Unit (benchmark::kMillisecond);
BENCHMARK (pathsBbdDefaultFormants)->Name ("paths/8xBBD+defaultFormants")->Unit (benchmark::kMillisecond);

// Not a speed figure of the chorus: the proof that the LFO's vector sine is libm's (about 1e9 values).
BENCHMARK (lfoSineEveryFloat)->Name ("lfoSine/everyFloatUpToTwoPi")->Iterations (1)->Unit (benchmark::kSecond);
