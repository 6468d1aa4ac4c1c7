/*
 * Runs a bank of chorus voices over a mono or stereo block in place, in chunks of up to 256
 * samples. process retargets the global and per-voice ramps once per block, then hands each chunk
 * to processChunk. processChunk sanitises and meters the input, delays the dry path, lets
 * batchEngine and batchFormants run steady voices side by side, sums every voice through addVoice,
 * then mixes, clips, blends for bypass and meters the result. prepare must run before process,
 * since it picks the kernels, prepares the lanes and sets every ramp time. delayDry feeds the same
 * dry lines, so bypassed and processed audio share one timeline.
 */
#include "PolyChorus.h"

#include "EngineTable.h"
#include "simd/BatchMath.h"

namespace vnd::dsp
{
namespace
{
    constexpr std::uint32_t seedBase = 0x6D2B79F5u;
    constexpr std::uint32_t seedStep = 0x9E3779B9u;
} // namespace

void PolyChorus::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // kernelsFor may give null; processChunk then skips batching and every voice runs on its own.
    kernels = kernelsFor (currentSimdPath());

    for (std::size_t i = 0; i < lanes.size(); ++i)
    {
        // Each lane gets its own seed, seedBase + i * seedStep with unsigned wraparound, and its
        // own telemetry slot.
        lanes[i].prepare (sampleRate, seedBase + static_cast<std::uint32_t> (i) * seedStep, &telemetry.voices[i]);
        level[i].reset (sampleRate, 0.02);
        pan[i].reset (sampleRate, 0.02);
    }

    // The dry lines hold the input back by the latency, so dry and wet meet on the same timeline.
    dryLeft.setDelay (latencySamples);
    dryRight.setDelay (latencySamples);

    for (auto* ramp : { &mix, &output, &width, &voiceNorm })
        ramp->reset (sampleRate, 0.02);
    wet.reset (sampleRate, 0.01);

    // A switched-off voice runs on for 0.35 s, at least one sample: at 48000 Hz that is 16800
    // samples.
    tailLength = std::max (1, juce::roundToInt (0.35 * sampleRate));
    // Runs after the ramp times are set, so reset's setCurrentAndTargetValue calls leave every
    // ramp at rest.
    reset();
}

void PolyChorus::reset() noexcept
{
    for (auto& lane : lanes)
        lane.reset();

    dryLeft.clear();
    dryRight.clear();

    mix.setCurrentAndTargetValue (0.5f);
    output.setCurrentAndTargetValue (1.0f);
    width.setCurrentAndTargetValue (1.0f);
    voiceNorm.setCurrentAndTargetValue (0.5f);
    wet.setCurrentAndTargetValue (1.0f);
    // Cleared so the first block after a reset takes the bypass state at once instead of fading
    // into it.
    wetPrimed = false;

    for (std::size_t i = 0; i < lanes.size(); ++i)
    {
        // Levels start at zero, so a voice already enabled on the first block fades in over 20 ms.
        level[i].setCurrentAndTargetValue (0.0f);
        pan[i].setCurrentAndTargetValue (0.0f);
        tail[i] = 0;
    }
}

void PolyChorus::process (juce::AudioBuffer<float>& buffer, const GlobalParams& globals,
                          const std::array<VoiceParams, numVoices>& voices) noexcept
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;

    // outputGain.of only calls pow when the dB value differs from the last one seen.
    retarget (output, outputGain.of (globals.outputDb));
    retarget (width, juce::jlimit (0.0f, 2.0f, globals.width));

    const float wetTarget = globals.bypass ? 0.0f : 1.0f;
    // Only the first block after a reset jumps; later bypass changes crossfade over 10 ms.
    if (! wetPrimed)
    {
        wet.setCurrentAndTargetValue (wetTarget);
        wetPrimed = true;
    }
    else
    {
        retarget (wet, wetTarget);
    }

    bool anySolo = false;
    for (const auto& v : voices)
        anySolo = anySolo || v.solo;
    // Any solo forces the mix fully wet, so the soloed voices are heard without the dry signal.
    retarget (mix, anySolo ? 1.0f : juce::jlimit (0.0f, 1.0f, globals.mix));

    std::array<bool, numVoices> active {};
    int audibleCount = 0;
    for (std::size_t i = 0; i < lanes.size(); ++i)
    {
        const auto& v = voices[i];
        lanes[i].setTargets (v);
        // With a solo, an enabled voice that isn't soloed stays active, so it keeps running with
        // its level ramped to zero and comes back without a restart.
        const bool audible = anySolo ? v.solo : v.enabled;
        active[i] = v.enabled || v.solo;
        if (active[i])
            tail[i] = tailLength;
        retarget (level[i], audible ? levelGain[i].of (v.level) : 0.0f);
        retarget (pan[i], v.pan);
        audibleCount += audible ? 1 : 0;
    }
    // Equal-power normalisation: four audible voices give 0.5, and none gives 1 instead of
    // dividing by zero.
    retarget (voiceNorm, 1.0f / std::sqrt (static_cast<float> (std::max (audibleCount, 1))));

    const int numSamples = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;

    Meters meters;
    // A 600-sample block runs as chunks of 256, 256 and 88.
    for (int start = 0; start < numSamples; start += chunkSize)
        processChunk (left + start, right != nullptr ? right + start : nullptr, std::min (chunkSize, numSamples - start),
                      active, voices, meters);

    // At least 1, so an empty block divides by one and publishes zero RMS.
    const double k = static_cast<double> (std::max (numSamples, 1));
    auto& m = telemetry.meters;
    // Meter slots run: input peaks, input RMS, output peaks, output RMS, each left then right.
    publish (m[0], meters.inPeakL);
    publish (m[1], meters.inPeakR);
    publish (m[2], static_cast<float> (std::sqrt (meters.inSumL / k)));
    publish (m[3], static_cast<float> (std::sqrt (meters.inSumR / k)));
    publish (m[4], meters.outPeakL);
    publish (m[5], meters.outPeakR);
    publish (m[6], static_cast<float> (std::sqrt (meters.outSumL / k)));
    publish (m[7], static_cast<float> (std::sqrt (meters.outSumR / k)));
}
namespace
{
    // The ramp's next n values; a ramp at rest fills without stepping sample by sample.
    void takeRamp (juce::SmoothedValue<float>& ramp, float* to, int n) noexcept
    {
        // A ramp at rest gives its target for every sample without stepping.
        if (! ramp.isSmoothing())
        {
            std::fill (to, to + n, ramp.getTargetValue());
            return;
        }
        for (int k = 0; k < n; ++k)
            to[k] = ramp.getNextValue();
    }

    // FixedDelay::process over n samples, in runs up to the end of the ring.
    void delayRun (FixedDelay& line, const float* in, float* out, int n) noexcept
    {
        // A zero delay passes the input straight through and leaves the ring untouched.
        if (line.delay == 0)
        {
            std::copy (in, in + n, out);
            return;
        }
        const auto count = static_cast<std::size_t> (n);
        const std::size_t size = line.buffer.size();
        for (std::size_t done = 0; done < count;)
        {
            // Each run stops at the ring's end, so the inner loop needs no wrap check. With size
            // 4, write 3 and n 6, the runs are 1, 4 and 1 samples. Each slot is read before it is
            // overwritten, so the output is the input from size samples earlier.
            const std::size_t run = std::min (count - done, size - line.write);
            float* slot = line.buffer.data() + line.write;
            for (std::size_t k = 0; k < run; ++k)
            {
                out[done + k] = slot[k];
                slot[k] = in[done + k];
            }
            done += run;
            line.write += run;
            if (line.write == size)
                line.write = 0;
        }
    }
} // namespace

void PolyChorus::processChunk (float* left, float* right, int n, const std::array<bool, numVoices>& active,
                               const std::array<VoiceParams, numVoices>& voices, Meters& meters) noexcept
{
    const bool stereo = right != nullptr;
    const auto count = static_cast<std::size_t> (n);
    // The accumulators double as the input copy: the dry lines must read them before the fills
    // below clear them.
    auto& inL = chunkAccL; // free until the voices add into them
    auto& inR = chunkAccR;

    for (std::size_t k = 0; k < count; ++k)
    {
        // A non-finite host sample would poison every delay line and filter it reaches.
        const float l = left[k];
        // Mono input is copied to the right side, so both dry lines and both meters still advance.
        const float r = stereo ? right[k] : l;
        const float L = std::isfinite (l) ? l : 0.0f;
        const float R = std::isfinite (r) ? r : 0.0f;
        inL[k] = L;
        inR[k] = R;
        // The one signal every voice is fed.
        chunkMono[k] = 0.5f * (L + R);
    }
    for (std::size_t k = 0; k < count; ++k)
    {
        const float L = inL[k], R = inR[k];
        meters.inPeakL = std::max (meters.inPeakL, std::abs (L));
        meters.inPeakR = std::max (meters.inPeakR, std::abs (R));
        meters.inSumL += static_cast<double> (L) * L;
        meters.inSumR += static_cast<double> (R) * R;
    }
    delayRun (dryLeft, inL.data(), chunkDryL.data(), n);
    delayRun (dryRight, inR.data(), chunkDryR.data(), n);
    takeRamp (voiceNorm, chunkNorm.data(), n);
    std::fill (chunkAccL.begin(), chunkAccL.begin() + n, 0.0f);
    std::fill (chunkAccR.begin(), chunkAccR.begin() + n, 0.0f);

    // Cleared each chunk, so addVoice never reuses a batch output left from the last chunk.
    batched.fill (false);
    if (kernels != nullptr)
    {
        // batchEngine runs once per engine type, marking the voices it ran; batchFormants then
        // finishes only those voices.
        forEachEngine ([&] (auto e) { batchEngine (e, n, active, voices); });
        batchFormants (n);
    }

    // Voice by voice, each adding into every sample's sums in voice order.
    for (std::size_t i = 0; i < lanes.size(); ++i)
        addVoice (i, n, active[i], stereo, voices[i]);

    // The global ramps' values for the chunk; the mix law only changes with the mix.
    constexpr float pi = juce::MathConstants<float>::pi;
    takeRamp (width, chunkWidth.data(), n);
    takeRamp (output, chunkOutput.data(), n);
    takeRamp (wet, chunkWet.data(), n);
    // Equal-power mix: wet is sin and dry is cos of m·π/2, so a mix of 0.5 gives about 0.707 to
    // each.
    const auto mixAngle = [] (float m) { return m * pi / 2.0f; };
    if (! mix.isSmoothing())
    {
        // A held mix costs no trig, because the law only recomputes when its value changes.
        const auto& law = mixLaw.follow (mix.getTargetValue(), mixAngle);
        std::fill (chunkWetGain.begin(), chunkWetGain.begin() + n, law.sine);
        std::fill (chunkDryGain.begin(), chunkDryGain.begin() + n, law.cosine);
    }
    else
    {
        for (std::size_t k = 0; k < count; ++k)
        {
            const auto& law = mixLaw.follow (mix.getNextValue(), mixAngle);
            chunkWetGain[k] = law.sine;
            chunkDryGain[k] = law.cosine;
        }
    }

    // The output stage, sample by sample independent: four samples at a time, then the rest
    // one by one through the same arithmetic. Each sample's outputs replace its sums, which
    // the meters then read in order.
    const auto mixAt = [&] (auto k, auto load, auto store) noexcept
    {
        const auto accL = load (chunkAccL, k), accR = load (chunkAccR, k);
        const auto dryL = load (chunkDryL, k), dryR = load (chunkDryR, k);

        // Mid/side width: 0 collapses to mono, 1 leaves the wet sums as they are, and 2 doubles
        // the side.
        const auto mid = 0.5f * (accL + accR);
        const auto side = 0.5f * (accL - accR) * load (chunkWidth, k);
        const auto wetL = mid + side;
        const auto wetR = mid - side;

        // The soft clip of one sample or of four (each below its knee as it is, as nearly always).
        using Clip = FeedbackClip<std::decay_t<decltype (accL)>>;
        const auto wetGain = load (chunkWetGain, k), dryGain = load (chunkDryGain, k), og = load (chunkOutput, k);
        // The clip sees the mixed signal after the output gain.
        const auto yL = Clip::apply ((wetL * wetGain + dryL * dryGain) * og);
        const auto yR = Clip::apply ((wetR * wetGain + dryR * dryGain) * og);

        const auto b = load (chunkWet, k);
        // With b at 0 the output is the delayed dry, so bypass keeps the same latency as
        // processing.
        const auto outL = dryL + b * (yL - dryL);
        const auto outR = dryR + b * (yR - dryR);

        if (stereo)
        {
            store (outL, left, k);
            store (outR, right, k);
        }
        else
        {
            // Mono output is the average of both sides.
            store (0.5f * (outL + outR), left, k);
        }
        // Written back for the meters, which measure both sides even when the buffer is mono.
        store (outL, chunkAccL.data(), k);
        store (outR, chunkAccR.data(), k);
    };

    using Four = xsimd::batch<float, xsimd::sse2>;
    std::size_t k = 0;
    // An 88-sample chunk runs 22 four-wide steps; a 90-sample chunk runs 22 steps and then 2 plain
    // ones.
    for (; k + Four::size <= count; k += Four::size)
        mixAt (
            k, [] (const auto& from, std::size_t at) { return Four::load_unaligned (from.data() + at); },
            [] (Four x, float* to, std::size_t at) { x.store_unaligned (to + at); });
    for (; k < count; ++k)
        mixAt (
            k, [] (const auto& from, std::size_t at) { return from[at]; }, [] (float x, float* to, std::size_t at) { to[at] = x; });

    for (std::size_t i = 0; i < count; ++i)
    {
        const float outL = chunkAccL[i], outR = chunkAccR[i];
        meters.outPeakL = std::max (meters.outPeakL, std::abs (outL));
        meters.outPeakR = std::max (meters.outPeakR, std::abs (outR));
        meters.outSumL += static_cast<double> (outL) * outL;
        meters.outSumR += static_cast<double> (outR) * outR;
    }
}

void PolyChorus::batchEngine (EngineType e, int n, const std::array<bool, numVoices>& active,
                              const std::array<VoiceParams, numVoices>& voices) noexcept
{
    VoiceBatchJob job;
    std::array<std::size_t, numVoices> laneOfSlot {};
    for (std::size_t i = 0; i < lanes.size(); ++i)
    {
        // Only active voices of this engine that runsSteady accepts join; any ramping lane makes
        // every row move.
        if (! active[i] || voices[i].engine != e || ! lanes[i].runsSteady (voices[i]))
            continue;
        const auto s = static_cast<std::size_t> (job.voices++);
        laneOfSlot[s] = i;
        job.lanes[s] = &lanes[i];
        job.paramsMove = job.paramsMove || lanes[i].isRamping();
    }
    // A lone voice runs on its own: a batch of one costs as much as the plain step.
    if (job.voices < 2)
        return;

    // Held values need one row, not one per sample.
    const int rows = job.paramsMove ? n : 1;
    const auto voiceCount = static_cast<std::size_t> (job.voices);
    // Parameters are interleaved: row k, slot s lives at k * slots + s.
    for (std::size_t s = 0; s < voiceCount; ++s)
        lanes[laneOfSlot[s]].takeSmoothed (rows, slots, batchDelay.data() + s, batchDepth.data() + s, batchRate.data() + s,
                                           batchFeedback.data() + s, batchFormant.data() + s, batchCharacter.data() + s);

    // Spare slots run as copies of the last voice.
    for (std::size_t k = 0; k < static_cast<std::size_t> (rows); ++k)
        for (auto* a : { &batchDelay, &batchDepth, &batchRate, &batchFeedback, &batchCharacter })
        {
            // Slots past the last voice copy its values, so the kernel's spare slots compute on
            // real numbers. With three voices, slots three onward copy slot two. batchFormant is
            // left out because the engine job never reads it.
            const auto row = a->begin() + static_cast<std::ptrdiff_t> (k * slots);
            std::fill (row + job.voices, row + static_cast<std::ptrdiff_t> (slots), row[job.voices - 1]);
        }

    job.samples = n;
    job.sampleRate = sampleRate;
    job.input = chunkMono.data();
    job.delay = batchDelay.data();
    job.depth = batchDepth.data();
    job.rate = batchRate.data();
    job.feedback = batchFeedback.data();
    job.character = batchCharacter.data();
    job.output = batchOutput.data();
    // The kernel is picked by engine and voice count, at the width the kernel table was built for.
    kernels->engines[engineIndex (e)].forVoices (job.voices, kernels->width) (job);

    for (std::size_t s = 0; s < voiceCount; ++s)
    {
        const auto i = laneOfSlot[s];
        // Each voice's output is split out of the interleaved buffer, and the batched flag makes
        // addVoice skip its own processBlock.
        lanes[i].finishSteady (n, slots, batchOutput.data() + s, batchedVoice[i].data());
        batched[i] = true;
        // The shift rows are kept for batchFormants: one row when held, n when moving.
        for (std::size_t k = 0; k < static_cast<std::size_t> (rows); ++k)
            batchedShift[i][k] = batchFormant[k * slots + s];
        batchedShiftRows[i] = rows;
    }
}

void PolyChorus::batchFormants (int n) noexcept
{
    // The shifter is the same whatever the engine, so those that work for the whole chunk
    // join one run side by side; the others pass or go idle on their own.
    FormantBatchJob job;
    std::array<std::size_t, numVoices> laneOfSlot {};
    for (std::size_t i = 0; i < lanes.size(); ++i)
    {
        if (! batched[i])
            continue;
        const auto rows = static_cast<std::size_t> (batchedShiftRows[i]);
        const auto& shift = batchedShift[i];
        // A voice joins the shared run only if every shift row is at least 0.01 in magnitude.
        const bool working = std::all_of (shift.begin(), shift.begin() + static_cast<std::ptrdiff_t> (rows),
                                          [] (float f) { return std::abs (f) >= 0.01f; });
        if (! working)
        {
            // A stride of 0 reuses the single held shift for every sample.
            lanes[i].applyFormant (n, shift.data(), rows > 1 ? 1 : 0, batchedVoice[i].data());
            continue;
        }
        const auto t = static_cast<std::size_t> (job.voices++);
        laneOfSlot[t] = i;
        job.shifters[t] = &lanes[i].formant;
        job.shiftMoves = job.shiftMoves || rows > 1;
    }

    if (job.voices == 0)
        return;
    // A single working shifter runs alone, since a batch of one gains nothing.
    if (job.voices == 1)
    {
        const auto i = laneOfSlot[0];
        lanes[i].applyFormant (n, batchedShift[i].data(), job.shiftMoves ? 1 : 0, batchedVoice[i].data());
        return;
    }

    // One row serves when every shift is held; otherwise held shifts are repeated down the rows.
    const auto count = static_cast<std::size_t> (n);
    const std::size_t rows = job.shiftMoves ? count : 1;
    for (std::size_t t = 0; t < static_cast<std::size_t> (job.voices); ++t)
    {
        const auto i = laneOfSlot[t];
        // When some shifts move, a held voice repeats its one row down all n rows.
        const bool held = batchedShiftRows[i] == 1;
        for (std::size_t k = 0; k < rows; ++k)
            formantShift[k * slots + t] = batchedShift[i][held ? 0 : k];
        for (std::size_t k = 0; k < count; ++k)
            formantIo[k * slots + t] = batchedVoice[i][k];
    }

    job.samples = n;
    job.io = formantIo.data();
    job.shift = formantShift.data();
    job.placements = &formantPlacements;
    kernels->formant.forVoices (job.voices, kernels->width) (job);

    // The shifted audio is copied back into each voice's own buffer, ready for addVoice.
    for (std::size_t t = 0; t < static_cast<std::size_t> (job.voices); ++t)
    {
        float* to = batchedVoice[laneOfSlot[t]].data();
        for (std::size_t k = 0; k < count; ++k)
            to[k] = formantIo[k * slots + t];
    }
}

const PolyChorus::Law& PolyChorus::panLawFor (std::size_t i, float p) noexcept
{
    // Pan from -1 to 1 maps to an angle from 0 to π/2: -1 is fully left (cos 1, sin 0), and 0
    // gives about 0.707 to each side. Values outside that range are clamped.
    return panLaw[i].follow (p, [] (float v) { return (juce::jlimit (-1.0f, 1.0f, v) + 1.0f) * juce::MathConstants<float>::pi / 4.0f; });
}

void PolyChorus::addVoice (std::size_t i, int n, bool isActive, bool stereo, const VoiceParams& v) noexcept
{
    auto& lane = lanes[i];
    auto& levelRamp = level[i];
    auto& panRamp = pan[i];
    auto& remaining = tail[i];

    // Steps the pan ramp once per sample. Every path below, silent ones included, must do the
    // same, or the ramp would take longer than its set time.
    const auto accumulate = [&] (int k, float g, float y) noexcept
    {
        const float p = panRamp.getNextValue();
        const float value = g * y;

        if (stereo)
        {
            const auto& law = panLawFor (i, p);
            chunkAccL[(size_t) k] += value * law.cosine;
            chunkAccR[(size_t) k] += value * law.sine;
        }
        else
        {
            // Mono uses the fixed centre gain, the same as a pan of 0.
            chunkAccL[(size_t) k] += 0.70710677f * value;
            chunkAccR[(size_t) k] += 0.70710677f * value;
        }
    };

    if (isActive)
    {
        const float* voiceOut = batchedVoice[i].data();
        if (! batched[i])
        {
            // Voices that weren't batched run here, straight into the scratch buffer.
            lane.processBlock (chunkMono.data(), chunkVoice.data(), n, v);
            voiceOut = chunkVoice.data();
        }

        if (! levelRamp.isSmoothing() && ! panRamp.isSmoothing())
        {
            // Level and pan hold still: the same products as below, in a loop without branches.
            const float gain = levelRamp.getTargetValue();
            const float p = panRamp.getTargetValue();
            float toLeft = 0.70710677f, toRight = 0.70710677f;
            if (stereo)
            {
                const auto& law = panLawFor (i, p);
                toLeft = law.cosine;
                toRight = law.sine;
            }
            for (int k = 0; k < n; ++k)
            {
                // Level times the shared normalisation times the voice output.
                const float value = gain * chunkNorm[(size_t) k] * voiceOut[k];
                chunkAccL[(size_t) k] += value * toLeft;
                chunkAccR[(size_t) k] += value * toRight;
            }
            return;
        }

        for (int k = 0; k < n; ++k)
            accumulate (k, levelRamp.getNextValue() * chunkNorm[(size_t) k], voiceOut[k]);
        return;
    }

    // Silent and finished: only the pan ramp moves.
    if (remaining <= 0 && ! levelRamp.isSmoothing() && juce::exactlyEqual (levelRamp.getTargetValue(), 0.0f))
    {
        // Even a silent voice steps its pan ramp, so the pan is current when the voice returns.
        if (panRamp.isSmoothing())
            for (int k = 0; k < n; ++k)
                panRamp.getNextValue();
        return;
    }

    // A voice that is off but still in its tail, or whose level is still fading, runs sample by
    // sample.
    for (int k = 0; k < n; ++k)
    {
        const float g = levelRamp.getNextValue() * chunkNorm[(size_t) k];
        float y;

        if (remaining > 0)
        {
            // The run-on after the voice is switched off, fed silence.
            --remaining;
            // The run-on is fed silence, so delays and feedback die away instead of stopping dead.
            y = lane.process (0.0f, v);
            // Reset once the tail ends, so the next enable starts from clean state.
            if (remaining == 0)
                lane.reset();
        }
        else if (g < 1.0e-6f)
        {
            // After the tail, a gain this small skips the voice but still steps the pan.
            panRamp.getNextValue();
            continue;
        }
        else
        {
            y = lane.process (0.0f, v);
        }

        accumulate (k, g, y);
    }
}

void PolyChorus::delayDry (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    if (numChannels == 0)
        return;

    // Same sanitising and channel handling as processChunk, so the dry rings stay in step with
    // process.
    float* left = buffer.getWritePointer (0);
    float* right = numChannels > 1 ? buffer.getWritePointer (1) : nullptr;
    for (int k = 0; k < buffer.getNumSamples(); ++k)
    {
        // Both lines are fed as process() feeds them, so switching back finds them in step.
        float L = left[k];
        float R = right != nullptr ? right[k] : L;
        if (! std::isfinite (L))
            L = 0.0f;
        if (! std::isfinite (R))
            R = 0.0f;
        left[k] = dryLeft.process (L);
        // A mono buffer still feeds the right line with the left sample; its output is dropped.
        const float delayedR = dryRight.process (R);
        if (right != nullptr)
            right[k] = delayedR;
    }
}
} // namespace vnd::dsp
