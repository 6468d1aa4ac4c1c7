#pragma once

// The formant shifters of a group of voices, one shifter per slot: FormantShifter::shift's
// arithmetic (the formant:: steps), its sums in the same order.

#include <new>

#include "BatchMemory.h"

namespace vnd::dsp
{
namespace
{
    constexpr std::size_t formantBands = FormantShifter::numBands;

    // What FormantShifter::forEachState lists, one shifter per slot.
    template <class A>
    struct FormantBatch
    {
        struct
        {
            std::array<Floats<A>, formantBands> z1, z2;
        } bands;
        std::array<Floats<A>, formantBands> envelope;
    };

    // Every shifter at one rate has the same coefficients: broadcast once per chunk from
    // the first (SSE2 has no single-instruction broadcast from memory).
    template <class A>
    struct FormantCoefficients
    {
        std::array<Floats<A>, formantBands> b0, a1, a2;
        Floats<A> attack, release;

        explicit FormantCoefficients (const FormantShifter& f) noexcept
            : attack (f.attack), release (f.release)
        {
            for (std::size_t b = 0; b < formantBands; ++b)
            {
                b0[b] = Floats<A> (f.bands.b0[b]);
                a1[b] = Floats<A> (f.bands.a1[b]);
                a2[b] = Floats<A> (f.bands.a2[b]);
            }
        }
    };

    // How a group's bands find the envelopes they take, for the shifts in use. Every shift
    // the parameter allows takes a band's lower source from one band below to one above
    // it, and its upper source from the band after that (the top band at the top), the
    // same for every band of a voice but the clamped edges. The sample loop is built once
    // for each way and runs the one that fits until the shifts move.
    enum class SourceWay
    {
        below,    // every slot: the band below (all shifts up)
        itself,   // every slot: the band itself (all shifts down)
        above,    // every slot: the band above (all at the lowest shift)
        twoWay,   // per slot, the band below or the band itself
        threeWay, // ... or the band above
        gathered, // further away: gathered from the envelopes laid out by slot
    };

    template <class A>
    struct FormantSources
    {
        using F = Floats<A>;
        using I = xsimd::batch<std::int32_t, A>;
        static constexpr std::size_t width = F::size;

        SourceWay way = SourceWay::gathered;
        std::array<xsimd::batch_bool<float, A>, formantBands> fromBelow, fromItself;
        std::array<I, formantBands> lowerAt, upperAt; // for `gathered`: places in the envelopes laid out by slot
        std::array<F, formantBands> fraction;

        void place (const SlotRecords<FormantShifter, width>& shifters, int real) noexcept
        {
            bool near = true;
            alignas (64) std::array<std::int32_t, width> lo, up;
            alignas (64) std::array<float, width> fr, offset;
            for (std::size_t j = 0; j < formantBands; ++j)
            {
                for (std::size_t s = 0; s < width; ++s)
                {
                    const auto& f = *shifters[s];
                    lo[s] = (std::int32_t) (f.sourceBand[j] * width + s);
                    up[s] = (std::int32_t) (f.sourceAbove[j] * width + s);
                    fr[s] = f.sourceFraction[j];
                    offset[s] = (float) f.sourceBand[j] - (float) j;
                    near = near && offset[s] >= -1.0f && offset[s] <= 1.0f
                           && f.sourceAbove[j] == std::min (f.sourceBand[j] + 1, formantBands - 1);
                }
                lowerAt[j] = I::load_aligned (lo.data());
                upperAt[j] = I::load_aligned (up.data());
                fraction[j] = F::load_aligned (fr.data());
                const F from = F::load_aligned (offset.data());
                fromBelow[j] = from == F (-1.0f);
                fromItself[j] = from == F (0.0f);
            }
            const auto every = [&] (auto&& holds)
            {
                bool all = true;
                for (std::size_t s = 0; s < (std::size_t) real; ++s)
                    all = all && holds (shifters[s]->sourceOffset);
                return all;
            };
            way = ! near                                              ? SourceWay::gathered
                  : every ([] (int o) { return o == -1; })            ? SourceWay::below
                  : every ([] (int o) { return o == 0; })             ? SourceWay::itself
                  : every ([] (int o) { return o == 1; })             ? SourceWay::above
                  : every ([] (int o) { return o == -1 || o == 0; })  ? SourceWay::twoWay
                                                                      : SourceWay::threeWay;
        }
    };

    template <class Fn, std::size_t... b>
    [[gnu::always_inline]] inline void forEachBand (std::index_sequence<b...>, Fn&& fn) noexcept
    {
        (fn (std::integral_constant<std::size_t, b>()), ...);
    }

    // Band j's ratio, from the envelopes the way gives it; every envelope it may read (up to
    // two bands above it) must be this sample's.
    template <SourceWay way, class A>
    [[gnu::always_inline]] inline Floats<A> ratioNear (const std::array<Floats<A>, formantBands>& envelope,
                                                       const FormantSources<A>& sources, std::size_t j) noexcept
    {
        using formant::bandAt;
        const auto weigh = [&] (Floats<A> lower, Floats<A> upper) __attribute__ ((always_inline))
        {
            return formant::ratio (lower, upper, sources.fraction[j], envelope[j]);
        };
        if constexpr (way == SourceWay::below || way == SourceWay::itself || way == SourceWay::above)
        {
            constexpr int offset = way == SourceWay::below ? -1 : way == SourceWay::itself ? 0 : 1;
            return weigh (envelope[bandAt (j, offset)], envelope[bandAt (bandAt (j, offset), 1)]);
        }
        else
        {
            const auto below = envelope[bandAt (j, -1)], itself = envelope[j], above = envelope[bandAt (j, 1)];
            const auto& fromBelow = sources.fromBelow[j];
            if constexpr (way == SourceWay::twoWay)
                return weigh (xsimd::select (fromBelow, below, itself), xsimd::select (fromBelow, itself, above));
            else
                return weigh (xsimd::select (fromBelow, below, xsimd::select (sources.fromItself[j], itself, above)),
                              xsimd::select (fromBelow, itself, xsimd::select (sources.fromItself[j], above, envelope[bandAt (j, 2)])));
        }
    }

    // One sample of the group, in place at io.
    template <SourceWay way, class A>
    [[gnu::always_inline]] inline void formantSample (FormantBatch<A>& s, const FormantCoefficients<A>& c,
                                                      const FormantSources<A>& sources, Floats<A> amount, float* io) noexcept
    {
        using F = Floats<A>;
        constexpr auto everyBand = std::make_index_sequence<formantBands>();
        const F x = F::load_unaligned (io);
        std::array<F, formantBands> y;
        // Each band's re-weighted value, summed once all are known in the one-voice shifter's
        // order: bands k, k + 4 and k + 8 into partial sum k, then the partial sums pairwise
        // (0 with 2, 1 with 3) and the two pairs.
        std::array<F, formantBands> weighted;
        const auto add = [&weighted] (std::size_t b, F v) __attribute__ ((always_inline)) { weighted[b] = v; };
        const auto across = [] (const std::array<F, formantBands>& v) __attribute__ ((always_inline))
        {
            const auto partial = [&v] (std::size_t k) { return (v[k] + v[k + 4]) + v[k + 8]; };
            return (partial (0) + partial (2)) + (partial (1) + partial (3));
        };

        const auto filter = [&] (std::size_t b) __attribute__ ((always_inline))
        {
            y[b] = formant::bandPass (x, s.bands.z1[b], s.bands.z2[b], c.b0[b], c.a1[b], c.a2[b]);
            formant::followEnvelope (s.envelope[b], y[b], c.attack, c.release);
        };

        if constexpr (way == SourceWay::gathered)
        {
            forEachBand (everyBand, filter);
            alignas (64) std::array<float, formantBands * F::size> laid;
            for (std::size_t b = 0; b < formantBands; ++b)
                s.envelope[b].store_aligned (laid.data() + b * F::size);
            forEachBand (everyBand, [&] (std::size_t j) __attribute__ ((always_inline))
            {
                add (j,
                     formant::ratio (F::gather (laid.data(), sources.lowerAt[j]), F::gather (laid.data(), sources.upperAt[j]),
                                     sources.fraction[j], s.envelope[j])
                         * y[j]);
            });
        }
        else
        {
            // Each band's ratio is taken as soon as the envelopes it may read are the sample's.
            forEachBand (everyBand, [&] (auto b) __attribute__ ((always_inline))
            {
                filter (b);
                if constexpr (b >= 2)
                    add (b - 2, ratioNear<way> (s.envelope, sources, b - 2) * y[b - 2]);
            });
            add (formantBands - 2, ratioNear<way> (s.envelope, sources, formantBands - 2) * y[formantBands - 2]);
            add (formantBands - 1, ratioNear<way> (s.envelope, sources, formantBands - 1) * y[formantBands - 1]);
        }

        const F sum = across (y), total = across (weighted);
        (x + ((x - sum + total) - x) * amount).store_unaligned (io);
    }

    // A group's shifters over one chunk.
    template <class A>
    struct FormantGroup
    {
        using F = Floats<A>;
        static constexpr std::size_t width = F::size;
        static constexpr std::size_t stride = VoiceBatchJob::maxVoices;

        const FormantBatchJob& job;
        std::size_t first;
        int real;
        SlotRecords<FormantShifter, width> shifters;

        // Follows the shifts of the row at `row`; true if any voice's sources moved.
        bool followShifts (std::size_t row) const noexcept
        {
            bool moved = false;
            for (std::size_t s = 0; s < (std::size_t) real; ++s)
                moved = shifters[s]->follow (job.shift[row + s]) || moved;
            return moved;
        }

        // Runs the way's sample loop from sample k, whose shifts are followed, until the
        // shifts call for another way; returns where it stopped.
        template <SourceWay way>
        std::size_t runFrom (std::size_t k, FormantBatch<A>& state, const FormantCoefficients<A>& c, FormantSources<A>& sources,
                             F heldAmount) const noexcept
        {
            for (; k < (std::size_t) job.samples; ++k)
            {
                const std::size_t at = k * stride + first;
                const std::size_t row = job.shiftMoves ? at : first;
                if (job.shiftMoves && k > 0 && followShifts (row))
                {
                    sources.place (shifters, real);
                    if (sources.way != way)
                        break;
                }
                const F amount = job.shiftMoves ? FormantShifter::amountFor (F::load_unaligned (job.shift + row)) : heldAmount;
                formantSample<way> (state, c, sources, amount, job.io + at);
            }
            return k;
        }

        // Runs the chunk; `sources` holds the placements of the group's last chunk when
        // `kept` says they were made for these shifters as they were then.
        void run (FormantSources<A>& sources, bool kept, const FormantPlacements* placements) noexcept
        {
            FormantBatch<A> state;
            loadSlots<A> (state, shifters, real);
            const FormantCoefficients<A> c (*shifters[0]);

            followShifts (first);
            for (std::size_t s = 0; kept && s < (std::size_t) real; ++s)
                kept = shifters[s]->placements == placements->placed[first + s];
            if (! kept)
                sources.place (shifters, real);
            const F heldAmount = FormantShifter::amountFor (F::load_unaligned (job.shift + first));

            for (std::size_t k = 0; k < (std::size_t) job.samples;)
            {
                switch (sources.way)
                {
                    case SourceWay::below:    k = runFrom<SourceWay::below> (k, state, c, sources, heldAmount); break;
                    case SourceWay::itself:   k = runFrom<SourceWay::itself> (k, state, c, sources, heldAmount); break;
                    case SourceWay::above:    k = runFrom<SourceWay::above> (k, state, c, sources, heldAmount); break;
                    case SourceWay::twoWay:   k = runFrom<SourceWay::twoWay> (k, state, c, sources, heldAmount); break;
                    case SourceWay::threeWay: k = runFrom<SourceWay::threeWay> (k, state, c, sources, heldAmount); break;
                    case SourceWay::gathered: k = runFrom<SourceWay::gathered> (k, state, c, sources, heldAmount); break;
                }
            }

            storeSlots<A> (state, shifters, real);
            for (std::size_t s = 0; s < (std::size_t) real; ++s)
                shifters[s]->idle = false;
        }
    };

    template <class A>
    void runFormant (const FormantBatchJob& job) noexcept
    {
        constexpr std::size_t width = Floats<A>::size;
        static_assert (VoiceBatchJob::maxVoices / width * sizeof (FormantSources<A>) <= FormantPlacements::bytes);

        // The placements kept from the last chunk serve if this kernel made them for the same
        // shifters in the same slots (each group then checks its shifters have not moved).
        FormantPlacements* keep = job.placements;
        const void* self = reinterpret_cast<const void*> (&runFormant<A>);
        const auto voices = (std::size_t) job.voices;
        const bool same = keep != nullptr && keep->kernel == self && keep->voices == job.voices
                          && std::equal (job.shifters.begin(), job.shifters.begin() + job.voices, keep->shifters.begin());

        for (std::size_t first = 0; first < voices; first += width)
        {
            FormantGroup<A> group { job, first, std::min ((int) width, job.voices - (int) first), {} };
            for (std::size_t s = 0; s < width; ++s)
                group.shifters[s] = job.shifters[first + std::min (s, (std::size_t) group.real - 1)];

            FormantSources<A> local;
            FormantSources<A>* sources = &local;
            if (keep != nullptr)
            {
                std::byte* at = keep->storage.data() + first / width * sizeof (FormantSources<A>);
                sources = same ? std::launder (reinterpret_cast<FormantSources<A>*> (at)) : new (at) FormantSources<A>;
            }
            group.run (*sources, same, keep);
        }

        if (keep != nullptr)
        {
            keep->kernel = self;
            keep->voices = job.voices;
            for (std::size_t s = 0; s < voices; ++s)
            {
                keep->shifters[s] = job.shifters[s];
                keep->placed[s] = job.shifters[s]->placements;
            }
        }
    }
} // namespace
} // namespace vnd::dsp
