#include "ValueOverlay.h"

#include "OverlayHosting.h"

namespace tamsor::context
{
ValueOverlay::ValueOverlay() : Overlay (PlainReturn::keep)
{
    overlay::setUpField (editor);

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
    commit = std::move (newCommit);
    attach (host, newTitle);
    editor.setFont (overlay::lookAndFeelOf (*this).font (20.0f));
    editor.setText (text, true);
    editor.selectAll();

    toFront (false);
    editor.grabKeyboardFocus();
    repaint();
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
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    paintPanel (g, { cx - 240, cy - 128, 480, 256 }, { cx - 200, cy - 96, 400, 36 });
}

void ValueOverlay::resized()
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    editor.setBounds (cx - 200, cy - 32, 400, 44);
    cancelButton.setBounds (cx - 208, cy + 48, 160, 56);
    setButton.setBounds (cx + 48, cy + 48, 160, 56);
}

} // namespace tamsor::context
