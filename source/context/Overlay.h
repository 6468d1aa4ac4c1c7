#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tamsor::context
{
class LookAndFeel;

// What the kit's overlays share: each covers a host component with a dimmed backdrop and a
// titled panel, and a plain Escape closes it. Needs the kit look and feel above it.
class Overlay : public juce::Component
{
public:
    ~Overlay() override;

    // Gives away the keyboard focus and hides the overlay; what it holds stays for the next
    // opening.
    void dismiss();

    // A plain Escape dismisses. An overlay with a text field also keeps a plain Return while
    // it shows: the field has already posted it, and it must not reach the host behind the
    // panel, where Return or Escape could start or stop a transport.
    bool keyPressed (const juce::KeyPress&) override;

    juce::String title;

protected:
    enum class PlainReturn { passOn, keep };

    explicit Overlay (PlainReturn);

    // Takes the title and covers `host`.
    void attach (juce::Component& host, const juce::String& newTitle);

    // The backdrop, the panel and the title; returns the look and feel for what follows.
    LookAndFeel& paintPanel (juce::Graphics&, juce::Rectangle<int> panel, juce::Rectangle<int> titleArea);

private:
    PlainReturn plainReturn;

    JUCE_DECLARE_NON_COPYABLE (Overlay)
};

} // namespace tamsor::context
