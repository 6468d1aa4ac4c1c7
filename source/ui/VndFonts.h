#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vnd::ui
{

// The face's typefaces: the embedded Space Grotesk cuts, shared by every font
// the face builds.
struct Fonts
{
    // Space Grotesk Medium, the face's device lettering.
    static juce::Font device (float height, float tracking);
    // Space Grotesk Regular, for running text.
    static juce::Font regular (float height, float tracking);
};

} // namespace vnd::ui
