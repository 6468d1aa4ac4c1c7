#pragma once

#include "Overlay.h"

namespace tamsor::context
{
// A text box with a title, a body of up to 18 lines and a CLOSE button (an About box).
// Needs the kit look and feel above it.
class InfoOverlay : public Overlay
{
public:
    InfoOverlay();
    ~InfoOverlay() override;

    // Covers `host` and gives CLOSE the keyboard focus.
    void open (juce::Component& host, const juce::String& newTitle, const juce::String& newBody);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String body;
    juce::TextButton closeButton { "CLOSE" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InfoOverlay)
};

} // namespace tamsor::context
