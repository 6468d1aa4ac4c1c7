#pragma once

// FFTW plans of one transform length over one pair of buffers, made outside the audio thread
// and run on it. The buffers must keep the alignment they had when planned (members of an
// engine declared alignas (64) do), so FFTW picks its SIMD codelets for them.

#include <complex>
#include <string>

struct fftwf_plan_s;

namespace vnd::dsp
{
class FramePlans
{
public:
    FramePlans() = default;
    FramePlans (const FramePlans&) = delete;
    FramePlans& operator= (const FramePlans&) = delete;
    ~FramePlans();

    // Plans the forward and inverse complex transforms of `size` points between the two
    // buffers (their contents are kept). Allocates and takes FFTW's planner lock: never
    // during a block. Planning again for the same buffers and size keeps the plans.
    void plan (std::complex<float>* time, std::complex<float>* frequency, int size);

    // time to frequency, unscaled; frequency to time, scaled by 1 / size, as juce::dsp::FFT.
    void forward() const noexcept;
    void inverse() const noexcept;

    bool isPlanned() const noexcept { return forwardPlan != nullptr; }

    // FFTW's own account of the forward plan, codelets included, for checking what it runs.
    std::string describe() const;

private:
    fftwf_plan_s* forwardPlan = nullptr;
    fftwf_plan_s* inversePlan = nullptr;
    std::complex<float>* timeBuffer = nullptr;
    std::complex<float>* frequencyBuffer = nullptr;
    int points = 0;

    void release() noexcept;
};
} // namespace vnd::dsp
