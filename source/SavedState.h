#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace vnd
{
// The parameter tree as it leaves the plug-in and comes back: in a host's saved session
// (the framework's binary XML wrapper) and in preset files (XML text). What comes back is
// untrusted; both ways in take the same checks.
namespace savedState
{
    // Root properties of the tree besides the parameters.
    inline const juce::Identifier presetName { "presetName" };
    inline const juce::Identifier formatVersion { "formatVersion" };
    inline const juce::Identifier uiScale { "uiScale" }; // the editor's window scale, 0.75 to 1.5
    inline constexpr int currentFormatVersion = 1;

    // Writes the framework's wrapper around the tree's XML; leaves `destination` alone when
    // the tree cannot be turned into XML.
    void writeHostState (const juce::ValueTree& state, juce::MemoryBlock& destination);

    // The tree in a host's saved state, when it is one of ours (see fromXml).
    std::optional<juce::ValueTree> readHostState (const void* data, int sizeInBytes, const juce::Identifier& type);

    // The text of a preset file: XML header, 60-column wrap, CR LF line ends. Empty when
    // the tree cannot be turned into XML.
    juce::String presetText (const juce::ValueTree& state);

    // The tree in a preset file's text, when it is one of ours (see fromXml).
    std::optional<juce::ValueTree> readPresetText (const juce::String& text, const juce::Identifier& type);

    // The tree in `xml` when its tag is `type` ignoring case, as a tree of exactly `type`
    // (so later saves stay canonical), without the numbers that would do harm: see
    // dropUnusableNumbers. Nothing for a missing document or one of another kind.
    std::optional<juce::ValueTree> fromXml (const juce::XmlElement* xml, const juce::Identifier& type);

    // Removes every parameter value, and a "uiScale", that is not a finite number, so their
    // defaults apply: the audio path would take a NaN as it stands, and the window size
    // comes from "uiScale".
    void dropUnusableNumbers (juce::ValueTree& state);
} // namespace savedState
} // namespace vnd
