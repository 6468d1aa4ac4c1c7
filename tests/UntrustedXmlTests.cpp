#include "PresetFiles.h"
#include "UntrustedXml.h"
#include "support/TestHelpers.h"

namespace
{
// Documents the framework's parser cannot survive: without the guard the first never
// returns and the second overflows the stack.
juce::String processingInstructionInsideTheRoot()
{
    return R"(<?xml version="1.0" encoding="UTF-8"?><VND_STATE presetName="Hang"><?x?>text</VND_STATE>)";
}

juce::String deeplyNested()
{
    juce::String text ("<VND_STATE>");
    text << juce::String::repeatedString ("<a>", 300000);
    return text;
}

// The reader of a quoted value runs past the end of the text on bytes that are not UTF-8.
juce::String malformedUtf8()
{
    const char bytes[] = "<VND_STATE><PARAM id=\"bypas\xff\xff\xff\xff\xff\xff\xff\xff" "e\"yes\"/></VND_STATE>";
    return juce::String::fromUTF8 (bytes, (int) sizeof (bytes) - 1);
}

juce::MemoryBlock asStateBlob (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.getNumBytesAsUTF8() + 1);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
    return block;
}

TEST (UntrustedXml, RefusesWhatTheParserCannotSurviveAndAcceptsWhatWeWrite)
{
    EXPECT_EQ (vnd::parseUntrustedXml (processingInstructionInsideTheRoot()), nullptr);
    EXPECT_EQ (vnd::parseUntrustedXml (deeplyNested()), nullptr);
    EXPECT_EQ (vnd::parseUntrustedXml (malformedUtf8()), nullptr);

    VandrelAudioProcessor p;
    const auto ours = p.parameters.copyState().createXml()->toString();
    ASSERT_NE (vnd::parseUntrustedXml (ours), nullptr);
    EXPECT_TRUE (vnd::parseUntrustedXml (ours)->isEquivalentTo (juce::parseXML (ours).get(), false));

    juce::MemoryBlock state;
    p.getStateInformation (state);
    ASSERT_NE (vnd::xmlFromStateBlob (state.getData(), (int) state.getSize()), nullptr);
}

TEST (UntrustedXml, HostileHostStateIsIgnored)
{
    VandrelAudioProcessor p;
    p.presetManager.loadFactoryPreset (3);
    juce::MemoryBlock before;
    p.getStateInformation (before);

    for (const auto& text : { processingInstructionInsideTheRoot(), deeplyNested(), malformedUtf8() })
    {
        const auto blob = asStateBlob (text);
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        juce::MemoryBlock after;
        p.getStateInformation (after);
        EXPECT_EQ (after, before);
    }
}

TEST (UntrustedXml, HostilePresetFileIsRejected)
{
    VandrelAudioProcessor p;
    const juce::TemporaryFile temporary ("vndpreset");
    for (const auto& text : { processingInstructionInsideTheRoot(), deeplyNested(), malformedUtf8() })
    {
        ASSERT_TRUE (temporary.getFile().replaceWithText (text));
        EXPECT_EQ (vnd::presetFiles::load (p.parameters, temporary.getFile()), vnd::presetFiles::loadError);
    }
}
} // namespace

namespace
{
TEST (UntrustedXml, WellFormedUtf8NeedsEveryContinuationByte)
{
    struct Case { const char* bytes; int size; bool ok; };
    const Case cases[] = {
        { "plain", 5, true },
        { "\xc3\xa9t\xc3\xa9", 6, true },          // été
        { "\xe2\x80\x93", 3, true },               // en dash
        { "\xf0\x9f\x8e\xb5", 4, true },           // a four-byte character
        { "\xde\xde\xde", 3, false },              // lead bytes with no continuation
        { "ab\xc3", 3, false },                    // cut off at the end
        { "\xe2\x80", 2, false },
        { "\x80", 1, false },                      // a stray continuation byte
        { "\xc0\xaf", 2, false },                  // overlong lead
        { "\xff", 1, false },
        { "ok\0\xff", 4, true },                   // the text ends at the zero byte
    };
    for (const auto& c : cases)
        EXPECT_EQ (vnd::isWellFormedUtf8 (c.bytes, c.size), c.ok) << c.size;
}

// Raw bytes as a host or a disk hands them over: stray lead bytes, and a length that
// cuts the text inside them. A string made from such bytes sends the parser past its end.
TEST (UntrustedXml, StrayLeadBytesInRawStateAndFilesAreRefused)
{
    std::string xml = "<VND_STATE presetName=\"Odd\"><PARAM id=\"v1_delay\" v";
    xml.append (120, '\xde');
    xml += "alue=\"40\"/></VND_STATE>";

    VandrelAudioProcessor p;
    p.presetManager.loadFactoryPreset (2);
    juce::MemoryBlock before;
    p.getStateInformation (before);

    for (const int cut : { 60, 61, (int) xml.size() + 1 })
    {
        juce::MemoryBlock blob;
        juce::MemoryOutputStream out (blob, false);
        out.writeInt (0x21324356);
        out.writeInt (cut);
        out.write (xml.data(), xml.size() + 1);
        out.flush();
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        juce::MemoryBlock after;
        p.getStateInformation (after);
        EXPECT_EQ (after, before) << cut;
    }

    const juce::TemporaryFile temporary ("vndpreset");
    ASSERT_TRUE (temporary.getFile().replaceWithData (xml.data(), xml.size()));
    EXPECT_EQ (vnd::presetFiles::load (p.parameters, temporary.getFile()), vnd::presetFiles::loadError);
}
} // namespace
