#pragma once

#include <juce_core/juce_core.h>

namespace vnd
{
// Parsers for XML that comes from outside: a host's saved state and preset files.
// The framework's parser recurses once per nesting level, so a deeply nested document
// overflows the stack; it never returns from a processing instruction inside an element
// that is followed by text; and it reads past the end of text that is not valid UTF-8.
// None of these appears in anything this plug-in writes, so such documents are refused
// before they reach the parser.

// True when the first `size` bytes (or those before a zero byte) are well-formed UTF-8:
// every lead byte followed by its continuation bytes. The framework's own check lets
// stray lead bytes through, and a string built from them sends its readers past the end.
bool isWellFormedUtf8 (const char* bytes, int size) noexcept;

// Returns nothing when the text is refused or does not parse.
std::unique_ptr<juce::XmlElement> parseUntrustedXml (const juce::String& text);

// The framework's host-state wrapper (magic number, text length, text), read the way
// juce::AudioProcessor::getXmlFromBinary reads it, through parseUntrustedXml.
std::unique_ptr<juce::XmlElement> xmlFromStateBlob (const void* data, int sizeInBytes);
} // namespace vnd
