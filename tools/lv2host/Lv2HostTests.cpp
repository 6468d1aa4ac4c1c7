// Runs the built LV2 bundle through the lilv host, as a Linux host would, and holds its
// output against what the offline renderer makes of the same input.

#include "Lv2Host.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/wait.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Every file the tests write uses this rate, the sine phase is computed against it, and read-back
// files are checked against it.
constexpr int sampleRate = 44100;
// The renderer is expected to print this figure, and the dry comparison shifts the input by
// exactly this many frames.
constexpr int latency = 512;
// The chorus starts every run with its mix ramp at the default and glides to the set value
// over 20 ms: from here on Mix 0 leaves only the dry path.
constexpr int mixSettled = 882;

// Holds the result of one child process; exitCode stays -1 when popen fails or the child did not
// exit normally.
struct Result
{
    int exitCode = -1;
    std::string output; // stdout and stderr together
};

// Holds audio split into one vector per channel; length() counts the frames of the first channel,
// or gives 0 when there are no channels.
struct Audio
{
    std::vector<std::vector<float>> channels;
    int rate = 0;
    int length() const { return channels.empty() ? 0 : (int) channels[0].size(); }
};

// Wraps the text in single quotes, so a path with spaces reaches the shell as one word.
std::string quoted (const std::string& s) { return "'" + s + "'"; }

// Builds one shell command from the program and its quoted arguments, runs it through popen, and
// gathers everything it prints until end of file; pclose then supplies the wait status.
Result run (const std::string& program, const std::vector<std::string>& args)
{
    auto command = quoted (program);
    for (const auto& arg : args)
        command += " " + quoted (arg);
    // Merges stderr into the pipe, so tests can search error messages in output.
    command += " 2>&1";
    Result result;
    auto* pipe = popen (command.c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 256> chunk {};
    // fgets splits lines longer than 255 characters across several reads; appending every piece
    // rebuilds them.
    while (std::fgets (chunk.data(), (int) chunk.size(), pipe) != nullptr)
        result.output += chunk.data();
    const auto status = pclose (pipe);
    // A child ended by a signal gives -1, which cannot be mistaken for any real exit code.
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return result;
}

// Writes a 32-bit float WAV at sampleRate. Frames are interleaved as libsndfile expects, channel 0
// first in each frame. Every channel must hold at least as many samples as channels[0].
void write (const fs::path& file, const std::vector<std::vector<float>>& channels)
{
    SF_INFO info {};
    info.samplerate = sampleRate;
    info.channels = (int) channels.size();
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    auto* sf = sf_open (file.c_str(), SFM_WRITE, &info);
    // An ASSERT inside a void helper only returns from this helper, so the calling test goes on
    // and fails at its later checks.
    ASSERT_NE (sf, nullptr) << sf_strerror (nullptr);
    std::vector<float> interleaved;
    for (std::size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& ch : channels)
            interleaved.push_back (ch[i]);
    EXPECT_EQ (sf_writef_float (sf, interleaved.data(), (sf_count_t) channels[0].size()), (sf_count_t) channels[0].size());
    sf_close (sf);
}

// An unreadable file gives an empty Audio with rate 0 and length 0, so callers fail on size checks
// instead of crashing.
Audio read (const fs::path& file)
{
    SF_INFO info {};
    Audio audio;
    auto* sf = sf_open (file.c_str(), SFM_READ, &info);
    if (sf == nullptr)
        return audio;
    // Holds frames × channels floats; one second of stereo is 44100 × 2 = 88200.
    std::vector<float> interleaved ((std::size_t) (info.frames * info.channels));
    sf_readf_float (sf, interleaved.data(), info.frames);
    sf_close (sf);
    audio.rate = info.samplerate;
    audio.channels.assign ((std::size_t) info.channels, std::vector<float> ((std::size_t) info.frames));
    for (sf_count_t i = 0; i < info.frames; ++i)
        for (int ch = 0; ch < info.channels; ++ch)
            audio.channels[(std::size_t) ch][(std::size_t) i] = interleaved[(std::size_t) (i * info.channels + ch)];
    return audio;
}

std::vector<float> sine (int length, double frequency, float gain)
{
    std::vector<float> s ((std::size_t) length);
    for (int i = 0; i < length; ++i)
        s[(std::size_t) i] = gain * (float) std::sin (2.0 * std::numbers::pi * frequency * i / sampleRate);
    return s;
}

// Tones well inside the soft clipper's linear region, so a dry-only render is exact.
std::vector<std::vector<float>> stereoTones (int length) { return { sine (length, 220.0, 0.5f), sine (length, 331.0, 0.4f) }; }

// Gives each test its own temporary folder and runs the LV2 renderer with the built bundle as its
// first argument.
class Lv2Render : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stopping here means no folder is created, and TearDown only removes a path that does not
        // exist.
        ASSERT_TRUE (fs::is_directory (VANDREL_LV2_BUNDLE)) << "build the Vandrel_LV2 target first";
        // The process id separates concurrent test processes. Tests within one process reuse the
        // name one after another, and TearDown empties it between them.
        folder = fs::temp_directory_path() / ("vandrel-lv2-test-" + std::to_string (::getpid()));
        fs::create_directories (folder);
    }

    void TearDown() override { fs::remove_all (folder); }

    fs::path file (const std::string& name) const { return folder / name; }

    Result render (std::vector<std::string> args) const
    {
        // The renderer takes PLUGIN INPUT OUTPUT by position, so the bundle must come before the
        // files.
        args.insert (args.begin(), VANDREL_LV2_BUNDLE);
        return run (VANDREL_LV2_RENDER, args);
    }

    fs::path folder;
};

TEST_F (Lv2Render, DefaultRenderIsCleanBoundedAudibleAndReportsTheLatency)
{
    const int length = sampleRate;
    write (file ("in.wav"), stereoTones (length));
    const auto result = render ({ file ("in.wav"), file ("out.wav"), "--tail", "0.5" });
    ASSERT_EQ (result.exitCode, 0) << result.output;
    // This is the renderer's summary line, which is printed because --quiet is not given.
    EXPECT_NE (result.output.find ("latency 512"), std::string::npos) << result.output;

    const auto out = read (file ("out.wav"));
    ASSERT_EQ (out.channels.size(), 2u);
    EXPECT_EQ (out.rate, sampleRate);
    // Without latency compensation the output length is input plus tail: 44100 + 22050 = 66150
    // frames.
    EXPECT_EQ (out.length(), length + sampleRate / 2);
    for (const auto& ch : out.channels)
    {
        double energy = 0.0;
        float peak = 0.0f;
        bool finite = true;
        for (auto s : ch)
        {
            finite = finite && std::isfinite (s);
            peak = std::max (peak, std::abs (s));
            energy += (double) s * s;
        }
        EXPECT_TRUE (finite);
        // The channels must stay within full scale.
        EXPECT_LE (peak, 1.0f);
        // For scale, a 0.5 sine on its own has an RMS of about 0.354.
        EXPECT_GT (std::sqrt (energy / (double) ch.size()), 0.05) << "a chorus of 0.4-0.5 tones is not near silence";
    }
}

// patch:Set reaches the parameter: at Mix 0 the output is the input, delayed by exactly the
// reported latency, or in place once the latency is compensated.
TEST_F (Lv2Render, MixZeroThroughPatchSetGivesTheDryInputAlignedToTheLatency)
{
    const int length = sampleRate / 2;
    const auto input = stereoTones (length);
    write (file ("in.wav"), input);
    // This render uses the short parameter name, the default block of 512 and no compensation.
    ASSERT_EQ (render ({ file ("in.wav"), file ("late.wav"), "--set", "mix=0" }).exitCode, 0);
    // This render uses the full parameter URI and 100-frame blocks. The 512 dropped frames
    // therefore run through five whole blocks and end at offset 12 of the sixth.
    ASSERT_EQ (render ({ file ("in.wav"), file ("aligned.wav"), "--set", "urn:tamsor-audio:vandrel:mix=0",
                         "--compensate-latency", "--block-size", "100" })
                   .exitCode,
               0);

    const auto late = read (file ("late.wav")), aligned = read (file ("aligned.wav"));
    // Both outputs are as long as the input: compensation drops 512 leading frames, and the
    // renderer runs 512 extra frames of silence to make up the length.
    ASSERT_EQ (late.length(), length);
    ASSERT_EQ (aligned.length(), length);
    for (std::size_t ch = 0; ch < 2; ++ch)
    {
        int lateMismatches = 0, alignedMismatches = 0;
        // From mixSettled onward, late frame i must equal input frame i − 512; the first index
        // compared is 882 − 512 = 370.
        for (int i = mixSettled; i < length; ++i)
            lateMismatches += late.channels[ch][(std::size_t) i] != input[ch][(std::size_t) (i - latency)];
        // The aligned render is shifted 512 frames earlier, so the end of the mix glide moves from
        // 882 to 370.
        for (int i = mixSettled - latency; i < length; ++i)
            alignedMismatches += aligned.channels[ch][(std::size_t) i] != input[ch][(std::size_t) i];
        EXPECT_EQ (lateMismatches, 0) << "channel " << ch;
        EXPECT_EQ (alignedMismatches, 0) << "channel " << ch;
    }
}

// Both programs run the same processor with the same block size: the LV2 wrapper only copies
// the samples in and out, so the renders agree sample for sample.
TEST_F (Lv2Render, MatchesTheOfflineRendererWithDefaultParameters)
{
    // Uses one second of input and one second of tail in both renderers.
    const int length = sampleRate;
    auto input = stereoTones (length);
    // Adds a click every 4410 frames (0.1 s) to the left channel only, ten clicks in all.
    for (int i = 0; i < length; ++i) // a click train makes the voices' delays plain to see
        if (i % 4410 == 0)
            input[0][(std::size_t) i] += 0.3f;
    write (file ("in.wav"), input);
    ASSERT_EQ (render ({ file ("in.wav"), file ("lv2.wav"), "--tail", "1" }).exitCode, 0);
    // The offline renderer is called directly because it takes no bundle; --quiet keeps its output
    // to errors only.
    const auto offline = run (VANDREL_RENDER, { file ("in.wav"), file ("offline.wav"), "--tail", "1", "--quiet" });
    ASSERT_EQ (offline.exitCode, 0) << offline.output;

    const auto lv2 = read (file ("lv2.wav")), reference = read (file ("offline.wav"));
    ASSERT_EQ (lv2.channels.size(), reference.channels.size());
    ASSERT_EQ (lv2.length(), reference.length());
    float worst = 0.0f;
    for (std::size_t ch = 0; ch < lv2.channels.size(); ++ch)
        for (int i = 0; i < lv2.length(); ++i)
            worst = std::max (worst, std::abs (lv2.channels[ch][(std::size_t) i] - reference.channels[ch][(std::size_t) i]));
    // Any difference above 1e-6 in any sample of any channel fails the test.
    EXPECT_LE (worst, 1.0e-6f);
}

// One bad command line. what names the case in test names, and message must appear somewhere in
// the renderer's output.
struct ErrorCase
{
    const char* what;
    std::vector<std::string> args; // "@name" is a file in the test folder
    const char* message;
};

// googletest prints the parameter with this, so a failure shows the case description.
void PrintTo (const ErrorCase& c, std::ostream* os) { *os << c.what; }

// Reuses the temporary folder fixture, with one ErrorCase per instance.
class Lv2RenderErrors : public Lv2Render, public ::testing::WithParamInterface<ErrorCase>
{
};

TEST_P (Lv2RenderErrors, EndWithCodeTwoAndLeaveNoOutput)
{
    // Both files exist in every case, so only the case's arguments decide the error; three.wav
    // offers three channels to a plug-in that takes two.
    write (file ("in.wav"), stereoTones (1000));
    write (file ("three.wav"), { sine (1000, 100.0, 0.1f), sine (1000, 100.0, 0.1f), sine (1000, 100.0, 0.1f) });
    std::vector<std::string> args;
    for (auto arg : GetParam().args)
        args.push_back (arg[0] == '@' ? file (arg.substr (1)).string() : arg);
    // The renderer is run directly, so the case itself supplies the first argument, whether a
    // bundle or a URI.
    const auto result = run (VANDREL_LV2_RENDER, args);
    EXPECT_EQ (result.exitCode, 2) << result.output;
    EXPECT_NE (result.output.find (GetParam().message), std::string::npos) << result.output;
    // Each case fails before the renderer opens its .part file, so neither file may exist
    // afterwards.
    EXPECT_FALSE (fs::exists (file ("out.wav")));
    EXPECT_FALSE (fs::exists (file ("out.wav.part")));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, Lv2RenderErrors,
    ::testing::Values (
        ErrorCase { "unknown plug-in", { "urn:nowhere:nothing", "@in.wav", "@out.wav" }, "no plug-in urn:nowhere:nothing" },
        ErrorCase { "unknown parameter", { VANDREL_LV2_BUNDLE, "@in.wav", "@out.wav", "--set", "v9_level=0" }, "no writable parameter v9_level" },
        ErrorCase { "unknown control port", { VANDREL_LV2_BUNDLE, "@in.wav", "@out.wav", "--control", "voices=2" }, "no control input voices" },
        ErrorCase { "value that is not a number", { VANDREL_LV2_BUNDLE, "@in.wav", "@out.wav", "--set", "mix=nan" }, "NAME=VALUE" },
        ErrorCase { "missing input", { VANDREL_LV2_BUNDLE, "@absent.wav", "@out.wav" }, "Cannot read" },
        ErrorCase { "three channels for two inputs", { VANDREL_LV2_BUNDLE, "@three.wav", "@out.wav" }, "has 3 channels" },
        ErrorCase { "output over the input", { VANDREL_LV2_BUNDLE, "@in.wav", "@in.wav" }, "overwrite the input" }),
    [] (const auto& info) {
        // Test names may only hold letters, digits and underscores, so everything else is dropped;
        // "unknown plug-in" becomes "unknownplugin".
        std::string name;
        for (char c : std::string (info.param.what))
            if (std::isalnum ((unsigned char) c))
                name += c;
        return name;
    });

// An installed copy of the plug-in, newer by its version and unable to load, in a home of its own.
fs::path installBrokenCopy (const fs::path& home)
{
    // Puts the copy at HOME/.lv2/Vandrel.lv2, inside the given home only.
    const auto copy = home / ".lv2" / "Vandrel.lv2";
    fs::create_directories (copy);
    // Copies the whole built bundle, replacing any earlier copy at that path.
    fs::copy (VANDREL_LV2_BUNDLE, copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    for (const auto& entry : fs::directory_iterator (copy))
    {
        // Replacing the shared library's contents with text leaves a copy that cannot be loaded.
        if (entry.path().extension() == ".so")
            std::ofstream (entry.path(), std::ios::trunc) << "not a plug-in";
        // Raising the minor and micro version numbers makes the installed copy the newer one.
        if (entry.path().extension() == ".ttl")
        {
            std::ifstream in (entry.path());
            std::string text ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            in.close();
            for (const std::string key : { "lv2:minorVersion ", "lv2:microVersion " })
                for (auto at = text.find (key); at != std::string::npos; at = text.find (key, at + 1))
                    text.replace (at + key.size(), text.find_first_of (" ;", at + key.size()) - at - key.size(), "999");
            // The text is written back after the input stream is closed, over the same file.
            std::ofstream (entry.path(), std::ios::trunc) << text;
        }
    }
    return copy;
}

// Whatever a user has installed, a bundle named by its folder is the one that runs: in the
// library (also after a lookup by URI has read LV2_PATH, as the peer benchmark does) and in
// the renderer.
TEST (Lv2Host, LoadsExactlyTheBundleItIsGivenWhateverIsInstalled)
{
    // The home folder is named by process id, so parallel test processes do not share it.
    const auto home = fs::temp_directory_path() / ("vandrel-lv2-home-" + std::to_string (::getpid()));
    installBrokenCopy (home);
    // LV2_PATH will name only the broken copy's folder.
    const auto lv2Path = (home / ".lv2").string();
    // Puts LV2_PATH back and removes the home however the test ends.
    struct Restore
    {
        fs::path home;
        // These initializers run when restore is built, before setenv below, so they capture the
        // caller's LV2_PATH.
        bool had = std::getenv ("LV2_PATH") != nullptr;
        std::string path = had ? std::getenv ("LV2_PATH") : "";
        // The destructor runs on every exit from the test, including a failed ASSERT.
        ~Restore()
        {
            if (had)
                ::setenv ("LV2_PATH", path.c_str(), 1);
            else
                ::unsetenv ("LV2_PATH");
            std::error_code ec;
            // The error_code overload keeps a failed removal from throwing out of a destructor.
            fs::remove_all (home, ec);
        }
    } restore { home };
    ::setenv ("LV2_PATH", lv2Path.c_str(), 1);

    {
        // The inner scope destroys the world and its instances before the renderer is started.
        vnd::lv2host::World world;
        std::string error;
        // A lookup by URI searches LV2_PATH, which now holds only the broken copy.
        EXPECT_EQ (world.instantiate ("urn:tamsor-audio:vandrel", { 48000.0, 256 }, error), nullptr)
            << "the installed copy is what a lookup by URI finds, and it cannot load";
        // Two rounds check that a second load of the bundle from the same world still gives the
        // built plug-in.
        for (int round = 0; round < 2; ++round)
        {
            auto built = world.instantiate (VANDREL_LV2_BUNDLE, { 48000.0, 256 }, error);
            ASSERT_NE (built, nullptr) << error;
            std::vector<float> in (256, 0.0f), out (256);
            // Both inputs read one silent buffer and both outputs share one buffer; only the run
            // and the reported latency matter here.
            const float* ins[] { in.data(), in.data() };
            float* outs[] { out.data(), out.data() };
            built->run (ins, outs, 256);
            EXPECT_EQ (built->latency(), (float) latency);
        }
    }

    const auto folder = home / "render";
    fs::create_directories (folder);
    write (folder / "in.wav", stereoTones (4410));
    // env runs the renderer with HOME and LV2_PATH both pointing at the home that holds the broken
    // copy.
    const auto result = run ("/usr/bin/env", { "HOME=" + home.string(), "LV2_PATH=" + lv2Path, VANDREL_LV2_RENDER,
                                               VANDREL_LV2_BUNDLE, (folder / "in.wav").string(), (folder / "out.wav").string() });
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_NE (result.output.find ("latency 512"), std::string::npos) << result.output;
}

// The peer benchmark drives a plug-in that has plain control ports and no latency port.
TEST (Lv2Host, DrivesAPluginThroughControlPortsAndKnowsItHasNoLatency)
{
    vnd::lv2host::World world;
    std::string error;
    // The test only runs when this plug-in can be found and loaded; otherwise it is skipped.
    auto calf = world.instantiate ("http://calf.sourceforge.net/plugins/MultiChorus", { 48000.0, 256 }, error);
    if (calf == nullptr)
        GTEST_SKIP() << "Calf Multi Chorus is not installed: " << error;

    // setControl succeeds for a control input, fails for an output port, and setParameter returns
    // a non-empty message on failure. latency() gives -1 when the plug-in has no latency port.
    EXPECT_TRUE (calf->setControl ("voices", 8.0f));
    EXPECT_FALSE (calf->setControl ("meter_outL", 1.0f)) << "an output is not settable";
    EXPECT_FALSE (calf->setParameter ("mix", 0.0f).empty());
    EXPECT_EQ (calf->latency(), -1.0f);

    std::vector<float> left (256), right (256), outL (256), outR (256);
    // Sends an impulse in the first block only; it is cleared after the first run.
    left[0] = right[0] = 1.0f;
    const float* ins[] { left.data(), right.data() };
    float* outs[] { outL.data(), outR.data() };
    double energy = 0.0;
    // 40 blocks of 256 frames make 10240 frames, about 0.21 s at 48 kHz.
    for (int b = 0; b < 40; ++b)
    {
        calf->run (ins, outs, 256);
        left[0] = right[0] = 0.0f;
        for (auto s : outL)
            energy += (double) s * s;
    }
    EXPECT_GT (energy, 0.0);
    float voices = 0.0f;
    // control() reads back the value that setControl stored.
    EXPECT_TRUE (calf->control ("voices", voices));
    EXPECT_EQ (voices, 8.0f);
}
} // namespace
