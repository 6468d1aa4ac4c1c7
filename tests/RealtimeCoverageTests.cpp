/*
 * Checks that processBlock never touches the heap across a grid of parameter-change scenarios and
 * two sample-rate and block-size settings. Each Scenario pairs a name with a Change function. The
 * test calls that function before every block, outside the count, and wraps only the processBlock
 * call in a ScopedAllocationCounter. Combine crosses every scenario with both Settings, and
 * caseName and the PrintTo overloads turn each pair into a readable test name.
 */
#include "support/AllocationCounter.h"
#include "support/TestHelpers.h"

namespace
{
using vnd::test::setPlain;

// A change made between blocks, as the host or the message thread would make it. It runs
// outside the allocation count: only processBlock itself must stay off the heap.
using Change = void (*) (VandrelAudioProcessor&, int block);

// Sets one plain value on the given suffix for all eight voices, building each ID with
// vnd::IDs::voice for i from 0 to 7.
void setAllVoices (VandrelAudioProcessor& p, const char* suffix, float plain)
{
    for (int i = 0; i < 8; ++i)
        setPlain (p, vnd::IDs::voice (i, suffix), plain);
}

// Changes engines only on block 0, so the rest of the run measures steady processing with that
// engine. The template argument makes each engine its own plain function, which converts to a
// Change pointer.
template <int engine>
void sameEngineEverywhere (VandrelAudioProcessor& p, int block)
{
    if (block == 0)
        setAllVoices (p, "engine", (float) engine);
}

struct Scenario
{
    const char* name;
    Change change;
};

const Scenario scenarios[] = {
    { "AllBBD", sameEngineEverywhere<0> },
    { "AllGranular", sameEngineEverywhere<1> },
    { "AllTape", sameEngineEverywhere<2> },
    { "AllSpectral", sameEngineEverywhere<3> },
    // Switches land every few blocks, so some arrive while the previous crossfade still runs.
    { "EngineSwitches",
      [] (VandrelAudioProcessor& p, int block)
      {
          // Every third block, each voice i gets engine (i + block / 3) & 3, so all voices switch
          // together and the four indices rotate. For example, block 3 gives voice 0 engine 1 and
          // voice 3 engine 0.
          if (block % 3 == 0)
              for (int i = 0; i < 8; ++i)
                  setPlain (p, vnd::IDs::voice (i, "engine"), (float) ((i + block / 3) & 3));
      } },
    { "FormantOnOff",
      [] (VandrelAudioProcessor& p, int block)
      {
          // At block 0, even voices get -6 and odd voices get 6. At block 4 every voice gets 0,
          // and the pattern alternates every fourth block after that.
          if (block % 4 == 0)
              for (int i = 0; i < 8; ++i)
                  setPlain (p, vnd::IDs::voice (i, "formant"), (block / 4) % 2 ? 0.0f : (i % 2 ? 6.0f : -6.0f));
      } },
    { "FactoryPresetLoads",
      [] (VandrelAudioProcessor& p, int block)
      {
          // Every fifth block loads factory preset block / 5, so successive loads walk the table
          // one index at a time.
          if (block % 5 == 0)
              p.presetManager.loadFactoryPreset (block / 5);
      } },
    { "BypassOnOff",
      [] (VandrelAudioProcessor& p, int block)
      {
          // Bypass turns on at block 0, off at block 2, on at block 4, and so on.
          if (block % 2 == 0)
              setPlain (p, "bypass", (block / 2) % 2 ? 0.0f : 1.0f);
      } },
    { "SoloAndEnable",
      [] (VandrelAudioProcessor& p, int block)
      {
          // Solo and enable cycle through voices at different speeds. At block 15, for example,
          // voice index 5 gets solo off and voice index 3 gets enabled on.
          if (block % 3 == 0)
          {
              setPlain (p, vnd::IDs::voice ((block / 3) % 8, "solo"), (block / 3) % 2 ? 0.0f : 1.0f);
              setPlain (p, vnd::IDs::voice ((block / 5) % 8, "enabled"), (block / 5) % 2 ? 1.0f : 0.0f);
          }
      } },
};

struct Setting
{
    double sampleRate;
    int blockSize;
};

using Case = std::tuple<Scenario, Setting>;

// Truncates the rate to an integer, for example "48000Hz_128".
std::string nameOf (const Setting& s) { return std::to_string ((int) s.sampleRate) + "Hz_" + std::to_string (s.blockSize); }

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
void PrintTo (const Scenario& s, std::ostream* os) { *os << s.name; }
void PrintTo (const Setting& s, std::ostream* os) { *os << nameOf (s); }

// GoogleTest needs parameter names that are unique and contain only letters, digits or
// underscores, for example EngineSwitches_44100Hz_1000.
std::string caseName (const ::testing::TestParamInfo<Case>& info)
{
    const auto& [scenario, setting] = info.param;
    return std::string (scenario.name) + "_" + nameOf (setting);
}

class RealtimeCoverage : public ::testing::TestWithParam<Case>
{
};

TEST_P (RealtimeCoverage, ProcessBlockAllocatesNothing)
{
    const auto& [scenario, setting] = GetParam();
    VandrelAudioProcessor p;
    // All voices are enabled before prepareToPlay, so every voice's path runs in every scenario.
    setAllVoices (p, "enabled", 1.0f);
    p.prepareToPlay (setting.sampleRate, setting.blockSize);

    juce::AudioBuffer<float> buffer (2, setting.blockSize);
    juce::MidiBuffer midi;
    juce::Random r (5);

    // At least a second of audio, and enough blocks for every factory preset to be loaded once.
    const auto presets = (int) vnd::factoryTable().size();
    // At 48000 Hz and 128 samples the rate term gives 375 blocks. At 44100 Hz and 1000 samples it
    // gives only 44, so the preset term sets the length.
    const int blocks = std::max (5 * presets + 5, (int) setting.sampleRate / setting.blockSize);

    std::size_t allocations = 0;
    for (int b = 0; b < blocks; ++b)
    {
        // The change runs before the counter exists, so setting parameters or loading presets may
        // allocate freely.
        scenario.change (p, b);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < setting.blockSize; ++i)
                buffer.setSample (ch, i, r.nextFloat() - 0.5f);

        vnd::test::ScopedAllocationCounter counter;
        p.processBlock (buffer, midi);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0u);
}

INSTANTIATE_TEST_SUITE_P (EveryPath, RealtimeCoverage,
                          ::testing::Combine (::testing::ValuesIn (scenarios),
                                              ::testing::Values (Setting { 48000.0, 128 }, Setting { 44100.0, 1000 })),
                          caseName);
} // namespace
