#include <gtest/gtest.h>

// The fuzzers' own bodies, renamed so both fit one program, replay their corpora on every
// test run: the inputs that once found faults keep guarding the restore path. A broken
// invariant aborts with a line saying which, as it does under the fuzzer.
#define LLVMFuzzerTestOneInput replayStateInput
#include "fuzz/StateFuzzer.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput replayPresetFileInput
#include "fuzz/PresetFileFuzzer.cpp"
#undef LLVMFuzzerTestOneInput

namespace
{
struct Corpus
{
    const char* folder;
    int (*replay) (const std::uint8_t*, std::size_t);
};

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
void PrintTo (const Corpus& c, std::ostream* os) { *os << c.folder; }

class FuzzCorpus : public ::testing::TestWithParam<Corpus>
{
};

TEST_P (FuzzCorpus, EveryInputKeepsTheStateSound)
{
    const juce::File folder { VANDREL_SOURCE_DIR "/tests/fuzz/corpus/" + juce::String (GetParam().folder) };
    const auto inputs = folder.findChildFiles (juce::File::findFiles, false);
    ASSERT_FALSE (inputs.isEmpty()) << folder.getFullPathName();

    for (const auto& input : inputs)
    {
        SCOPED_TRACE (input.getFileName());
        juce::MemoryBlock data;
        ASSERT_TRUE (input.loadFileAsData (data));
        EXPECT_EQ (GetParam().replay (static_cast<const std::uint8_t*> (data.getData()), data.getSize()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Replay, FuzzCorpus,
                          ::testing::Values (Corpus { "state", replayStateInput }, Corpus { "preset_file", replayPresetFileInput }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.folder); });
} // namespace
