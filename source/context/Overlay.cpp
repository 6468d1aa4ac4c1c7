/*
 * Shared overlay behaviour: attach stores the title and places the component over its host,
 * paintPanel draws the backdrop, the nine-sliced panel and the title and then hands back the kit
 * look and feel, and keyPressed sends a plain Escape to dismiss, which gives away focus before
 * hiding.
 */
#include "Overlay.h"

#include "OverlayHosting.h"

namespace tamsor::context
{
Overlay::Overlay (PlainReturn returnKey) : plainReturn (returnKey)
{
}

Overlay::~Overlay() = default;

void Overlay::dismiss()
{
    giveAwayKeyboardFocus();
    setVisible (false);
}

bool Overlay::keyPressed (const juce::KeyPress& key)
{
    // Returning isVisible() swallows a plain Return only while the overlay shows; once hidden, the
    // key is passed on.
    if (plainReturn == PlainReturn::keep && overlay::isPlainReturn (key))
        return isVisible();
    if (! overlay::isPlainEscape (key))
        return false;
    dismiss();
    return true;
}

void Overlay::attach (juce::Component& host, const juce::String& newTitle)
{
    title = newTitle;
    overlay::attachOver (*this, host);
}

LookAndFeel& Overlay::paintPanel (juce::Graphics& g, juce::Rectangle<int> panel, juce::Rectangle<int> titleArea)
{
    auto& kit = overlay::lookAndFeelOf (*this);
    overlay::paintBackdrop (g, *this);
    nineSlice (g, kit.panel, panel, 12);

    g.setColour (kit.accent);
    g.setFont (kit.font (24.0f));
    g.drawText (title, titleArea, juce::Justification::centredLeft, true);
    return kit;
}

} // namespace tamsor::context
