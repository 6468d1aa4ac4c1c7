#pragma once

#include <cstdio>

#include <juce_core/juce_core.h>

namespace vnd::render
{
// What the command line asks for.
struct Options
{
    juce::File input, output;
    juce::String preset;              // factory preset name or index; empty for none
    juce::File presetFile;            // none when it is the default File()
    juce::StringArray settings;       // "ID=VALUE", applied in order
    int blockSize = 512;
    double tailSeconds = 0.0;
    bool compensateLatency = false;
    int bitDepth = 32;                // 16, 24, or 32 for float
    bool quiet = false;
    bool help = false;
};

// Exit codes: 0 success, 1 the output could not be written completely, 2 bad input.
enum ExitCode
{
    success = 0,
    writeFailed = 1,
    badInput = 2
};

// Fills `options` from the arguments (without the program name). Returns an empty string
// on success, otherwise a one-line error.
juce::String parseArguments (const juce::StringArray& args, Options& options);

juce::String usage();

// Runs the whole program: parses, renders and reports. The output file appears only
// when everything succeeded. Needs a JUCE message manager (the parameter tree uses timers).
int run (const juce::StringArray& args, std::FILE* out, std::FILE* err);
} // namespace vnd::render
