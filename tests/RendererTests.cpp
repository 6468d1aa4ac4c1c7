#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include "PluginProcessor.h"
#include "PresetFiles.h"
#include "support/TestHelpers.h"

// These tests run the built program, as a user would, so they see its exit codes and files.
namespace
{
constexpr double sampleRate = 44100.0;
constexpr int latency = 512;
// The chorus starts every run with its mix ramp at 0.5, gliding to the set value over 20 ms:
// only output from here on is the pure dry path at Mix 0.
constexpr int mixSettled = 882;

struct Result
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

struct Audio
{
    juce::AudioBuffer<float> samples;
    double rate = 0.0;
    unsigned int bits = 0;
    bool floatingPoint = false;
};

class Renderer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vandrel-render-test", {}, false);
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (program().existsAsFile()) << "build the vandrel-render target first";
    }

    void TearDown() override { folder.deleteRecursively(); }

    static juce::File program() { return juce::File (VANDREL_BINARY_DIR "/tools/vandrel-render"); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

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
        for (auto& arg : args)
            if (arg.startsWith ("@"))
                arg = file (arg.substring (1)).getFullPathName();
        return run (args);
    }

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
        stream.release();
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
    }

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
        audio.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio.samples, 0, (int) reader->lengthInSamples, 0, true, true);
        return audio;
    }

    // Tones well inside the soft clipper's linear region, so a dry-only render is exact.
    static std::vector<std::vector<float>> stereoTones (int length)
    {
        return { vnd::test::sine (length, 220.0, sampleRate, 0.5f), vnd::test::sine (length, 331.0, sampleRate, 0.4f) };
    }

    juce::File folder;
};

// --- Bad input --------------------------------------------------------------------------

struct ErrorCase
{
    const char* what;
    std::vector<const char*> args; // "@name" is a file in the test folder
    const char* message;
};

class RendererErrors : public Renderer, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P (RendererErrors, ReportOneLineExitWithTwoAndLeaveNoOutput)
{
    write (file ("in.wav"), stereoTones (4410));
    write (file ("quad.wav"), { std::vector<float> (100), std::vector<float> (100), std::vector<float> (100) });
    ASSERT_TRUE (file ("junk.wav").replaceWithText ("RIFF but not really audio"));
    ASSERT_TRUE (file ("text.vndpreset").replaceWithText ("just some words"));
    ASSERT_TRUE (file ("other.vndpreset").replaceWithText ("<?xml version=\"1.0\"?>\n<OTHER_PLUGIN gain=\"1\"/>\n"));
    const auto before = folder.findChildFiles (juce::File::findFiles, false).size();

    const auto& c = GetParam();
    juce::StringArray args;
    for (const auto* a : c.args)
        args.add (a);
    const auto result = runHere (args);

    EXPECT_EQ (result.exitCode, 2) << c.what;
    EXPECT_TRUE (result.output.contains (c.message)) << c.what << ": " << result.output;
    EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << c.what << ": " << result.output;
    EXPECT_FALSE (file ("out.wav").exists()) << c.what;
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false).size(), before) << "stray files after " << c.what;
}

INSTANTIATE_TEST_SUITE_P (
    Renderer, RendererErrors,
    ::testing::Values (
        ErrorCase { "missing input", { "@absent.wav", "@out.wav" }, "Input file not found" },
        ErrorCase { "unknown format", { "@junk.wav", "@out.wav" }, "not a readable WAV or AIFF file" },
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
    [] (const ::testing::TestParamInfo<ErrorCase>& param)
    {
        return juce::String (param.param.what).replaceCharacter (' ', '_').toStdString();
    });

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
    constexpr int length = 22050;
    const auto input = stereoTones (length);
    write (file ("in.wav"), input);

    const auto plain = runHere ({ "@in.wav", "@delayed.wav", "--set", "mix=0", "--quiet" });
    ASSERT_EQ (plain.exitCode, 0) << plain.output;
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
        for (int i = mixSettled; i < length; ++i)
            ASSERT_EQ (delayed.samples.getSample (ch, i), in[(size_t) (i - latency)]) << "channel " << ch << " sample " << i;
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
    constexpr int length = 8820;
    const auto input = stereoTones (length);
    write (file ("in.wav"), input);

    {
        VandrelAudioProcessor p;
        vnd::test::setPlain (p, vnd::IDs::mix, 0.0f);
        ASSERT_EQ (vnd::presetFiles::save (p.parameters, file ("dry.vndpreset")), "");
        vnd::test::setPlain (p, vnd::IDs::mix, 0.8f);
        ASSERT_EQ (vnd::presetFiles::save (p.parameters, file ("wet.vndpreset")), "");
    }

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
        EXPECT_TRUE (result.output.contains (c.channels == 1 ? "mono" : "stereo")) << result.output;

        const auto out = read (file ("out.wav"));
        EXPECT_EQ (out.samples.getNumChannels(), c.channels) << c.name;
        EXPECT_EQ (out.samples.getNumSamples(), 6000) << c.name;
        EXPECT_EQ (out.rate, sampleRate) << c.name;
        EXPECT_EQ (out.bits, c.bits) << c.name;
        EXPECT_EQ (out.floatingPoint, c.floatingPoint) << c.name;
        EXPECT_GT (out.samples.getMagnitude (0, latency, 6000 - latency), 0.05f) << c.name;
    }
}
} // namespace
