#pragma once

#include "ui/VndField.h"
#include "ui/VndMonitor.h"
#include "ui/VndWidgets.h"

#include <array>
#include <memory>
#include <vector>

namespace vnd::ui
{
// The foot line's two styles, fitted and placed in the foot-line screen.
struct FootLine
{
    juce::String title;
    juce::String body; // as drawn: after a title it starts with the dash
    juce::Font titleFont { juce::FontOptions() };
    juce::Font bodyFont { juce::FontOptions() };
    float gap = 0.0f;
    juce::Rectangle<float> titleArea;
    juce::Rectangle<float> bodyArea;
};

// The whole instrument face in its 1200 x 920 design space. The children only take
// input; every state they show is painted here from the parameters and their flags.
class Surface : public juce::Component
{
public:
    explicit Surface (Context& context);

    void paint (juce::Graphics&) override;
    // Called on every active tick: works out what moved since the last call and repaints
    // those areas alone. Every area is drawn by the same paint code, clipped to it.
    void refresh();
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    void paintKnob (juce::Graphics&, const Knob& knob, juce::Rectangle<float> knobArea,
                    juce::Rectangle<float> labelArea, juce::Rectangle<float> valueArea);
    void buildChildren();
    // Points the strip (knobs, labels, hints, field and monitor) at selectedVoice.
    void bindVoiceControls();
    void paintFoot (juce::Graphics&);

    // The foot-line text when no hint is showing.
    juce::String statusText() const;
    // Splits a hint at its dash and fits it into the foot line.
    static FootLine footLine (const juce::String& text);
    // The count of running (or soloed) voices above the stereo field.
    juce::String voiceCountText() const;

    struct VoiceCounts
    {
        int running = 0;
        int soloed = 0;
    };
    VoiceCounts voiceCounts() const;

    std::function<void()> onSave;
    std::function<void()> onLoad;
    std::function<void()> onMenu;
    std::function<void()> onPresetList;
    std::function<void (int delta)> onPresetStep;
    std::function<void (int percent)> onScale;

    Context& context;
    Field field;
    Monitor monitor;
    std::array<std::unique_ptr<Knob>, 6> knobs;
    std::array<std::unique_ptr<Hit>, 6> valueHits;
    std::array<std::unique_ptr<Knob>, 3> masterKnobs;
    std::array<std::unique_ptr<Hit>, 3> masterValueHits;
    std::array<std::unique_ptr<Hit>, numVoices> voiceHits;
    std::array<std::unique_ptr<Hit>, numEngines> engineHits;
    std::array<std::unique_ptr<Hit>, 4> sizeHits;
    std::unique_ptr<Hit> saveHit, loadHit, menuHit, prevHit, nextHit, presetListHit, onHit, soloHit, bypassHit, panHit, delayHit;

    juce::String presetName { "INIT" };
    juce::String hint;
    int scalePercent = 100;
    int selectedVoice = 0;
    int boundEngine = -1;

    // What the layer is drawn from: parameter values and face state, texts, skin images.
    struct LayerState
    {
        std::vector<float> values;
        juce::StringArray texts;
        std::vector<const void*> images;
    };

    // Everything the face shows that moves only when its state does: the whole paint but
    // the meters and the foot line, rendered at the device scale of the last paint.
    struct Layer
    {
        juce::Image image;
        float scale = 0.0f;
        LayerState state;
    };
    Layer layer;

    // What the last refresh saw of the parts drawn live over the layer.
    std::array<int, 2> shownMeters { -1, -1 };
    bool shownMetersDimmed = false;
    juce::String shownFoot;
    std::vector<float> shownLamps;
    std::vector<float> shownParameters;

private:
    void paintPlate (juce::Graphics&, float scale);
    void paintLayer (juce::Graphics&);
    // Brings the layer up to date for this device scale; repaints where it changed.
    void updateLayer (float scale);
    // The area of the layer a change of values reaches when only shown knobs moved; empty
    // when anything else changed.
    juce::Rectangle<float> knobReach (const std::vector<float>& values) const;
    template <typename Visitor>
    void visitLayerState (Visitor&) const;
    void layerState (LayerState&) const;
    // Whether the layer was drawn from the state as it is now.
    bool layerMatches() const;
    std::vector<float> lampState() const;
    juce::RectangleList<float> lampAreas() const;
    juce::String footState() const;
    juce::RectangleList<float> footAreas() const;
    bool bypassed() const;

    // The plate resampled once for the scale it is drawn at: resampling the
    // 2400 x 1840 art on every paint would cost far more than the rest of the face.
    juce::Image plateCache;
    float plateCacheScale = 0.0f;
    const void* plateCacheSource = nullptr;
    juce::Image spareLayer;
    juce::String footCacheText;
    FootLine footCache;
    // Per parameter, in the processor's order: what of the children draws it.
    struct Use
    {
        int voice = -1;
        bool field = false;
        // On the stage it changes only how its voice's marker glows.
        bool glowOnly = false;
        bool monitor = false;
    };
    std::vector<Use> parameterUses;
};

} // namespace vnd::ui
