#include "support/TestHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

// The whole processor's output and telemetry on eight configurations, compared with
// reference renders stored in tests/data/golden.
//
// The audio path fixes the formulas and their order per voice, not the last bit of every
// float: a vector tanh a few ULP from libm, FMA contraction or another FFT's rounding are
// all fine. So the output must stay within 1e-5 peak of the reference (about -100 dBFS,
// far below anything audible, far above such rounding), in fixed and in ragged blocks.
// One configuration is compared by its level instead: a frozen Spectral voice with
// feedback takes its bin phases from its own fed-back output, so a rounding difference
// grows into a different but equally valid waveform; there the level in every 50 ms
// window must agree within 1 dB.
//
// The telemetry the editor reads is compared as well: the voice records within 1e-5
// (1e-5 relative for delays and cutoffs), the meters within 1e-5 like the samples they
// measure, and the spectrum bands within 0.15 dB of their 72 dB scale, since a quiet
// band carries the FFT's rounding relative to the loudest bin. The frozen configuration
// skips the meters and bands, which follow its waveform.
//
// Parameter changes land at fixed sample positions: a block is cut short where a change
// is due, as a host with sample-accurate automation does. The output therefore must not
// depend on the block sizes, and the ragged renders are held to the same references.
//
// To record the references again after an intended change of sound, run
//   VANDREL_RECORD_GOLDEN=1 build/tests/vandrel_tests --gtest_filter='Renders/GoldenOutput.*'
// and commit the files it writes.
namespace
{
using vnd::test::setPlain;

constexpr int maxBlock = 512;
constexpr float samplePeak = 1.0e-5f;
constexpr float levelDb = 1.0f;
constexpr double levelWindowSeconds = 0.05;
constexpr float levelFloorDb = -80.0f; // windows quieter than this in both renders agree
constexpr float bandTolerance = 0.15f / 72.0f;
constexpr int telemetryEvery = 4; // blocks between stored telemetry records; the last block always

enum class Compare
{
    Samples,
    LevelEnvelope
};

struct Change
{
    double at; // fraction of the render
    juce::String id; // empty: every voice gets `suffix`
    const char* suffix;
    float plain;
};

struct GoldenCase
{
    const char* name;
    double sampleRate;
    double seconds;
    int channels;
    std::vector<Change> setup;   // before prepareToPlay
    std::vector<Change> changes; // in order of `at`
    Compare compare = Compare::Samples;
    double silentFrom = 0.7; // fraction of the render after which the input is silent

    int length() const { return (int) std::lround (seconds * sampleRate); }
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

std::vector<Change> everyVoice (const char* suffix, float plain) { return { { 0.0, {}, suffix, plain } }; }

std::vector<Change> join (std::initializer_list<std::vector<Change>> parts)
{
    std::vector<Change> all;
    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());
    return all;
}

// Noise under two sines per channel, silent at the end so run-on tails, spectral
// decay and the quiet branches are reached too.
std::vector<std::vector<float>> testSignal (const GoldenCase& c)
{
    const int length = c.length();
    const int silentFrom = (int) std::lround (c.silentFrom * length);
    std::vector<std::vector<float>> in;
    for (int ch = 0; ch < c.channels; ++ch)
    {
        auto n = vnd::test::noise (length, 0.2f, 7 + ch);
        const auto a = vnd::test::sine (length, 220.0 * (ch + 1), c.sampleRate, 0.3f);
        const auto b = vnd::test::sine (length, 1375.0 + 90.0 * ch, c.sampleRate, 0.15f);
        for (int i = 0; i < length; ++i)
            n[(size_t) i] = i < silentFrom ? n[(size_t) i] + a[(size_t) i] + b[(size_t) i] : 0.0f;
        in.push_back (std::move (n));
    }
    return in;
}

// What the editor would read after a block: meters, then every voice record.
constexpr size_t meterCount = 8;
constexpr size_t voiceFields = 4 + 3 + 24;
constexpr size_t telemetrySize = meterCount + 8 * voiceFields;

std::vector<float> snapshot (const vnd::dsp::ChorusTelemetry& t)
{
    std::vector<float> r;
    r.reserve (telemetrySize);
    for (const auto& m : t.meters)
        r.push_back (m.load());
    for (const auto& v : t.voices)
    {
        r.push_back ((float) v.engine.load());
        r.push_back (v.modulation.load());
        r.push_back (v.delayMs.load());
        r.push_back (v.cutoffHz.load());
        for (const auto& g : v.grainPhase)
            r.push_back (g.load());
        for (const auto& s : v.spectrum)
            r.push_back (s.load());
    }
    return r;
}

struct Render
{
    std::vector<std::vector<float>> out;
    std::vector<std::vector<float>> telemetry; // every telemetryEvery-th block, and the last
};

Render render (const GoldenCase& c, const std::vector<int>& blockPattern)
{
    VandrelAudioProcessor p;
    for (const auto& s : c.setup)
        apply (p, s);
    p.prepareToPlay (c.sampleRate, maxBlock);

    const int length = c.length();
    const auto changeSample = [&] (size_t i) { return (int) std::lround (c.changes[i].at * length); };
    const auto in = testSignal (c);
    Render r { std::vector<std::vector<float>> (in.size(), std::vector<float> ((size_t) length)), {} };
    juce::AudioBuffer<float> buffer (c.channels, maxBlock);
    juce::MidiBuffer midi;
    size_t nextChange = 0, nextPattern = 0;

    for (int start = 0, block = 1; start < length; ++block)
    {
        while (nextChange < c.changes.size() && changeSample (nextChange) <= start)
            apply (p, c.changes[nextChange++]);

        int n = std::min (blockPattern[nextPattern++ % blockPattern.size()], length - start);
        if (nextChange < c.changes.size())
            n = std::min (n, changeSample (nextChange) - start);

        buffer.setSize (c.channels, n, false, false, true);
        for (int ch = 0; ch < c.channels; ++ch)
            buffer.copyFrom (ch, 0, in[(size_t) ch].data() + start, n);
        p.processBlock (buffer, midi);
        for (int ch = 0; ch < c.channels; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, r.out[(size_t) ch].data() + start);
        start += n;
        if (block % telemetryEvery == 0 || start == length)
            r.telemetry.push_back (snapshot (p.getTelemetry()));
    }
    return r;
}

// A reference file: each channel's samples, then the telemetry records, as
// little-endian float32.
juce::File referenceFile (const GoldenCase& c)
{
    return juce::File (VANDREL_SOURCE_DIR "/tests/data/golden").getChildFile (juce::String (c.name) + ".f32");
}

void write (const GoldenCase& c, const Render& r)
{
    juce::MemoryOutputStream s;
    for (const auto& channel : r.out)
        for (const float x : channel)
            s.writeFloat (x);
    for (const auto& record : r.telemetry)
        for (const float x : record)
            s.writeFloat (x);
    const auto file = referenceFile (c);
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (s.getData(), s.getDataSize())) << file.getFullPathName();
}

// Shapes the stored floats like a render with `records` telemetry records.
bool read (const GoldenCase& c, size_t records, Render& r)
{
    juce::MemoryBlock data;
    const size_t samples = (size_t) c.channels * (size_t) c.length();
    if (! referenceFile (c).loadFileAsData (data) || data.getSize() != 4 * (samples + records * telemetrySize))
        return false;
    juce::MemoryInputStream s (data, false);
    r.out.assign ((size_t) c.channels, std::vector<float> ((size_t) c.length()));
    for (auto& channel : r.out)
        for (auto& x : channel)
            x = s.readFloat();
    r.telemetry.assign (records, std::vector<float> (telemetrySize));
    for (auto& record : r.telemetry)
        for (auto& x : record)
            x = s.readFloat();
    return true;
}

std::string where (const GoldenCase& c, size_t channel, size_t sample)
{
    std::ostringstream s;
    s << "channel " << channel << ", sample " << sample << " (" << (double) sample / c.sampleRate << " s)";
    return s.str();
}

void expectSamplesMatch (const GoldenCase& c, const Render& got, const Render& ref, const char* blocks)
{
    float worst = 0.0f;
    std::string at;
    for (size_t ch = 0; ch < ref.out.size(); ++ch)
        for (size_t i = 0; i < ref.out[ch].size(); ++i)
            if (const float e = std::abs (got.out[ch][i] - ref.out[ch][i]); ! (e <= worst))
                worst = e, at = where (c, ch, i);
    EXPECT_LE (worst, samplePeak) << blocks << ": largest difference at " << at;
}

float windowDb (const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) x[i] * x[i];
    const auto rms = std::sqrt (sum / (double) (to - from));
    return std::max (levelFloorDb, (float) (20.0 * std::log10 (std::max (rms, 1.0e-30))));
}

void expectLevelsMatch (const GoldenCase& c, const Render& got, const Render& ref, const char* blocks)
{
    const auto window = (size_t) std::lround (levelWindowSeconds * c.sampleRate);
    for (size_t ch = 0; ch < ref.out.size(); ++ch)
        for (size_t from = 0; from + window <= ref.out[ch].size(); from += window)
        {
            const float expected = windowDb (ref.out[ch], from, from + window);
            EXPECT_NEAR (windowDb (got.out[ch], from, from + window), expected, levelDb)
                << blocks << ": level of the 50 ms window at " << where (c, ch, from);
        }
}

void expectTelemetryMatches (const GoldenCase& c, const std::vector<float>& got, const std::vector<float>& ref,
                             bool withMeters, const std::string& what)
{
    const bool waveformFields = c.compare == Compare::Samples;
    if (withMeters && waveformFields)
    {
        for (size_t m = 0; m < meterCount; ++m)
            EXPECT_NEAR (got[m], ref[m], samplePeak) << what << ", meter " << m;
    }

    for (size_t v = 0; v < 8; ++v)
    {
        const auto* g = got.data() + meterCount + v * voiceFields;
        const auto* r = ref.data() + meterCount + v * voiceFields;
        const auto voice = what + ", voice " + std::to_string (v + 1);
        EXPECT_EQ (g[0], r[0]) << voice << " engine";
        EXPECT_NEAR (g[1], r[1], samplePeak) << voice << " modulation";
        EXPECT_NEAR (g[2], r[2], samplePeak * std::max (1.0f, std::abs (r[2]))) << voice << " delay";
        EXPECT_NEAR (g[3], r[3], samplePeak * std::max (1.0f, std::abs (r[3]))) << voice << " cutoff";
        for (size_t k = 4; k < 7; ++k)
            EXPECT_NEAR (g[k], r[k], samplePeak) << voice << " grain phase " << (k - 4);
        if (waveformFields)
        {
            for (size_t k = 7; k < voiceFields; ++k)
                EXPECT_NEAR (g[k], r[k], bandTolerance) << voice << " spectrum band " << (k - 7);
        }
    }
}

std::vector<Change> engineSwitches()
{
    // Voices 5-8 join the default four, so every engine runs twice; then the engines rotate,
    // the second rotation arriving while some warm-ups still run, one voice is soloed,
    // another is disabled into its run-on, and bypass goes on and off.
    std::vector<Change> c;
    for (const char* id : { "v5_enabled", "v6_enabled", "v7_enabled", "v8_enabled" })
        c.push_back ({ 0.0, id, nullptr, 1.0f });
    const char* engines[] = { "v1_engine", "v2_engine", "v3_engine", "v4_engine",
                              "v5_engine", "v6_engine", "v7_engine", "v8_engine" };
    for (int i = 0; i < 8; ++i)
        c.push_back ({ 0.18, engines[i], nullptr, (float) ((i + 1) & 3) });
    for (int i = 0; i < 8; i += 2)
        c.push_back ({ 0.21, engines[i], nullptr, (float) ((i + 3) & 3) });
    c.push_back ({ 0.36, "v3_solo", nullptr, 1.0f });
    c.push_back ({ 0.48, "v3_solo", nullptr, 0.0f });
    c.push_back ({ 0.51, "v6_enabled", nullptr, 0.0f });
    c.push_back ({ 0.60, "bypass", nullptr, 1.0f });
    c.push_back ({ 0.66, "bypass", nullptr, 0.0f });
    c.push_back ({ 0.74, "v6_enabled", nullptr, 1.0f });
    return c;
}

std::vector<Change> automation()
{
    // Every continuous parameter moves several times, some moves landing mid-ramp;
    // the formant crosses zero and the output is pushed into the soft clip. The Spectral
    // voices (4 and 8) freeze only with their feedback at rest since the step before and
    // until the step after: frozen with feedback they are held to their level alone, in
    // the configuration of their own.
    std::vector<Change> c;
    for (const char* id : { "v5_enabled", "v6_enabled", "v7_enabled", "v8_enabled" })
        c.push_back ({ 0.0, id, nullptr, 1.0f });
    for (int step = 1; step <= 12; ++step)
    {
        const double at = (step * 11000 + (step % 3) * 300) / 168000.0;
        const float t = (float) step / 12.0f;
        std::vector<Change> voices;
        for (int i = 0; i < 8; ++i)
        {
            const auto put = [&] (const char* suffix, float v) { voices.push_back ({ at + i * 40 / 168000.0, vnd::IDs::voice (i, suffix), nullptr, v }); };
            const bool odd = (step + i) % 2 == 1;
            const auto character = [i] (int s) { const float u = (float) s / 12.0f; return (s + i) % 2 == 1 ? u : 1.0f - u; };
            const bool frozenNearby = (i & 3) == 3 && std::max ({ character (step - 1), character (step), character (step + 1) }) > 0.7f;
            put ("delay", odd ? 3.0f + 40.0f * t : 25.0f - 10.0f * t);
            put ("depth", odd ? 0.5f + 8.0f * t : 6.0f);
            put ("rate", 0.1f + 5.0f * t * (float) (i + 1) / 8.0f);
            put ("feedback", frozenNearby ? 0.0f : (odd ? -0.8f + 1.6f * t : 0.5f));
            put ("formant", step % 4 == 0 ? 0.0f : (odd ? 4.5f : -3.0f) * t);
            put ("character", character (step));
            put ("level", -20.0f + 24.0f * t);
            put ("pan", odd ? -1.0f + 2.0f * t : 0.8f);
        }
        c.push_back ({ at, "mix", nullptr, step % 2 == 1 ? 0.2f : 0.9f });
        c.push_back ({ at, "width", nullptr, 2.0f * t });
        c.push_back ({ at, "output", nullptr, step == 6 ? 12.0f : -3.0f });
        c.insert (c.end(), voices.begin(), voices.end());
    }
    std::stable_sort (c.begin(), c.end(), [] (const Change& a, const Change& b) { return a.at < b.at; });
    return c;
}

// Rates from 22.05 to 192 kHz; lengths long enough for each configuration's behaviour
// (warm-ups and crossfades, a held spectrum's decay) and short enough to keep the files small.
const std::vector<GoldenCase>& cases()
{
    static const std::vector<GoldenCase> all {
        { "Defaults", 44100.0, 0.15, 2, {}, {} },
        { "DefaultsMono", 192000.0, 0.06, 1, {}, {} },
        { "EightBbdWithFormants", 96000.0, 0.08, 2,
          join ({ everyVoice ("enabled", 1.0f), everyVoice ("engine", 0.0f), everyVoice ("formant", 3.0f),
                  everyVoice ("feedback", 0.3f) }),
          {} },
        { "EightTape", 48000.0, 0.12, 2,
          join ({ everyVoice ("enabled", 1.0f), everyVoice ("engine", 2.0f), everyVoice ("feedback", 0.4f) }), {} },
        { "EightGranular", 88200.0, 0.1, 2,
          join ({ everyVoice ("enabled", 1.0f), everyVoice ("engine", 1.0f), everyVoice ("feedback", -0.4f) }), {} },
        // Long in silence: the held spectrum starts to decay only once the input's level has fallen.
        { "EightSpectralFrozen", 22050.0, 1.0, 2,
          join ({ everyVoice ("enabled", 1.0f), everyVoice ("engine", 3.0f), everyVoice ("character", 1.0f),
                  everyVoice ("feedback", 0.85f) }),
          {}, Compare::LevelEnvelope, 0.2 },
        { "EngineSwitchesSoloBypass", 22050.0, 0.7, 2, {}, engineSwitches() },
        { "Automation", 22050.0, 0.6, 2, {}, automation() },
    };
    return all;
}

class GoldenOutput : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P (GoldenOutput, MatchesTheReferenceRenderInFixedAndRaggedBlocks)
{
    const auto& c = GetParam();
    const auto fixed = render (c, { maxBlock });

    if (const char* record = std::getenv ("VANDREL_RECORD_GOLDEN"); record != nullptr && *record == '1')
        write (c, fixed);

    Render ref;
    ASSERT_TRUE (read (c, fixed.telemetry.size(), ref))
        << referenceFile (c).getFullPathName() << " is missing or of another shape; record it with VANDREL_RECORD_GOLDEN=1";

    const auto ragged = render (c, { 512, 7, 300, 1, 129, 64, 511, 33 });
    for (const auto* r : { &fixed, &ragged })
    {
        const char* blocks = r == &fixed ? "fixed blocks" : "ragged blocks";
        if (c.compare == Compare::Samples)
            expectSamplesMatch (c, *r, ref, blocks);
        else
            expectLevelsMatch (c, *r, ref, blocks);
    }

    for (size_t i = 0; i < ref.telemetry.size(); ++i)
        expectTelemetryMatches (c, fixed.telemetry[i], ref.telemetry[i], true, "telemetry record " + std::to_string (i));
    // Ragged blocks end at other samples, except the last; the meters measure the block.
    expectTelemetryMatches (c, ragged.telemetry.back(), ref.telemetry.back(), false, "telemetry after ragged blocks");
}

INSTANTIATE_TEST_SUITE_P (Renders, GoldenOutput, ::testing::ValuesIn (cases()),
                          [] (const auto& param) { return std::string (param.param.name); });
} // namespace
