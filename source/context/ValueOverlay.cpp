#include "ValueOverlay.h"

#include "OverlayHosting.h"

namespace tamsor::context
{
ValueOverlay::ValueOverlay()
{
    editor.setMultiLine (false);
    // Text sits on the field's middle line rather than hugging its top edge.
    editor.setJustification (juce::Justification::centredLeft);
    // Escape has to reach keyPressed() below while the field holds the focus.
    editor.setEscapeAndReturnKeysConsumed (false);

    addAndMakeVisible (editor);
    addAndMakeVisible (setButton);
    addAndMakeVisible (cancelButton);

    editor.onReturnKey = [this] { set(); };
    setButton.onClick = [this] { set(); };
    cancelButton.onClick = [this] { cancel(); };

    setVisible (false);
}

ValueOverlay::~ValueOverlay() = default;

void ValueOverlay::open (juce::Component& host, const juce::String& newTitle, const juce::String& text, Commit newCommit)
{
    title = newTitle;
    commit = std::move (newCommit);

    overlay::attachOver (*this, host);
    editor.setFont (overlay::lookAndFeelOf (*this).font (20.0f));
    editor.setText (text, true);
    editor.selectAll();

    toFront (false);
    editor.grabKeyboardFocus();
    repaint();
}

void ValueOverlay::dismiss()
{
    giveAwayKeyboardFocus();
    setVisible (false);
}

void ValueOverlay::set()
{
    // The text is read before closing, and the caller hears of it only once the box is hidden.
    const auto text = editor.getText();
    cancel();
    // A copy, because the callback may reopen this overlay and replace the stored one.
    if (const auto callback = commit)
        callback (text);
}

void ValueOverlay::cancel()
{
    dismiss();
}

void ValueOverlay::paint (juce::Graphics& g)
{
    auto& kit = overlay::lookAndFeelOf (*this);
    const int cx = getWidth() / 2, cy = getHeight() / 2;

    overlay::paintBackdrop (g, *this);
    nineSlice (g, kit.panel, { cx - 240, cy - 128, 480, 256 }, 12);

    g.setColour (kit.accent);
    g.setFont (kit.font (24.0f));
    g.drawText (title, cx - 200, cy - 96, 400, 36, juce::Justification::centredLeft, true);
}

void ValueOverlay::resized()
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    editor.setBounds (cx - 200, cy - 32, 400, 44);
    cancelButton.setBounds (cx - 208, cy + 48, 160, 56);
    setButton.setBounds (cx + 48, cy + 48, 160, 56);
}

bool ValueOverlay::keyPressed (const juce::KeyPress& key)
{
    // The field has already posted its Return; neither key may reach the host behind the
    // box, where Return or Escape could start or stop a transport.
    if (overlay::isPlainReturn (key))
        return isVisible();
    if (! overlay::isPlainEscape (key))
        return false;
    cancel();
    return true;
}

} // namespace tamsor::context
