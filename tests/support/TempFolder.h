#pragma once

#include <juce_core/juce_core.h>

#include <stdlib.h>

#include <string>

namespace vnd::test
{
// A new, empty folder in the temp directory that belongs to this process alone. ctest runs
// cases as parallel processes: a name that was merely checked to be unused can be created by
// another case in between, and whichever finishes first deletes the other's files.
inline juce::File freshTempFolder (const juce::String& prefix)
{
    auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
    if (mkdtemp (pattern.data()) == nullptr)
        return {};
    return juce::File (juce::String (pattern));
}
} // namespace vnd::test
