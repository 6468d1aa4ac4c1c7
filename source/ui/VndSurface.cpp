/*
 * Paints and drives the editor's main face: a plate bitmap, key and knob parts, labels, lamps,
 * meters and a footer line, plus the invisible hit areas and knobs that take clicks. Everything
 * static is rendered into a cached layer image at device resolution. paint blits only the part of
 * that image the clip reaches, then draws the meters and footer, and paintOverChildren adds the
 * lamps. refresh rebuilds the layer only when a fingerprint of parameters, pressed states, texts
 * and image pointers differs. When only one knob's parameter moved, it redraws just that knob's
 * box; otherwise it compares the old and new layer in tiles and repaints what changed. It also
 * tracks meters, footer, lamps and every parameter against what was last shown, and repaints or
 * notifies the field and monitor only where something moved.
 */
#include "ui/VndSurface.h"

#include "Parameters.h"
#include "dsp/GranularEngine.h"
#include "ui/VndFonts.h"
#include "ui/VndSkin.h"
#include "ui/VndTheme.h"

#include <cmath>
#include <optional>

namespace vnd::ui
{
namespace
{
    using R = juce::Rectangle<float>;

    const juce::String& enDash()
    {
        // Built once and shared by hints, the status text and footLine. Splitting at enDash()
        // works only because all of them use this same string.
        static const juce::String s { juce::CharPointer_UTF8 ("\xe2\x80\x93") };
        return s;
    }

    juce::String buttonHint (const juce::String& name, const juce::String& sentence)
    {
        // Name, two spaces, enDash(), two spaces, sentence. footLine later splits at enDash() into
        // a title and a body.
        return name + "  " + enDash() + "  " + sentence;
    }

    // One voice knob: its default label, the voice parameter it binds to, and the kind that
    // formats and parses its value.
    struct Cell
    {
        const char* label;
        VoiceField field;
        ParamKind kind;
    };

    // The order matches knobRects, labelRects and valueRects. bindVoiceControls finds the
    // CHARACTER and DEPTH cells by kind, not by position.
    constexpr std::array<Cell, 6> cells { {
        { "LEVEL", VoiceField::level, ParamKind::Level },
        { "DEPTH", VoiceField::depth, ParamKind::Depth },
        { "RATE", VoiceField::rate, ParamKind::Rate },
        { "FEEDBACK", VoiceField::feedback, ParamKind::Feedback },
        { "FORMANT", VoiceField::formant, ParamKind::Formant },
        { "CHARACTER", VoiceField::character, ParamKind::Character },
    } };

    struct MasterCell
    {
        const char* label;
        // A plain function pointer, filled from captureless lambdas, which keeps masterCells
        // constexpr.
        juce::RangedAudioParameter& (*parameter) (const ParameterHandles&);
        ParamKind kind;
    };

    constexpr std::array<MasterCell, 3> masterCells { {
        { "MIX", [] (const ParameterHandles& h) -> juce::RangedAudioParameter& { return h.mix; }, ParamKind::Mix },
        { "WIDTH", [] (const ParameterHandles& h) -> juce::RangedAudioParameter& { return h.width; }, ParamKind::Width },
        { "OUTPUT", [] (const ParameterHandles& h) -> juce::RangedAudioParameter& { return h.output; }, ParamKind::Output },
    } };

    // Indexed by engine: the CHARACTER knob takes characterLabels[e] as its label, and each engine
    // tile shows engineSubtitles[e] as its second line.
    constexpr std::array<const char*, numEngines> characterLabels { "DRIVE", "GRAIN", "BIAS", "SMEAR" };
    constexpr std::array<const char*, numEngines> engineSubtitles { "BUCKET BRIGADE", "GRAIN CLOUD", "WOW AND FLUTTER", "PHASE VOCODER" };

    namespace L = layout;

    // Layout rectangles in design units of the 1200 by 920 face. Each array lines up by index with
    // the hit or knob array of the same size.
    const std::array<R, numVoices> voiceRects { L::r_voice0, L::r_voice1, L::r_voice2, L::r_voice3,
                                        L::r_voice4, L::r_voice5, L::r_voice6, L::r_voice7 };
    const std::array<R, numVoices> voiceLedRects { L::r_voice0_led, L::r_voice1_led, L::r_voice2_led, L::r_voice3_led,
                                           L::r_voice4_led, L::r_voice5_led, L::r_voice6_led, L::r_voice7_led };
    const std::array<R, numVoices> voiceLatchedParts { L::p_voiceLatched0, L::p_voiceLatched1, L::p_voiceLatched2, L::p_voiceLatched3,
                                               L::p_voiceLatched4, L::p_voiceLatched5, L::p_voiceLatched6, L::p_voiceLatched7 };
    const std::array<R, numVoices> voiceDownParts { L::p_voiceDown0, L::p_voiceDown1, L::p_voiceDown2, L::p_voiceDown3,
                                            L::p_voiceDown4, L::p_voiceDown5, L::p_voiceDown6, L::p_voiceDown7 };
    const std::array<R, numEngines> engineRects { L::r_engine0, L::r_engine1, L::r_engine2, L::r_engine3 };
    const std::array<R, numEngines> engineLatchedParts { L::p_engineLatched0, L::p_engineLatched1, L::p_engineLatched2, L::p_engineLatched3 };
    const std::array<R, numEngines> engineDownParts { L::p_engineDown0, L::p_engineDown1, L::p_engineDown2, L::p_engineDown3 };
    const std::array<R, 4> sizeRects { L::r_size75, L::r_size100, L::r_size125, L::r_size150 };
    const std::array<R, 4> sizeLatchedParts { L::p_sizeLatched0, L::p_sizeLatched1, L::p_sizeLatched2, L::p_sizeLatched3 };
    const std::array<R, 4> sizeDownParts { L::p_sizeDown0, L::p_sizeDown1, L::p_sizeDown2, L::p_sizeDown3 };
    const std::array<R, numEngines> ledOnParts { L::p_ledOn0, L::p_ledOn1, L::p_ledOn2, L::p_ledOn3 };
    const std::array<R, numEngines> ledVoiceParts { L::p_ledVoice0, L::p_ledVoice1, L::p_ledVoice2, L::p_ledVoice3 };
    const std::array<R, numEngines> pointerOnParts { L::p_pointerE0On, L::p_pointerE1On, L::p_pointerE2On, L::p_pointerE3On };
    const std::array<R, numEngines> pointerDimParts { L::p_pointerE0Dim, L::p_pointerE1Dim, L::p_pointerE2Dim, L::p_pointerE3Dim };
    const std::array<R, 6> knobRects { L::r_knob_level, L::r_knob_depth, L::r_knob_rate,
                                       L::r_knob_feedback, L::r_knob_formant, L::r_knob_character };
    const std::array<R, 6> labelRects { L::r_label_level, L::r_label_depth, L::r_label_rate,
                                        L::r_label_feedback, L::r_label_formant, L::r_label_character };
    const std::array<R, 6> valueRects { L::r_value_level, L::r_value_depth, L::r_value_rate,
                                        L::r_value_feedback, L::r_value_formant, L::r_value_character };
    const std::array<R, 3> masterKnobRects { L::r_m_mix, L::r_m_width, L::r_m_output };
    const std::array<R, 3> masterLabelRects { L::r_m_mix_label, L::r_m_width_label, L::r_m_output_label };
    const std::array<R, 3> masterValueRects { L::r_m_mix_value, L::r_m_width_value, L::r_m_output_value };

    const juce::String& plusMinus()
    {
        // Shared by the Granular depth formatter and parsePitchSwing, which removes it before
        // parsing so the shown text can be typed back.
        static const juce::String s { juce::CharPointer_UTF8 ("\xc2\xb1") };
        return s;
    }

    // A Granular depth typed as the pitch swing its knob shows, in semitones; a text that
    // says "ms" is taken in milliseconds.
    double parsePitchSwing (const juce::String& text)
    {
        // Without "ms", the number is read with the Formant kind's parser and divided by
        // pitchSwingPerMs to give back the depth.
        const auto t = text.replace (plusMinus(), "");
        if (t.toUpperCase().contains ("MS"))
            return parseDisplayValue (ParamKind::Depth, t);
        return parseDisplayValue (ParamKind::Formant, t) / dsp::GranularEngine::pitchSwingPerMs;
    }

    juce::Colour dim (juce::Colour c, float brightness)
    {
        // Dimming also pulls saturation down by 8 %, so dimmed colours look greyer as well as
        // darker.
        return c.withMultipliedBrightness (brightness).withMultipliedSaturation (0.92f);
    }

    void text (juce::Graphics& g, const juce::String& s, R area, const juce::Font& font, juce::Colour colour,
               juce::Justification justification = juce::Justification::centred)
    {
        // An empty string leaves the font and colour untouched.
        if (s.isEmpty())
            return;
        g.setFont (font);
        g.setColour (colour);
        g.drawText (s, area, justification, false);
    }

    // A key of a row is drawn held down while pressed, else latched while it is the chosen one.
    void drawKey (juce::Graphics& g, bool pressed, bool chosen, const juce::Image& down, R downPart,
                  const juce::Image& latched, R latchedPart)
    {
        // A key that is neither pressed nor chosen draws nothing and leaves the plate's own art
        // showing.
        if (pressed)
            drawPart (g, down, downPart);
        else if (chosen)
            drawPart (g, latched, latchedPart);
    }

    // The part of a button right of its lamp.
    R besideLamp (R r)
    {
        // The lamp takes the first 26 units. The width is floored at 0 so a narrow rectangle never
        // gets a negative width.
        return { r.getX() + 26.0f, r.getY(), juce::jmax (0.0f, r.getWidth() - 26.0f), r.getHeight() };
    }

    void darkLamp (juce::Graphics& g, R lamp, juce::Colour col)
    {
        const auto cx = lamp.getCentreX();
        const auto cy = lamp.getCentreY();
        // A disc 0.42 of the lamp's shorter side in radius. It has a radial gradient centred
        // slightly above the middle, fading from alpha 0xD9 to 0x1F toward the rim.
        const auto r = 0.42f * juce::jmin (lamp.getWidth(), lamp.getHeight());
        g.setGradientFill (juce::ColourGradient (col.withAlpha ((juce::uint8) 0xD9), cx, cy - 0.2f * r,
                                                 col.withAlpha ((juce::uint8) 0x1F), cx, cy + r, true));
        g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);
    }

    // The meter's twelve segments span -60 to +6 dB.
    int litSegments (float level)
    {
        // The level is floored at 1e-5 (-100 dB) so log10 never sees zero. -60 dB maps to 0 and +6
        // dB to 1. Each segment covers 5.5 dB, so -30 dB gives f ≈ 0.45 and lights 5 segments.
        const auto dB = 20.0f * std::log10 (juce::jmax (level, 1e-5f));
        const auto f = juce::jlimit (0.0f, 1.0f, (juce::jmax (dB, -100.0f) + 60.0f) / 66.0f);
        int lit = 0;
        while (lit < 12 && f >= (float) (lit + 1) / 12.0f)
            ++lit;
        return lit;
    }

    void meter (juce::Graphics& g, int lit, float y)
    {
        // Segments start at x 612, 6.17 units wide, one every 8.17 units.
        for (int k = 0; k < lit; ++k)
            g.fillRect (612.0f + (float) k * 8.1667f, y - 5.0f, 6.1667f, 10.0f);
    }

    // Row 0 is the IN meter and row 1 the OUT meter. refresh and paint both pick their channels by
    // this index.
    constexpr std::array<float, 2> meterRows { 718.0f, 750.0f };

    R meterArea (float y)
    {
        // Covers all twelve segments, with a unit of margin on each side and above and below.
        return { 611.0f, y - 6.0f, 12.0f * 8.1667f + 2.0f, 12.0f };
    }

    // Right-aligned 6 units inside the field's right edge. paintFoot and footAreas both use this
    // exact area.
    const R voiceCountArea { L::r_field.getRight() - 260.0f, 120.0f, 254.0f, 24.0f };

    bool isOneOf (VoiceField field, std::initializer_list<VoiceField> fields)
    {
        return std::find (fields.begin(), fields.end(), field) != fields.end();
    }

    // Marks the parts of two equal-sized images that differ, in tiles of 16 x 16 pixels,
    // merged along each row of tiles.
    juce::RectangleList<int> differences (const juce::Image& before, const juce::Image& after)
    {
        // Both images must share size and format; the width, height and pixel stride of before are
        // used for both.
        constexpr int tile = 16;
        juce::RectangleList<int> changed;
        const juce::Image::BitmapData a (before, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData b (after, juce::Image::BitmapData::readOnly);
        const auto w = a.width;
        const auto h = a.height;
        for (int ty = 0; ty < h; ty += tile)
        {
            // Tiles on the right and bottom edges shrink to what is left of the image.
            const auto rows = juce::jmin (tile, h - ty);
            int runStart = -1;
            for (int tx = 0; tx < w; tx += tile)
            {
                const auto cols = juce::jmin (tile, w - tx);
                bool differs = false;
                for (int y = ty; y < ty + rows && ! differs; ++y)
                    differs = std::memcmp (a.getPixelPointer (tx, y), b.getPixelPointer (tx, y), (size_t) (cols * a.pixelStride)) != 0;
                // Adjacent changed tiles in a row merge into one run. A changed tile opens a run;
                // an unchanged one closes it.
                if (differs && runStart < 0)
                    runStart = tx;
                else if (! differs && runStart >= 0)
                {
                    changed.addWithoutMerging ({ runStart, ty, tx - runStart, rows });
                    runStart = -1;
                }
            }
            // A run still open at the row's end reaches the image's right edge.
            if (runStart >= 0)
                changed.addWithoutMerging ({ runStart, ty, w - runStart, rows });
        }
        return changed;
    }

    int currentSizeIndex (int percent)
    {
        // Any percent other than 75, 125 or 150 falls back to index 1, the 100 % button.
        switch (percent)
        {
            case 75: return 0;
            case 125: return 2;
            case 150: return 3;
            default: return 1;
        }
    }

    float peak (const dsp::ChorusTelemetry* t, size_t left, size_t right)
    {
        // Without telemetry the level is 0, which litSegments turns into no lit segments.
        if (t == nullptr)
            return 0.0f;
        return juce::jmax (t->meters[left].load (std::memory_order_relaxed), t->meters[right].load (std::memory_order_relaxed));
    }
} // namespace

Surface::Surface (Context& c) : context (c), field (c), monitor (c)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, true);
    // Repeated hints are ignored. A new hint repaints only the foot areas, without going through
    // refresh.
    context.showHint = [this] (const juce::String& text)
    {
        if (text == hint)
            return;
        hint = text;
        for (const auto& area : footAreas())
            repaint (area.getSmallestIntegerContainer());
    };

    // Which of the children draws each parameter, by its place in the processor's list.
    parameterUses.resize ((size_t) context.apvts.processor.getParameters().size());
    // The width parameter only marks the field; its voice stays at its default.
    parameterUses[(size_t) context.parameters.width.getParameterIndex()].field = true;
    for (int v = 0; v < numVoices; ++v)
    {
        for (const auto& parameter : voiceParameters)
        {
            using F = VoiceField;
            const auto f = parameter.field;
            auto& use = parameterUses[(size_t) context.parameters.voice (v, f).getParameterIndex()];
            use.voice = v;
            // These fields make the field child redraw as a whole.
            use.field = isOneOf (f, { F::level, F::pan, F::delay, F::depth, F::character, F::engine, F::enabled });
            // A level or character change only makes the field glow that voice, instead of a full
            // showAll.
            use.glowOnly = isOneOf (f, { F::level, F::character });
            // The monitor draws these, but refresh wakes it only when the voice is the one it
            // shows.
            use.monitor = isOneOf (f, { F::engine, F::enabled, F::character, F::depth, F::rate, F::delay });
        }
    }

    // Runs after parameterUses is filled, so refresh calls from the children find it complete.
    buildChildren();
}

bool Surface::bypassed() const
{
    return switchOn (context.parameters.bypass);
}

void Surface::buildChildren()
{
    // The field and monitor come first, so each hit and knob added afterwards sits above them in
    // z-order.
    addAndMakeVisible (field);
    addAndMakeVisible (monitor);

    auto makeHit = [this] (std::unique_ptr<Hit>& slot, const juce::String& hintText, std::function<void()> action)
    {
        slot = std::make_unique<Hit>();
        slot->hint = hintText;
        // Hovering a hit posts its hint through showHint to the foot line.
        slot->post = context.showHint;
        slot->onClick = std::move (action);
        addChildComponent (*slot, -1);
        slot->setVisible (true);
    };

    // The parameter is looked up at click time, so ON and SOLO always act on the voice selected
    // then.
    auto toggle = [this] (std::function<juce::RangedAudioParameter&()> parameter)
    {
        return [this, parameter]
        {
            auto& p = parameter();
            // Flips across 0.5: a value of 0.3 becomes 1, and 0.7 becomes 0.
            changeGesture (p, p.getValue() >= 0.5f ? 0.0f : 1.0f);
            refresh();
        };
    };

    // The voice is fixed when the area is clicked, so a commit after the strip moved
    // on still edits the voice that was clicked.
    auto typeField = [this] (VoiceField voiceField, ParamKind kind, const char* title)
    {
        return [this, voiceField, kind, title]
        {
            // Without an editValue handler the click does nothing.
            if (! context.editValue)
                return;
            auto* p = &context.parameters.voice (selectedVoice, voiceField);
            // The shown text is kept, so a commit that leaves it untouched does not move the
            // parameter.
            const auto shown = formatValue (kind, plainValue (*p));
            context.editValue (title, shown, [this, p, kind, shown] (const juce::String& typed)
            {
                if (committedUnchanged (shown, typed))
                    return;
                // Text that cannot be parsed comes back as NaN and is dropped.
                const auto v = parseDisplayValue (kind, typed);
                if (std::isnan (v))
                    return;
                setTypedValue (*p, v);
                refresh();
            });
        };
    };

    makeHit (saveHit, buttonHint ("SAVE", "write the current settings to a file."), [this] { if (onSave) onSave(); });
    makeHit (loadHit, buttonHint ("LOAD", "read settings back from a file."), [this] { if (onLoad) onLoad(); });
    makeHit (menuHit, buttonHint ("MENU", "restore the factory state, or read about Vandrel."), [this] { if (onMenu) onMenu(); });
    makeHit (prevHit, "Previous preset.", [this] { if (onPresetStep) onPresetStep (-1); });
    makeHit (nextHit, "Next preset.", [this] { if (onPresetStep) onPresetStep (1); });
    makeHit (presetListHit, "The preset list, grouped by what you would reach for.", [this] { if (onPresetList) onPresetList(); });

    for (size_t i = 0; i < sizeHits.size(); ++i)
    {
        const auto percent = layout::scalePercent[i];
        makeHit (sizeHits[i], "Window size " + juce::String (percent) + " %.", [this, percent] { if (onScale) onScale (percent); });
    }

    for (int i = 0; i < numVoices; ++i)
        makeHit (voiceHits[(size_t) i],
                 buttonHint ("VOICE " + juce::String (i + 1), "bring this voice into the strip. The lamp says whether it is running."),
                 [this, i] { if (context.selectVoice) context.selectVoice (i); });

    makeHit (onHit, {}, toggle ([this] () -> juce::RangedAudioParameter& { return context.parameters.voice (selectedVoice, VoiceField::enabled); }));
    makeHit (soloHit, {}, toggle ([this] () -> juce::RangedAudioParameter& { return context.parameters.voice (selectedVoice, VoiceField::solo); }));
    makeHit (bypassHit, buttonHint ("BYPASS", "the chorus stops; every control keeps its value."),
             toggle ([this] () -> juce::RangedAudioParameter& { return context.parameters.bypass; }));

    for (int x = 0; x < numEngines; ++x)
        makeHit (engineHits[(size_t) x], hintForEngine ((EngineType) x), [this, x]
        {
            // The engine change is followed by a rebind, because knob labels, hints and formatters
            // depend on the engine.
            auto& engine = context.parameters.voice (selectedVoice, VoiceField::engine);
            changeGesture (engine, engine.convertTo0to1 ((float) x));
            bindVoiceControls();
            refresh();
        });

    makeHit (panHit, "PAN of the selected voice - click to type it in.", typeField (VoiceField::pan, ParamKind::Pan, "PAN"));
    makeHit (delayHit, "DELAY of the selected voice - click to type it in.", typeField (VoiceField::delay, ParamKind::Delay, "DELAY"));

    auto addKnob = [this] (std::unique_ptr<Knob>& slot, ParamKind kind, const char* label)
    {
        slot = std::make_unique<Knob> (context, kind, label);
        slot->post = context.showHint;
        slot->onChange = [this] { refresh(); };
        addChildComponent (*slot, -1);
        slot->setVisible (true);
    };

    const auto typeHint = juce::String ("Click the number to type a value.");
    for (size_t j = 0; j < knobs.size(); ++j)
    {
        addKnob (knobs[j], cells[j].kind, cells[j].label);
        // A click on a value area starts typing in the knob of the same index.
        makeHit (valueHits[j], typeHint, [this, j] { knobs[j]->beginTyping(); });
    }

    for (size_t j = 0; j < masterKnobs.size(); ++j)
    {
        addKnob (masterKnobs[j], masterCells[j].kind, masterCells[j].label);
        // Master knobs are bound once, here; bindVoiceControls never touches them.
        masterKnobs[j]->bind (masterCells[j].parameter (context.parameters));
        masterKnobs[j]->hint = hintFor (masterCells[j].kind, EngineType::BBD);
        makeHit (masterValueHits[j], typeHint, [this, j] { masterKnobs[j]->beginTyping(); });
    }

    bindVoiceControls();
}

void Surface::bindVoiceControls()
{
    const auto s = selectedVoice;
    // truncated is the raw engine number. e is clamped for indexing, while the Granular test uses
    // the unclamped value.
    const auto truncated = (int) plainValue (context.parameters.voice (s, VoiceField::engine));
    const auto e = juce::jlimit (0, 3, truncated);
    const auto granular = truncated == 1;

    for (size_t j = 0; j < knobs.size(); ++j)
    {
        const auto& cell = cells[j];
        auto& k = *knobs[j];
        k.bind (context.parameters.voice (s, cell.field));
        k.engine = e;
        // CHARACTER takes the engine's label, and DEPTH reads PITCH under Granular; the rest keep
        // their cell label.
        if (cell.kind == ParamKind::Character)
            k.label = characterLabels[(size_t) e];
        else if (cell.kind == ParamKind::Depth && granular)
            k.label = "PITCH";
        else
            k.label = cell.label;
        k.hint = hintFor (cell.kind, (EngineType) e);

        // Under Granular the depth shows and parses as a pitch swing in semitones.
        if (cell.kind == ParamKind::Depth && granular)
        {
            k.formatter = [] (float v) { return plusMinus() + juce::String (v * dsp::GranularEngine::pitchSwingPerMs, 2) + " st"; };
            k.parser = parsePitchSwing;
        }
        else
        {
            // Cleared for other engines so no Granular formatter is left on the knob after the
            // engine changes.
            k.formatter = nullptr;
            k.parser = nullptr;
        }
    }

    // The field and monitor follow the selected voice. The monitor repaints fully, since its whole
    // picture may change.
    field.selectedVoice = s;
    field.showAll();
    monitor.selectedVoice = s;
    monitor.repaint();

    onHit->hint = buttonHint ("ON", "mutes this voice. Its values stay where they are.");
    soloHit->hint = buttonHint ("SOLO", "hear effects only, even when OFF. Release restores Mix.");
    // boundEngine is part of the layer fingerprint, so an engine change forces a full layer
    // rebuild.
    boundEngine = e;
}

void Surface::resized()
{
    auto placeRounded = [] (juce::Component& c, R r)
    {
        // Each edge value rounds on its own: a rectangle at x 10.4, 20.4 wide lands at x 10, 20
        // wide.
        c.setBounds (juce::roundToInt (r.getX()), juce::roundToInt (r.getY()),
                     juce::roundToInt (r.getWidth()), juce::roundToInt (r.getHeight()));
    };
    placeRounded (field, L::r_field);
    placeRounded (monitor, L::r_monitor);
    placeRounded (*saveHit, L::r_save);
    placeRounded (*loadHit, L::r_load);
    placeRounded (*menuHit, L::r_menu);
    placeRounded (*prevHit, L::r_preset_prev);
    placeRounded (*nextHit, L::r_preset_next);
    placeRounded (*presetListHit, L::r_preset_name);
    placeRounded (*onHit, L::r_on);
    placeRounded (*soloHit, L::r_solo);
    placeRounded (*bypassHit, L::r_bypass);
    placeRounded (*panHit, L::r_core_pan);
    placeRounded (*delayHit, L::r_core_delay);
    for (size_t i = 0; i < sizeHits.size(); ++i)
        placeRounded (*sizeHits[i], sizeRects[i]);
    for (size_t i = 0; i < engineHits.size(); ++i)
        placeRounded (*engineHits[i], engineRects[i]);
    for (size_t i = 0; i < (size_t) numVoices; ++i)
        placeRounded (*voiceHits[i], voiceRects[i]);
    for (size_t j = 0; j < 6; ++j)
    {
        placeRounded (*knobs[j], knobRects[j]);
        placeRounded (*valueHits[j], valueRects[j]);
    }
    for (size_t j = 0; j < 3; ++j)
    {
        placeRounded (*masterKnobs[j], masterKnobRects[j]);
        placeRounded (*masterValueHits[j], masterValueRects[j]);
    }
}

void Surface::paintPlate (juce::Graphics& g, float scale)
{
    const auto& art = skin();
    // The pixel data's address identifies the decoded plate, so a reload after unload counts as a
    // new source.
    const auto* source = art.plate.getPixelData().get();
    // Rebuilt when there is no cache yet, when the device scale changed, or when the plate was
    // decoded anew.
    if (plateCache.isNull() || ! juce::exactlyEqual (scale, plateCacheScale) || source != plateCacheSource)
    {
        // A scale of 2 gives a 2400 by 1840 cache. Tiny scales still get at least one pixel each
        // way.
        const auto w = juce::jmax (1, juce::roundToInt (1200.0f * scale));
        const auto h = juce::jmax (1, juce::roundToInt (920.0f * scale));
        plateCache = juce::Image (juce::Image::RGB, w, h, true, juce::SoftwareImageType());
        juce::Graphics cg (plateCache);
        cg.addTransform (juce::AffineTransform::scale ((float) w / 1200.0f, (float) h / 920.0f));
        drawPart (cg, art.plate, L::p_plate);
        plateCacheScale = scale;
        plateCacheSource = source;
    }

    // Drawn at one cache pixel per device pixel, which the renderer copies without resampling.
    g.drawImageAt (plateCache, 0, 0);
}

template <typename Visitor>
void Surface::visitLayerState (Visitor& visit) const
{
    // The walk order is fixed: Collect and Compare must see the same sequence. Parameters come
    // first, so index i below the parameter count is a parameter index, which knobReach relies on.
    for (auto* parameter : context.apvts.processor.getParameters())
        visit.value (parameter->getValue());
    // Selected voice, window size and bound engine all change the look of the layer.
    visit.value ((float) selectedVoice);
    visit.value ((float) scalePercent);
    visit.value ((float) boundEngine);
    // Pressed states count, because a held key draws its down part into the layer.
    for (const auto* hit : { saveHit.get(), loadHit.get(), menuHit.get(), prevHit.get(), nextHit.get(), onHit.get(), soloHit.get(), bypassHit.get() })
        visit.value (hit->pressed ? 1.0f : 0.0f);
    for (const auto& hit : voiceHits)
        visit.value (hit->pressed ? 1.0f : 0.0f);
    for (const auto* group : { &sizeHits, &engineHits })
        for (const auto& hit : *group)
            visit.value (hit->pressed ? 1.0f : 0.0f);

    // The preset name and the knob labels are texts; any change there forces a full rebuild.
    visit.text (presetName);
    for (const auto& knob : knobs)
    {
        visit.text (knob->label);
        // Whether a custom formatter is set changes the value text without moving any parameter.
        visit.value (knob->formatter ? 1.0f : 0.0f);
    }

    // Images are compared by pixel-data pointer, so unloading and reloading the skin also
    // invalidates the layer.
    const auto& art = skin();
    for (const auto* image : { &art.plate, &art.presetPrev, &art.presetNext, &art.save, &art.load, &art.menu, &art.bypassLatched,
                               &art.bypassDown, &art.onLatched, &art.onDown, &art.soloLatched, &art.soloDown, &art.pointerMain })
        visit.image (*image);
    for (const auto* list : { &art.sizeDown, &art.sizeLatched })
        for (const auto& image : *list)
            visit.image (image);
    for (const auto* list : { &art.voiceDown, &art.voiceLatched })
        for (const auto& image : *list)
            visit.image (image);
    for (const auto* list : { &art.engineDown, &art.engineLatched, &art.pointerOn, &art.pointerDim })
        for (const auto& image : *list)
            visit.image (image);
}

void Surface::layerState (LayerState& state) const
{
    struct Collect
    {
        LayerState& state;
        void value (float v) { state.values.push_back (v); }
        void text (const juce::String& t) { state.texts.add (t); }
        void image (const juce::Image& i) { state.images.push_back (i.getPixelData().get()); }
    } collect { state };
    // Cleared and refilled in place, so a reused LayerState keeps its storage.
    state.values.clear();
    state.texts.clearQuick();
    state.images.clear();
    visitLayerState (collect);
}

bool Surface::layerMatches() const
{
    // Walked in place: on most ticks nothing moved, and collecting the state anew to find
    // that out would cost more than the rest of the tick.
    struct Compare
    {
        const LayerState& state;
        size_t values = 0, images = 0;
        int texts = 0;
        bool same = true;
        // Each visitor stops matching at the first difference or when it runs past the stored
        // state.
        void value (float v) { same = same && values < state.values.size() && juce::exactlyEqual (state.values[values++], v); }
        void text (const juce::String& t) { same = same && texts < state.texts.size() && state.texts[texts++] == t; }
        void image (const juce::Image& i) { same = same && images < state.images.size() && state.images[images++] == i.getPixelData().get(); }
    } compare { layer.state };
    visitLayerState (compare);
    // The counts must match too; otherwise a stored state longer than the walk would pass.
    return compare.same && compare.values == layer.state.values.size() && compare.texts == layer.state.texts.size()
           && compare.images == layer.state.images.size();
}

juce::Rectangle<float> Surface::knobReach (const std::vector<float>& values) const
{
    // Only a move of a parameter that a shown knob alone draws (its pointer and its
    // value text) stays inside that knob; anything else may change any part of the layer.
    if (values.size() != layer.state.values.size())
        return {};
    const auto& parameters = context.apvts.processor.getParameters();
    juce::Rectangle<float> reach;
    for (size_t i = 0; i < values.size(); ++i)
    {
        if (juce::exactlyEqual (values[i], layer.state.values[i]))
            continue;
        // Entries past the parameters (voice, scale, pressed states) change more than a knob, so
        // the layer is rebuilt fully.
        if (i >= (size_t) parameters.size())
            return {};
        auto knobArea = [&] (const Knob& knob, R area, R value) -> std::optional<R>
        {
            // Only a knob bound to exactly this parameter claims the change.
            if (knob.target() != parameters[(int) i])
                return std::nullopt;
            // The pointer turns about the knob's centre; the value text may reach a little
            // past its box, and anti-aliasing a pixel past that.
            const auto k = (size_t) juce::jlimit (0, 3, knob.engine);
            const auto part = knob.engine < 0 ? L::p_pointerMain : (knob.dim ? pointerDimParts[k] : pointerOnParts[k]);
            // Half the part's diagonal covers every rotation: a 40 by 30 part needs a radius of
            // 25.
            const auto radius = std::hypot (part.getWidth(), part.getHeight()) / 2.0f;
            const auto pointer = R (radius * 2.0f, radius * 2.0f).withCentre (area.getCentre());
            return area.getUnion (pointer).getUnion (value.expanded (4.0f, 4.0f)).expanded (2.0f);
        };
        std::optional<R> found;
        // Voice knobs are searched before master knobs; the first knob bound to the parameter
        // wins.
        for (size_t j = 0; j < 6 && ! found; ++j)
            found = knobArea (*knobs[j], knobRects[j], valueRects[j]);
        for (size_t j = 0; j < 3 && ! found; ++j)
            found = knobArea (*masterKnobs[j], masterKnobRects[j], masterValueRects[j]);
        if (! found)
            return {};
        // Several changed parameters merge into one rectangle covering all their knobs.
        reach = reach.isEmpty() ? *found : reach.getUnion (*found);
    }
    return reach;
}

void Surface::updateLayer (float scale)
{
    // The fast path: the layer exists at this scale and nothing in the fingerprint moved.
    if (layer.image.isValid() && juce::exactlyEqual (scale, layer.scale) && layerMatches())
        return;

    LayerState state;
    layerState (state);
    const auto& values = state.values;
    // Texts and images are unchanged, so only values may differ, which knobReach can localise.
    const auto sameLook = layer.image.isValid() && juce::exactlyEqual (scale, layer.scale) && state.texts == layer.state.texts
                          && state.images == layer.state.images;

    if (sameLook)
    {
        // A knob that moved is drawn afresh into the layer where it lies, by the same paint
        // clipped to it, rather than rebuilding the whole layer to find what changed.
        const auto reach = knobReach (values);
        if (! reach.isEmpty())
        {
            // Maps design units to layer pixels; the inverse is used for the repaint below.
            const auto toLayer = juce::AffineTransform::scale ((float) layer.image.getWidth() / 1200.0f, (float) layer.image.getHeight() / 920.0f);
            // Rounded out to whole pixels and kept inside the layer.
            const auto pixels = reach.transformedBy (toLayer).getSmallestIntegerContainer().getIntersection (layer.image.getBounds());
            {
                juce::Graphics g (layer.image);
                // The plate is painted first inside the clip, because the pointer rotated and its
                // old position must be covered.
                g.reduceClipRegion (pixels);
                paintPlate (g, scale);
                g.addTransform (toLayer);
                paintLayer (g);
            }
            repaint (pixels.toFloat().transformedBy (toLayer.inverted()).expanded (1.0f).getSmallestIntegerContainer());
            // Only the values are updated, since the texts and images were just shown to match.
            layer.state.values = std::move (state.values);
            return;
        }
    }

    const auto w = juce::jmax (1, juce::roundToInt (1200.0f * scale));
    const auto h = juce::jmax (1, juce::roundToInt (920.0f * scale));
    // The previous layer is reused as the back buffer when it has the right size, saving an
    // allocation per rebuild.
    auto next = spareLayer;
    if (next.isNull() || next.getWidth() != w || next.getHeight() != h)
        next = juce::Image (juce::Image::RGB, w, h, false, juce::SoftwareImageType());
    {
        juce::Graphics g (next);
        paintPlate (g, scale);
        g.addTransform (juce::AffineTransform::scale ((float) w / 1200.0f, (float) h / 920.0f));
        paintLayer (g);
    }

    // Where the picture changed, the screen is out of date. A layer of another size is
    // replaced in a paint of the whole window anyway.
    if (layer.image.getBounds() == next.getBounds())
    {
        // Tile rectangles in layer pixels are mapped back to design units, one unit larger each
        // way.
        const auto toDesign = juce::AffineTransform::scale (1200.0f / (float) w, 920.0f / (float) h);
        for (const auto& area : differences (layer.image, next))
            repaint (area.toFloat().transformedBy (toDesign).expanded (1.0f).getSmallestIntegerContainer());
    }

    // The old layer becomes the spare and the new one takes its place, together with its scale and
    // state.
    spareLayer = layer.image;
    layer.image = next;
    layer.scale = scale;
    layer.state = std::move (state);
}

std::vector<float> Surface::lampState() const
{
    // Bypass, selected voice and size, then an enabled flag and an engine per voice. These are
    // everything the lamps in paintOverChildren read.
    std::vector<float> state { bypassed() ? 1.0f : 0.0f, (float) selectedVoice, (float) scalePercent };
    for (int i = 0; i < numVoices; ++i)
    {
        state.push_back (switchOn (context.parameters.voice (i, VoiceField::enabled)) ? 1.0f : 0.0f);
        state.push_back ((float) engineIndex (context.parameters, i));
    }
    return state;
}

juce::RectangleList<float> Surface::lampAreas() const
{
    juce::RectangleList<float> areas;
    for (size_t i = 0; i < (size_t) numVoices; ++i)
        for (const auto& part : ledVoiceParts)
            areas.add (part.translated (voiceRects[i].getX() - L::r_voice0.getX(), 0.0f));
    for (const auto& part : ledOnParts)
        areas.add (part);
    areas.add (L::p_ledBypass);
    for (const auto& size : sizeRects)
        areas.add (L::p_ledSize.translated (size.getX() - L::r_size75.getX(), 0.0f));
    return areas;
}

juce::String Surface::footState() const
{
    // The trailing "\n-" makes a bypass toggle alone change the string, so the dimmed voice count
    // repaints.
    return (hint.isNotEmpty() ? hint : statusText()) + "\n" + voiceCountText() + (bypassed() ? "\n-" : "");
}

juce::RectangleList<float> Surface::footAreas() const
{
    juce::RectangleList<float> areas;
    areas.add (L::r_hint.expanded (2.0f));
    areas.add (voiceCountArea.expanded (2.0f));
    return areas;
}

void Surface::refresh()
{
    // With a positive layer scale the layer is updated in place. Otherwise the whole surface is
    // repainted, and paint builds the layer.
    if (layer.scale > 0.0f)
        updateLayer (layer.scale);
    else
        repaint();

    const auto dimmed = bypassed();
    // Bypass changes the meter colour, so both rows repaint even when their lit counts stay the
    // same.
    const auto recolour = dimmed != shownMetersDimmed;
    shownMetersDimmed = dimmed;
    for (size_t row = 0; row < 2; ++row)
    {
        const auto lit = litSegments (row == 0 ? peak (context.telemetry, 0, 1) : peak (context.telemetry, 4, 5));
        if (lit != shownMeters[row] || recolour)
        {
            shownMeters[row] = lit;
            repaint (meterArea (meterRows[row]).getSmallestIntegerContainer());
        }
    }

    const auto foot = footState();
    if (foot != shownFoot)
    {
        shownFoot = foot;
        for (const auto& area : footAreas())
            repaint (area.getSmallestIntegerContainer());
    }

    auto lamps = lampState();
    if (lamps != shownLamps)
    {
        shownLamps = std::move (lamps);
        for (const auto& area : lampAreas())
            repaint (area.expanded (1.0f).getSmallestIntegerContainer());
    }

    // The stage and the monitor draw parameters too.
    const auto& parameters = context.apvts.processor.getParameters();
    // On the first call, or after the parameter count changed, every parameter counts as moved.
    const auto first = shownParameters.size() != (size_t) parameters.size();
    shownParameters.resize ((size_t) parameters.size());
    bool fieldMoved = first, monitorMoved = first;
    for (size_t i = 0; i < shownParameters.size(); ++i)
    {
        const auto value = parameters[(int) i]->getValue();
        if (! first && juce::exactlyEqual (value, shownParameters[i]))
            continue;
        shownParameters[i] = value;
        const auto& use = parameterUses[i];
        // Level and character only make the field glow that voice; on the first pass they count
        // toward a full showAll instead.
        if (use.glowOnly && ! first)
            field.showGlow (use.voice);
        else
            fieldMoved = fieldMoved || use.field;
        // The monitor wakes only for parameters of the voice it shows.
        monitorMoved = monitorMoved || (use.monitor && use.voice == monitor.selectedVoice);
    }
    if (fieldMoved)
        field.showAll();
    if (monitorMoved)
        monitor.repaint();
}

void Surface::paint (juce::Graphics& g)
{
    // Device pixels per design unit; the layer is built at this resolution.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    updateLayer (scale);
    {
        juce::Graphics::ScopedSaveState state (g);
        // Maps layer pixels back to design units, so a 2× layer draws one layer pixel per device
        // pixel.
        const auto toDesign = juce::AffineTransform::scale (1200.0f / (float) layer.image.getWidth(), 920.0f / (float) layer.image.getHeight());
        g.addTransform (toDesign);
        // Only the part the paint reaches: the renderer clips a blit by building an edge
        // table the size of the whole image first.
        blitReached (g, layer.image, g.getClipBounds().expanded (1).getIntersection (layer.image.getBounds()));
    }

    const auto off = bypassed();
    g.setColour (off ? dim (Palette::text, 0.5f) : Palette::text);
    for (size_t row = 0; row < 2; ++row)
    {
        const auto area = meterArea (meterRows[row]);
        // Rows outside the clip are skipped.
        if (! touches (g, area))
            continue;
        // Shown as the last refresh saw them, so a paint between two refreshes draws
        // what the areas repainted for them expect.
        const auto lit = shownMeters[row] >= 0 ? shownMeters[row]
                                               : litSegments (row == 0 ? peak (context.telemetry, 0, 1) : peak (context.telemetry, 4, 5));
        meter (g, lit, meterRows[row]);
    }

    paintFoot (g);
}

void Surface::paintLayer (juce::Graphics& g)
{
    const auto& art = skin();
    const auto off = bypassed();
    const auto labelColour = off ? dim (Palette::text, 0.45f) : Palette::text;

    // Pressed presets and file buttons draw their held part; unpressed ones show the plate.
    if (prevHit->pressed) drawPart (g, art.presetPrev, L::p_presetPrev);
    if (nextHit->pressed) drawPart (g, art.presetNext, L::p_presetNext);
    if (saveHit->pressed) drawPart (g, art.save, L::p_save);
    if (loadHit->pressed) drawPart (g, art.load, L::p_load);
    if (menuHit->pressed) drawPart (g, art.menu, L::p_menu);

    text (g, presetName.toUpperCase(), L::r_preset_name, Fonts::device (20.51f, 0.01f), off ? dim (Palette::lcd, 0.45f) : Palette::lcd);

    const auto buttonFont = Fonts::device (17.77f, 0.029f);
    text (g, "SAVE", L::r_save, buttonFont, labelColour);
    text (g, "LOAD", L::r_load, buttonFont, labelColour);
    text (g, "MENU", L::r_menu, buttonFont, labelColour);

    // The chosen size key is latched and labelled brighter; the others use dimmed text.
    const auto current = currentSizeIndex (scalePercent);
    const auto sizeFont = Fonts::device (15.04f, 0.02f);
    for (size_t i = 0; i < sizeHits.size(); ++i)
    {
        drawKey (g, sizeHits[i]->pressed, (int) i == current, art.sizeDown[i], sizeDownParts[i], art.sizeLatched[i], sizeLatchedParts[i]);
        text (g, juce::String (layout::scalePercent[i]), sizeRects[i], sizeFont,
              (int) i == current ? labelColour : dim (Palette::text, 0.55f));
    }

    const auto s = selectedVoice;
    const auto numberFont = Fonts::device (20.51f, 0.01f);
    for (int i = 0; i < numVoices; ++i)
    {
        const auto vi = (size_t) i;
        const auto e = (size_t) engineIndex (context.parameters, i);
        drawKey (g, voiceHits[vi]->pressed, i == s, art.voiceDown[vi], voiceDownParts[vi], art.voiceLatched[vi], voiceLatchedParts[vi]);
        auto colour = i == s ? L::engineLit[e] : L::engineDim[e];
        if (off)
            colour = dim (colour, 0.6f);
        // Disabled voices get a dark lamp here; lit lamps are drawn over the children in
        // paintOverChildren.
        if (! switchOn (context.parameters.voice (i, VoiceField::enabled)))
            darkLamp (g, voiceLedRects[vi], L::engineDim[e]);
        text (g, juce::String (i + 1), besideLamp (voiceRects[vi]), numberFont, colour);
    }

    // While bypassed the key stays latched, or shows held while pressed; otherwise it draws only
    // while pressed.
    if (off)
        drawPart (g, bypassHit->pressed ? art.bypassDown : art.bypassLatched, bypassHit->pressed ? L::p_bypassDown : L::p_bypassLatched);
    else if (bypassHit->pressed)
        drawPart (g, art.bypassDown, L::p_bypassDown);
    text (g, "BYPASS", besideLamp (L::r_bypass), Fonts::device (17.77f, 0.049f), Palette::text);

    for (size_t j = 0; j < 3; ++j)
        paintKnob (g, *masterKnobs[j], masterKnobRects[j], masterLabelRects[j], masterValueRects[j]);

    const auto meterFont = Fonts::device (13.67f, 0.049f);
    const auto leftCentred = juce::Justification::centredLeft;
    text (g, "IN", { L::r_meter_in.getX() - 34.0f, L::r_meter_in.getY(), 30.0f, L::r_meter_in.getHeight() }, meterFont, labelColour, leftCentred);
    text (g, "OUT", { L::r_meter_out.getX() - 34.0f, L::r_meter_out.getY(), 30.0f, L::r_meter_out.getHeight() }, meterFont, labelColour, leftCentred);

    // The selected voice's engine colours the title, the ON and SOLO labels and the chosen tile.
    const auto e = (size_t) engineIndex (context.parameters, s);
    const auto lit = off ? dim (L::engineLit[e], 0.55f) : L::engineLit[e];
    const auto dark = off ? dim (L::engineDim[e], 0.7f) : L::engineDim[e];
    text (g, "VOICE " + juce::String (s + 1), L::r_voice_title, Fonts::device (21.87f, 0.049f), lit, leftCentred);

    const auto voiceOn = switchOn (context.parameters.voice (s, VoiceField::enabled));
    const auto soloOn = switchOn (context.parameters.voice (s, VoiceField::solo));
    if (onHit->pressed)
        drawPart (g, art.onDown, L::p_onDown);
    else if (voiceOn)
        drawPart (g, art.onLatched, L::p_onLatched);
    if (soloHit->pressed)
        drawPart (g, art.soloDown, L::p_soloDown);
    else if (soloOn)
        drawPart (g, art.soloLatched, L::p_soloLatched);
    if (! voiceOn)
        darkLamp (g, L::r_on_led, L::engineDim[e]);
    const auto switchFont = Fonts::device (17.77f, 0.049f);
    text (g, "ON", besideLamp (L::r_on), switchFont, voiceOn ? lit : dark);
    text (g, "SOLO", L::r_solo, switchFont, soloOn ? lit : dark);

    const auto tileNameFont = Fonts::device (17.77f, 0.039f);
    const auto tileSubFont = Fonts::device (13.67f, 0.029f);
    for (size_t x = 0; x < (size_t) numEngines; ++x)
    {
        const auto r = engineRects[x];
        drawKey (g, engineHits[x]->pressed, x == e, art.engineDown[x], engineDownParts[x], art.engineLatched[x], engineLatchedParts[x]);
        // The chosen tile is lit and the rest dim; bypass dims them all further.
        auto colour = x == e ? L::engineLit[x] : L::engineDim[x];
        if (off)
            colour = dim (colour, 0.6f);
        engineGlyph (g, (EngineType) x, { r.getX() + 32.0f, r.getCentreY() }, 24.0f, colour);
        const auto textWidth = juce::jmax (0.0f, r.getWidth() - 58.0f);
        text (g, juce::String (engineNames[x]).toUpperCase(), { r.getX() + 58.0f, r.getY() + 24.0f, textWidth, 24.0f }, tileNameFont, colour, leftCentred);
        text (g, engineSubtitles[x], { r.getX() + 58.0f, r.getY() + 48.0f, textWidth, 22.0f }, tileSubFont,
              x == e ? dark : Palette::engrave.withAlpha ((juce::uint8) 0x8C), leftCentred);
    }

    for (size_t j = 0; j < 6; ++j)
    {
        // Written here because paintKnob and knobReach both read dim to pick the pointer part.
        knobs[j]->dim = ! voiceOn;
        paintKnob (g, *knobs[j], knobRects[j], labelRects[j], valueRects[j]);
    }

    text (g, "VER. " VANDREL_VERSION_STRING, L::r_version, Fonts::device (16.41f, 0.039f), Palette::text);
}

void Surface::paintOverChildren (juce::Graphics& g)
{
    const auto& art = skin();
    // Lamps lie wholly inside their part's area; most paints miss every one of them.
    auto lamp = [&g] (const juce::Image& part, R area, float offsetX = 0.0f)
    {
        // A lamp is drawn only when the clip reaches its area plus a unit of antialiasing.
        if (touches (g, area.translated (offsetX, 0.0f).expanded (1.0f)))
            drawPart (g, part, area, offsetX);
    };

    if (! bypassed())
    {
        for (size_t i = 0; i < (size_t) numVoices; ++i)
        {
            if (! switchOn (context.parameters.voice ((int) i, VoiceField::enabled)))
                continue;
            const auto e = (size_t) engineIndex (context.parameters, (int) i);
            // Each enabled voice's lamp takes its engine's part, shifted to that voice's button.
            lamp (art.ledVoice[e], ledVoiceParts[e], voiceRects[i].getX() - L::r_voice0.getX());
        }
        if (switchOn (context.parameters.voice (selectedVoice, VoiceField::enabled)))
        {
            const auto e = (size_t) engineIndex (context.parameters, selectedVoice);
            lamp (art.ledOn[e], ledOnParts[e]);
        }
    }
    else
    {
        // While bypassed, only the bypass lamp and the size lamp light.
        lamp (art.ledBypass, L::p_ledBypass);
    }

    const auto current = (size_t) currentSizeIndex (scalePercent);
    // The size lamp is shifted from the 75 % button to the current size's button.
    lamp (art.ledSize, L::p_ledSize, sizeRects[current].getX() - L::r_size75.getX());
}

void Surface::paintKnob (juce::Graphics& g, const Knob& knob, juce::Rectangle<float> knobArea,
                         juce::Rectangle<float> labelArea, juce::Rectangle<float> valueArea)
{
    const auto& art = skin();
    const auto off = bypassed();
    const auto* p = knob.target();
    // Without a target the knob reads 0, so the pointer sits at -135°.
    const auto v = p != nullptr ? p->getValue() : 0.0f;

    const auto master = knob.engine < 0;
    // Master knobs have a negative engine and use the main pointer; voice knobs clamp their engine
    // to 0 to 3 for indexing.
    const auto k = (size_t) juce::jmin (juce::jmax (knob.engine, 0), 3);
    const auto& part = master ? art.pointerMain : (knob.dim ? art.pointerDim[k] : art.pointerOn[k]);
    const auto partSize = master ? L::p_pointerMain : (knob.dim ? pointerDimParts[k] : pointerOnParts[k]);

    if (part.isValid())
    {
        juce::Graphics::ScopedSaveState state (g);
        g.setOpacity (1.0f);
        const auto centre = knobArea.getCentre();
        // Maps 0 to 1 onto -135° to +135° around the knob centre: 0.5 gives 0° and 1 gives +135°.
        g.addTransform (juce::AffineTransform::rotation (juce::degreesToRadians (v * 270.0f - 135.0f), centre.x, centre.y));
        drawPart (g, part, partSize.withCentre (centre));
    }

    auto colour = master ? Palette::text : L::engineLit[k];
    // The dimming factors multiply: a dim knob under bypass ends at 0.45 × 0.55 of its brightness.
    if (knob.dim)
        colour = dim (colour, 0.45f);
    if (off)
        colour = dim (colour, 0.55f);

    text (g, knob.label, labelArea, Fonts::device (15.04f, master ? 0.059f : 0.049f), colour);
    text (g, knob.valueText(), valueArea, Fonts::device (16.41f, 0.02f), colour);
}

Surface::VoiceCounts Surface::voiceCounts() const
{
    VoiceCounts counts;
    for (int i = 0; i < numVoices; ++i)
    {
        counts.running += switchOn (context.parameters.voice (i, VoiceField::enabled)) ? 1 : 0;
        counts.soloed += switchOn (context.parameters.voice (i, VoiceField::solo)) ? 1 : 0;
    }
    return counts;
}

juce::String Surface::statusText() const
{
    const auto [running, soloed] = voiceCounts();
    // While bypassed, solo does not apply, so the line falls back to the running count and mix.
    if (soloed > 0 && ! bypassed())
        return "SOLO  " + enDash() + "  " + juce::String (soloed) + " of " + juce::String (numVoices) + " voices, effects only. Release restores Mix.";
    return "VOICES  " + enDash() + "  " + juce::String (running) + " of " + juce::String (numVoices) + " running, mix "
           + formatValue (ParamKind::Mix, plainValue (context.parameters.mix));
}

FootLine Surface::footLine (const juce::String& text)
{
    FootLine line;
    const auto dash = text.indexOf (enDash());
    // Text with no enDash(), or one at position 0, becomes a body with no title.
    if (dash < 1)
        line.body = text;
    else
    {
        line.title = text.substring (0, dash).trim();
        line.body = text.substring (dash + enDash().length()).trim();
    }

    line.titleFont = Fonts::device (17.77f, 0.06f);
    line.bodyFont = Fonts::regular (17.77f, 0.01f);
    if (line.title.isNotEmpty())
    {
        // The body keeps enDash() in front, and a 10-unit gap separates it from the title.
        line.body = enDash() + " " + line.body;
        line.gap = 10.0f;
    }

    // Measured with the unscaled fonts; the shrink below scales these widths.
    auto tw = line.title.isEmpty() ? 0.0f : juce::GlyphArrangement::getStringBounds (line.titleFont, line.title).getWidth();
    auto bw = juce::GlyphArrangement::getStringBounds (line.bodyFont, line.body).getWidth();
    const auto avail = L::r_hint.getWidth() - 28.0f;
    auto total = line.gap + tw + bw;
    if (total > avail)
    {
        // Shrink to fit, but never below 82 %: past that, glyphs drop off the end instead.
        const auto s = juce::jmax (avail / total, 0.82f);
        line.titleFont = line.titleFont.withHeight (line.titleFont.getHeight() * s);
        line.bodyFont = line.bodyFont.withHeight (line.bodyFont.getHeight() * s);
        tw *= s;
        // The gap is not scaled, only the two text widths.
        total = line.gap + tw + bw * s;
    }

    auto lineW = juce::jmin (avail, total);
    // The line is centred in the hint box; a line as wide as avail leaves 14 units on each side.
    auto x = L::r_hint.getX() + (L::r_hint.getWidth() - lineW) / 2.0f;
    // The title takes up to the whole line, and the body gets what is left after the gap.
    const auto used = juce::jmin (tw, lineW);
    line.titleArea = { x, L::r_hint.getY(), used, L::r_hint.getHeight() };
    const auto rest = lineW - used;
    const auto g2 = juce::jmin (line.gap, rest);
    x += used + g2;
    lineW = rest - g2;
    line.bodyArea = { x, L::r_hint.getY(), lineW, L::r_hint.getHeight() };
    return line;
}

juce::String Surface::voiceCountText() const
{
    const auto [running, soloed] = voiceCounts();
    const auto of = " / " + juce::String (numVoices);
    return soloed > 0 ? "SOLO  " + juce::String (soloed) + of : "VOICES ON  " + juce::String (running) + of;
}

void Surface::paintFoot (juce::Graphics& g)
{
    const auto shown = hint.isNotEmpty() ? hint : statusText();
    // The sentence is shaped only when the clip reaches the hint box.
    if (shown.isNotEmpty() && touches (g, L::r_hint.expanded (2.0f)))
    {
        // Measuring shapes the whole sentence; the text rarely changes between paints.
        if (shown != footCacheText)
        {
            footCache = footLine (shown);
            footCacheText = shown;
        }
        const auto& line = footCache;
        text (g, line.title, line.titleArea, line.titleFont, Palette::lcd, juce::Justification::centredLeft);
        text (g, line.body, line.bodyArea, line.bodyFont, Palette::lcd.withMultipliedAlpha (0.86f), juce::Justification::centredLeft);
    }

    // The voice count is drawn right-aligned and dimmed while bypassed, only when the clip reaches
    // it.
    if (touches (g, voiceCountArea.expanded (2.0f)))
        text (g, voiceCountText(), voiceCountArea, Fonts::device (16.41f, 0.049f),
              bypassed() ? dim (Palette::lcd, 0.45f) : Palette::lcd, juce::Justification::centredRight);
}

} // namespace vnd::ui
