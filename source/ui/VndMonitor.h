#pragma once

#include "ui/VndWidgets.h"

#include <array>

namespace vnd::ui
{
// The small display of the selected voice's engine at work: a picture per engine
// and a line of figures. The editor's timer feeds its smoothed state.
class Monitor : public juce::Component
{
public:
    explicit Monitor (Context& context);
    ~Monitor() override;

    void paint (juce::Graphics&) override;

    Context* context;
    int selectedVoice = 0;
    int engine = -1;
    int feedTick = 0;
    std::array<float, 90> trace {};
    int traceWrite = 0;
    float cutoff = 8000.0f;
    float character = 0.5f;
    std::array<float, 3> grainPhase {};
    std::array<float, 24> spectrum {};

    // The line of engine figures under the picture.
    juce::String figureLine() const;
    // Runs one step of the telemetry feed; the editor calls it on every third active tick.
    void feed();
    // The Granular picture follows the voice's modulation on every active tick: takes it
    // and repaints when it moved.
    void refreshLive();

    // The modulation the Granular picture draws, as last taken; live until the first take,
    // so that a paint never draws a newer value than the one its repaint was asked for.
    float shownModulation = 0.0f;
    bool modulationTaken = false;

private:
    // Repaints the picture, and the figure line if its text moved.
    void repaintPicture();
    juce::Rectangle<float> figureArea() const;
    juce::String shownFigures;
};

} // namespace vnd::ui
