#pragma once

// What every batch kernel shares: the batch counterparts of the building blocks, one voice
// per slot, and moving a group of voices' state into a batch and back through the field list
// each engine record declares (forEachState). Included by the files built for each
// instruction set; everything here is internal to the file that includes it.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "../SpectralEngine.h"
#include "../VoiceBatch.h"
#include "BatchMath.h"

namespace vnd::dsp
{
namespace
{
    template <class A>
    using Floats = xsimd::batch<float, A>;

    // Each slot's own place in a buffer of its voice, kept in memory: it is only ever used
    // to address one float per slot.
    template <class A>
    using SlotPositions = std::array<std::int32_t, Floats<A>::size>;

    template <class A>
    using SlotBuffers = std::array<float*, Floats<A>::size>;

    //==============================================================================
    // One float per slot from its own buffer and position.
    template <class A, std::size_t... s>
    Floats<A> valuesAt (const SlotBuffers<A>& data, const SlotPositions<A>& at, std::index_sequence<s...>) noexcept
    {
        if constexpr (Floats<A>::size == 8)
            return Floats<A> (_mm256_setr_ps (data[s][at[s]]...));
        else
            return Floats<A> (_mm_setr_ps (data[s][at[s]]...));
    }

    template <class A>
    Floats<A> valuesAt (const SlotBuffers<A>& data, const SlotPositions<A>& at) noexcept
    {
        return valuesAt<A> (data, at, std::make_index_sequence<Floats<A>::size>());
    }

    // The slots' values into their own buffers at their own positions, real voices only.
    template <class A>
    void storeAt (Floats<A> x, const SlotBuffers<A>& data, const SlotPositions<A>& at, int real) noexcept
    {
        alignas (64) std::array<float, Floats<A>::size> v;
        x.store_aligned (v.data());
        for (std::size_t s = 0; s < (std::size_t) real; ++s)
            data[s][at[s]] = v[s];
    }

    template <class A>
    void advance (SlotPositions<A>& at, std::int32_t size) noexcept
    {
        for (auto& i : at)
            i = i + 1 == size ? 0 : i + 1;
    }

    //==============================================================================
    // The ModDelay of each voice in a batch, read and written through ModDelay's own
    // interface. Every voice has its own buffer; all have the same length.
    template <class A>
    struct BatchLines
    {
        using F = Floats<A>;
        using I = xsimd::batch<std::int32_t, A>;
        static constexpr std::size_t width = F::size;

        SlotBuffers<A> data {};
        I write; // every slot's write position, kept in a register across the chunk
        int real = 0; // slots past this one belong to no voice: computed, never written back
        std::int32_t size = 1;

        void push (F x) noexcept
        {
            alignas (64) std::array<float, width> v;
            alignas (64) std::array<std::int32_t, width> at;
            x.store_aligned (v.data());
            write.store_aligned (at.data());
            for (std::size_t s = 0; s < (std::size_t) real; ++s)
                data[s][at[s]] = v[s];
            write = write + 1;
            write = xsimd::select (write == I (size), I (0), write);
        }

        // As ModDelay::read, slot by slot. The four taps are built in registers: filled
        // through memory, scalar stores followed by a vector load, they would stall store
        // forwarding on every read. Spare slots read the last voice's line.
        F read (F d) const noexcept
        {
            const float nf = static_cast<float> (size);
            d = xsimd::select (d < F (1.0f), F (1.0f), xsimd::min (d, F (nf - 4.0f)));
            F pos = xsimd::batch_cast<float> (write) - d - 1.0f;
            pos = xsimd::select (pos < F (0.0f), pos + nf, pos);
            I i = xsimd::batch_cast<std::int32_t> (pos);
            const F t = pos - xsimd::batch_cast<float> (i);
            i = xsimd::select (i >= I (size), i - size, i);
            // Away from the ring's ends each slot's four taps lie side by side: one load per
            // slot and a transpose.
            if (xsimd::all ((i >= I (1)) && (i <= I (size - 3))))
            {
                alignas (64) std::array<std::int32_t, width> at;
                i.store_aligned (at.data());
                std::array<F, 4> taps;
                transposedTaps (at, taps);
                return step::catmullRom (taps[0], taps[1], taps[2], taps[3], t);
            }

            const I before = xsimd::select (i == I (0), I (size - 1), i - 1);
            const I after = xsimd::select (i + 1 >= I (size), i + 1 - size, i + 1);
            const I later = xsimd::select (i + 2 >= I (size), i + 2 - size, i + 2);

            alignas (64) SlotPositions<A> at, at0, at1, at2;
            before.store_aligned (at.data());
            i.store_aligned (at0.data());
            after.store_aligned (at1.data());
            later.store_aligned (at2.data());
            return step::catmullRom (valuesAt<A> (data, at), valuesAt<A> (data, at0), valuesAt<A> (data, at1),
                                     valuesAt<A> (data, at2), t);
        }

    private:
        // Four neighbouring samples of each slot's line, transposed into four vectors.
        void transposedTaps (const std::array<std::int32_t, width>& at, std::array<F, 4>& taps) const noexcept
        {
            const auto row = [&] (std::size_t s) { return _mm_loadu_ps (data[s] + at[s] - 1); };
            __m128 r0 = row (0), r1 = row (1), r2 = row (2), r3 = row (3);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            if constexpr (width == 8)
            {
                __m128 r4 = row (4), r5 = row (5), r6 = row (6), r7 = row (7);
                _MM_TRANSPOSE4_PS (r4, r5, r6, r7);
                taps = { F (_mm256_set_m128 (r4, r0)), F (_mm256_set_m128 (r5, r1)), F (_mm256_set_m128 (r6, r2)),
                         F (_mm256_set_m128 (r7, r3)) };
            }
            else
            {
                taps = { F (r0), F (r1), F (r2), F (r3) };
            }
        }
    };

    // The Allpass of each voice in a batch; each keeps its own position, all have one length.
    template <class A>
    struct BatchAllpass
    {
        using F = Floats<A>;

        SlotBuffers<A> data {};
        SlotPositions<A> index {};
        std::int32_t size = 1;
        int real = 0;

        F process (F in, F g) noexcept
        {
            const F out = valuesAt<A> (data, index) - g * in;
            storeAt<A> (in + g * out, data, index, real);
            advance<A> (index, size);
            return out;
        }
    };

    // The batch counterparts of the small building blocks, under the same member names.
    template <class A>
    struct Pole
    {
        Floats<A> state, coef;
    };

    template <class A>
    struct Phase
    {
        Floats<A> phase;
    };

    template <class A>
    struct NoiseBatch
    {
        xsimd::batch<std::uint32_t, A> state;
    };

    template <class A>
    struct DcBatch
    {
        Floats<A> x1, y1, coef;
    };

    // What the BBD and Tape engines share (ModulatedLine).
    template <class A>
    struct ModulatedLineBatch
    {
        BatchLines<A> line;
        Phase<A> lfo;
        NoiseBatch<A> noise;
        Floats<A> feedbackSample, delayMs;
    };

    //==============================================================================
    // Moving voices into a batch and back. Each engine's forEachState visits a batch and
    // one record per slot side by side, calling these with a member of the batch and the
    // same member of every record; spare slots are given the last voice's record again.

    template <class V, class... Rest>
    V& firstOf (V& first, Rest&...) noexcept
    {
        return first;
    }

    // Loads every member (roles: all, or only the coefficients).
    template <class A>
    struct LoadSlots
    {
        int real = 1;
        bool coefficientsOnly = false;

        template <class... V>
        void operator() (Role role, Floats<A>& to, const V&... from) const noexcept
        {
            if (! coefficientsOnly || role == Role::coefficient)
                to = Floats<A> ({ from... });
        }

        template <class... V>
        void operator() (Role role, xsimd::batch<std::uint32_t, A>& to, const V&... from) const noexcept
        {
            if (! coefficientsOnly || role == Role::coefficient)
                to = xsimd::batch<std::uint32_t, A> ({ from... });
        }

        template <class... V>
        void operator() (Role, BatchLines<A>& to, V&... from) const noexcept
        {
            if (coefficientsOnly)
                return;
            to.data = { from.buffer.data()... };
            to.write = typename BatchLines<A>::I ({ static_cast<std::int32_t> (from.write)... });
            to.real = real;
            to.size = static_cast<std::int32_t> (firstOf (from...).buffer.size());
        }

        template <class... V>
        void operator() (Role, BatchAllpass<A>& to, V&... from) const noexcept
        {
            if (coefficientsOnly)
                return;
            to.data = { from.buffer.data()... };
            to.index = { static_cast<std::int32_t> (from.index)... };
            to.size = static_cast<std::int32_t> (firstOf (from...).buffer.size());
            to.real = real;
        }

        // A ring the step addresses one slot at a time stays in the record.
        template <class... V>
        void operator() (Role, SlotBuffers<A>& to, V&... from) const noexcept
        {
            if (! coefficientsOnly)
                to = { from.data()... };
        }

        template <class... V>
        void operator() (Role, SlotPositions<A>& to, const V&... from) const noexcept
        {
            if (! coefficientsOnly)
                to = { static_cast<std::int32_t> (from)... };
        }
    };

    // Stores the members the step writes back into the real voices' records.
    template <class A>
    struct StoreSlots
    {
        int real = 1;

        template <class T, class... V>
        void intoRecords (const T& values, V&... to) const noexcept
        {
            std::size_t s = 0;
            ((s < (std::size_t) real ? void (to = static_cast<V> (values[s])) : void(), ++s), ...);
        }

        template <class... V>
        void operator() (Role role, const Floats<A>& from, V&... to) const noexcept
        {
            if (role != Role::state)
                return;
            alignas (64) std::array<float, Floats<A>::size> v;
            from.store_aligned (v.data());
            intoRecords (v, to...);
        }

        template <class... V>
        void operator() (Role role, const xsimd::batch<std::uint32_t, A>& from, V&... to) const noexcept
        {
            if (role != Role::state)
                return;
            alignas (64) std::array<std::uint32_t, Floats<A>::size> v;
            from.store_aligned (v.data());
            intoRecords (v, to...);
        }

        template <class... V>
        void operator() (Role, const BatchLines<A>& from, V&... to) const noexcept
        {
            alignas (64) std::array<std::int32_t, Floats<A>::size> v;
            from.write.store_aligned (v.data());
            intoRecords (v, to.write...);
        }

        template <class... V>
        void operator() (Role, const BatchAllpass<A>& from, V&... to) const noexcept
        {
            intoRecords (from.index, to.index...);
        }

        template <class... V>
        void operator() (Role, const SlotBuffers<A>&, V&...) const noexcept
        {
        }

        template <class... V>
        void operator() (Role role, const SlotPositions<A>& from, V&... to) const noexcept
        {
            if (role == Role::state)
                intoRecords (from, to...);
        }
    };

    // The records of the slots of one batch: slot s holds voice s of the group, and spare
    // slots the last voice again.
    template <class Record, std::size_t width>
    using SlotRecords = std::array<Record*, width>;

    template <class Batch, class Record, std::size_t width, class Fn>
    void visitSlots (Batch& batch, const SlotRecords<Record, width>& records, Fn&& fn) noexcept
    {
        [&]<std::size_t... s> (std::index_sequence<s...>)
        {
            Record::forEachState (fn, batch, *records[s]...);
        }(std::make_index_sequence<width>());
    }

    template <class A, class Batch, class Record, std::size_t width>
    void loadSlots (Batch& batch, const SlotRecords<Record, width>& records, int real) noexcept
    {
        visitSlots (batch, records, LoadSlots<A> { real, false });
    }

    // After the records' coefficients have followed Character.
    template <class A, class Batch, class Record, std::size_t width>
    void reloadCoefficients (Batch& batch, const SlotRecords<Record, width>& records) noexcept
    {
        visitSlots (batch, records, LoadSlots<A> { 1, true });
    }

    template <class A, class Batch, class Record, std::size_t width>
    void storeSlots (const Batch& batch, const SlotRecords<Record, width>& records, int real) noexcept
    {
        [&]<std::size_t... s> (std::index_sequence<s...>)
        {
            Record::forEachState (StoreSlots<A> { real }, batch, *records[s]...);
        }(std::make_index_sequence<width>());
    }
} // namespace
} // namespace vnd::dsp
