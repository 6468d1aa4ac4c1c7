#pragma once

#include <juce_graphics/juce_graphics.h>

#include "dsp/DspBasics.h"

#include <array>

namespace vnd::ui
{

// The face's bitmap parts, decoded once from the embedded PNGs. Every part is
// stored at twice its design size. Array element n holds the part with digit n
// in its name: the engine for pointers, tiles and lamps, the voice for voice
// buttons, the size step (75, 100, 125, 150 %) for size buttons.
struct Skin
{
    bool loaded = false;

    juce::Image plate;
    juce::Image menuPanel;
    std::array<juce::Image, numEngines> pointerOn;
    std::array<juce::Image, numEngines> pointerDim;
    juce::Image pointerMain;
    juce::Image save;
    juce::Image load;
    juce::Image menu;
    juce::Image presetPrev;
    juce::Image presetNext;
    std::array<juce::Image, 4> sizeLatched;
    std::array<juce::Image, 4> sizeDown;
    std::array<juce::Image, numVoices> voiceLatched;
    std::array<juce::Image, numVoices> voiceDown;
    juce::Image onLatched;
    juce::Image onDown;
    juce::Image soloLatched;
    juce::Image soloDown;
    std::array<juce::Image, numEngines> engineLatched;
    std::array<juce::Image, numEngines> engineDown;
    juce::Image bypassLatched;
    juce::Image bypassDown;
    std::array<juce::Image, numEngines> ledVoice;
    std::array<juce::Image, numEngines> ledOn;
    juce::Image ledBypass;
    juce::Image ledSize;

    // Fills the one instance; does nothing while it is filled. (Not called
    // load: that name is the LOAD button's image.)
    static void loadAll();
    // Drops every image and lets the image cache free the decoded pixels.
    static void unload();
};

// The loaded skin; message thread only.
const Skin& skin();

// Draws a part stretched into area, moved right by offsetX; an invalid part draws nothing.
void drawPart (juce::Graphics& g, const juce::Image& part, juce::Rectangle<float> area, float offsetX = 0.0f);

// Fills the icon of an engine; values outside the four engines are clamped.
void engineGlyph (juce::Graphics& g, vnd::EngineType engine, juce::Point<float> centre, float size, juce::Colour colour);

} // namespace vnd::ui
