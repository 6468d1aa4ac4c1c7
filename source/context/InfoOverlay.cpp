/*
 * Shows a titled text panel with a close button. open stores the body and attaches the overlay to
 * its host. paint lays the body out in a fixed box and then trims it to maxBodyLines lines.
 */
#include "InfoOverlay.h"

#include "OverlayHosting.h"

namespace tamsor::context
{
namespace
{
    // 18 lines of the 20-point font fill the 356-pixel-high body box.
    constexpr int maxBodyLines = 18;

    // Fitted text honours its line limit only for text without line breaks; a body with
    // breaks would run on past the panel, so the glyphs below the last allowed line go.
    void keepFirstLines (juce::GlyphArrangement& glyphs, int lines)
    {
        // Glyphs whose baselines lie within half a pixel of each other count as one line.
        std::vector<float> baselines;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto y = glyphs.getGlyph (i).getBaselineY();
            if (std::none_of (baselines.begin(), baselines.end(), [y] (float b) { return std::abs (b - y) < 0.5f; }))
                baselines.push_back (y);
        }
        if ((int) baselines.size() <= lines)
            return;

        std::sort (baselines.begin(), baselines.end());
        // With 18 allowed lines and 22 found, the 18th-lowest baseline is kept and every glyph
        // below it is removed.
        const auto lastKept = baselines[(size_t) lines - 1];
        // Glyphs are removed from the end backwards, so each removal leaves the indices still to
        // be checked in place.
        for (int i = glyphs.getNumGlyphs(); --i >= 0;)
            if (glyphs.getGlyph (i).getBaselineY() > lastKept + 0.5f)
                glyphs.removeRangeOfGlyphs (i, 1);
    }
} // namespace

InfoOverlay::InfoOverlay() : Overlay (PlainReturn::passOn)
{
    addAndMakeVisible (closeButton);
    closeButton.onClick = [this] { dismiss(); };
    setVisible (false);
}

InfoOverlay::~InfoOverlay() = default;

void InfoOverlay::open (juce::Component& host, const juce::String& newTitle, const juce::String& newBody)
{
    body = newBody;
    attach (host, newTitle);
    toFront (false);
    // The close button takes focus, so the keyboard can dismiss the panel without a click.
    closeButton.grabKeyboardFocus();
    repaint();
}

void InfoOverlay::paint (juce::Graphics& g)
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    auto& kit = paintPanel (g, { cx - 328, cy - 280, 656, 560 }, { cx - 288, cy - 242, 576, 40 });

    juce::GlyphArrangement glyphs;
    // The line limit given here is the one keepFirstLines then enforces for bodies that contain
    // line breaks.
    glyphs.addFittedText (kit.font (20.0f), body, (float) (cx - 288), (float) (cy - 180), 576.0f, 356.0f,
                          juce::Justification::topLeft, maxBodyLines);
    keepFirstLines (glyphs, maxBodyLines);
    glyphs.draw (g);
}

void InfoOverlay::resized()
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    closeButton.setBounds (cx + 144, cy + 204, 144, 56);
}

} // namespace tamsor::context
