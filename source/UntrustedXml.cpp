#include "UntrustedXml.h"

#include <limits>

namespace vnd
{
namespace
{
    // The state tree is a root and one child per parameter; this leaves room for many
    // more while keeping the parser's recursion far from the end of any thread's stack.
    constexpr int maxElements = 1024;

    // Deliberately context-free: every '<' that could open an element counts, wherever it
    // stands (in comments and attribute values too), so no arrangement of quotes or
    // comments can hide nesting from the count. Anything else that is wrong with the text
    // is left to the parser, which rejects it by itself.
    bool safeToParse (const char* p) noexcept
    {
        // Its character reader steps past the end of the text on a malformed UTF-8 sequence.
        if (! juce::CharPointer_UTF8::isValidString (p, std::numeric_limits<int>::max()))
            return false;

        int elements = 0;
        for (; *p != 0; ++p)
        {
            if (*p != '<')
                continue;

            if (p[1] == '?')
            {
                // The declaration before the document is fine; inside it, the parser hangs.
                if (elements > 0)
                    return false;
            }
            else if (p[1] != '/' && p[1] != '!' && ++elements > maxElements)
            {
                return false;
            }
        }
        return true;
    }
} // namespace

bool isWellFormedUtf8 (const char* bytes, int size) noexcept
{
    for (int i = 0; i < size; ++i)
    {
        const auto lead = static_cast<unsigned char> (bytes[i]);
        if (lead == 0)
            return true; // the text ends here, as the string conversion reads it
        if (lead < 0x80)
            continue;

        const int extra = lead >= 0xc2 && lead <= 0xdf ? 1 : lead >= 0xe0 && lead <= 0xef ? 2 : lead >= 0xf0 && lead <= 0xf4 ? 3 : 0;
        if (extra == 0)
            return false;

        for (int k = 0; k < extra; ++k)
            if (++i >= size || (static_cast<unsigned char> (bytes[i]) & 0xc0) != 0x80)
                return false;
    }
    return true;
}

std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text)
{
    if (! safeToParse (text.toRawUTF8()))
        return {};
    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> xmlFromStateBlob (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // the framework's XML state marker

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto textBytes = juce::jmin (sizeInBytes - 8, length);

    // Checked on the raw bytes: a string built from malformed UTF-8 is itself malformed.
    if (! isWellFormedUtf8 (text, textBytes))
        return {};

    return parseUntrustedXml (juce::String::fromUTF8 (text, textBytes));
}
} // namespace vnd
