#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vnd
{
// Preset files are the parameter tree as an XML text file. Both operations run on the
// message thread and return an empty string on success, otherwise the text to show.
namespace presetFiles
{
    inline constexpr const char* extension = "vndpreset";
    inline constexpr const char* wildcard = "*.vndpreset";

    inline constexpr const char* saveError = "The preset could not be saved.";
    inline constexpr const char* loadError = "Not a valid Vandrel preset file.";

    // A saved preset is a few kilobytes; anything past this is refused unread rather than
    // pulled whole into memory.
    inline constexpr juce::int64 maxFileBytes = 1 << 20;

    // The "Vandrel" folder under the user's documents folder.
    juce::File folder();

    // Writes the whole state to `file` (its extension forced to .vndpreset) under the file's
    // own name, and names the live state after it once the write has succeeded.
    juce::String save (juce::AudioProcessorValueTreeState& parameters, const juce::File& file);

    // Replaces the whole state with the file's; parameters the file lacks return to their
    // defaults. The preset is named after the file, whatever name it stored. A file that is
    // not a preset, or is larger than maxFileBytes, changes nothing. A parameter value or a
    // "uiScale" that is not a finite number is dropped, so its default applies.
    juce::String load (juce::AudioProcessorValueTreeState& parameters, const juce::File& file);
} // namespace presetFiles
} // namespace vnd
