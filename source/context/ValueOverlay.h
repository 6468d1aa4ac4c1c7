#pragma once

#include <functional>

#include "Overlay.h"

namespace tamsor::context
{
// A type-in box for one value. It does not interpret the text: SET (or Return) closes the
// box and then hands the raw text to the caller; CANCEL and Escape close it silently.
// Needs the kit look and feel above it.
class ValueOverlay : public Overlay
{
public:
    using Commit = std::function<void (const juce::String&)>;

    ValueOverlay();
    ~ValueOverlay() override;

    // Covers `host` with the text fully selected, so typing replaces it. Replaces the title
    // and the callback of any earlier opening.
    void open (juce::Component& host, const juce::String& newTitle, const juce::String& text, Commit newCommit);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextEditor editor;
    juce::TextButton setButton { "SET" };
    juce::TextButton cancelButton { "CANCEL" };
    Commit commit;

private:
    void set();
    void cancel();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueOverlay)
};

} // namespace tamsor::context
