#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "context/HeadlessPeer.h"
#include "context/TamsorLookAndFeel.h"

namespace juce::detail
{
// The framework's own message pump step; posted text-field notifications arrive through it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace tamsor::context::testing
{
// Runs whatever the framework has posted (text-change and Return notifications of text fields).
inline void deliverMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// A 1200 x 920 headless window under the kit look and feel with a face-sized host inside it,
// which is how the editor hosts the overlays.
struct OverlayHost
{
    OverlayHost()
    {
        window.setLookAndFeel (&kit);
        window.addAndMakeVisible (face);
        face.setBounds (0, 0, 1200, 920);
    }

    ~OverlayHost() { window.setLookAndFeel (nullptr); }

    // Delivered as a real key press: to the focused component first, then up its parents.
    bool press (const juce::KeyPress& key)
    {
        return window.getPeer()->handleKeyPress (key);
    }

    LookAndFeel kit;
    HeadlessWindow window { { 0, 0, 1200, 920 } };
    juce::Component face;
};

inline const juce::KeyPress escape { juce::KeyPress::escapeKey };
inline const juce::KeyPress shiftEscape { juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0 };
inline const juce::KeyPress returnKey { juce::KeyPress::returnKey };
} // namespace tamsor::context::testing
