/*
 * Provides an in-memory window peer and a top-level component that uses it, so tests can give and
 * take keyboard focus without a display. HeadlessWindow adds itself to the desktop in its
 * constructor, and its createNewPeer hands back a HeadlessPeer. The peer stores the bounds it is
 * given, reports itself showing and focused, and collects the areas asked to be repainted.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tamsor::context::testing
{
// A window peer that exists only in memory, so that keyboard focus can be given and
// taken without a display. Nothing is shown; the areas asked to be repainted are kept.
class HeadlessPeer final : public juce::ComponentPeer
{
public:
    HeadlessPeer (juce::Component& owner, int windowStyle) : juce::ComponentPeer (owner, windowStyle) {}

    void* getNativeHandle() const override { return nullptr; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    using juce::ComponentPeer::globalToLocal;
    using juce::ComponentPeer::localToGlobal;
    // Overriding these overloads hides the base versions, so the using declarations bring the
    // other overloads back. Conversion only shifts a point by the window's position.
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    bool isShowing() const override { return true; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    // The point is in window-local coordinates, so it is tested against the bounds moved to the
    // origin.
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    juce::ComponentPeer::OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return true; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    // Collects every repaint request and is never cleared here, so it accumulates over the peer's
    // life.
    void repaint (const juce::Rectangle<int>& area) override { dirty.add (area); }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

    juce::RectangleList<int> dirty;

private:
    juce::Rectangle<int> bounds;
};

// A top-level component on a headless peer: its children can hold keyboard focus.
class HeadlessWindow final : public juce::Component
{
public:
    explicit HeadlessWindow (juce::Rectangle<int> area)
    {
        setBounds (area);
        setVisible (true);
        // Adding the component to the desktop makes JUCE call createNewPeer, which gives this
        // window its headless peer.
        addToDesktop (0);
    }

    ~HeadlessWindow() override
    {
        // Removes the window from the desktop, which deletes its peer before the component itself
        // is destroyed.
        removeFromDesktop();
    }

    juce::ComponentPeer* createNewPeer (int windowStyle, void*) override
    {
        return new HeadlessPeer (*this, windowStyle);
    }
};

} // namespace tamsor::context::testing
