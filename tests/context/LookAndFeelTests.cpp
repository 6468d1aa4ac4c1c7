/*
 * Checks the kit look and feel and its nineSlice helper by drawing into off-screen ARGB images and
 * reading pixels back. Helpers build a marked 40 x 40 texture, compare colours within a
 * per-channel tolerance, pick the most opaque ink and measure which rows hold ink and the longest
 * run in a row. The tests compare those readings with colours built from the look and feel's own
 * accent fields, and with nineSlice renders of its own textures. Focus tests put components in a
 * headless window so that grabKeyboardFocus can take, and one button test uses a parent to check
 * disabled state through ancestry.
 */
#include <gtest/gtest.h>

#include "context/HeadlessPeer.h"
#include "context/TamsorLookAndFeel.h"

using tamsor::context::LookAndFeel;
using tamsor::context::nineSlice;

namespace
{
// The alpha byte 0xff makes each of these fully opaque, so they stand apart from the transparent
// background every test image starts with.
const juce::Colour red { 0xffff0000 }, orange { 0xffff8000 }, green { 0xff00ff00 },
    yellow { 0xffffff00 }, white { 0xffffffff }, blue { 0xff0000ff };

// A 40 x 40 texture whose four 10 x 10 corners are coloured apart from the blue middle;
// the top-left corner has a red inner 5 x 5 quarter so its scale can be read off.
juce::Image cornerTexture()
{
    // The final true clears the image to transparent, although every pixel is overwritten by the
    // loop below.
    juce::Image image (juce::Image::ARGB, 40, 40, true);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
        {
            auto colour = blue;
            // Red covers source pixels 0..4 on both axes and orange the rest of the 10 x 10
            // corner. When the corner is drawn at half scale, red lands on target 0..2.5 and
            // orange on 2.5..5, so reads at (1,1) and (3,3) reveal the scale.
            if (x < 10 && y < 10)        colour = (x < 5 && y < 5) ? red : orange;
            else if (x >= 30 && y < 10)  colour = green;
            else if (x < 10 && y >= 30)  colour = yellow;
            else if (x >= 30 && y >= 30) colour = white;
            image.setPixelAt (x, y, colour);
        }
    return image;
}

// Each of the four 8-bit channels is checked on its own. Resampled or anti-aliased pixels may
// therefore drift by up to tolerance steps; for example, 0xffff0000 against 0xfff80600 passes at
// the default of 8.
bool near (juce::Colour actual, juce::Colour expected, int tolerance = 8)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance
        && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected)
{
    // Returning an AssertionResult instead of a bool lets EXPECT_TRUE print the coordinates and
    // both colours, alpha included, when a pixel is off.
    const auto actual = image.getPixelAt (x, y);
    if (near (actual, expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}

// The colour of the most opaque pixel: for anti-aliased text, the colour of the ink.
juce::Colour inkColour (const juce::Image& image)
{
    // The search starts fully transparent, so an image with no ink gives alpha 0, which the narrow
    // separator check relies on. Ties keep the first pixel met in row order.
    juce::Colour best { 0x00000000 };
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (const auto c = image.getPixelAt (x, y); c.getAlpha() > best.getAlpha())
                best = c;
    return best;
}

// Rows holding any ink, and the widest run of inked pixels in one row.
struct Ink
{
    // A value of -1 in top and bottom means no row held ink. widestRun counts consecutive inked
    // pixels within a single row.
    int top = -1, bottom = -1, widestRun = 0;
};

Ink measureInk (const juce::Image& image)
{
    Ink ink;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        // The run resets on each row, so ink at the right edge of one row never joins ink at the
        // start of the next.
        int run = 0;
        for (int x = 0; x < image.getWidth(); ++x)
        {
            // Only alpha above 96 of 255 counts as ink, so faint anti-aliased fringe pixels
            // neither widen runs nor extend the top and bottom rows.
            if (image.getPixelAt (x, y).getAlpha() > 96)
            {
                // top is set once, at the first inked row, while bottom is overwritten on every
                // inked pixel and so ends at the last inked row.
                ink.top = ink.top < 0 ? y : ink.top;
                ink.bottom = y;
                ink.widestRun = std::max (ink.widestRun, ++run);
            }
            else
            {
                run = 0;
            }
        }
    }
    return ink;
}

juce::Image renderButtonText (LookAndFeel& lf, juce::TextButton& button, bool down)
{
    // The image matches the button's size and starts transparent, so only the text leaves alpha
    // for inkColour and measureInk to find.
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    // The highlighted argument is always false here; only down changes between calls.
    lf.drawButtonText (g, button, false, down);
    return image;
}
} // namespace

TEST (KitNineSlice, CornersKeepTheirSizeAndReadTwiceAsManySourcePixels)
{
    const auto texture = cornerTexture();

    // Corner 12 on a 20 x 10 area shrinks to half the height: 5 drawn from 10 source pixels.
    juce::Image target (juce::Image::ARGB, 20, 10, true);
    {
        juce::Graphics g (target);
        // The expected pixels show 5-pixel corners (half the 10-pixel height) fed from the
        // texture's 10-pixel source corners, so a corner of 12 is cut down to fit the area.
        nineSlice (g, texture, { 0, 0, 20, 10 }, 12);
    }

    EXPECT_TRUE (pixelIs (target, 1, 1, red));     // inner quarter of the source corner
    EXPECT_TRUE (pixelIs (target, 3, 3, orange));  // outer band: the corner is scaled by one half
    EXPECT_TRUE (pixelIs (target, 7, 2, blue));    // the corner ends at 5, not later
    // x 12 falls in the top edge band between the corners (5..15), which is stretched from the
    // blue source edge.
    EXPECT_TRUE (pixelIs (target, 12, 2, blue));
    // x 17 lies inside the top-right corner (15..20), read from the green source corner.
    EXPECT_TRUE (pixelIs (target, 17, 2, green));
    EXPECT_TRUE (pixelIs (target, 2, 7, yellow));
    EXPECT_TRUE (pixelIs (target, 17, 7, white));

    // A larger area keeps the full corner and stretches only the edges and the middle.
    juce::Image wide (juce::Image::ARGB, 200, 60, true);
    {
        juce::Graphics g (wide);
        // A corner of 5 gives the same 5-pixel corners read from 10 source pixels, so the reads at
        // (1,1), (3,3) and (7,2) match the clamped case, while (100,30) falls in the stretched
        // blue middle.
        nineSlice (g, texture, { 0, 0, 200, 60 }, 5);
    }
    EXPECT_TRUE (pixelIs (wide, 1, 1, red));
    EXPECT_TRUE (pixelIs (wide, 3, 3, orange));
    EXPECT_TRUE (pixelIs (wide, 7, 2, blue));
    EXPECT_TRUE (pixelIs (wide, 100, 30, blue));
    EXPECT_TRUE (pixelIs (wide, 197, 2, green));
    EXPECT_TRUE (pixelIs (wide, 2, 57, yellow));
    EXPECT_TRUE (pixelIs (wide, 197, 57, white));
}

// Each case gives nineSlice a null image, or an area with zero or negative width or height. None
// of them may touch the target or alter the caller's graphics state.
TEST (KitNineSlice, InvalidImageOrEmptyAreaDrawsNothingAndKeepsTheGraphicsState)
{
    const auto texture = cornerTexture();
    const struct
    {
        juce::Image image;
        juce::Rectangle<int> area;
    } cases[] = {
        { juce::Image(), { 0, 0, 20, 20 } },
        { texture, { 0, 0, 0, 20 } },
        { texture, { 0, 0, 20, 0 } },
        { texture, { 5, 5, -10, 10 } },
    };

    for (const auto& c : cases)
    {
        juce::Image target (juce::Image::ARGB, 20, 20, true);
        juce::Graphics g (target);
        // Clip, colour and opacity are set before the call so that any of them changed and not
        // restored inside nineSlice would show in the checks that follow.
        g.reduceClipRegion (0, 0, 10, 20);
        g.setColour (white);
        g.setOpacity (0.5f);

        nineSlice (g, c.image, c.area, 8);

        EXPECT_TRUE (pixelIs (target, 5, 5, juce::Colour (0x00000000)));
        EXPECT_EQ (g.getClipBounds(), juce::Rectangle<int> (0, 0, 10, 20));
        // Filling with the state set up before the call should give half-transparent white inside
        // the clip at x 5 and nothing outside it at x 15. This proves the clip, colour and opacity
        // all survived.
        g.fillAll();
        EXPECT_TRUE (pixelIs (target, 5, 5, white.withAlpha (0.5f)));
        EXPECT_TRUE (pixelIs (target, 15, 5, juce::Colour (0x00000000)));
    }
}

// Item height depends only on shape: a newline makes a two-line item, empty text still gets the
// one-line height, and the separator flag takes precedence over the text.
TEST (KitLookAndFeel, PopupItemSizesFollowTheirShape)
{
    LookAndFeel lf;
    const struct
    {
        const char* text;
        bool separator;
        int height, minWidth;
    } cases[] = {
        { "Warm Ensemble\nFour voices, slow and wide", false, 74, 580 },
        { "Warm Ensemble", false, 38, 340 },
        { "", false, 38, 340 },
        { "", true, 12, 340 },
    };

    for (const auto& c : cases)
    {
        // Starting both outputs at -1 exposes any path that leaves one of them unset.
        int width = -1, height = -1;
        lf.getIdealPopupMenuItemSize (c.text, c.separator, 25, width, height);
        EXPECT_EQ (height, c.height) << c.text;
        EXPECT_EQ (width, c.minWidth) << c.text;

        juce::PopupMenu::Options options;
        int w2 = -1, h2 = -1;
        // The Options overload must give the same width and height as the plain overload for every
        // case.
        lf.getIdealPopupMenuItemSizeWithOptions (c.text, c.separator, 25, w2, h2, options);
        EXPECT_EQ (std::pair (w2, h2), std::pair (width, height));
    }

    // A first line too long for the minimum widens the item; the second line does not count.
    const juce::String longLine = juce::String::repeatedString ("WIDE ", 60);
    int longWidth = 0, longHeight = 0, twoWidth = 0, twoHeight = 0;
    lf.getIdealPopupMenuItemSize (longLine, false, 25, longWidth, longHeight);
    lf.getIdealPopupMenuItemSize ("short\n" + longLine, false, 25, twoWidth, twoHeight);
    EXPECT_GT (longWidth, 580);
    // The widened item is the first line's width in the kit's 18-high font, rounded, plus 80. For
    // example, a 600.4-pixel line gives 680.
    EXPECT_EQ (longWidth, juce::roundToInt (juce::GlyphArrangement::getStringWidth (lf.font (18.0f), longLine)) + 80);
    // Only the first line is measured, so the long second line leaves the two-line item at its 580
    // minimum.
    EXPECT_EQ (twoWidth, 580);
}

TEST (KitLookAndFeel, ButtonTextIsDimWhenDisabledAndSinksWhilePressed)
{
    LookAndFeel lf;
    juce::Component parent;
    juce::TextButton button ("SAVE");
    // The parent exists so that disabling it later disables the button through ancestry.
    parent.addAndMakeVisible (button);
    button.setBounds (0, 0, 160, 44);

    // Disabled text is expected in accentDim at alpha 0x8c. The tolerance of 3 per channel covers
    // rounding in the glyph rendering.
    const auto dim = lf.accentDim.withAlpha (juce::uint8 (0x8c));
    EXPECT_TRUE (near (inkColour (renderButtonText (lf, button, false)), lf.accent, 3));

    button.setEnabled (false);
    EXPECT_TRUE (near (inkColour (renderButtonText (lf, button, false)), dim, 3));

    // Disabled through a parent counts too.
    button.setEnabled (true);
    parent.setEnabled (false);
    EXPECT_TRUE (near (inkColour (renderButtonText (lf, button, false)), dim, 3));
    parent.setEnabled (true);

    const auto up = measureInk (renderButtonText (lf, button, false));
    const auto down = measureInk (renderButtonText (lf, button, true));
    ASSERT_GE (up.top, 0);
    // Pressing moves the text down exactly one pixel: both the first and the last inked rows shift
    // by 1 against the up rendering.
    EXPECT_EQ (down.top, up.top + 1);
    EXPECT_EQ (down.bottom, up.bottom + 1);
}

TEST (KitLookAndFeel, FocusedButtonTextIsUnderlined)
{
    LookAndFeel lf;
    // Inside a headless window the button is showing and can take keyboard focus, which the ASSERT
    // below confirms before anything is measured.
    tamsor::context::testing::HeadlessWindow window ({ 0, 0, 300, 100 });
    juce::TextButton button ("LOAD");
    button.setWantsKeyboardFocus (true);
    window.addAndMakeVisible (button);
    button.setBounds (0, 0, 160, 44);

    const auto plain = measureInk (renderButtonText (lf, button, false));
    button.grabKeyboardFocus();
    ASSERT_TRUE (button.hasKeyboardFocus (true));
    const auto focused = measureInk (renderButtonText (lf, button, false));

    // The underline is one unbroken stroke under the whole word, wider than any letter.
    EXPECT_LT (plain.widestRun, 20);
    // The letters of LOAD stay under 20 inked pixels per row, so a run over 30 can only come from
    // the underline, which also lowers the last inked row.
    EXPECT_GT (focused.widestRun, 30);
    EXPECT_GT (focused.bottom, plain.bottom);
}

TEST (KitLookAndFeel, TextEditorOutlineLightsUpWithFocus)
{
    LookAndFeel lf;
    tamsor::context::testing::HeadlessWindow window ({ 0, 0, 300, 100 });
    juce::TextEditor editor;
    juce::TextButton other ("OK");
    window.addAndMakeVisible (editor);
    window.addAndMakeVisible (other);
    editor.setBounds (0, 0, 200, 30);
    other.setBounds (0, 40, 80, 30);
    // A second focusable component lets the test move focus away from the editor and watch the
    // outline go back to its unfocused colour.
    other.setWantsKeyboardFocus (true);

    const auto outline = [&]
    {
        juce::Image image (juce::Image::ARGB, 200, 30, true);
        juce::Graphics g (image);
        lf.drawTextEditorOutline (g, 200, 30, editor);
        return image.getPixelAt (100, 0); // the top edge, away from the rounded corners
    };

    // The unfocused outline is expected in accentDim at alpha 0x73; the focused one is the plain
    // accent.
    const auto unfocusedColour = lf.accentDim.withAlpha (juce::uint8 (0x73));
    // outline() is called again inside the message so that a failure prints the colour actually
    // drawn.
    EXPECT_TRUE (near (outline(), unfocusedColour, 3)) << outline().toDisplayString (true);

    editor.grabKeyboardFocus();
    ASSERT_TRUE (editor.hasKeyboardFocus (true));
    EXPECT_TRUE (near (outline(), lf.accent, 3)) << outline().toDisplayString (true);

    other.grabKeyboardFocus();
    ASSERT_FALSE (editor.hasKeyboardFocus (true));
    EXPECT_TRUE (near (outline(), unfocusedColour, 3)) << outline().toDisplayString (true);
}

TEST (KitLookAndFeel, PopupSeparatorIsOneInsetLine)
{
    LookAndFeel lf;
    juce::Image image (juce::Image::ARGB, 100, 12, true);
    {
        juce::Graphics g (image);
        // The separator flag is set along with every other flag and some text; the separator must
        // win and draw neither text nor highlight.
        lf.drawPopupMenuItem (g, { 0, 0, 100, 12 }, true, true, true, true, true, "ignored", {}, nullptr, nullptr);
    }

    const auto line = lf.accentDim.withAlpha (juce::uint8 (0x40));
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 100; ++x)
        {
            // The line is expected as a single row at y 6, running x 12..87 with 12 pixels inset
            // on each side of the 100-wide area. Every other pixel must stay transparent.
            const bool onLine = y == 6 && x >= 12 && x < 88;
            EXPECT_TRUE (pixelIs (image, x, y, onLine ? line : juce::Colour (0x00000000)));
        }

    // Too narrow for the insets: nothing at all.
    juce::Image narrow (juce::Image::ARGB, 24, 12, true);
    {
        juce::Graphics g (narrow);
        // A width of 24 leaves nothing between the two 12-pixel insets, so no line is drawn.
        lf.drawPopupMenuItem (g, { 0, 0, 24, 12 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    EXPECT_EQ (inkColour (narrow).getAlpha(), 0);
}

TEST (KitLookAndFeel, PopupHighlightOnlyBehindActiveItems)
{
    LookAndFeel lf;
    const auto render = [&] (bool active, bool highlighted)
    {
        juce::Image image (juce::Image::ARGB, 340, 38, true);
        juce::Graphics g (image);
        lf.drawPopupMenuItem (g, { 0, 0, 340, 38 }, false, active, highlighted, false, false, "ITEM", {}, nullptr, nullptr);
        return image.getPixelAt (300, 19); // inside the highlight, clear of the text
    };

    // Only an item that is both active and highlighted gets the accent at alpha 0x1f; either flag
    // on its own leaves the pixel transparent.
    EXPECT_TRUE (near (render (true, true), lf.accent.withAlpha (juce::uint8 (0x1f)), 3));
    EXPECT_EQ (render (false, true).getAlpha(), 0);
    EXPECT_EQ (render (true, false).getAlpha(), 0);
}

TEST (KitLookAndFeel, LoadsItsOwnTexturesAndFace)
{
    LookAndFeel lf;
    // The textures are read back right after construction, so they must be loaded by then, at
    // their full source sizes.
    EXPECT_EQ (lf.panel.getBounds(), juce::Rectangle<int> (0, 0, 800, 640));
    EXPECT_EQ (lf.buttonUp.getBounds(), juce::Rectangle<int> (0, 0, 480, 112));
    EXPECT_EQ (lf.buttonDown.getBounds(), juce::Rectangle<int> (0, 0, 480, 112));

    ASSERT_NE (lf.typeface, nullptr);
    EXPECT_EQ (lf.typeface->getName(), "Space Grotesk");

    const auto font = lf.font (18.0f);
    // font() must use the loaded typeface at the requested height with no extra kerning.
    EXPECT_EQ (font.getTypefacePtr(), lf.typeface);
    EXPECT_FLOAT_EQ (font.getHeight(), 18.0f);
    EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
}

TEST (KitLookAndFeel, ButtonBackgroundShowsThePressedTextureOnlyWhileDown)
{
    LookAndFeel lf;
    juce::TextButton button ("MENU");
    button.setBounds (0, 0, 160, 44);

    const auto render = [&] (bool highlighted, bool down, juce::Colour colourArgument)
    {
        juce::Image image (juce::Image::ARGB, 160, 44, true);
        juce::Graphics g (image);
        lf.drawButtonBackground (g, button, colourArgument, highlighted, down);
        return image;
    };
    // The reference is the texture drawn through nineSlice with corner 16 over the whole button;
    // drawButtonBackground must match it pixel for pixel.
    const auto expected = [&] (const juce::Image& texture)
    {
        juce::Image image (juce::Image::ARGB, 160, 44, true);
        juce::Graphics g (image);
        nineSlice (g, texture, { 0, 0, 160, 44 }, 16);
        return image;
    };
    // The comparison is exact equality with no tolerance, so both renders must be identical.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    const auto up = expected (lf.buttonUp), down = expected (lf.buttonDown);
    ASSERT_FALSE (same (up, down)); // otherwise the check below proves nothing

    // The colour argument and the highlight flag vary across these calls, yet the result follows
    // down alone: buttonDown while pressed, buttonUp otherwise.
    EXPECT_TRUE (same (render (false, false, red), up));
    EXPECT_TRUE (same (render (true, false, blue), up)); // highlight and colour are ignored
    EXPECT_TRUE (same (render (false, true, red), down));
    EXPECT_TRUE (same (render (true, true, green), down));
}
