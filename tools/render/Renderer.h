#pragma once

#include <cstdio>

#include <juce_core/juce_core.h>

namespace vnd::render
{
// What the command line asks for.
struct Options
{
    juce::Array<juce::File> inputs;   // one in the single form, any number in a batch
    juce::File output;                // the single form's OUTPUT
    juce::File outputFolder;          // a batch's -o folder; the default File() in the single form
    juce::String format;              // a batch's --format; empty for the default (wav)
    juce::String preset;              // factory preset name or index; empty for none
    juce::File presetFile;            // none when it is the default File()
    juce::StringArray settings;       // "ID=VALUE", applied in order
    int blockSize = 512;
    double tailSeconds = 0.0;
    bool compensateLatency = false;
    int bitDepth = 0;                 // 16, 24, or 32 for float; 0 for the format's default
    int quality = -1;                 // Ogg Vorbis quality 0 to 10; -1 for the default
    int jobs = 0;                     // files rendered at once in a batch; 0 for one per core
    bool quiet = false;
    bool help = false;
    bool listPresets = false;

    bool isBatch() const { return outputFolder != juce::File(); }
};

// Exit codes: 0 success, 1 the output could not be written completely, 2 bad input. A batch
// exits with the worst of its files' codes.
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

// Runs the whole program: parses, renders and reports. An output file appears only when
// everything for it succeeded. Call it on the message thread of a JUCE runtime: processors
// are created and set up there, and only rendered on worker threads.
int run (const juce::StringArray& args, std::FILE* out, std::FILE* err);
} // namespace vnd::render
