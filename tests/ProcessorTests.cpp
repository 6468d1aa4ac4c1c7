/*
 * Tests VandrelAudioProcessor as a host sees it: which bus layouts it accepts, its fixed reports
 * for name, latency, tail and programs, how its state is written to and restored from the
 * framework's binary XML wrapper, and how host bypass keeps timing. The state tests feed
 * hand-built or damaged blobs through setStateInformation and compare the next getStateInformation
 * output, so any partial restore shows up as a byte difference. The bypass tests run audio block
 * by block through renderSwitching and expect the input back, delayed by the reported 512 samples.
 */
#include "support/TestHelpers.h"

namespace
{
using vnd::test::getPlain;
using vnd::test::setPlain;

// Whatever getStateInformation writes for the current tree; used both to inspect a state and to
// compare states byte for byte.
juce::MemoryBlock stateOf (VandrelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Packs XML text the way a host-saved blob would hold it; the dereference assumes the text parses.
juce::MemoryBlock wrap (const juce::String& xmlText)
{
    const auto xml = juce::parseXML (xmlText);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

TEST (ProcessorBuses, AcceptOnlyMatchingMonoOrStereo)
{
    VandrelAudioProcessor p;
    using Set = juce::AudioChannelSet;
    // Builds a layout with exactly one input bus and one output bus.
    const auto layout = [] (Set in, Set out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };

    struct Case { Set in, out; bool ok; };
    // Only equal mono or equal stereo is accepted; mismatched sides, surround and quad sets, and a
    // disabled input are all rejected.
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::disabled(), Set::mono(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (p.checkBusesLayoutSupported (layout (c.in, c.out)), c.ok)
            << c.in.getDescription() << " -> " << c.out.getDescription();
}

TEST (ProcessorBasics, ReportsFixedLatencyTailAndOneEmptyProgram)
{
    VandrelAudioProcessor p;
    EXPECT_EQ (p.getName(), "Vandrel");
    // The latency is 512 before prepareToPlay and stays 512 at every rate from 22050 to 192000, so
    // it is a fixed sample count, not a fixed time.
    EXPECT_EQ (p.getLatencySamples(), 512);
    for (double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        p.prepareToPlay (rate, 256);
        EXPECT_EQ (p.getLatencySamples(), 512) << rate;
    }
    setPlain (p, "v1_delay", 80.0f);
    // With the first voice's delay at 80, the reported tail is 15 seconds.
    EXPECT_EQ (p.getTailLengthSeconds(), 15.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String());
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
}

TEST (HostState, SavesTheTreeAsXmlInsideTheFrameworkWrapper)
{
    VandrelAudioProcessor p;
    setPlain (p, "v2_delay", 33.0f);
    const auto block = stateOf (p);
    // More than 8 bytes means there is a header and some XML text after it.
    ASSERT_GT (block.getSize(), 8u);
    // The first word, read little-endian, must equal the wrapper header value that
    // getXmlFromBinary looks for.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (block.getData()), 0x21324356u);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "VND_STATE");
    EXPECT_EQ (xml->getStringAttribute ("presetName"), "Init");
    EXPECT_EQ (xml->getIntAttribute ("formatVersion"), 1);
    // The saved tree has 92 child elements, and the loop below finds v2_delay among those tagged
    // PARAM.
    EXPECT_EQ (xml->getNumChildElements(), 92);
    bool found = false;
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == "v2_delay")
            found = juce::approximatelyEqual ((float) child->getDoubleAttribute ("value"), 33.0f);
    EXPECT_TRUE (found);
}

TEST (HostState, SaveRestoreSaveIsByteIdentical)
{
    VandrelAudioProcessor a;
    juce::Random r (7);
    for (auto* param : a.getParameters())
        param->setValueNotifyingHost (r.nextFloat());
    // uiScale is not a parameter, so it also tests that properties other than parameters survive
    // the round trip.
    a.parameters.state.setProperty ("uiScale", 1.25, nullptr);
    const auto first = stateOf (a);

    VandrelAudioProcessor b;
    b.setStateInformation (first.getData(), (int) first.getSize());
    const auto second = stateOf (b);
    // Restoring a's bytes into b and saving again must give identical bytes, and restoring b's own
    // output must give them once more.
    EXPECT_EQ (first, second);

    b.setStateInformation (second.getData(), (int) second.getSize());
    EXPECT_EQ (stateOf (b), second);
}

TEST (HostState, RootTagIsMatchedIgnoringCase)
{
    VandrelAudioProcessor p;
    const auto block = wrap (R"(<vnd_state presetName="Lower" formatVersion="1"><PARAM id="mix" value="0.25"/></vnd_state>)");
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_FLOAT_EQ (getPlain (p, "mix"), 0.25f);
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Lower");
    // The next save is canonical again.
    const auto saved = stateOf (p);
    EXPECT_EQ (juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize())->getTagName(), "VND_STATE");
}

TEST (HostState, ForeignOrBrokenBlobsChangeNothing)
{
    VandrelAudioProcessor p;
    setPlain (p, "v3_delay", 40.0f);
    setPlain (p, "mix", 0.7f);
    const auto before = stateOf (p);

    // Each blob is invalid in a different way, and after each one the saved state must be
    // byte-identical to before, so nothing was partly applied.
    std::vector<juce::MemoryBlock> blobs;
    blobs.push_back (wrap (R"(<OTHER_PLUGIN><PARAM id="mix" value="0.1"/></OTHER_PLUGIN>)"));
    blobs.emplace_back (before.getData(), 8);                 // exactly the header
    blobs.emplace_back();                                      // empty
    blobs.push_back (before);
    std::memset (blobs.back().getData(), 0, 4);                // wrong magic
    blobs.push_back (before);
    std::memset (static_cast<char*> (blobs.back().getData()) + 4, 0, 4); // zero length
    blobs.emplace_back (before.getData(), before.getSize() / 2);  // truncated text
    // 4096 random bytes from seed 3 stand for a blob with no valid header.
    juce::MemoryBlock garbage (4096);
    juce::Random r (3);
    r.fillBitsRandomly (garbage.getData(), garbage.getSize());
    blobs.push_back (garbage);

    for (size_t i = 0; i < blobs.size(); ++i)
    {
        p.setStateInformation (blobs[i].getData(), (int) blobs[i].getSize());
        EXPECT_EQ (stateOf (p), before) << "blob " << i;
    }
}

TEST (HostState, MissingParameterReturnsToItsDefault)
{
    VandrelAudioProcessor source;
    setPlain (source, "v3_delay", 50.0f);
    setPlain (source, "v3_depth", 7.0f);
    auto xml = source.parameters.copyState().createXml();
    for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == "v3_delay")
        {
            // Removing the element and breaking at once keeps the loop from moving on past the
            // deleted child.
            xml->removeChildElement (child, true);
            break;
        }
    xml->removeAttribute ("presetName");

    VandrelAudioProcessor p;
    setPlain (p, "v3_delay", 70.0f);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    p.setStateInformation (block.getData(), (int) block.getSize());

    // The missing v3_delay goes to 20, neither p's 70 nor the source's 50, while v3_depth keeps
    // the file's 7 and the missing name reads "Init".
    EXPECT_FLOAT_EQ (getPlain (p, "v3_delay"), 20.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "v3_depth"), 7.0f);
    EXPECT_EQ (p.presetManager.getCurrentPresetName(), "Init");
}

TEST (HostState, UnknownChildrenSurviveTheNextSave)
{
    VandrelAudioProcessor p;
    // future_param matches no parameter, yet it must stay in the tree and be written back by the
    // next save.
    const auto block = wrap (R"(<VND_STATE presetName="X" formatVersion="1"><PARAM id="future_param" value="3"/></VND_STATE>)");
    p.setStateInformation (block.getData(), (int) block.getSize());
    const auto saved = stateOf (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "future_param"), nullptr);
}
} // namespace

namespace
{
TEST (HostState, ValuesThatAreNotFiniteNumbersFallBackToDefaults)
{
    VandrelAudioProcessor p;
    setPlain (p, "v2_level", -20.0f);
    // One case per value: mix NaN, output infinity, width an overflowing exponent, v1_delay
    // letters, v2_level a valid -3, and a child with a non-PARAM tag that names v3_delay.
    const auto block = wrap (R"(<VND_STATE presetName="Bad" formatVersion="1" uiScale="nan">)"
                             R"(<PARAM id="mix" value="nan"/><PARAM id="output" value="inf"/>)"
                             R"(<PARAM id="width" value="1e999"/><PARAM id="v1_delay" value="abc"/>)"
                             R"(<PARAM id="v2_level" value="-3"/><OTHER id="v3_delay" value="nan"/></VND_STATE>)");
    p.setStateInformation (block.getData(), (int) block.getSize());

    // The expected values are the defaults, and v3_delay stays at 20 because the OTHER element is
    // not read as a parameter.
    EXPECT_FLOAT_EQ (getPlain (p, "mix"), 0.5f);
    EXPECT_FLOAT_EQ (getPlain (p, "output"), 0.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "width"), 1.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "v1_delay"), 14.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "v2_level"), -3.0f);
    EXPECT_FLOAT_EQ (getPlain (p, "v3_delay"), 20.0f);
    EXPECT_FALSE (p.parameters.state.hasProperty ("uiScale"));

    p.prepareToPlay (48000.0, 512);
    // 9600 noise samples per channel, with a different seed on the second, are rendered after the
    // restore, and every first-channel sample must be finite.
    const auto out = vnd::test::render (p, { vnd::test::noise (9600, 0.5f), vnd::test::noise (9600, 0.5f, 7) });
    for (float s : out[0])
        ASSERT_TRUE (std::isfinite (s));
}
} // namespace

// Host bypass: the host goes on delaying every other track by the reported latency, so the
// bypassed input must keep that delay and share one timeline with processing.
namespace
{
void setChannels (VandrelAudioProcessor& p, int channels)
{
    // The same set on input and output, the only kind of layout the processor accepts.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (p.setBusesLayout (layout));
}

// Runs `input` in blocks of `block`, host-bypassed where `bypassed (blockIndex)` says so.
template <typename Bypassed>
std::vector<std::vector<float>> renderSwitching (VandrelAudioProcessor& p, const std::vector<std::vector<float>>& input,
                                                 int block, Bypassed&& bypassed)
{
    const int channels = (int) input.size();
    // The length comes from the first channel, so every channel of input must be at least that
    // long.
    const int length = (int) input[0].size();
    std::vector<std::vector<float>> out (input.size(), std::vector<float> ((size_t) length));
    juce::AudioBuffer<float> buffer (channels, block);
    juce::MidiBuffer midi;
    for (int start = 0, index = 0; start < length; start += block, ++index)
    {
        // The last block may be short: 1000 samples in blocks of 256 end with 232; setSize keeps
        // the allocation, and its contents are refilled just after.
        const int n = std::min (block, length - start);
        buffer.setSize (channels, n, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
            buffer.copyFrom (ch, 0, input[(size_t) ch].data() + start, n);
        // bypassed receives the block index, not the sample position.
        if (bypassed (index))
            p.processBlockBypassed (buffer, midi);
        else
            p.processBlock (buffer, midi);
        for (int ch = 0; ch < channels; ++ch)
            std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, out[(size_t) ch].data() + start);
    }
    return out;
}

TEST (HostBypass, AnImpulseComesOutExactlyTheLatencyLater)
{
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels == 1 ? "mono" : "stereo");
        VandrelAudioProcessor p;
        setChannels (p, channels);
        p.prepareToPlay (48000.0, 256);

        // The impulse at sample 700 is in block 2 (512 to 767) and must come out at 1212, in block
        // 4, so the delay carries it across block edges.
        constexpr int at = 700;
        std::vector<std::vector<float>> input ((size_t) channels, std::vector<float> (4096, 0.0f));
        for (auto& ch : input)
            ch[at] = 1.0f;
        // Every block is host-bypassed, so only the bypass path's delay is measured.
        const auto out = renderSwitching (p, input, 256, [] (int) { return true; });

        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 4096; ++i)
                ASSERT_EQ (out[(size_t) ch][(size_t) i], i == at + 512 ? 1.0f : 0.0f) << "channel " << ch << " sample " << i;
    }
}

// With the plug-in's own Bypass on, processing gives exactly the delayed dry path as well, so
// any jump in time at a switch shows as a mismatch. Bypassed stretches shorter than the latency
// hand samples still inside the delay over to the other side, in both directions.
TEST (HostBypass, SwitchingEitherWayContinuesOneTimelineAndLeavesTheMetersAlone)
{
    // Fourteen blocks of 256: single bypassed blocks last 256 samples, shorter than the 512
    // latency, and the run of three lasts 768, longer than it.
    const std::vector<bool> pattern { false, false, true, false, true, true, true, false, false, true, false, false, true, true };
    for (int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels == 1 ? "mono" : "stereo");
        VandrelAudioProcessor p;
        setChannels (p, channels);
        // With the plug-in's Bypass on, processBlock also outputs the delayed dry signal, so both
        // paths should produce the same samples.
        setPlain (p, vnd::IDs::bypass, 1.0f);
        p.prepareToPlay (48000.0, 256);

        std::vector<std::vector<float>> input;
        for (int ch = 0; ch < channels; ++ch)
            input.push_back (vnd::test::noise (256 * (int) pattern.size(), 0.8f, 7 + ch));

        std::array<float, 8> metersBefore {};
        bool metersKept = true;
        // A reference, so the lambda reads the meter values current at each block.
        const auto& meters = p.getTelemetry().meters;
        const auto out = renderSwitching (p, input, 256, [&] (int index) {
            // Checks the block before this one: a bypassed block publishes nothing.
            if (index > 0 && pattern[(size_t) index - 1])
                for (size_t m = 0; m < meters.size(); ++m)
                    metersKept = metersKept && juce::exactlyEqual (meters[m].load(), metersBefore[m]);
            for (size_t m = 0; m < meters.size(); ++m)
                metersBefore[m] = meters[m].load();
            // The comparison just above runs before this block is processed, so it sees what the
            // previous block left in the meters.
            return (bool) pattern[(size_t) index];
        });
        EXPECT_TRUE (metersKept);

        for (int ch = 0; ch < channels; ++ch)
            for (size_t i = 0; i < out[0].size(); ++i)
                ASSERT_EQ (out[(size_t) ch][i], i >= 512 ? input[(size_t) ch][i - 512] : 0.0f)
                    << "channel " << ch << " sample " << i << " (block " << i / 256 << ")";
    }
}
} // namespace
