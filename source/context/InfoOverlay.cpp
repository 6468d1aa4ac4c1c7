#include "InfoOverlay.h"

#include "OverlayHosting.h"

namespace tamsor::context
{
InfoOverlay::InfoOverlay()
{
    addAndMakeVisible (closeButton);
    closeButton.onClick = [this] { dismiss(); };
    setVisible (false);
}

InfoOverlay::~InfoOverlay() = default;

void InfoOverlay::open (juce::Component& host, const juce::String& newTitle, const juce::String& newBody)
{
    title = newTitle;
    body = newBody;

    overlay::attachOver (*this, host);
    toFront (false);
    closeButton.grabKeyboardFocus();
    repaint();
}

void InfoOverlay::dismiss()
{
    giveAwayKeyboardFocus();
    setVisible (false);
}

void InfoOverlay::paint (juce::Graphics& g)
{
    auto& kit = overlay::lookAndFeelOf (*this);
    const int cx = getWidth() / 2, cy = getHeight() / 2;

    overlay::paintBackdrop (g, *this);
    nineSlice (g, kit.panel, { cx - 328, cy - 280, 656, 560 }, 12);

    g.setColour (kit.accent);
    g.setFont (kit.font (24.0f));
    g.drawText (title, cx - 288, cy - 242, 576, 40, juce::Justification::centredLeft, true);

    g.setFont (kit.font (20.0f));
    g.drawFittedText (body, { cx - 288, cy - 180, 576, 356 }, juce::Justification::topLeft, 18);
}

void InfoOverlay::resized()
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    closeButton.setBounds (cx + 144, cy + 204, 144, 56);
}

bool InfoOverlay::keyPressed (const juce::KeyPress& key)
{
    if (! overlay::isPlainEscape (key))
        return false;
    dismiss();
    return true;
}

} // namespace tamsor::context
