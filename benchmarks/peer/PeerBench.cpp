// Side-by-side cost of Vandrel's LV2 and the chorus a Linux user would otherwise pick
// (Calf Multi Chorus), both run through the same lilv host path, plus Vandrel's memory per
// instance. Prints figures only; nothing here passes or fails on a time.

#include "Lv2Host.h"

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using vnd::lv2host::Instance;
using vnd::lv2host::World;

// Passed to instantiate in place of the bundle path for the cases that are not Vandrel's.
constexpr const char* calfUri = "http://calf.sourceforge.net/plugins/MultiChorus";

struct Options
{
    std::string bundle = VANDREL_LV2_BUNDLE;
    double seconds = 4.0;   // audio per timed run
    int repeats = 5;        // timed runs per case; the best counts
    std::vector<int> blocks { 32, 64, 512 }; // every case runs at each block size
    int instances = 8;      // extra instances for the memory figure
};

// CPU time of the calling thread only, so work on other threads and time spent waiting for a core
// are not counted.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// The first three fields, the 1, 5 and 15 minute load averages, printed at start and end to show
// how busy the machine was.
std::string loadAverage()
{
    std::ifstream file ("/proc/loadavg");
    std::string a, b, c;
    file >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Reads the VmRSS line in KiB; atol skips the spaces after the six-character tag and stops at the
// unit. Gives 0 if no such line is found.
long residentKiB()
{
    std::ifstream file ("/proc/self/status");
    std::string line;
    while (std::getline (file, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atol (line.c_str() + 6);
    return 0;
}

// Heap in use as glibc counts it: bytes allocated from the arenas plus bytes in blocks mapped on
// their own.
double heapInUseKiB()
{
    const auto info = mallinfo2();
    return (double) (info.uordblks + info.hblkhd) / 1024.0;
}

// One measured setup: vandrel chooses between the bundle and the peer plugin, voices is its voice
// count, and configure returns false when a setting could not be applied.
struct Case
{
    std::string label;
    bool vandrel;
    int voices;
    std::function<bool (Instance&)> configure;
};

// Runs `seconds` of stereo noise through the instance, `repeats` times after a warm-up, and
// returns the best CPU seconds spent per second of audio.
double measure (Instance& plugin, const Options& options, int blockSize, double sampleRate)
{
    const auto block = (std::size_t) blockSize;
    std::vector<float> inL (block), inR (block), outL (block), outR (block);
    std::mt19937 random (1234);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    for (std::size_t i = 0; i < block; ++i)
    {
        inL[i] = noise (random);
        inR[i] = noise (random);
    }
    // The inputs are const and the outputs go to separate buffers, so the same noise block feeds
    // every run.
    const float* ins[] { inL.data(), inR.data() };
    float* outs[] { outL.data(), outR.data() };

    // One block more than the truncated count, so at least the requested audio runs: 4 s at 48 kHz
    // in 512-sample blocks is 375 + 1 = 376 blocks, about 4.01 s.
    const auto blocksFor = [&] (double seconds) { return (long) (seconds * sampleRate / (double) block) + 1; };
    // Lets parameter ramps, engine crossfades and warm-ups settle before timing.
    for (long b = 0, n = blocksFor (1.0); b < n; ++b)
        plugin.run (ins, outs, blockSize);

    // The lowest cost over the repeats is kept, the run least disturbed by other load; 1e300
    // starts above any real figure.
    double best = 1.0e300;
    const auto blocks = blocksFor (options.seconds);
    // The divisor is the audio actually run, not options.seconds, because blocksFor rounds up.
    const auto audioSeconds = (double) blocks * (double) block / sampleRate;
    for (int r = 0; r < options.repeats; ++r)
    {
        const auto start = threadCpuSeconds();
        for (long b = 0; b < blocks; ++b)
            plugin.run (ins, outs, blockSize);
        best = std::min (best, (threadCpuSeconds() - start) / audioSeconds);
    }
    return best;
}

// Applies the values in order and stops at the first one the instance rejects, printing its error;
// values set before it stay set.
bool setAll (Instance& plugin, const std::vector<std::pair<std::string, float>>& values)
{
    for (const auto& [name, value] : values)
        if (const auto error = plugin.setParameter (name, value); ! error.empty())
        {
            std::fprintf (stderr, "vandrel_peer_bench: %s\n", error.c_str());
            return false;
        }
    return true;
}

// Parameter names count voices from 1; turning on v5 to v8 gives eight voices where the defaults
// case has four.
std::vector<std::pair<std::string, float>> voices5to8On()
{
    std::vector<std::pair<std::string, float>> values;
    for (int v = 5; v <= 8; ++v)
        values.push_back ({ "v" + std::to_string (v) + "_enabled", 1.0f });
    return values;
}

// Every flag takes a value, so a trailing flag or an unknown one fails the parse. atof and atoi
// give 0 on bad text, which the final check rejects.
bool parseArguments (int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (arg == "--bundle")
            options.bundle = value;
        else if (arg == "--seconds")
            options.seconds = std::atof (value);
        else if (arg == "--repeats")
            options.repeats = std::atoi (value);
        else if (arg == "--block")
        {
            // --block replaces the default list: "32,64" gives 32 and 64. An empty value leaves
            // the list empty and fails the final check. A trailing comma is accepted.
            options.blocks.clear();
            for (const char* at = value; *at != '\0';)
            {
                char* end = nullptr;
                options.blocks.push_back ((int) std::strtol (at, &end, 10));
                // Rejects a value with no digits, a size of 0 or less, or any character other than
                // a comma after a number.
                if (end == at || options.blocks.back() <= 0 || (*end != ',' && *end != '\0'))
                    return false;
                at = *end == ',' ? end + 1 : end;
            }
        }
        else if (arg == "--instances")
            options.instances = std::atoi (value);
        else
            return false;
    }
    // Seconds, repeats and instances must all be positive, and at least one block size must be
    // given.
    return options.seconds > 0.0 && options.repeats > 0 && ! options.blocks.empty() && options.instances > 0;
}
} // namespace

int main (int argc, char** argv)
{
    Options options;
    // On a failed parse the usage is printed and the program exits with 2.
    if (! parseArguments (argc, argv, options))
    {
        std::fprintf (stderr, "usage: vandrel_peer_bench [--bundle PATH] [--seconds S] [--repeats N] [--block N[,N...]] [--instances N]\n");
        return 2;
    }

    constexpr double rate = 48000.0;
    // One host world serves every instance of both plugins, in the timing runs and the memory
    // runs.
    World world;
    std::string blockList;
    for (const int b : options.blocks)
        blockList += (blockList.empty() ? "" : ", ") + std::to_string (b);
    std::printf ("Vandrel %s against Calf Multi Chorus through the lilv host: 48 kHz stereo, blocks of %s samples,\n"
                 "best of %d runs of %.1f s each, CPU time of the processing thread.\nload average at start: %s\n",
                 options.bundle.c_str(), blockList.c_str(), options.repeats, options.seconds, loadAverage().c_str());

    // Cases 0 to 3 are Vandrel's and 4 and 5 the peer's; ratio below pairs them by these indexes,
    // so reordering the list changes the comparisons.
    const std::vector<Case> cases {
        { "Vandrel, 8 BBD voices", true, 8, [] (Instance& p) {
             auto values = voices5to8On();
             for (int v = 1; v <= 8; ++v)
                 values.push_back ({ "v" + std::to_string (v) + "_engine", 0.0f });
             return setAll (p, values);
         } },
        { "Vandrel, 4 voices (defaults, = \"Init\")", true, 4, [] (Instance&) { return true; } },
        { "Vandrel, all four engines twice", true, 8, [] (Instance& p) { return setAll (p, voices5to8On()); } },
        { "Vandrel, 8 Spectral, Character 1, Fb 0.85", true, 8, [] (Instance& p) {
             auto values = voices5to8On();
             for (int v = 1; v <= 8; ++v)
                 for (const auto& [suffix, value] : { std::pair { "_engine", 3.0f }, { "_character", 1.0f }, { "_feedback", 0.85f } })
                     values.push_back ({ "v" + std::to_string (v) + suffix, value });
             return setAll (p, values);
         } },
        { "Calf Multi Chorus, 8 voices", false, 8, [] (Instance& p) { return p.setControl ("voices", 8.0f); } },
        { "Calf Multi Chorus, 4 voices", false, 4, [] (Instance& p) { return p.setControl ("voices", 4.0f); } },
    };

    for (const int block : options.blocks)
    {
        std::printf ("\n%d-sample blocks:\n", block);
        // -1 marks a case that did not run; ratio skips any pair that holds such a figure.
        std::vector<double> figures (cases.size(), -1.0);
        for (std::size_t c = 0; c < cases.size(); ++c)
        {
            std::string error;
            // A fresh instance per case and block size, released at the end of the iteration, so
            // no state carries from one case to the next.
            auto plugin = world.instantiate (cases[c].vandrel ? options.bundle : calfUri, { rate, block }, error);
            // A rejected setting is also reported as unavailable; in that case error holds only
            // what instantiate wrote.
            if (plugin == nullptr || ! cases[c].configure (*plugin))
            {
                std::printf ("%-42s  unavailable: %s\n", cases[c].label.c_str(), error.c_str());
                continue;
            }
            figures[c] = measure (*plugin, options, block, rate);
            // figures[c] is CPU seconds per second of audio: 0.005 prints as 5.00 ms, 0.50 % and
            // 200.0x realtime.
            std::printf ("%-42s  %7.2f ms CPU per s of audio  (%5.2f %% of one core, %6.1fx realtime)\n", cases[c].label.c_str(),
                         figures[c] * 1000.0, figures[c] * 100.0, 1.0 / figures[c]);
            // Flushed so that each line appears as soon as its case finishes.
            std::fflush (stdout);
        }

        std::printf ("Vandrel / Calf at equal voice count, %d-sample blocks:\n", block);
        const auto ratio = [&] (std::size_t vandrel, std::size_t calf) {
            if (figures[vandrel] > 0.0 && figures[calf] > 0.0)
                std::printf ("  %-40s / %-28s  %6.2f\n", cases[vandrel].label.c_str(), cases[calf].label.c_str(),
                             figures[vandrel] / figures[calf]);
        };
        // Each pair has equal voice counts: eight BBD voices and all engines twice against eight
        // peer voices, then the defaults against four.
        ratio (0, 4);
        ratio (2, 4);
        ratio (1, 5);
    }

    // Memory: one instance first, so the library, JUCE's statics and the host's tables are
    // already in place; then the growth per extra instance, with the earlier ones kept alive
    // so freed memory is not simply reused.
    std::printf ("\nMemory per Vandrel instance (%d extra instances, each run for one 512-sample block):\n", options.instances);
    // Holds instances across both rates, so the 96 kHz growth is measured with every 48 kHz
    // instance still allocated.
    std::vector<std::unique_ptr<Instance>> alive;
    for (const double memoryRate : { 48000.0, 96000.0 })
    {
        std::string error;
        const auto addInstance = [&] {
            constexpr int block = 512;
            auto p = world.instantiate (options.bundle, { memoryRate, block }, error);
            if (p == nullptr)
                return false;
            // Zero-filled input feeds both channels; memory that the first processed block touches
            // is counted with the instance.
            std::vector<float> in ((std::size_t) block), outL (in.size()), outR (in.size());
            const float* ins[] { in.data(), in.data() };
            float* outs[] { outL.data(), outR.data() };
            p->run (ins, outs, block);
            alive.push_back (std::move (p));
            return true;
        };
        // The first instance at each rate is the baseline and is not counted; if it fails, neither
        // this rate nor any later one is measured.
        if (! addInstance())
        {
            std::printf ("  unavailable: %s\n", error.c_str());
            break;
        }
        const auto rssBefore = residentKiB();
        const auto heapBefore = heapInUseKiB();
        for (int i = 0; i < options.instances; ++i)
            addInstance();
        // Growth per instance: for example, 8 extra instances that raise the resident set by 4000
        // KiB print +500 KiB.
        const auto rssGrowth = (double) (residentKiB() - rssBefore) / options.instances;
        const auto heapGrowth = (heapInUseKiB() - heapBefore) / options.instances;
        std::printf ("  %3.0f kHz: resident set +%.0f KiB, heap in use +%.0f KiB per instance\n", memoryRate / 1000.0,
                     rssGrowth, heapGrowth);
    }

    // Printed again so that a change in load during the runs can be seen next to the start figure.
    std::printf ("\nload average at end: %s\n", loadAverage().c_str());
    return 0;
}
