// vandrel-lv2-render: runs an LV2 effect over a sound file through the small lilv host,
// so the plug-in is heard exactly as an LV2 host would run it.

#include "Lv2Host.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
// Bad arguments, an unreadable input and a plug-in that cannot be used give 2. A failed write or
// non-finite output gives 1.
enum ExitCode
{
    success = 0,
    writeFailed = 1,
    badInput = 2
};

// Bounds --block-size; every buffer below holds one block.
constexpr int maxBlockSize = 8192;
constexpr double maxTailSeconds = 600.0;

// Parameters and controls keep their command-line order and are applied in that order.
struct Options
{
    std::string plugin, uri, input, output;
    std::vector<std::pair<std::string, float>> parameters, controls;
    int blockSize = 512;
    double tailSeconds = 0.0;
    bool compensateLatency = false;
    bool freewheel = false;
    bool quiet = false;
};

const char* usage =
    "usage: vandrel-lv2-render PLUGIN INPUT OUTPUT [--uri URI] [--set PARAMETER=VALUE]...\n"
    "                          [--control SYMBOL=VALUE]... [--block-size N] [--tail SECONDS]\n"
    "                          [--compensate-latency] [--freewheel] [--quiet]\n"
    "\n"
    "Runs an LV2 effect over a sound file and writes a 32-bit float WAV file with the plug-in's\n"
    "output channels at the input's sample rate. PLUGIN is a bundle folder or a plug-in URI on\n"
    "LV2_PATH; --uri picks one plug-in of a bundle that holds several. --set sends a patch:Set\n"
    "of the plain VALUE to a writable parameter (its full URI, or its name after the plug-in\n"
    "URI and a colon) before the first block; --control sets a control input port by symbol.\n"
    "A mono input feeds every audio input. The output is as long as the input plus --tail\n"
    "seconds; --compensate-latency drops the latency the plug-in reports. --freewheel runs it\n"
    "as an offline host would. Prints the latency reported after the first block.\n";

// Accepts only if strtod uses the whole string and the value is finite, so "1x", "nan" and "inf"
// fail. strtod skips leading whitespace, so " 1" passes.
bool parseNumber (const std::string& text, double& value)
{
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod (text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite (value);
}

// Splits at the first '='. The name must not be empty and the rest must be a number: "mix=0" gives
// {"mix", 0}, while "=0", "mix=" and "a=b=1" fail. The value is narrowed to float.
bool parseAssignment (const std::string& text, std::pair<std::string, float>& result)
{
    const auto equals = text.find ('=');
    double value = 0.0;
    if (equals == std::string::npos || equals == 0 || ! parseNumber (text.substr (equals + 1), value))
        return false;
    result = { text.substr (0, equals), (float) value };
    return true;
}

// Returns an empty string on success, otherwise a one-line error.
std::string parseArguments (int argc, char** argv, Options& options, bool& help)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        // Takes the next argv element as the option's value; returns false when the option is the
        // last argument.
        const auto next = [&] (std::string& value) {
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        std::string value;
        // --help does not stop parsing, so a later bad option still reports its error.
        if (arg == "--help" || arg == "-h")
            help = true;
        else if (arg == "--compensate-latency")
            options.compensateLatency = true;
        else if (arg == "--freewheel")
            options.freewheel = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg == "--uri")
        {
            if (! next (options.uri) || options.uri.empty())
                return "--uri needs a plug-in URI.";
        }
        else if (arg == "--set" || arg == "--control")
        {
            std::pair<std::string, float> assignment;
            if (! next (value) || ! parseAssignment (value, assignment))
                return arg + " takes NAME=VALUE with a number for VALUE.";
            (arg == "--set" ? options.parameters : options.controls).push_back (assignment);
        }
        else if (arg == "--block-size")
        {
            double n = 0.0;
            // "100" passes; "1.5", "0" and "8193" fail.
            if (! next (value) || ! parseNumber (value, n) || n != std::floor (n) || n < 1 || n > maxBlockSize)
                return "--block-size takes a whole number from 1 to " + std::to_string (maxBlockSize) + ".";
            options.blockSize = (int) n;
        }
        else if (arg == "--tail")
        {
            if (! next (value) || ! parseNumber (value, options.tailSeconds) || options.tailSeconds < 0.0
                || options.tailSeconds > maxTailSeconds)
                return "--tail takes seconds from 0 to " + std::to_string ((int) maxTailSeconds) + ".";
        }
        else if (arg.size() > 1 && arg[0] == '-')
            return "Unknown option " + arg + ".";
        else
            positional.push_back (arg);
    }
    // With help set, the number of positional arguments is not checked.
    if (help)
        return {};
    if (positional.size() != 3)
        return "Give a plug-in, an input file and an output file.";
    options.plugin = positional[0];
    options.input = positional[1];
    options.output = positional[2];
    return {};
}

// Prints the message with the program prefix and returns the given exit code, 2 by default.
int fail (const std::string& message, int code = badInput)
{
    std::fprintf (stderr, "vandrel-lv2-render: %s\n", message.c_str());
    return code;
}

// The destructor closes the file on every early return from main; code that closes a file by hand
// sets it to null first, so it is not closed twice.
struct SoundFile
{
    ~SoundFile()
    {
        if (file != nullptr)
            sf_close (file);
    }
    SNDFILE* file = nullptr;
    SF_INFO info {};
};
} // namespace

int main (int argc, char** argv)
{
    Options options;
    bool help = false;
    if (const auto error = parseArguments (argc, argv, options, help); ! error.empty())
    {
        std::fprintf (stderr, "vandrel-lv2-render: %s\n%s", error.c_str(), usage);
        return badInput;
    }
    if (help)
    {
        std::fputs (usage, stdout);
        return success;
    }

    SoundFile in;
    in.file = sf_open (options.input.c_str(), SFM_READ, &in.info);
    // With a null handle, sf_strerror reports why the last open failed.
    if (in.file == nullptr || in.info.samplerate <= 0 || in.info.channels < 1)
        return fail ("Cannot read " + options.input + ": " + sf_strerror (in.file) + ".");

    std::error_code ec;
    // When the output does not exist yet, the error_code overload returns false, so a new output
    // path passes.
    if (std::filesystem::equivalent (options.input, options.output, ec))
        return fail ("The output would overwrite the input.");

    vnd::lv2host::World world;
    vnd::lv2host::Settings settings;
    // The plug-in runs at the input's rate, and no run is longer than the chosen block size.
    settings.sampleRate = in.info.samplerate;
    settings.maxBlockLength = options.blockSize;
    std::string error;
    // options.uri is empty unless --uri was given.
    auto plugin = world.instantiate (options.plugin, settings, error, options.uri);
    if (plugin == nullptr)
        return fail (error + ".");

    const int ins = plugin->numAudioInputs(), outs = plugin->numAudioOutputs();
    const int fileChannels = in.info.channels;
    if (outs < 1)
        return fail (plugin->uri() + " has no audio output.");
    // A mono file feeds any number of inputs; otherwise the channel counts must match, so a
    // 3-channel file for 2 inputs fails.
    if (ins < 1 || (fileChannels != ins && fileChannels != 1))
        return fail (options.input + " has " + std::to_string (fileChannels) + " channels; " + plugin->uri() + " takes "
                     + std::to_string (ins) + ".");

    // Everything is applied before the first run, so the first block already uses these values.
    for (const auto& [name, value] : options.parameters)
        if (const auto problem = plugin->setParameter (name, value); ! problem.empty())
            return fail (problem + ".");
    for (const auto& [symbol, value] : options.controls)
        if (! plugin->setControl (symbol, value))
            return fail (plugin->uri() + " has no control input " + symbol + ".");
    if (options.freewheel)
        plugin->setFreewheeling (true); // a plug-in without the port simply runs as it always does

    // Written beside the target and moved over it only when everything succeeded.
    const auto temporary = options.output + ".part";
    SoundFile out;
    out.info.samplerate = in.info.samplerate;
    out.info.channels = outs;
    out.info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    // Audio goes to OUTPUT.part; the real name is only given by the rename at the end.
    out.file = sf_open (temporary.c_str(), SFM_WRITE, &out.info);
    if (out.file == nullptr)
        return fail ("Cannot write " + options.output + ": " + sf_strerror (nullptr) + ".", writeFailed);

    const auto block = (std::size_t) options.blockSize;
    std::vector<float> interleavedIn (block * (std::size_t) fileChannels), interleavedOut (block * (std::size_t) outs);
    // The buffers are never resized, so the pointers taken from them stay valid for the whole
    // loop.
    std::vector<std::vector<float>> inBuffers ((std::size_t) ins, std::vector<float> (block)),
        outBuffers ((std::size_t) outs, std::vector<float> (block));
    std::vector<const float*> inPointers;
    std::vector<float*> outPointers;
    for (auto& b : inBuffers)
        inPointers.push_back (b.data());
    for (auto& b : outBuffers)
        outPointers.push_back (b.data());

    const auto inputLength = (long long) in.info.frames;
    // Input frames plus the rounded tail; 44100 frames with --tail 0.5 at 44100 Hz gives 66150.
    const auto wanted = inputLength + (long long) std::llround (options.tailSeconds * in.info.samplerate);
    // skip is the number of leading output frames to drop.
    long long skip = -1; // known once the plug-in has run a block
    long long position = 0, written = 0;
    float reportedLatency = -1.0f;
    bool ok = true;

    // The first pass always runs because skip is still unknown. After that the loop runs until
    // wanted + skip frames are processed, so the dropped frames are made up with extra frames of
    // silence.
    while (ok && (skip < 0 || position < wanted + skip))
    {
        const auto limit = skip < 0 ? (long long) block : wanted + skip - position;
        // For example, with wanted 22050, skip 512 and blocks of 100, 22562 frames must be
        // processed; after 225 blocks 62 remain, so the last block holds 62.
        const auto n = (int) std::min<long long> ((long long) block, limit);
        // Zeroing the block means frames past the end of the input, and any short read, feed
        // silence.
        std::fill (interleavedIn.begin(), interleavedIn.end(), 0.0f);
        // Reading stays in step with position because each earlier block read n frames while input
        // remained.
        if (position < inputLength)
            sf_readf_float (in.file, interleavedIn.data(), std::min<long long> (n, inputLength - position));
        for (int ch = 0; ch < ins; ++ch)
            for (int i = 0; i < n; ++i)
                inBuffers[(std::size_t) ch][(std::size_t) i] =
                    interleavedIn[(std::size_t) (i * fileChannels + (fileChannels == 1 ? 0 : ch))];

        plugin->run (inPointers.data(), outPointers.data(), n);

        if (skip < 0)
        {
            // The latency is read after the first run, once the plug-in has had a block in which
            // to report it.
            reportedLatency = plugin->latency();
            // Only positive latency with --compensate-latency is dropped, and it is rounded: 512.0
            // gives 512, while -1 (no port) gives 0.
            skip = options.compensateLatency && reportedLatency > 0.0f ? (long long) std::llround (reportedLatency) : 0;
        }

        // first is the first kept frame of this block: with skip 512 and blocks of 100, the sixth
        // block starts at 500 and keeps frames from index 12.
        const auto first = (int) std::clamp<long long> (skip - position, 0, n);
        // Capping at wanted − written makes the file exactly wanted frames long.
        const auto count = (int) std::min<long long> (n - first, wanted - written);
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < outs; ++ch)
            {
                const auto sample = outBuffers[(std::size_t) ch][(std::size_t) (first + i)];
                // A non-finite sample ends the loop after this block, and the file is deleted
                // further down.
                if (! std::isfinite (sample))
                    ok = false;
                interleavedOut[(std::size_t) (i * outs + ch)] = sample;
            }
        // After a short write the file is closed and the partial output deleted, so nothing is
        // left behind.
        if (count > 0 && sf_writef_float (out.file, interleavedOut.data(), count) != count)
        {
            sf_close (out.file);
            out.file = nullptr;
            std::filesystem::remove (temporary, ec);
            return fail ("Writing " + options.output + " failed.", writeFailed);
        }
        written += std::max (count, 0);
        position += n;
        // With wanted 0 there is nothing to write, so the loop stops after the one block that
        // measured the latency.
        if (wanted == 0 && skip >= 0)
            break;
    }

    // Closing before the rename flushes the file, and the null handle keeps the destructor from
    // closing it again.
    sf_close (out.file);
    out.file = nullptr;
    if (! ok)
    {
        std::filesystem::remove (temporary, ec);
        return fail (plugin->uri() + " produced samples that are not finite numbers.", writeFailed);
    }
    // The target is replaced only after every block was written and every sample was finite.
    std::filesystem::rename (temporary, options.output, ec);
    if (ec)
    {
        std::filesystem::remove (temporary, ec);
        return fail ("Writing " + options.output + " failed.", writeFailed);
    }

    if (! options.quiet)
    {
        // A negative latency means the plug-in reported none; otherwise it is rounded to whole
        // frames.
        const auto latencyText = reportedLatency < 0.0f ? std::string ("no latency reported")
                                                        : "latency " + std::to_string (std::lround (reportedLatency));
        std::printf ("%s: %lld frames of %d channels at %d Hz through %s; %s\n", options.output.c_str(), written, outs,
                     in.info.samplerate, plugin->name().c_str(), latencyText.c_str());
    }
    return success;
}
