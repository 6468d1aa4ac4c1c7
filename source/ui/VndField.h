#pragma once

#include "ui/VndTheme.h"
#include "ui/VndWidgets.h"

#include <array>
#include <vector>

namespace vnd::ui
{
template <typename T>
constexpr std::array<T, numVoices> perVoice (T value)
{
    std::array<T, numVoices> values {};
    values.fill (value);
    return values;
}

// The stage: a half disc where every voice is a marker. Angle is the pan as heard
// after the global width, radius is the delay on a log scale from 2 to 80 ms.
class Field : public juce::Component
{
public:
    explicit Field (Context& context);

    // Stage geometry, in field coordinates; the centre is the middle of the bottom edge.
    static constexpr float centreX = 338.0f;
    static constexpr float centreY = 338.0f;
    static constexpr float innerRadius = layout::fieldInnerRadius;
    static constexpr float outerRadius = layout::fieldOuterRadius;
    static constexpr float hitRadius = 22.0f;
    // The band markers are drawn in: they are cut off at the core's edge and the stage's rim.
    static constexpr float bandInnerRadius = 92.0f;
    static constexpr float bandOuterRadius = 334.0f;

    static float radiusOfDelay (float ms);
    static float delayOfRadius (float radius);
    static float angleOfPan (float pan);
    static juce::Point<float> pointAt (float angle, float radius);
    static juce::Path band();
    // Whether an area of the stage lies so far inside the band that clipping to it cuts nothing.
    static bool withinBand (juce::Rectangle<float> area);

    float shownPan (int voice) const;
    juce::Point<float> voicePoint (int voice) const;
    // Everything a voice's marker draws (glow, ring, icon, number) lies in this area around
    // its point.
    juce::Rectangle<float> markerArea (int voice, juce::Point<float> point) const;
    // How strongly a running voice glows, 0..1, from its level and character.
    float glowStrength (int voice) const;
    // Takes the markers' current points and repaints the markers that moved, where they
    // were and where they are now.
    void refreshMarkers();
    // Repaints a voice's marker after a change that alters only its glow.
    void showGlow (int voice);
    // Takes the markers' current points and repaints the whole stage.
    void showAll();
    int voiceUnder (juce::Point<float> p) const;
    void placeVoice (juce::Point<float> p, bool beginGesture);

    void paint (juce::Graphics&) override;
    // Draws the glow of a running voice of strength glowStrength() about p, as the marker
    // paint does; g is the field's own context.
    void paintGlow (juce::Graphics& g, int voice, juce::Point<float> p, juce::Colour colour, float strength);
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    Context& context;
    int selectedVoice = 0;
    int hoverVoice = -1;
    bool dragging = false;

    // The editor's refresh cache: what the field last showed, per voice.
    std::array<float, numVoices> lastDelay = perVoice (-1.0f);
    std::array<float, numVoices> lastPan = perVoice (-2.0f);
    std::array<int, numVoices> lastEngine = perVoice (-1);
    std::array<bool, numVoices> lastOn {};
    int lastSelected = -1;

    // Where the markers are drawn: the points taken by the last refresh, so that a paint
    // between two refreshes never draws a marker outside the area repainted for it.
    std::array<juce::Point<float>, numVoices> shownPoints {};
    bool pointsTaken = false;

    // The sheen over the stage, rendered for the scale of the last paint, and the parts of
    // it that are not clear: a band of rows each, trimmed to the columns it covers.
    juce::Image sheenCache;
    std::vector<juce::Rectangle<int>> sheenRuns;

private:
    void paintSheen (juce::Graphics&);
    void takePoints();
    juce::Point<float> markerPoint (int voice) const;

    float sheenScale = 0.0f;

    // A voice's glow is three radial ramps about its point. The two wide ones are drawn from
    // sprites rendered at the device scale for the colour and strength they were made for:
    // the widest one centred on a device pixel, the middle one at each half-pixel phase.
    // The narrowest, where the glow is steepest, is drawn afresh.
    struct GlowSprites
    {
        juce::Colour colour;
        float strength = -1.0f;
        float scale = 0.0f;
        juce::Image wide;
        std::array<juce::Image, 4> middle;
    };
    std::array<GlowSprites, numVoices> glowSprites;
};

} // namespace vnd::ui
