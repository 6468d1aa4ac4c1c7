#include "FramePlans.h"

#include <cstdlib>
#include <mutex>

#include <fftw3.h>

namespace vnd::dsp
{
namespace
{
    // FFTW's planner is not reentrant, and more than this library plans with it in one
    // process (juce::dsp::FFT under a lock of its own, other instances on other threads):
    // from here on FFTW guards every planner call with a lock of its own. Done while the
    // library loads, before any host thread can plan.
    const bool plannerGuarded = []
    {
        fftwf_make_planner_thread_safe();
        return true;
    }();

    // Our own planner calls also go one at a time through this lock, so that the order
    // between them is one that tools outside FFTW (a thread sanitizer) can see.
    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }
} // namespace

FramePlans::~FramePlans()
{
    release();
}

void FramePlans::release() noexcept
{
    const std::scoped_lock lock (plannerLock());
    if (forwardPlan != nullptr)
        fftwf_destroy_plan (forwardPlan);
    if (inversePlan != nullptr)
        fftwf_destroy_plan (inversePlan);
    forwardPlan = inversePlan = nullptr;
}

void FramePlans::plan (std::complex<float>* time, std::complex<float>* frequency, int size)
{
    if (isPlanned() && time == timeBuffer && frequency == frequencyBuffer && size == points)
        return;
    release();
    (void) plannerGuarded;
    const std::scoped_lock lock (plannerLock());

    // FFTW_ESTIMATE: the same plan on every run and machine of one instruction set, and no
    // trial transforms over the buffers; FFTW_PRESERVE_INPUT keeps each transform's input.
    auto* t = reinterpret_cast<fftwf_complex*> (time);
    auto* f = reinterpret_cast<fftwf_complex*> (frequency);
    forwardPlan = fftwf_plan_dft_1d (size, t, f, FFTW_FORWARD, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    inversePlan = fftwf_plan_dft_1d (size, f, t, FFTW_BACKWARD, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
    if (forwardPlan == nullptr || inversePlan == nullptr)
        std::abort(); // a complex transform of any length always has a plan
    timeBuffer = time;
    frequencyBuffer = frequency;
    points = size;
}

void FramePlans::forward() const noexcept
{
    fftwf_execute (forwardPlan);
}

void FramePlans::inverse() const noexcept
{
    fftwf_execute (inversePlan);
    const float scale = 1.0f / static_cast<float> (points);
    float* v = reinterpret_cast<float*> (timeBuffer);
    for (int i = 0; i < 2 * points; ++i)
        v[i] *= scale;
}

std::string FramePlans::describe() const
{
    if (forwardPlan == nullptr)
        return {};
    char* text = fftwf_sprint_plan (forwardPlan);
    std::string s = text != nullptr ? text : "";
    std::free (text);
    return s;
}
} // namespace vnd::dsp
