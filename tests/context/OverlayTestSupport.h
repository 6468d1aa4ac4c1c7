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

namespace tamsor::context::testing
{
// The host window painted over a dark face, as the overlays appear in the editor.
inline juce::Image renderOverDarkFace (OverlayHost& host)
{
    juce::Image image (juce::Image::ARGB, 1200, 920, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff1a2230));
    host.window.paintEntireComponent (g, true);
    return image;
}

// Writes a rendering for a person to look at when VANDREL_OVERLAY_SHOTS names a folder.
inline void keepShot (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("VANDREL_OVERLAY_SHOTS", {});
    if (folder.isEmpty())
        return;
    const auto file = juce::File (folder).getChildFile (name + ".png");
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

// Lowest row in `area` holding a pixel brighter than `threshold` (0..1), or -1.
inline int lowestBrightRow (const juce::Image& image, juce::Rectangle<int> area, float threshold)
{
    for (int y = area.getBottom() - 1; y >= area.getY(); --y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > threshold)
                return y;
    return -1;
}
} // namespace tamsor::context::testing
