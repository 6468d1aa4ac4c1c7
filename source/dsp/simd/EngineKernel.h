#pragma once

// The one loop every engine's batch kernel runs: voices of a job in groups of a vector's
// width, each group loaded into a batch from its records, stepped through the chunk by the
// engine's own step and stored back. An engine supplies its batch, EngineBatch<e, A>, in a
// header of its own: the members its record's forEachState lists, under the same names,
// and the parts of its step that reach into the record. Included by the files built for
// each instruction set; everything here is internal to the file that includes it.

#include "../EngineTable.h"
#include "BatchMemory.h"

namespace vnd::dsp
{
namespace
{
    template <EngineType e, class A>
    struct EngineBatch;

    template <class A>
    StepParams<Floats<A>> paramsAt (const VoiceBatchJob& job, std::size_t at) noexcept
    {
        using F = Floats<A>;
        return { F::load_unaligned (job.delay + at), F::load_unaligned (job.depth + at), F::load_unaligned (job.rate + at),
                 F::load_unaligned (job.feedback + at), F::load_unaligned (job.character + at) };
    }

    template <class A, EngineType e>
    void runEngineBatch (const VoiceBatchJob& job) noexcept
    {
        using Entry = EngineEntry<e>;
        using Record = typename Entry::Record;
        using F = Floats<A>;
        constexpr std::size_t width = F::size;
        constexpr std::size_t stride = VoiceBatchJob::maxVoices;

        const F sampleRate (static_cast<float> (job.sampleRate));
        const F period (static_cast<float> (1000.0 / job.sampleRate));

        for (std::size_t first = 0; first < (std::size_t) job.voices; first += width)
        {
            const int real = std::min ((int) width, job.voices - (int) first);
            SlotRecords<Record, width> records;
            for (std::size_t s = 0; s < width; ++s)
                records[s] = &Entry::of (*job.lanes[first + std::min (s, (std::size_t) real - 1)]);

            for (std::size_t s = 0; s < (std::size_t) real; ++s)
                Entry::updateCoefficients (*records[s], job.character[first + s]);

            EngineBatch<e, A> batch;
            loadSlots<A> (batch, records, real);
            if constexpr (requires { batch.begin (records, real); })
                batch.begin (records, real);

            for (int k = 0; k < job.samples; ++k)
            {
                const std::size_t at = (std::size_t) k * stride + first;
                const std::size_t row = job.paramsMove ? at : first;
                if (job.paramsMove && k > 0)
                {
                    bool moved = false;
                    for (std::size_t s = 0; s < (std::size_t) real; ++s)
                        moved = Entry::updateCoefficients (*records[s], job.character[at + s]) || moved;
                    if (moved)
                        reloadCoefficients<A> (batch, records);
                }

                Entry::step (batch, F (job.input[k]), paramsAt<A> (job, row), sampleRate, period).store_unaligned (job.output + at);
            }

            if constexpr (requires { batch.end(); })
                batch.end();
            storeSlots<A> (batch, records, real);
        }
    }
} // namespace
} // namespace vnd::dsp
