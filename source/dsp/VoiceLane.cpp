#include "VoiceLane.h"

#include "EngineTable.h"
#include "VoiceBatch.h"

namespace vnd::dsp
{
namespace
{
    constexpr int alignmentSamples = latencySamples;

    template <class Tag>
    using EntryOf = EngineEntry<Tag::value>;
} // namespace

template <class Lane, class Fn>
inline void VoiceLane::forEachRamp (Lane& lane, Fn&& fn)
{
    fn (lane.delayRamp, &VoiceParams::delay);
    fn (lane.depthRamp, &VoiceParams::depth);
    fn (lane.rateRamp, &VoiceParams::rate);
    fn (lane.feedbackRamp, &VoiceParams::feedback);
    fn (lane.formantRamp, &VoiceParams::formant);
    fn (lane.characterRamp, &VoiceParams::character);
}

void VoiceLane::prepare (double sampleRate, std::uint32_t seed, VoiceTelemetry* telemetryRecord)
{
    telemetry = telemetryRecord;

    forEachEngine ([&] (auto e)
    {
        using Entry = EntryOf<decltype (e)>;
        Entry::prepare (Entry::of (*this), sampleRate, seed, telemetryRecord);
        align[engineIndex (e)].setDelay (alignmentSamples - Entry::latency);
    });
    formant.prepare (sampleRate);
    const auto* kernels = kernelsFor (currentSimdPath());
    lfoSine = kernels != nullptr ? kernels->lfoSine.wide : nullptr;
    formant.runKernel = kernels != nullptr ? kernels->shifterRun : nullptr;

    forEachRamp (*this, [sampleRate] (Ramp& ramp, auto) { ramp.reset (sampleRate, 0.02); });

    fadeLength = std::max (1, juce::roundToInt (0.03 * sampleRate));
    warmupLength = static_cast<int> (std::ceil (0.15 * sampleRate)) + alignmentSamples;

    reset();
}

float VoiceLane::takeLfoAhead (float phase, float rateHz, float sampleRate, int n, float* sines) const noexcept
{
    alignas (64) std::array<float, lfoAheadSamples> angles;
    const float increment = rateHz / sampleRate;
    // Always so at the rates the parameter allows.
    const bool belowOne = increment >= 0.0f && increment < 1.0f && phase >= 0.0f && phase < 1.0f;
    for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
    {
        angles[k] = step::lfoTwoPi * phase;
        if (belowOne)
            phase = step::advancePhase (phase, increment);
        else
            step::advanceLfo (phase, rateHz, sampleRate);
    }
    lfoSine (angles.data(), sines, n);
    return phase;
}

void VoiceLane::reset() noexcept
{
    forEachEngine ([this] (auto e) { EntryOf<decltype (e)>::of (*this).clear(); });
    formant.clear();
    for (auto& a : align)
        a.clear();

    engine = previousEngine = EngineType::BBD;
    fadeLeft = warmupLeft = 0;
    targetsPrimed = enginePrimed = false;
}

void VoiceLane::setTargets (const VoiceParams& p) noexcept
{
    // The first targets after a reset are jumped to, not ramped to.
    forEachRamp (*this, [&p, primed = targetsPrimed] (Ramp& ramp, float VoiceParams::*field)
    {
        if (primed)
            retarget (ramp, p.*field);
        else
            ramp.setCurrentAndTargetValue (p.*field);
    });
    targetsPrimed = true;
}

inline void VoiceLane::stepRamps (VoiceParams& s) noexcept
{
    forEachRamp (*this, [&s] (Ramp& ramp, float VoiceParams::*field) { s.*field = ramp.getNextValue(); });
}

inline void VoiceLane::takeRampTargets (VoiceParams& s) const noexcept
{
    forEachRamp (*this, [&s] (const Ramp& ramp, float VoiceParams::*field) { s.*field = ramp.getTargetValue(); });
}

float VoiceLane::process (float input, const VoiceParams& p) noexcept
{
    VoiceParams s = p;
    stepRamps (s);

    if (! enginePrimed)
    {
        engine = previousEngine = p.engine;
        enginePrimed = true;
    }
    else if (p.engine != engine && fadeLeft == 0 && warmupLeft == 0)
    {
        // A request during a transition is not queued: it is simply seen again
        // on every sample until the transition is over.
        previousEngine = engine;
        engine = p.engine;
        clearEngine (engine);
        align[engineIndex (engine)].clear();
        warmupLeft = warmupLength;
        fadeLeft = fadeLength;
    }

    float out = alignedEngineOutput (engine, input, s);

    if (warmupLeft > 0)
    {
        // The new engine fills its line and alignment unheard.
        out = alignedEngineOutput (previousEngine, input, s);
        --warmupLeft;
    }
    else if (fadeLeft > 0)
    {
        const float old = alignedEngineOutput (previousEngine, input, s);
        out = old + (out - old) * (1.0f - static_cast<float> (fadeLeft) / static_cast<float> (fadeLength));
        --fadeLeft;
    }

    if (telemetry != nullptr)
        publishTelemetry();

    return formant.process (out, s.formant);
}

void VoiceLane::processBlock (const float* input, float* output, int n, const VoiceParams& p) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        // Outside a transition the engine is fixed for the rest of the block, so the
        // per-sample choices can be made once.
        if (enginePrimed && p.engine == engine && fadeLeft == 0 && warmupLeft == 0)
        {
            withEngine (engine, [&] (auto e) { processSteady<decltype (e)::value> (input + k, output + k, n - k, p); });
            return;
        }
        output[k] = process (input[k], p);
    }
}

template <EngineType e>
void VoiceLane::processSteady (const float* input, float* output, int n, const VoiceParams& p) noexcept
{
    VoiceParams s = p;
    const bool ramping = isRamping();
    if (! ramping)
        takeRampTargets (s);

    // With the rate held, the LFO's phases for a stretch of the run are known before its
    // samples are: their sines are taken ahead a vector at a time (libm's values to the bit),
    // not with one libm call a step, with whatever else the engine can take ahead.
    using Entry = EngineEntry<e>;
    auto& engineRecord = Entry::of (*this);
    auto& lfo = engineRecord.lfo;
    alignas (64) std::array<float, lfoAheadSamples> sines;
    alignas (64) std::array<float, lfoAheadSamples * Entry::aheadFloats> engineAhead;
    const bool sinesAhead = ! ramping && lfoSine != nullptr;
    for (int start = 0; start < n;)
    {
        const int run = sinesAhead ? std::min (n - start, lfoAheadSamples) : n - start;
        float phaseAfter = lfo.phase;
        if (sinesAhead)
        {
            phaseAfter = takeLfoAhead (lfo.phase, s.rate, static_cast<float> (lfo.sampleRate), run, sines.data());
            lfo.ahead = sines.data();
            Entry::takeAhead (engineRecord, s, run, engineAhead.data(), lfoSine);
        }

        auto& aligned = align[engineIndex (e)];
        if (ramping)
        {
            for (int k = start; k < start + run; ++k)
            {
                stepRamps (s);
                output[k] = formant.process (aligned.process (engineRecord.process (input[k], s)), s.formant);
            }
        }
        else
        {
            // Nothing moves: the coefficients that follow Character are brought up to date
            // once, and the shifter takes the run's engine output in one go.
            const StepParams<float> held { s.delay, s.depth, s.rate, s.feedback, s.character };
            const auto sampleRate = static_cast<float> (lfo.sampleRate);
            const auto period = static_cast<float> (1000.0 / lfo.sampleRate);
            Entry::updateCoefficients (engineRecord, s.character);
            for (int k = start; k < start + run; ++k)
                output[k] = aligned.process (Entry::step (engineRecord, input[k], held, sampleRate, period));
            formant.processRun (output + start, run, s.formant);
        }

        if (sinesAhead)
        {
            lfo.ahead = nullptr;
            lfo.phase = phaseAfter;
            Entry::endAhead (engineRecord);
        }
        start += run;
    }

    // Only the latest store is ever seen by the editor: the run's last values, once.
    if (telemetry != nullptr && n > 0)
        publishEngineTelemetry<e>();
}

bool VoiceLane::isRamping() const noexcept
{
    bool ramping = false;
    forEachRamp (*this, [&ramping] (const Ramp& ramp, auto) { ramping = ramping || ramp.isSmoothing(); });
    return ramping;
}

bool VoiceLane::takeSmoothed (int n, std::size_t stride, float* delay, float* depth, float* rate, float* feedback,
                              float* formantShift, float* character) noexcept
{
    const bool ramping = isRamping();
    VoiceParams s;
    if (! ramping)
        takeRampTargets (s);

    for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
    {
        if (ramping)
            stepRamps (s);
        const auto at = k * stride;
        delay[at] = s.delay;
        depth[at] = s.depth;
        rate[at] = s.rate;
        feedback[at] = s.feedback;
        formantShift[at] = s.formant;
        character[at] = s.character;
    }
    return ramping;
}

void VoiceLane::finishSteady (int n, std::size_t stride, const float* engineOutput, float* output) noexcept
{
    // The ring is read and written in runs up to its end, so each run is a plain copy loop.
    auto& aligned = align[engineIndex (engine)];
    const auto count = static_cast<std::size_t> (n);
    if (aligned.delay == 0)
    {
        for (std::size_t k = 0; k < count; ++k)
            output[k] = engineOutput[k * stride];
    }
    else
    {
        float* ring = aligned.buffer.data();
        const std::size_t size = aligned.buffer.size();
        for (std::size_t done = 0; done < count;)
        {
            const std::size_t run = std::min (count - done, size - aligned.write);
            float* slot = ring + aligned.write;
            const float* in = engineOutput + done * stride;
            float* out = output + done;
            for (std::size_t k = 0; k < run; ++k)
            {
                out[k] = slot[k];
                slot[k] = in[k * stride];
            }
            done += run;
            aligned.write += run;
            if (aligned.write == size)
                aligned.write = 0;
        }
    }

    // The editor reads telemetry without sync and only ever sees the latest store, so the
    // run's last values, published once from the engine's record, are all it could have seen.
    if (telemetry != nullptr && count > 0)
        publishTelemetry();
}

void VoiceLane::applyFormant (int n, const float* formantShift, std::size_t formantStride, float* io) noexcept
{
    if (formantStride == 0)
    {
        formant.processRun (io, n, formantShift[0]);
        return;
    }
    for (std::size_t k = 0; k < static_cast<std::size_t> (n); ++k)
        io[k] = formant.process (io[k], formantShift[k * formantStride]);
}

float VoiceLane::alignedEngineOutput (EngineType e, float input, const VoiceParams& p) noexcept
{
    return align[engineIndex (e)].process (runEngine (e, input, p));
}

float VoiceLane::runEngine (EngineType e, float input, const VoiceParams& p) noexcept
{
    return withEngine (e, [&] (auto tag) { return EntryOf<decltype (tag)>::of (*this).process (input, p); });
}

void VoiceLane::clearEngine (EngineType e) noexcept
{
    withEngine (e, [this] (auto tag) { EntryOf<decltype (tag)>::of (*this).clear(); });
}

void VoiceLane::publishTelemetry() noexcept
{
    withEngine (engine, [this] (auto e) { publishEngineTelemetry<decltype (e)::value>(); });
}

template <EngineType e>
void VoiceLane::publishEngineTelemetry() noexcept
{
    publish (telemetry->engine, static_cast<std::int32_t> (e));
    EngineEntry<e>::publish (EngineEntry<e>::of (*this), *telemetry);
}
} // namespace vnd::dsp
