// Chooses the vector maths library: cost per call and largest error against libm
// of tanh, sin, sincos, atan2 and exp, over the ranges the engines feed them, for
// xsimd, SLEEF and Highway at AVX2 width. Built with -mavx2 -mfma; run it alone.

#include <xsimd/xsimd.hpp>

#if VANDREL_HAVE_SLEEF
 #include <sleef.h>
#endif

#if VANDREL_HAVE_HWY
 #include <hwy/highway.h>
 #include <hwy/contrib/math/math-inl.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
// 65536 values per function, a multiple of 8: every kernel reads and writes 8 lanes from index i,
// so count must stay a multiple of 8 or the last call runs past the vectors.
constexpr std::size_t count = 1 << 16;
// Each function is timed 60 times, and only the fastest round is kept.
constexpr int rounds = 60;

using Batch = xsimd::batch<float, xsimd::avx2>;

// Distance in representable floats; the sign-magnitude order made monotone.
std::int64_t ulps (float a, float b)
{
    // Maps a float to an integer that grows with the float's value: non-negative bit patterns
    // stand as they are, and negative ones become INT32_MIN minus the pattern. Both zeros map to 0
    // (the bits of -0.0f read as INT32_MIN), the smallest positive denormal to 1 and the smallest
    // negative one to -1, so neighbouring floats across zero are 1 apart.
    const auto key = [] (float f)
    {
        std::int32_t i;
        // memcpy reads the bit pattern without breaking aliasing rules.
        std::memcpy (&i, &f, 4);
        return i < 0 ? static_cast<std::int64_t> (INT32_MIN) - i : static_cast<std::int64_t> (i);
    };
    // The difference is taken in 64 bits because the keys span nearly the full 32-bit range, so
    // two keys can differ by almost 2^32.
    return std::llabs (key (a) - key (b));
}

// b is the second operand; only atan2 reads it, and the other references and kernels ignore it.
struct Inputs
{
    std::vector<float> a, b;
};

Inputs uniform (float lo, float hi, float lo2 = 0.0f, float hi2 = 0.0f)
{
    // The fixed seed 7 gives every library row of a function, and every run, the same inputs.
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> da (lo, hi), db (lo2, hi2);
    Inputs in { std::vector<float> (count), std::vector<float> (count) };
    // a and b are drawn alternately from the one generator, so the a sequence also depends on the
    // b draws in between.
    for (std::size_t i = 0; i < count; ++i)
    {
        in.a[i] = da (rng);
        in.b[i] = db (rng);
    }
    return in;
}

// Runs `kernel` over every input (8 at a time) and returns the best time per value in ns.
double timePerValue (const std::function<void (const float*, const float*, float*, float*)>& kernel, const Inputs& in,
                     std::vector<float>& out1, std::vector<float>& out2)
{
    double best = 1.0e30;
    for (int r = 0; r < rounds; ++r)
    {
        const auto t0 = std::chrono::steady_clock::now();
        // Steps 8 at a time, the width of one AVX2 float batch; the output buffers keep the last
        // round's results, which report then checks.
        for (std::size_t i = 0; i < count; i += 8)
            kernel (in.a.data() + i, in.b.data() + i, out1.data() + i, out2.data() + i);
        const auto t1 = std::chrono::steady_clock::now();
        // Round time divided by all values: 131072 ns for 65536 values gives 2.0 ns per value.
        // Keeping the minimum keeps the least disturbed round.
        best = std::min (best, std::chrono::duration<double, std::nano> (t1 - t0).count() / count);
    }
    return best;
}

struct Function
{
    std::string name, range;
    Inputs inputs;
    // libm's float answer for one input, written to one or two outputs.
    std::function<void (float, float, float&, float&)> reference;
    // Set only for sincos, whose second output is compared too.
    bool twoOutputs = false;
};

void report (const Function& fn, const char* library,
             const std::function<void (const float*, const float*, float*, float*)>& kernel)
{
    // o2 is allocated even for one-output functions because every kernel is handed an o2 pointer
    // and the libm kernel binds o2[k] as a reference.
    std::vector<float> o1 (count), o2 (count);
    const double ns = timePerValue (kernel, fn.inputs, o1, o2);
    std::int64_t worst = 0;
    double worstAbs = 0.0;
    for (std::size_t i = 0; i < count; ++i)
    {
        float r1 = 0.0f, r2 = 0.0f;
        // Reference values are computed after timing, outside the timed loop.
        fn.reference (fn.inputs.a[i], fn.inputs.b[i], r1, r2);
        // One worst-case ulp count and one worst absolute error cover both outputs of sincos
        // together.
        worst = std::max (worst, ulps (o1[i], r1));
        // Differences are taken in double so the subtraction itself adds no float rounding.
        worstAbs = std::max (worstAbs, std::abs (static_cast<double> (o1[i]) - r1));
        if (fn.twoOutputs)
        {
            worst = std::max (worst, ulps (o2[i], r2));
            worstAbs = std::max (worstAbs, std::abs (static_cast<double> (o2[i]) - r2));
        }
    }
    std::printf ("%-7s %-22s %-9s %8.3f ns/value %6lld ulp  %.2e abs\n", fn.name.c_str(), fn.range.c_str(), library, ns,
                 static_cast<long long> (worst), worstAbs);
}

// Adapts a batch operation to the pointer-kernel form report takes: it loads 8 floats from each
// input with unaligned loads, since vector storage gives no 32-byte alignment promise, and leaves
// the storing to op.
template <typename Op>
auto xs (Op op)
{
    return [op] (const float* a, const float* b, float* o1, float* o2)
    { op (Batch::load_unaligned (a), Batch::load_unaligned (b), o1, o2); };
}

#if VANDREL_HAVE_HWY
namespace hn = hwy::HWY_NAMESPACE;
// A 256-bit tag gives 8 float lanes, matching Batch and the SLEEF f8 calls.
const hn::Full256<float> hd;
#endif
} // namespace

int main()
{
    constexpr float pi = 3.14159265f;
    std::vector<Function> fns;
    // Saturator arguments: (feedback * y + x) * drive, drive up to 4.5.
    fns.push_back ({ "tanh", "[-10, 10]", uniform (-10.0f, 10.0f), [] (float a, float, float& r, float&) { r = std::tanh (a); } });
    // The LFOs and grain windows: sin (2 pi phase), phase in [0, 1).
    fns.push_back ({ "sin", "[0, 2pi)", uniform (0.0f, 2.0f * pi), [] (float a, float, float& r, float&) { r = std::sin (a); } });
    // Bin phase plus jitter offset.
    fns.push_back ({ "sincos", "[-4.2, 4.2]", uniform (-4.2f, 4.2f),
                     [] (float a, float, float& s, float& c)
                     {
                         s = std::sin (a);
                         c = std::cos (a);
                     },
                     true });
    // Bin components of a 512-point frame of signals up to about 0 dBFS.
    fns.push_back ({ "atan2", "[-300, 300]^2", uniform (-300.0f, 300.0f, -300.0f, 300.0f),
                     [] (float y, float x, float& r, float&) { r = std::atan2 (y, x); } });
    // One-pole coefficients exp (-2 pi fc / sr), fc/sr up to 0.45.
    fns.push_back ({ "exp", "[-2.9, 0]", uniform (-2.9f, 0.0f), [] (float a, float, float& r, float&) { r = std::exp (a); } });

    std::printf ("cost per value (best of %d rounds over %zu values) and largest error against libm (float)\n", rounds, count);
    for (const auto& fn : fns)
    {
        // The libm row runs the reference itself 8 values at a time, giving the scalar cost; its
        // error columns read 0 because it is compared with itself.
        report (fn, "libm", [&fn] (const float* a, const float* b, float* o1, float* o2)
                {
                    for (int k = 0; k < 8; ++k)
                        fn.reference (a[k], b[k], o1[k], o2[k]);
                });

        // Libraries are chosen by the function's name, so a Function added to fns with no branch
        // here prints only its libm row.
        if (fn.name == "tanh")
        {
            report (fn, "xsimd", xs ([] (Batch a, Batch, float* o, float*) { xsimd::tanh (a).store_unaligned (o); }));
#if VANDREL_HAVE_SLEEF
            report (fn, "sleef", [] (const float* a, const float*, float* o, float*)
                    { _mm256_storeu_ps (o, Sleef_tanhf8_u10avx2 (_mm256_loadu_ps (a))); });
#endif
#if VANDREL_HAVE_HWY
            report (fn, "highway", [] (const float* a, const float*, float* o, float*)
                    { hn::StoreU (hn::Tanh (hd, hn::LoadU (hd, a)), hd, o); });
#endif
        }
        else if (fn.name == "sin")
        {
            report (fn, "xsimd", xs ([] (Batch a, Batch, float* o, float*) { xsimd::sin (a).store_unaligned (o); }));
#if VANDREL_HAVE_SLEEF
            report (fn, "sleef", [] (const float* a, const float*, float* o, float*)
                    { _mm256_storeu_ps (o, Sleef_sinf8_u10avx2 (_mm256_loadu_ps (a))); });
            // SLEEF's u35 variant of sine, reported as its own row next to u10.
            report (fn, "sleef35", [] (const float* a, const float*, float* o, float*)
                    { _mm256_storeu_ps (o, Sleef_sinf8_u35avx2 (_mm256_loadu_ps (a))); });
#endif
#if VANDREL_HAVE_HWY
            report (fn, "highway", [] (const float* a, const float*, float* o, float*)
                    { hn::StoreU (hn::Sin (hd, hn::LoadU (hd, a)), hd, o); });
#endif
        }
        else if (fn.name == "sincos")
        {
            report (fn, "xsimd", xs ([] (Batch a, Batch, float* o1, float* o2)
                                     {
                                         // first holds the sine and second the cosine, in the
                                         // order the reference writes s then c.
                                         const auto sc = xsimd::sincos (a);
                                         sc.first.store_unaligned (o1);
                                         sc.second.store_unaligned (o2);
                                     }));
#if VANDREL_HAVE_SLEEF
            report (fn, "sleef", [] (const float* a, const float*, float* o1, float* o2)
                    {
                        // x is the sine and y the cosine of the SLEEF pair.
                        const auto sc = Sleef_sincosf8_u10avx2 (_mm256_loadu_ps (a));
                        _mm256_storeu_ps (o1, sc.x);
                        _mm256_storeu_ps (o2, sc.y);
                    });
#endif
#if VANDREL_HAVE_HWY
            // No sincos in this Highway: a sine and a cosine.
            report (fn, "highway", [] (const float* a, const float*, float* o1, float* o2)
                    {
                        // The input is loaded once and fed to both calls.
                        const auto v = hn::LoadU (hd, a);
                        hn::StoreU (hn::Sin (hd, v), hd, o1);
                        hn::StoreU (hn::Cos (hd, v), hd, o2);
                    });
#endif
        }
        else if (fn.name == "atan2")
        {
            // a carries y and b carries x, the order the reference passes to std::atan2.
            report (fn, "xsimd", xs ([] (Batch y, Batch x, float* o, float*) { xsimd::atan2 (y, x).store_unaligned (o); }));
#if VANDREL_HAVE_SLEEF
            report (fn, "sleef", [] (const float* a, const float* b, float* o, float*)
                    { _mm256_storeu_ps (o, Sleef_atan2f8_u10avx2 (_mm256_loadu_ps (a), _mm256_loadu_ps (b))); });
            report (fn, "sleef35", [] (const float* a, const float* b, float* o, float*)
                    { _mm256_storeu_ps (o, Sleef_atan2f8_u35avx2 (_mm256_loadu_ps (a), _mm256_loadu_ps (b))); });
#endif
            // Highway 1.0.3 has no atan2.
        }
        else if (fn.name == "exp")
        {
            report (fn, "xsimd", xs ([] (Batch a, Batch, float* o, float*) { xsimd::exp (a).store_unaligned (o); }));
#if VANDREL_HAVE_SLEEF
            report (fn, "sleef", [] (const float* a, const float*, float* o, float*)
                    { _mm256_storeu_ps (o, Sleef_expf8_u10avx2 (_mm256_loadu_ps (a))); });
#endif
#if VANDREL_HAVE_HWY
            report (fn, "highway", [] (const float* a, const float*, float* o, float*)
                    { hn::StoreU (hn::Exp (hd, hn::LoadU (hd, a)), hd, o); });
#endif
        }
    }
    return 0;
}
