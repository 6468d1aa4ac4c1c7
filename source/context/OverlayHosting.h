#pragma once

#include "TamsorLookAndFeel.h"

namespace tamsor::context::overlay
{
// Puts an overlay over `host` exactly: as a child of the host's parent when it has one (so
// it sits above the host and its siblings), with the host's size and transform, so it covers
// a scaled host as it appears on screen.
inline void attachOver (juce::Component& overlay, juce::Component& host)
{
    auto& owner = host.getParentComponent() != nullptr ? *host.getParentComponent() : host;
    owner.addAndMakeVisible (overlay);
    overlay.setBounds (0, 0, host.getWidth(), host.getHeight());
    overlay.setTransform (host.getTransform());
}

// The kit's components only work under the kit's look and feel; anything else throws
// std::bad_cast here, on the message thread, the first time it is used.
inline LookAndFeel& lookAndFeelOf (juce::Component& component)
{
    return dynamic_cast<LookAndFeel&> (component.getLookAndFeel());
}

inline bool isPlainEscape (const juce::KeyPress& key)
{
    return key.isKeyCode (juce::KeyPress::escapeKey) && ! key.getModifiers().isAnyModifierKeyDown();
}

inline bool isPlainReturn (const juce::KeyPress& key)
{
    return key.isKeyCode (juce::KeyPress::returnKey) && ! key.getModifiers().isAnyModifierKeyDown();
}

// A one-line text field of an overlay.
inline void setUpField (juce::TextEditor& field)
{
    field.setMultiLine (false);
    // Text sits on the field's middle line rather than hugging its top edge.
    field.setJustification (juce::Justification::centredLeft);
    // Escape has to reach the overlay's keyPressed() while the field holds the focus.
    field.setEscapeAndReturnKeysConsumed (false);
}

// The dimmed backdrop every overlay lays over the face before its panel.
inline void paintBackdrop (juce::Graphics& g, const juce::Component& overlay)
{
    g.setColour (juce::Colours::black.withAlpha (juce::uint8 (0x8c)));
    g.fillRect (overlay.getLocalBounds());
}
} // namespace tamsor::context::overlay
