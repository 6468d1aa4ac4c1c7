#include <barrier>
#include <cmath>
#include <memory>
#include <thread>

#include "support/TestHelpers.h"

// The FFT engine's planner keeps process-wide state, so making or destroying a plan while
// another thread does the same corrupts it. FFTW is compiled without ThreadSanitizer,
// which therefore cannot see that state: this binary wraps the planner's entry points
// (-Wl,--wrap in tests/CMakeLists.txt) and counts every call in one plain record, so
// two planner calls that no lock orders become a data race ThreadSanitizer reports.
extern "C"
{
void* __real_fftwf_plan_dft_1d (int, void*, void*, int, unsigned);
void* __real_fftwf_plan_dft_r2c_1d (int, void*, void*, unsigned);
void* __real_fftwf_plan_dft_c2r_1d (int, void*, void*, unsigned);
void __real_fftwf_destroy_plan (void*);
}

namespace
{
struct PlannerCalls
{
    long made = 0;
    long destroyed = 0;
};

PlannerCalls planner; // deliberately unsynchronised: the planner's callers must serialise
} // namespace

extern "C"
{
void* __wrap_fftwf_plan_dft_1d (int n, void* in, void* out, int sign, unsigned flags)
{
    ++planner.made;
    return __real_fftwf_plan_dft_1d (n, in, out, sign, flags);
}

void* __wrap_fftwf_plan_dft_r2c_1d (int n, void* in, void* out, unsigned flags)
{
    ++planner.made;
    return __real_fftwf_plan_dft_r2c_1d (n, in, out, flags);
}

void* __wrap_fftwf_plan_dft_c2r_1d (int n, void* in, void* out, unsigned flags)
{
    ++planner.made;
    return __real_fftwf_plan_dft_c2r_1d (n, in, out, flags);
}

void __wrap_fftwf_destroy_plan (void* plan)
{
    ++planner.destroyed;
    __real_fftwf_destroy_plan (plan);
}
}

namespace
{
constexpr int blockSize = 512;
constexpr int blocksPerRun = 24;

std::unique_ptr<VandrelAudioProcessor> makeEightSpectralVoices()
{
    auto p = std::make_unique<VandrelAudioProcessor>();
    for (int i = 0; i < 8; ++i)
    {
        vnd::test::setPlain (*p, vnd::IDs::voice (i, "enabled"), 1.0f);
        vnd::test::setPlain (*p, vnd::IDs::voice (i, "engine"), 3.0f);
        vnd::test::setPlain (*p, vnd::IDs::voice (i, "character"), 0.6f);
    }
    return p;
}

std::vector<std::vector<float>> input()
{
    return { vnd::test::noise (blockSize * blocksPerRun, 0.3f, 5), vnd::test::noise (blockSize * blocksPerRun, 0.3f, 6) };
}

float largestDifference (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b)
{
    float worst = 0.0f;
    for (size_t ch = 0; ch < a.size(); ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
            if (const float e = std::abs (a[ch][i] - b[ch][i]); ! (e <= worst))
                worst = e;
    return worst;
}

TEST (InstanceThreading, PlansAreMadeInPrepareNeverWhileProcessingAndReleasedWithTheProcessor)
{
    const auto before = planner;
    auto p = makeEightSpectralVoices();
    EXPECT_EQ (planner.made, before.made) << "constructing an instance plans nothing";

    p->prepareToPlay (48000.0, blockSize);
    const auto prepared = planner;
    EXPECT_GT (prepared.made, before.made);

    vnd::test::render (*p, input(), blockSize);
    p->prepareToPlay (96000.0, 256);
    vnd::test::render (*p, input(), 256);
    EXPECT_EQ (planner.made, prepared.made) << "processing and preparing again reuse the plans";

    p.reset();
    EXPECT_EQ (planner.destroyed - before.destroyed, prepared.made - before.made) << "every plan is destroyed";
}

// Hosts create, prepare, run and destroy instances on several threads at once while a
// session loads. Each thread's instance must sound exactly as one made alone; under
// ThreadSanitizer the run must also pass without a report.
TEST (InstanceThreading, ManyInstancesArePreparedRunAndDestroyedOnManyThreadsAtOnce)
{
    constexpr std::array<double, 4> rates { 44100.0, 48000.0, 96000.0, 22050.0 };
    constexpr int rounds = 3;
    const auto in = input();

    std::array<std::vector<std::vector<float>>, rates.size()> alone;
    for (size_t t = 0; t < rates.size(); ++t)
    {
        auto p = makeEightSpectralVoices();
        p->prepareToPlay (rates[t], blockSize);
        alone[t] = vnd::test::render (*p, in, blockSize);
    }

    // Each phase starts on every thread at once, so constructors, prepares, renders and
    // destructors of different instances overlap.
    std::barrier sync ((std::ptrdiff_t) rates.size());
    std::array<float, rates.size()> worst {};
    std::vector<std::thread> threads;
    std::atomic<int> running { (int) rates.size() };
    for (size_t t = 0; t < rates.size(); ++t)
        threads.emplace_back ([&, t]
        {
            for (int round = 0; round < rounds; ++round)
            {
                sync.arrive_and_wait();
                auto p = makeEightSpectralVoices();
                sync.arrive_and_wait();
                p->prepareToPlay (rates[t], blockSize);
                const auto out = vnd::test::render (*p, in, blockSize);
                worst[t] = std::max (worst[t], largestDifference (out, alone[t]));
                sync.arrive_and_wait();
                p.reset();
            }
            --running;
        });
    vnd::test::joinWhileDispatching (threads, running);

    for (size_t t = 0; t < rates.size(); ++t)
        EXPECT_EQ (worst[t], 0.0f) << "instance at " << rates[t] << " Hz differs from one made alone";
}
} // namespace
