/*
 * Builds the kit's look from embedded resources: the constructor loads the panel and button
 * textures and the typeface, then sets colours for the stock JUCE widgets. nineSlice stretches a
 * texture over any rectangle, and the button, alert box and popup menu overrides all draw their
 * backgrounds through it. Every font is taken from font(), so a typeface that failed to load falls
 * back in one place. Popup menu items may hold a second line after a '\n'; drawPopupMenuItem and
 * getIdealPopupMenuItemSize share the layout that fits it.
 */
#include "TamsorLookAndFeel.h"

#include "TamsorContextAssets.h"

namespace tamsor::context
{
namespace
{
    struct Resource
    {
        const void* data = nullptr;
        size_t size = 0;
    };

    // Yields an empty Resource (null data, size 0) when the name is unknown or its size is not
    // positive, so both loaders see a single failure shape.
    Resource findResource (const char* name)
    {
        int size = 0;
        if (const auto* data = TamsorContextAssets::getNamedResource (name, size); data != nullptr && size > 0)
            return { data, static_cast<size_t> (size) };
        return {};
    }

    // A missing or undecodable texture stays invalid, and nineSlice then draws nothing.
    juce::Image loadTexture (const char* name)
    {
        const auto resource = findResource (name);
        return juce::ImageFileFormat::loadFrom (resource.data, resource.size);
    }

    juce::Typeface::Ptr loadTypeface (const char* name)
    {
        const auto resource = findResource (name);
        // A null pointer returns a null typeface, which font() then replaces with the default
        // sans.
        if (resource.data == nullptr)
            return {};
        return juce::Typeface::createSystemTypefaceFor (resource.data, resource.size);
    }
} // namespace

// Draws the image as a 3×3 grid: corners at a fixed size, edges stretched along one axis and the
// centre stretched along both.
void nineSlice (juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> area, int corner)
{
    if (! image.isValid() || area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    // The saved state restores the caller's opacity and resampling quality when this returns.
    juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    // The corner is clamped to half of each side so opposite corners never overlap; with corner 12
    // and a 20×100 area, c becomes 10.
    const int c = std::min ({ corner, area.getWidth() / 2, area.getHeight() / 2 });
    // Each source corner spans twice the pixels of its destination, so with c = 12 a 24-pixel
    // corner of the texture is drawn into 12 screen pixels.
    const int sc = 2 * c;
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int iw = image.getWidth(), ih = image.getHeight();

    // These arrays are the grid lines; piece (row, col) runs from entry col to col + 1 and row to
    // row + 1 in both the destination and the source.
    const std::array<int, 4> dx { x, x + c, x + w - c, x + w };
    const std::array<int, 4> dy { y, y + c, y + h - c, y + h };
    const std::array<int, 4> sx { 0, sc, iw - sc, iw };
    const std::array<int, 4> sy { 0, sc, ih - sc, ih };

    // The last drawImage argument is false, so the texture's own colours are drawn rather than the
    // current colour filling its alpha.
    for (size_t row = 0; row < 3; ++row)
        for (size_t col = 0; col < 3; ++col)
            g.drawImage (image,
                         dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row],
                         sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row],
                         false);
}

// A texture or typeface that fails to load is not an error here: nineSlice skips invalid images
// and font() falls back.
LookAndFeel::LookAndFeel()
    : panel (loadTexture ("context_png")),
      buttonUp (loadTexture ("context_button_up_png")),
      buttonDown (loadTexture ("context_button_down_png")),
      typeface (loadTypeface ("SpaceGroteskMedium_ttf"))
{
    // Stock JUCE widgets that the overrides below do not paint still pick up the dark backgrounds
    // and accent text from these colour IDs.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff080e17));
    setColour (juce::PopupMenu::textColourId, accent);
    setColour (juce::PopupMenu::headerTextColourId, accentDim);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha (juce::uint8 (0x1f)));
    setColour (juce::PopupMenu::highlightedTextColourId, accent);
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff101820));
    setColour (juce::TextEditor::textColourId, accent);
    setColour (juce::TextEditor::highlightColourId, accent.withAlpha (juce::uint8 (0x47)));
    setColour (juce::TextEditor::highlightedTextColourId, accent);
    setColour (juce::CaretComponent::caretColourId, accent);
    setColour (juce::AlertWindow::textColourId, accent);
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff080e17));
    setColour (juce::TextButton::textColourOffId, accent);
    setColour (juce::TextButton::textColourOnId, accent);
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff0b1119));
    setColour (juce::ListBox::textColourId, accent);
    setColour (juce::Label::textColourId, accent);
}

juce::Font LookAndFeel::font (float height) const
{
    // A face that failed to load falls back to the default sans rather than a null typeface.
    if (typeface == nullptr)
        return juce::Font (juce::FontOptions().withHeight (height));
    return juce::Font (juce::FontOptions (typeface).withHeight (height));
}

// The track fills the whole rectangle; the thumb is inset 3 pixels across the bar's thickness. The
// mouse-over flags are ignored, so the thumb has no hover state.
void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                 bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    g.setColour (juce::Colour (0xff0b1118));
    g.fillRoundedRectangle (juce::Rectangle<int> (x, y, width, height).toFloat(), 3.0f);

    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x + 3, thumbStartPosition, width - 6, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y + 3, thumbSize, height - 6);
    g.setColour (accentDim.withAlpha (juce::uint8 (0xb2)));
    g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
}

// The colour and highlight arguments are ignored; only the pressed state selects the texture, with
// corner 16.
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool, bool shouldDrawButtonAsDown)
{
    nineSlice (g, shouldDrawButtonAsDown ? buttonDown : buttonUp,
               { 0, 0, button.getWidth(), button.getHeight() }, 16);
}

// Menus and layout measure the button text at 18, while drawButtonText paints it at 19.
juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return font (18.0f);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool shouldDrawButtonAsDown)
{
    auto textFont = font (19.0f);
    // Passing true means the underline also shows when a child of the button holds the focus.
    if (button.hasKeyboardFocus (true))
        textFont.setUnderline (true);

    g.setFont (textFont);
    // A disabled button's label is drawn in the dimmed accent at reduced alpha.
    g.setColour (button.isEnabled() ? accent : accentDim.withAlpha (juce::uint8 (0x8c)));

    // The label sinks by one unit while pressed.
    const juce::Rectangle<int> area (12, shouldDrawButtonAsDown ? 7 : 6,
                                     std::max (0, button.getWidth() - 24),
                                     std::max (0, button.getHeight() - 12));
    // The text sits 12 pixels in from each side and 6 from the top and bottom, clamped to zero
    // width or height on tiny buttons.
    g.drawText (button.getButtonText(), area, juce::Justification::centred, true);
}

// The whole window gets the panel texture, and then the prepared layout is drawn into its text
// area; nothing else is painted.
void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& window,
                                const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout)
{
    nineSlice (g, panel, { 0, 0, window.getWidth(), window.getHeight() }, 12);
    textLayout.draw (g, textArea.toFloat());
}

juce::Font LookAndFeel::getAlertWindowTitleFont()   { return font (24.0f); }
juce::Font LookAndFeel::getAlertWindowMessageFont() { return font (18.0f); }
juce::Font LookAndFeel::getAlertWindowFont()        { return font (18.0f); }

// This uses the same colour as TextEditor::backgroundColourId in the constructor, with rounded
// corners of 4.
void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (juce::Colour (0xff101820));
    g.fillRoundedRectangle (0.0f, 0.0f, float (width), float (height), 4.0f);
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.hasKeyboardFocus (true) ? accent : accentDim.withAlpha (juce::uint8 (0x73)));
    // The half-pixel offset and the one-pixel shrink keep the one-pixel stroke inside the bounds
    // on pixel centres.
    g.drawRoundedRectangle (0.5f, 0.5f, float (width - 1), float (height - 1), 4.0f, 1.0f);
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    nineSlice (g, panel, { 0, 0, width, height }, 12);
}

// The options are ignored, so both JUCE entry points draw the same panel.
void LookAndFeel::drawPopupMenuBackgroundWithOptions (juce::Graphics& g, int width, int height,
                                                      const juce::PopupMenu::Options&)
{
    drawPopupMenuBackground (g, width, height);
}

void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                     bool isSeparator, bool isActive, bool isHighlighted, bool isTicked,
                                     bool hasSubMenu, const juce::String& text, const juce::String&,
                                     const juce::Drawable*, const juce::Colour*)
{
    // A separator is a one-pixel line inset 12 on each side, and it is skipped when the item is
    // too narrow to hold it.
    if (isSeparator)
    {
        g.setColour (accentDim.withAlpha (juce::uint8 (0x40)));
        const int left = area.getX() + 12;
        const int right = area.getRight() - 12;
        if (right > left)
            g.fillRect (left, area.getY() + area.getHeight() / 2, right - left, 1);
        return;
    }

    // The label starts 34 pixels into the inset area, which leaves room for the tick dot drawn at
    // an offset of 16.
    const auto r = area.reduced (10, 3);

    if (isActive && isHighlighted)
    {
        g.setColour (accent.withAlpha (juce::uint8 (0x1f)));
        g.fillRoundedRectangle (r.toFloat(), 4.0f);
    }

    g.setColour (isActive ? accent : accentDim);
    g.setFont (font (18.0f));
    g.drawText (text.upToFirstOccurrenceOf ("\n", false, false),
                juce::Rectangle<int> (r.getX() + 34, r.getY() + 5, r.getWidth() - 48, 26),
                juce::Justification::centredLeft, true);

    // Text after the first newline is drawn below the label at y + 31, in the smaller dim font,
    // wrapped to at most two lines; that needs the 74-pixel height getIdealPopupMenuItemSize gives
    // two-line items.
    if (text.containsChar ('\n'))
    {
        g.setColour (accentDim);
        g.setFont (font (16.0f));
        g.drawFittedText (text.fromFirstOccurrenceOf ("\n", false, false),
                          juce::Rectangle<int> (r.getX() + 34, r.getY() + 31, r.getWidth() - 42, 38),
                          juce::Justification::topLeft, 2);
    }

    if (isTicked)
    {
        g.setColour (accent);
        // A ticked item shows a 6-pixel dot rather than a check mark.
        g.fillEllipse (float (r.getX() + 16), float (r.getY() + 14), 6.0f, 6.0f);
    }

    if (hasSubMenu)
    {
        g.setColour (accent);
        // The submenu chevron is 6 pixels wide and 8 tall, centred vertically, with its point 5
        // pixels from the right edge.
        const float xr = float (r.getRight() - 8);
        const float ym = float (r.getY() + r.getHeight() / 2);
        juce::Path arrow;
        arrow.startNewSubPath (xr - 3.0f, ym - 4.0f);
        arrow.lineTo (xr + 3.0f, ym);
        arrow.lineTo (xr - 3.0f, ym + 4.0f);
        g.strokePath (arrow, juce::PathStrokeType (1.4f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }
}

void LookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                bool isHighlighted, const juce::PopupMenu::Item& item,
                                                const juce::PopupMenu::Options&)
{
    // Only the fields the item painter uses are forwarded; the shortcut text, icon and colour are
    // dropped.
    drawPopupMenuItem (g, area, item.isSeparator, item.isEnabled, isHighlighted, item.isTicked,
                       item.subMenu != nullptr, item.text, {}, nullptr, nullptr);
}

void LookAndFeel::drawPopupMenuSectionHeaderWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                         const juce::String& sectionName,
                                                         const juce::PopupMenu::Options&)
{
    g.setColour (accentDim);
    g.setFont (font (16.0f));
    // The header text is inset 24 on each side, with the width and height clamped at zero.
    g.drawText (sectionName,
                juce::Rectangle<int> (area.getX() + 24, area.getY(),
                                      std::max (0, area.getWidth() - 48), std::max (0, area.getHeight())),
                juce::Justification::centredLeft, true);
}

juce::Font LookAndFeel::getPopupMenuFont()
{
    return font (18.0f);
}

// Only the first line is measured. With a single-line label 300 pixels wide the result is max(340,
// 380) = 380 wide and 38 high; a two-line item is at least 580 wide and 74 high, and a separator
// is 12 high.
void LookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                             int& idealWidth, int& idealHeight)
{
    const bool twoLines = text.containsChar ('\n');
    const auto firstLine = text.upToFirstOccurrenceOf ("\n", false, false);
    const int textWidth = juce::roundToInt (juce::GlyphArrangement::getStringWidth (font (18.0f), firstLine));

    idealWidth = std::max (twoLines ? 580 : 340, textWidth + 80);
    idealHeight = isSeparator ? 12 : (twoLines ? 74 : 38);
}

void LookAndFeel::getIdealPopupMenuItemSizeWithOptions (const juce::String& text, bool isSeparator,
                                                        int standardMenuItemHeight, int& idealWidth,
                                                        int& idealHeight, const juce::PopupMenu::Options&)
{
    getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
}

int LookAndFeel::getMenuWindowFlags()
{
    // Menu windows without a drop shadow.
    return 0;
}

// This equals the 12-pixel corner drawPopupMenuBackground passes to nineSlice, so items start
// inside the panel's corners.
int LookAndFeel::getPopupMenuBorderSize()
{
    return 12;
}

} // namespace tamsor::context
