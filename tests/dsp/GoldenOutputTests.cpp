#include "support/TestHelpers.h"

#include <bit>
#include <cstdint>
#include <iomanip>
#include <sstream>

// The audio path is defined sample for sample, so any change to it that alters a
// single bit is a change of behaviour. These renders pin the whole processor's output
// and the telemetry seen after every block to recorded hashes: restructuring the DSP for speed must leave every one untouched.
namespace
{
using vnd::test::setPlain;

constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 512;
constexpr int length = 3 * 48000 + 24000;

struct Change
{
    int atSample;
    juce::String id; // empty: every voice gets `suffix`
    const char* suffix;
    float plain;
};

struct GoldenCase
{
    const char* name;
    int channels;
    std::vector<Change> setup;   // before prepareToPlay
    std::vector<Change> changes; // applied before the first block starting at or after atSample
    std::uint64_t hashFixedBlocks;
    std::uint64_t hashRaggedBlocks;
};

void PrintTo (const GoldenCase& c, std::ostream* os) { *os << c.name; }

void apply (VandrelAudioProcessor& p, const Change& c)
{
    if (c.id.isNotEmpty())
        setPlain (p, c.id, c.plain);
    else
        for (int i = 0; i < 8; ++i)
            setPlain (p, vnd::IDs::voice (i, c.suffix), c.plain);
}

std::vector<Change> everyVoice (const char* suffix, float plain, int at = 0)
{
    return { { at, {}, suffix, plain } };
}

std::vector<Change> join (std::initializer_list<std::vector<Change>> parts)
{
    std::vector<Change> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

// Noise under two sines per channel, falling silent for the last half second so
// run-on tails, spectral decay and the quiet branches are reached too.
std::vector<std::vector<float>> testSignal (int channels)
{
    std::vector<std::vector<float>> in;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto n = vnd::test::noise (length, 0.2f, 7 + ch);
        const auto a = vnd::test::sine (length, 220.0 * (ch + 1), sampleRate, 0.3f);
        const auto b = vnd::test::sine (length, 1375.0 + 90.0 * ch, sampleRate, 0.15f);
        for (size_t i = 0; i < n.size(); ++i)
            n[i] = i < (size_t) (length - 24000) ? n[i] + a[i] + b[i] : 0.0f;
        in.push_back (std::move (n));
    }
    return in;
}

// FNV-1a over float bit patterns.
void mix (std::uint64_t& h, float s)
{
    auto bits = std::bit_cast<std::uint32_t> (s);
    for (int byte = 0; byte < 4; ++byte, bits >>= 8)
        h = (h ^ (bits & 0xffu)) * 0x100000001b3ull;
}

// What the editor would read after a block: meters and every voice record.
void mixTelemetry (std::uint64_t& h, const vnd::dsp::ChorusTelemetry& t)
{
    for (const auto& m : t.meters)
        mix (h, m.load());
    for (const auto& v : t.voices)
    {
        mix (h, static_cast<float> (v.engine.load()));
        mix (h, v.modulation.load());
        mix (h, v.delayMs.load());
        mix (h, v.cutoffHz.load());
        for (const auto& g : v.grainPhase)
            mix (h, g.load());
        for (const auto& s : v.spectrum)
            mix (h, s.load());
    }
}

std::uint64_t renderHash (const GoldenCase& c, const std::vector<int>& blockPattern)
{
    VandrelAudioProcessor p;
    for (const auto& s : c.setup)
        apply (p, s);
    p.prepareToPlay (sampleRate, maxBlock);

    const auto in = testSignal (c.channels);
    std::vector<std::vector<float>> out (in.size(), std::vector<float> ((size_t) length));
    juce::AudioBuffer<float> buffer (c.channels, maxBlock);
    juce::MidiBuffer midi;
    size_t nextChange = 0, nextPattern = 0;
    std::uint64_t h = 0xcbf29ce484222325ull;

    for (int start = 0; start < length;)
    {
        while (nextChange < c.changes.size() && c.changes[nextChange].atSample <= start)
            apply (p, c.changes[nextChange++]);

        const int n = std::min (blockPattern[nextPattern++ % blockPattern.size()], length - start);
        buffer.setSize (c.channels, n, false, false, true);
        for (int ch = 0; ch < c.channels; ++ch)
            buffer.copyFrom (ch, 0, in[(size_t) ch].data() + start, n);
        p.processBlock (buffer, midi);
        mixTelemetry (h, p.getTelemetry());
        for (int ch = 0; ch < c.channels; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, out[(size_t) ch].data() + start);
        start += n;
    }
    for (const auto& channel : out)
        for (const float s : channel)
            mix (h, s);
    return h;
}

std::string hex (std::uint64_t h)
{
    std::ostringstream s;
    s << "0x" << std::hex << std::setw (16) << std::setfill ('0') << h << "ull";
    return s.str();
}

std::vector<Change> engineSwitches()
{
    // Voices 5-8 join the default four, so every engine runs twice; then the engines rotate,
    // the second rotation arriving while some crossfades still run, one voice is soloed,
    // another is disabled into its run-on, and bypass goes on and off.
    std::vector<Change> c;
    for (const char* id : { "v5_enabled", "v6_enabled", "v7_enabled", "v8_enabled" })
        c.push_back ({ 0, id, nullptr, 1.0f });
    const char* engines[] = { "v1_engine", "v2_engine", "v3_engine", "v4_engine",
                              "v5_engine", "v6_engine", "v7_engine", "v8_engine" };
    for (int i = 0; i < 8; ++i)
        c.push_back ({ 30000, engines[i], nullptr, (float) ((i + 1) & 3) });
    for (int i = 0; i < 8; i += 2)
        c.push_back ({ 36000, engines[i], nullptr, (float) ((i + 3) & 3) });
    c.push_back ({ 60000, "v3_solo", nullptr, 1.0f });
    c.push_back ({ 80000, "v3_solo", nullptr, 0.0f });
    c.push_back ({ 85000, "v6_enabled", nullptr, 0.0f });
    c.push_back ({ 100000, "bypass", nullptr, 1.0f });
    c.push_back ({ 110000, "bypass", nullptr, 0.0f });
    c.push_back ({ 125000, "v6_enabled", nullptr, 1.0f });
    return c;
}

std::vector<Change> automation()
{
    // Every continuous parameter moves several times, some moves landing mid-ramp;
    // the formant crosses zero and the output is pushed into the soft clip.
    std::vector<Change> c;
    for (const char* id : { "v5_enabled", "v6_enabled", "v7_enabled", "v8_enabled" })
        c.push_back ({ 0, id, nullptr, 1.0f });
    for (int step = 1; step <= 12; ++step)
    {
        const int at = step * 11000 + (step % 3) * 300;
        const float t = (float) step / 12.0f;
        for (int i = 0; i < 8; ++i)
        {
            const auto id = [i] (const char* suffix) { return vnd::IDs::voice (i, suffix); };
            const auto put = [&] (const char* suffix, float v) { c.push_back ({ at + i * 40, id (suffix), nullptr, v }); };
            const bool odd = (step + i) % 2 == 1;
            put ("delay", odd ? 3.0f + 40.0f * t : 25.0f - 10.0f * t);
            put ("depth", odd ? 0.5f + 8.0f * t : 6.0f);
            put ("rate", 0.1f + 5.0f * t * (float) (i + 1) / 8.0f);
            put ("feedback", odd ? -0.8f + 1.6f * t : 0.5f);
            put ("formant", step % 4 == 0 ? 0.0f : (odd ? 4.5f : -3.0f) * t);
            put ("character", odd ? t : 1.0f - t);
            put ("level", -20.0f + 24.0f * t);
            put ("pan", odd ? -1.0f + 2.0f * t : 0.8f);
        }
        c.push_back ({ at, "mix", nullptr, step % 2 == 1 ? 0.2f : 0.9f });
        c.push_back ({ at, "width", nullptr, 2.0f * t });
        c.push_back ({ at, "output", nullptr, step == 6 ? 12.0f : -3.0f });
    }
    return c;
}

const std::vector<GoldenCase>& cases()
{
    static const std::vector<GoldenCase> all {
        { "Defaults", 2, {}, {}, 0x679ab9a81a4a4c31ull, 0xbed81ef07060a84full },
        { "DefaultsMono", 1, {}, {}, 0x6f31e839b50b0d24ull, 0xeb9cf4261f64de4bull },
        { "EightBbdWithFormants", 2,
          join ({ everyVoice ("enabled", 1.0f), everyVoice ("engine", 0.0f), everyVoice ("formant", 3.0f),
                  everyVoice ("feedback", 0.3f) }),
          {}, 0x31675a6564c71a55ull, 0xce89d9848e1e9f8cull },
        { "EightTape", 2, join ({ everyVoice ("enabled", 1.0f), everyVoice ("engine", 2.0f), everyVoice ("feedback", 0.4f) }),
          {}, 0x65e84efab9526bb5ull, 0xae30c97e8c543cbdull },
        { "EightGranular", 2,
          join ({ everyVoice ("enabled", 1.0f), everyVoice ("engine", 1.0f), everyVoice ("feedback", -0.4f) }), {}, 0x36db2b9ab8077d52ull, 0xb99e1ae3f5794c36ull },
        { "EightSpectralFrozen", 2,
          join ({ everyVoice ("enabled", 1.0f), everyVoice ("engine", 3.0f), everyVoice ("character", 1.0f),
                  everyVoice ("feedback", 0.85f) }),
          {}, 0xa04689f09bb0f9b9ull, 0x85de36b1e7ddcbd1ull },
        { "EngineSwitchesSoloBypass", 2, {}, engineSwitches(), 0xb4e010eabe890816ull, 0x17a2f5e9e80eaae5ull },
        { "Automation", 2, {}, automation(), 0x2f6b4c355bea000dull, 0xe5f195d317815f25ull },
    };
    return all;
}

class GoldenOutput : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P (GoldenOutput, MatchesRecordedRenderInFixedAndRaggedBlocks)
{
    const auto& c = GetParam();
    const auto fixed = renderHash (c, { 512 });
    const auto ragged = renderHash (c, { 512, 7, 300, 1, 129, 64, 511, 33 });
    EXPECT_EQ (fixed, c.hashFixedBlocks) << "fixed blocks: " << hex (fixed);
    EXPECT_EQ (ragged, c.hashRaggedBlocks) << "ragged blocks: " << hex (ragged);
}

INSTANTIATE_TEST_SUITE_P (Renders, GoldenOutput, ::testing::ValuesIn (cases()),
                          [] (const auto& param) { return std::string (param.param.name); });
} // namespace
