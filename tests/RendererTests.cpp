/*
 * Runs the built command-line renderer as a child process and checks its exit codes, messages and
 * written files. The Renderer fixture gives each test a fresh temporary folder, and arguments
 * starting with @ are turned into paths inside it. Audio is written and read through JUCE's format
 * classes. Parameterised error cases expect exit code 2, a one-line message and no new files. The
 * rendering tests mostly use Mix 0 with latency compensation so output can be compared with input
 * sample for sample, and the batch test compares each batch output with a single-file render.
 */
#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "FactoryPresets.h"
#include "PluginProcessor.h"
#include "PresetFiles.h"
#include "support/TempFolder.h"
#include "support/TestHelpers.h"

// These tests run the built program, as a user would, so they see its exit codes and files.
namespace
{
// Every generated input is written at this rate, and the outputs must keep it.
constexpr double sampleRate = 44100.0;
// This is the delay in samples seen in uncompensated output at Mix 0. The settle point below, 882
// samples, is 20 ms at 44100 Hz, and 882 minus 512 gives 370, the first compensated sample
// checked.
constexpr int latency = 512;
// The chorus starts every run with its mix ramp at 0.5, gliding to the set value over 20 ms:
// only output from here on is the pure dry path at Mix 0.
constexpr int mixSettled = 882;

struct Result
{
    // Stays -1 when the process could not be started.
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

// When the file cannot be opened as audio, read returns this with no samples and rate 0, so later
// size and rate checks fail.
struct Audio
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    unsigned int bits = 0;
    bool floatingPoint = false;
    juce::String format;
};

class Renderer : public ::testing::Test
{
protected:
    // Every test needs the renderer binary, so a missing build fails at once with a hint.
    void SetUp() override
    {
        folder = vnd::test::freshTempFolder ("vandrel-render-test");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (program().existsAsFile()) << "build the vandrel-render target first";
    }

    void TearDown() override { folder.deleteRecursively(); }

    static juce::File program() { return juce::File (VANDREL_BINARY_DIR "/tools/vandrel-render"); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Output is collected before waiting up to 60 seconds for the exit code. If start fails, the
    // result keeps exit code -1 and empty output.
    Result run (const juce::StringArray& args) const
    {
        juce::StringArray command { program().getFullPathName() };
        command.addArray (args);
        juce::ChildProcess process;
        Result result;
        if (! process.start (command))
            return result;
        result.output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        result.exitCode = (int) process.getExitCode();
        return result;
    }

    // Paths are given relative to the test folder, as a user in that folder would type them.
    Result runHere (juce::StringArray args) const
    {
        // Only arguments starting with @ are rewritten. For example, "@in.wav" becomes the full
        // path of in.wav in the folder, and "@nowhere/out.wav" points under a folder that does not
        // exist.
        for (auto& arg : args)
            if (arg.startsWith ("@"))
                arg = file (arg.substring (1)).getFullPathName();
        return run (args);
    }

    // The buffer is sized from channel 0, so channels must be non-empty and all of equal length.
    // The default is WAV at 32 bits, and the quality index passed to the writer is always 0.
    static void write (const juce::File& target, const std::vector<std::vector<float>>& channels,
                       juce::AudioFormat&& format = juce::WavAudioFormat(), int bits = 32)
    {
        juce::AudioBuffer<float> buffer ((int) channels.size(), (int) channels[0].size());
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.copyFrom (ch, 0, channels[(size_t) ch].data(), buffer.getNumSamples());
        auto stream = target.createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), sampleRate, (unsigned int) channels.size(), bits, {}, 0));
        ASSERT_NE (writer, nullptr);
        // Once the writer exists it owns the stream, so the unique_ptr releases it only after the
        // null check. Destroying the writer at scope end completes the file.
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

    // Every sample is loaded into memory, along with the header facts the tests compare: rate, bit
    // depth, float flag and format name.
    static Audio read (const juce::File& source)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        Audio audio;
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (source));
        if (reader == nullptr)
            return audio;
        audio.rate = reader->sampleRate;
        audio.bits = reader->bitsPerSample;
        audio.floatingPoint = reader->usesFloatingPointData;
        audio.format = reader->getFormatName();
        audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        // The two true flags ask the reader for both its left and right channels.
        reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
        return audio;
    }

    // Tones well inside the soft clipper's linear region, so a dry-only render is exact.
    static std::vector<std::vector<float>> stereoTones (int length)
    {
        // A 220 Hz tone at 0.5 and a 331 Hz tone at 0.4, one per channel, so swapped channels
        // would show.
        return { vnd::test::sine (length, 220.0, sampleRate, 0.5f), vnd::test::sine (length, 331.0, sampleRate, 0.4f) };
    }

    juce::File folder;
};

// --- Bad input --------------------------------------------------------------------------

struct ErrorCase
{
    const char* what;
    std::vector<const char*> args; // "@name" is a file in the test folder
    // This text must appear somewhere in the program's combined output.
    const char* message;
};

// Spaces become underscores, so "missing input" names the case missing_input.
std::string nameOf (const ErrorCase& c) { return juce::String (c.what).replaceCharacter (' ', '_').toStdString(); }
// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
void PrintTo (const ErrorCase& c, std::ostream* os) { *os << nameOf (c); }

// Each ErrorCase gets its own fixture, and so its own fresh folder.
class RendererErrors : public Renderer, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P (RendererErrors, ReportOneLineExitWithTwoAndLeaveNoOutput)
{
    // Every case sees the same inputs. They are all created before the count below, so they are
    // part of the baseline.
    write (file ("in.wav"), stereoTones (4410));
    // Three channels of silence, for the channel-count error.
    write (file ("quad.wav"), { std::vector<float> (100), std::vector<float> (100), std::vector<float> (100) });
    ASSERT_TRUE (file ("junk.wav").replaceWithText ("RIFF but not really audio"));
    ASSERT_TRUE (file ("text.vndpreset").replaceWithText ("just some words"));
    ASSERT_TRUE (file ("other.vndpreset").replaceWithText ("<?xml version=\"1.0\"?>\n<OTHER_PLUGIN gain=\"1\"/>\n"));
    {
        // One valid 24-bit FLAC is the source of four damaged variants and is then deleted, so no
        // readable FLAC remains in the folder.
        write (file ("good.flac"), stereoTones (4410), juce::FlacAudioFormat(), 24);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file ("good.flac").loadFileAsData (bytes));
        ASSERT_TRUE (file ("good.flac").deleteFile());
        // cut.flac keeps only the first 20 bytes, and short.flac keeps two thirds of the file.
        ASSERT_TRUE (file ("cut.flac").replaceWithData (bytes.getData(), 20));
        ASSERT_TRUE (file ("short.flac").replaceWithData (bytes.getData(), bytes.getSize() * 2 / 3));
        auto damaged = bytes;
        // damaged.flac has every bit of its middle byte inverted and is otherwise identical.
        damaged[damaged.getSize() / 2] = (char) ~damaged[damaged.getSize() / 2];
        ASSERT_TRUE (file ("damaged.flac").replaceWithData (damaged.getData(), damaged.getSize()));
        // broken.flac keeps the first eight bytes and replaces every later byte with a value
        // computed from its index.
        for (size_t i = 8; i < bytes.getSize(); ++i)
            bytes[i] = (char) (i * 7919u);
        ASSERT_TRUE (file ("broken.flac").replaceWithData (bytes.getData(), bytes.getSize()));
    }
    // The file count must be the same after the run, so a failed run may leave neither its output
    // nor any other file behind.
    const auto before = folder.findChildFiles (juce::File::findFiles, false).size();

    const auto& c = GetParam();
    juce::StringArray args;
    for (const auto* a : c.args)
        args.add (a);
    const auto result = runHere (args);

    EXPECT_EQ (result.exitCode, 2) << c.what;
    EXPECT_TRUE (result.output.contains (c.message)) << c.what << ": " << result.output;
    // After trimming, indexOfChar returns -1 only if no newline remains, so the message must be
    // exactly one line.
    EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << c.what << ": " << result.output;
    EXPECT_FALSE (file ("out.wav").exists()) << c.what;
    // The batch folder needs its own check because the count below lists files only, not folders.
    EXPECT_FALSE (file ("batch").exists()) << c.what;
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), before) << "stray files after " << c.what;
}

// Cases are named by nameOf, so descriptions must stay unique once spaces become underscores.
INSTANTIATE_TEST_SUITE_P (
    Renderer, RendererErrors,
    ::testing::Values (
        ErrorCase { "missing input", { "@absent.wav", "@out.wav" }, "Input file not found" },
        ErrorCase { "unknown format", { "@junk.wav", "@out.wav" }, "not a readable WAV, AIFF, FLAC, Ogg Vorbis or MP3 file" },
        ErrorCase { "FLAC with a broken header", { "@broken.flac", "@out.wav" }, "a damaged or incomplete FLAC file" },
        ErrorCase { "FLAC cut short in its header", { "@cut.flac", "@out.wav" }, "a damaged or incomplete FLAC file" },
        ErrorCase { "FLAC cut short in its audio", { "@short.flac", "@out.wav" }, "a damaged or incomplete FLAC file" },
        ErrorCase { "FLAC with a damaged frame", { "@damaged.flac", "@out.wav" }, "a damaged or incomplete FLAC file" },
        ErrorCase { "unknown output extension", { "@in.wav", "@out.mp3" }, "unknown extension \".mp3\"; give .wav, .aiff, .flac or .ogg" },
        ErrorCase { "output without extension", { "@in.wav", "@out" }, "no extension" },
        ErrorCase { "float FLAC", { "@in.wav", "@out.flac", "--bit-depth", "32f" }, "FLAC takes --bit-depth 16 or 24, not 32f" },
        ErrorCase { "float AIFF", { "@in.wav", "@out.aiff", "--bit-depth", "32f" }, "AIFF takes --bit-depth 16 or 24" },
        ErrorCase { "Ogg with a bit depth", { "@in.wav", "@out.ogg", "--bit-depth", "16" }, "Ogg Vorbis has no bit depth" },
        ErrorCase { "quality for WAV", { "@in.wav", "@out.wav", "--quality", "5" }, "--quality applies to Ogg Vorbis only" },
        ErrorCase { "quality past 10", { "@in.wav", "@out.ogg", "--quality", "11" }, "--quality takes a whole number from 0 to 10" },
        ErrorCase { "format in the single form", { "@in.wav", "@out.wav", "--format", "flac" }, "--format is for a batch" },
        ErrorCase { "unknown batch format", { "-o", "@batch", "--format", "mp3", "@in.wav" }, "--format takes wav, aiff, flac or ogg" },
        ErrorCase { "float FLAC batch", { "-o", "@batch", "--format", "flac", "--bit-depth", "32f", "@in.wav" }, "FLAC takes --bit-depth 16 or 24" },
        ErrorCase { "batch with a bad setting", { "-o", "@batch", "--set", "mix=2", "@in.wav" }, "outside its range" },
        ErrorCase { "batch without inputs", { "-o", "@batch" }, "Give the INPUT files" },
        ErrorCase { "no jobs", { "-o", "@batch", "--jobs", "0", "@in.wav" }, "--jobs takes a whole number from 1" },
        ErrorCase { "three channels", { "@quad.wav", "@out.wav" }, "has 3 channels; only mono and stereo" },
        ErrorCase { "unknown preset", { "@in.wav", "@out.wav", "--preset", "Vocal Sheeen" }, "Unknown preset \"Vocal Sheeen\"" },
        ErrorCase { "preset index past the end", { "@in.wav", "@out.wav", "--preset", "50" }, "index from 0 to 49" },
        ErrorCase { "unknown parameter", { "@in.wav", "@out.wav", "--set", "v9_delay=20" }, "Unknown parameter \"v9_delay\"" },
        ErrorCase { "value above the range", { "@in.wav", "@out.wav", "--set", "v1_delay=90" }, "outside its range 2 to 80 ms" },
        ErrorCase { "value below the range", { "@in.wav", "@out.wav", "--set", "output=-30" }, "outside its range -24 to 12 dB" },
        ErrorCase { "switch between states", { "@in.wav", "@out.wav", "--set", "v2_enabled=0.5" }, "0 (off) or 1 (on)" },
        ErrorCase { "engine past the last", { "@in.wav", "@out.wav", "--set", "v1_engine=4" }, "whole number from 0 to 3" },
        ErrorCase { "value not a number", { "@in.wav", "@out.wav", "--set", "mix=half" }, "is not a number" },
        ErrorCase { "setting without value", { "@in.wav", "@out.wav", "--set", "mix" }, "--set needs ID=VALUE" },
        ErrorCase { "preset file not XML", { "@in.wav", "@out.wav", "--preset-file", "@text.vndpreset" }, "Not a valid Vandrel preset file." },
        ErrorCase { "preset file of another kind", { "@in.wav", "@out.wav", "--preset-file", "@other.vndpreset" }, "Not a valid Vandrel preset file." },
        ErrorCase { "preset file missing", { "@in.wav", "@out.wav", "--preset-file", "@absent.vndpreset" }, "Not a valid Vandrel preset file." },
        ErrorCase { "unknown option", { "@in.wav", "@out.wav", "--wet" }, "Unknown option --wet" },
        ErrorCase { "bit depth", { "@in.wav", "@out.wav", "--bit-depth", "8" }, "--bit-depth takes 16, 24 or 32f" },
        ErrorCase { "block size zero", { "@in.wav", "@out.wav", "--block-size", "0" }, "--block-size takes a whole number" },
        ErrorCase { "negative tail", { "@in.wav", "@out.wav", "--tail", "-1" }, "--tail takes seconds" },
        ErrorCase { "no output named", { "@in.wav" }, "Give an INPUT and an OUTPUT file" },
        ErrorCase { "output folder missing", { "@in.wav", "@nowhere/out.wav" }, "Cannot write" }),
    [] (const ::testing::TestParamInfo<ErrorCase>& param) { return nameOf (param.param); });

// An existing out.wav holding text must keep that text after a run that stops on an unknown
// parameter.
TEST_F (Renderer, AFailedRunLeavesAnExistingOutputAlone)
{
    write (file ("in.wav"), stereoTones (4410));
    ASSERT_TRUE (file ("out.wav").replaceWithText ("precious"));
    EXPECT_EQ (runHere ({ "@in.wav", "@out.wav", "--set", "nonsense=1" }).exitCode, 2);
    EXPECT_EQ (file ("out.wav").loadFileAsString(), "precious");
}

// --- Rendering ----------------------------------------------------------------------------

// With Mix 0 only the latency-aligned dry path reaches the output (once the mix ramp has
// settled): the input, delayed by the reported latency, sample for sample, since the tones stay
// below the soft clipper's knee.
TEST_F (Renderer, MixZeroRendersTheInputDelayedByTheLatencyAndCompensationRemovesIt)
{
    // Half a second at 44100 Hz.
    constexpr int length = 22050;
    const auto input = stereoTones (length);
    write (file ("in.wav"), input);

    // With no options the output is 32-bit float WAV with the same length as the input. The last
    // 512 input samples are cut off rather than appended.
    const auto plain = runHere ({ "@in.wav", "@delayed.wav", "--set", "mix=0", "--quiet" });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
    // Compensation removes the latency, and the 0.5 s tail adds 22050 samples. A block size of 300
    // does not divide 22050, so a partial final block is rendered. Without --quiet the output
    // includes a level report in dBFS.
    const auto compensated = runHere ({ "@in.wav", "@aligned.wav", "--set", "mix=0", "--compensate-latency", "--tail", "0.5", "--block-size", "300" });
    ASSERT_EQ (compensated.exitCode, 0) << compensated.output;
    EXPECT_TRUE (compensated.output.contains ("dBFS")) << compensated.output;

    const auto delayed = read (file ("delayed.wav"));
    ASSERT_EQ (delayed.samples.getNumChannels(), 2);
    ASSERT_EQ (delayed.samples.getNumSamples(), length);
    EXPECT_EQ (delayed.rate, sampleRate);
    EXPECT_TRUE (delayed.floatingPoint);
    EXPECT_EQ (delayed.bits, 32u);

    const auto aligned = read (file ("aligned.wav"));
    ASSERT_EQ (aligned.samples.getNumChannels(), 2);
    ASSERT_EQ (aligned.samples.getNumSamples(), length + 22050) << "input plus half a second of tail";

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& in = input[(size_t) ch];
        // From 882 on, output i equals input i minus 512, so output 882 equals input 370.
        for (int i = mixSettled; i < length; ++i)
            ASSERT_EQ (delayed.samples.getSample (ch, i), in[(size_t) (i - latency)]) << "channel " << ch << " sample " << i;
        // With compensation the output lines up with the input, and it matches from 370, which is
        // 882 minus the 512 samples removed.
        for (int i = mixSettled - latency; i < length; ++i)
            ASSERT_EQ (aligned.samples.getSample (ch, i), in[(size_t) i]) << "channel " << ch << " sample " << i;
        EXPECT_LT (delayed.samples.getMagnitude (ch, 0, latency), 1.0e-3f) << "nothing before the latency but faint wet";
        EXPECT_EQ (aligned.samples.getMagnitude (ch, length, 22050), 0.0f) << "the dry tail is silence";
    }
}

// Presets, preset files and settings apply in that order, so each later one wins. Every
// case ends up at Mix 0 only if the order holds, and Mix 0 gives the dry input back exactly.
TEST_F (Renderer, LaterSourcesOverrideEarlierOnes)
{
    // 0.2 s of input.
    constexpr int length = 8820;
    const auto input = stereoTones (length);
    write (file ("in.wav"), input);

    {
        // Preset files come from a processor in this test process: one saved at Mix 0 and one at
        // 0.8.
        VandrelAudioProcessor p;
        vnd::test::setPlain (p, vnd::IDs::mix, 0.0f);
        ASSERT_EQ (vnd::presetFiles::save (p.parameters, file ("dry.vndpreset")), "");
        vnd::test::setPlain (p, vnd::IDs::mix, 0.8f);
        ASSERT_EQ (vnd::presetFiles::save (p.parameters, file ("wet.vndpreset")), "");
    }

    // The first four cases end at Mix 0 only if presets, preset files and --set apply in that
    // order and a repeated --set keeps its last value. The two controls must not come out dry,
    // which shows that the preset and the wet file really move Mix away from 0.
    const std::vector<std::pair<std::vector<const char*>, bool>> cases {
        { { "--preset", "Vocal Double", "--set", "mix=0" }, true },
        { { "--preset", "2", "--set", "mix=0" }, true },
        { { "--preset", "Vocal Double", "--preset-file", "@dry.vndpreset" }, true },
        { { "--preset-file", "@wet.vndpreset", "--set", "mix=0.5", "--set", "mix=0" }, true },
        { { "--preset", "Vocal Double" }, false },         // the controls: Mix stays away from 0
        { { "--preset-file", "@wet.vndpreset" }, false },
    };

    for (const auto& [extra, expectDry] : cases)
    {
        juce::StringArray args { "@in.wav", "@out.wav", "--compensate-latency", "--quiet" };
        for (const auto* a : extra)
            args.add (a);
        const auto result = runHere (args);
        ASSERT_EQ (result.exitCode, 0) << args.joinIntoString (" ") << "\n" << result.output;

        const auto out = read (file ("out.wav"));
        ASSERT_EQ (out.samples.getNumSamples(), length);
        // The check starts at sample 370 and stops at the first mismatch.
        bool dry = true;
        for (int ch = 0; ch < 2 && dry; ++ch)
            for (int i = mixSettled - latency; i < length && dry; ++i)
                dry = juce::exactlyEqual (out.samples.getSample (ch, i), input[(size_t) ch][(size_t) i]);
        EXPECT_EQ (dry, expectDry) << args.joinIntoString (" ");
    }
}

TEST_F (Renderer, KeepsTheInputsChannelCountAndRateAndWritesTheAskedDepth)
{
    struct Case
    {
        const char* name;
        int channels;
        bool aiff;
        const char* bitDepth;
        unsigned int bits;
        bool floatingPoint;
    };
    // Each output is out.wav at the asked depth, from inputs that differ in format and depth: a
    // 32-bit WAV and two 24-bit AIFFs.
    const Case cases[] {
        { "mono.wav", 1, false, "16", 16, false },
        { "mono.aiff", 1, true, "24", 24, false },
        { "stereo.aiff", 2, true, "32f", 32, true },
    };

    for (const auto& c : cases)
    {
        std::vector<std::vector<float>> channels;
        for (int ch = 0; ch < c.channels; ++ch)
            channels.push_back (vnd::test::sine (6000, 440.0 * (ch + 1), sampleRate, 0.5f));
        if (c.aiff)
            write (file (c.name), channels, juce::AiffAudioFormat(), 24);
        else
            write (file (c.name), channels);

        const auto result = runHere ({ juce::String ("@") + c.name, "@out.wav", "--preset", "Clean Chorus", "--bit-depth", c.bitDepth });
        ASSERT_EQ (result.exitCode, 0) << c.name << ": " << result.output;
        // Without --quiet, the report names the layout as mono or stereo by channel count.
        EXPECT_TRUE (result.output.contains (c.channels == 1 ? "mono" : "stereo")) << result.output;

        const auto out = read (file ("out.wav"));
        EXPECT_EQ (out.samples.getNumChannels(), c.channels) << c.name;
        EXPECT_EQ (out.samples.getNumSamples(), 6000) << c.name;
        EXPECT_EQ (out.rate, sampleRate) << c.name;
        EXPECT_EQ (out.bits, c.bits) << c.name;
        EXPECT_EQ (out.floatingPoint, c.floatingPoint) << c.name;
        // After the latency, channel 0 must reach a peak above 0.05, so the preset's render is not
        // silent.
        EXPECT_GT (out.samples.getMagnitude (0, latency, 6000 - latency), 0.05f) << c.name;
    }
}

// --- Formats --------------------------------------------------------------------------------

// A tone on the 16-bit grid, so every lossless depth holds it exactly.
std::vector<std::vector<float>> gridTones (int length)
{
    // Rounding to multiples of 1/32768 makes every sample exact at 16 bits and above. For example,
    // 0.3 becomes 9830/32768, about 0.29999.
    auto tones = std::vector<std::vector<float>> { vnd::test::sine (length, 220.0, sampleRate, 0.5f),
                                                   vnd::test::sine (length, 331.0, sampleRate, 0.4f) };
    for (auto& ch : tones)
        for (auto& x : ch)
            x = std::round (x * 32768.0f) / 32768.0f;
    return tones;
}

struct WriteCase
{
    const char* output;
    std::vector<const char*> options;
    const char* format; // as the reader names it
    unsigned int bits;  // 0 where the format has no bit depth
    float tolerance;    // lossy formats: the largest RMS of the error; lossless ones must be exact
    bool lossy;
};

// At Mix 0, with the latency compensated, the render is the input itself: what comes back out of
// the written file shows what the format kept.
TEST_F (Renderer, WritesTheFormatItsExtensionNamesAndItRoundTrips)
{
    constexpr int length = 22050;
    const auto input = gridTones (length);
    write (file ("in.wav"), input);

    // WAV defaults to 32 bits, and AIFF and FLAC default to 24. The .aif and upper-case .FLAC
    // cases show that those spellings pick the same formats.
    const WriteCase cases[] {
        { "out.wav", {}, "WAV file", 32, 0.0f, false },
        { "out.wav", { "--bit-depth", "24" }, "WAV file", 24, 0.0f, false },
        { "out.wav", { "--bit-depth", "16" }, "WAV file", 16, 0.0f, false },
        { "out.aiff", {}, "AIFF file", 24, 0.0f, false },
        { "out.aif", { "--bit-depth", "16" }, "AIFF file", 16, 0.0f, false },
        { "out.flac", {}, "FLAC file", 24, 0.0f, false },
        { "out.flac", { "--bit-depth", "16" }, "FLAC file", 16, 0.0f, false },
        { "out.FLAC", { "--bit-depth", "24" }, "FLAC file", 24, 0.0f, false },
        // Vorbis at these qualities keeps tones like these within a few percent.
        { "out.ogg", {}, "Ogg-Vorbis file", 0, 0.01f, true },
        { "out.ogg", { "--quality", "2" }, "Ogg-Vorbis file", 0, 0.02f, true },
    };

    for (const auto& c : cases)
    {
        juce::StringArray args { "@in.wav", juce::String ("@") + c.output, "--set", "mix=0", "--compensate-latency", "--quiet" };
        for (const auto* option : c.options)
            args.add (option);
        const auto description = args.joinIntoString (" ").toStdString();
        const auto result = runHere (args);
        ASSERT_EQ (result.exitCode, 0) << description << "\n" << result.output;

        const auto out = read (file (c.output));
        EXPECT_EQ (out.format, c.format) << description;
        // Ogg Vorbis has no bit depth to check, so bits 0 skips the check.
        if (c.bits != 0)
        {
            EXPECT_EQ (out.bits, c.bits) << description;
        }
        EXPECT_EQ (out.rate, sampleRate) << description;
        ASSERT_EQ (out.samples.getNumChannels(), 2) << description;
        ASSERT_EQ (out.samples.getNumSamples(), length) << description;

        for (int ch = 0; ch < 2; ++ch)
        {
            double errorSquares = 0.0;
            float largest = 0.0f;
            // Comparison starts at 370, the first settled compensated sample, and the RMS divides
            // by the length - from samples compared.
            const int from = mixSettled - latency;
            for (int i = from; i < length; ++i)
            {
                const auto e = out.samples.getSample (ch, i) - input[(size_t) ch][(size_t) i];
                largest = std::max (largest, std::abs (e));
                errorSquares += (double) e * e;
            }
            if (c.lossy)
                EXPECT_LT (std::sqrt (errorSquares / (length - from)), c.tolerance) << description << " channel " << ch;
            else
                EXPECT_EQ (largest, 0.0f) << description << " channel " << ch;
        }
        // Deleting each output means a later case with the same name cannot pass by reading an
        // earlier file.
        ASSERT_TRUE (file (c.output).deleteFile());
    }
}

// Every readable format comes in as its decoder gives it: at Mix 0, compensated, the render is
// exactly the decoded input.
TEST_F (Renderer, ReadsAiffFlacOggVorbisAndMp3Inputs)
{
    const auto tones = gridTones (22050);
    write (file ("in.aiff"), tones, juce::AiffAudioFormat(), 24);
    write (file ("in.flac"), tones, juce::FlacAudioFormat(), 24);
    {
        juce::AudioBuffer<float> buffer (2, 22050);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, tones[(size_t) ch].data(), 22050);
        auto stream = file ("in.ogg").createOutputStream();
        ASSERT_NE (stream, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::OggVorbisAudioFormat().createWriterFor (stream.get(), sampleRate, 2, 32, {}, 5));
        ASSERT_NE (writer, nullptr);
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, 22050));
    }
    // The MP3 input is copied from the test data in the source tree, not generated.
    ASSERT_TRUE (juce::File (VANDREL_SOURCE_DIR "/tests/data/tone-440hz-mono.mp3").copyFileTo (file ("in.mp3")));

    for (const auto* name : { "in.aiff", "in.flac", "in.ogg", "in.mp3" })
    {
        // The reference is this test's own decode of each input, not gridTones, so lossy Ogg and
        // MP3 inputs can still be checked exactly.
        const auto decoded = read (file (name));
        ASSERT_GT (decoded.samples.getNumSamples(), 0) << name;
        const auto result = runHere ({ juce::String ("@") + name, "@out.wav", "--set", "mix=0", "--compensate-latency", "--quiet" });
        ASSERT_EQ (result.exitCode, 0) << name << ": " << result.output;

        const auto out = read (file ("out.wav"));
        ASSERT_EQ (out.samples.getNumChannels(), decoded.samples.getNumChannels()) << name;
        ASSERT_EQ (out.samples.getNumSamples(), decoded.samples.getNumSamples()) << name;
        EXPECT_EQ (out.rate, decoded.rate) << name;
        int mismatches = 0;
        for (int ch = 0; ch < out.samples.getNumChannels(); ++ch)
            for (int i = mixSettled - latency; i < out.samples.getNumSamples(); ++i)
                mismatches += ! juce::exactlyEqual (out.samples.getSample (ch, i), decoded.samples.getSample (ch, i));
        EXPECT_EQ (mismatches, 0) << name;
        // A peak above 0.3 rules out a decode that is all silence, which would match trivially.
        EXPECT_GT (out.samples.getMagnitude (0, 0, out.samples.getNumSamples()), 0.3f) << name << " is no tone";
    }
}

// --- Batches --------------------------------------------------------------------------------

// A bad file fails alone: the others are written, each exactly as the single form writes it
// (so the workers' processors share nothing), the summary names the failure, and the exit code
// says something failed.
TEST_F (Renderer, BatchWritesEveryGoodFileAndReportsTheBadOne)
{
    // Inputs differ in format, length and channel count (bass is mono), and broken.wav is text.
    write (file ("guitar.wav"), stereoTones (30000));
    write (file ("bass.flac"), { vnd::test::sine (20000, 110.0, sampleRate, 0.6f) }, juce::FlacAudioFormat(), 24);
    write (file ("keys.aiff"), stereoTones (25000), juce::AiffAudioFormat(), 24);
    ASSERT_TRUE (file ("broken.wav").replaceWithText ("RIFF but not really audio"));
    write (file ("pad.wav"), stereoTones (15000));

    // The batch and the single runs share these options, so both render with the same settings.
    const juce::StringArray common { "--preset", "Vocal Double", "--tail", "0.2", "--quiet" };
    // -o names the output folder, --format flac sets every output's type, and --jobs 2 asks for
    // two workers.
    juce::StringArray args { "-o", "@stems", "--format", "flac", "--jobs", "2" };
    args.addArray (common);
    args.addArray ({ "@guitar.wav", "@bass.flac", "@broken.wav", "@keys.aiff", "@pad.wav" });
    const auto result = runHere (args);

    EXPECT_EQ (result.exitCode, 2) << result.output;
    // The failing file is named in the summary, and the exit code is 2, as for other errors.
    EXPECT_TRUE (result.output.contains ("broken.wav failed: Cannot read")) << result.output;
    EXPECT_TRUE (result.output.contains ("4 of 5 files written")) << result.output;
    EXPECT_TRUE (result.output.contains ("1 failed")) << result.output;

    juce::StringArray written;
    for (const auto& f : file ("stems").findChildFiles (juce::File::findFiles, false))
        written.add (f.getFileName());
    // Sorting removes any dependence on the order of the folder listing.
    written.sort (false);
    // Each output keeps its input's base name with .flac, so bass.flac keeps its own name.
    EXPECT_EQ (written, juce::StringArray ({ "bass.flac", "guitar.flac", "keys.flac", "pad.flac" }));

    for (const auto* name : { "guitar.wav", "bass.flac", "keys.aiff", "pad.wav" })
    {
        // single.flac is overwritten on each pass and compared sample for sample with
        // stems/base.flac.
        const auto base = juce::File (name).getFileNameWithoutExtension();
        juce::StringArray single { juce::String ("@") + name, "@single.flac" };
        single.addArray (common);
        ASSERT_EQ (runHere (single).exitCode, 0) << name;
        const auto expected = read (file ("single.flac"));
        const auto actual = read (file ("stems/" + base + ".flac"));
        ASSERT_EQ (actual.samples.getNumChannels(), expected.samples.getNumChannels()) << name;
        ASSERT_EQ (actual.samples.getNumSamples(), expected.samples.getNumSamples()) << name;
        // 24 bits is the FLAC depth when no --bit-depth is given.
        EXPECT_EQ (actual.bits, 24u) << name;
        bool same = true;
        for (int ch = 0; ch < actual.samples.getNumChannels() && same; ++ch)
            for (int i = 0; i < actual.samples.getNumSamples() && same; ++i)
                same = juce::exactlyEqual (actual.samples.getSample (ch, i), expected.samples.getSample (ch, i));
        EXPECT_TRUE (same) << name;
    }
}

TEST_F (Renderer, ListsTheFactoryPresetsWithIndexAndCategory)
{
    const auto result = runHere ({ "--list-presets" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // There must be one line per factory preset: index first, then a line containing the name and
    // ending with the category. Trailing blank lines are trimmed first.
    const auto lines = juce::StringArray::fromLines (result.output.trimEnd());
    const auto& table = vnd::factoryTable();
    ASSERT_EQ ((size_t) lines.size(), table.size());
    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto words = juce::StringArray::fromTokens (lines[(int) i].trim(), true);
        EXPECT_EQ (words[0], juce::String ((int) i)) << lines[(int) i];
        EXPECT_TRUE (lines[(int) i].contains (table[i].name)) << lines[(int) i];
        EXPECT_TRUE (lines[(int) i].trimEnd().endsWith (table[i].category)) << lines[(int) i];
    }
}
} // namespace
