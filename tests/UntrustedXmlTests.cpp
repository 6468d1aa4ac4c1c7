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
