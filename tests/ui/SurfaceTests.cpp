/*
 * Drives the face's surface controls and painting through the Face test fixture. Each test builds
 * a fresh Face, sends synthetic mouse events or calls onClick on controls of face.surface, then
 * reads parameters in plain units with plain or samples rendered pixels with brightness. After
 * changing selectedVoice or a voice's engine directly on the parameter, tests call
 * bindVoiceControls so the knobs retarget and relabel. TypedFace catches the value editor's commit
 * callback so typed text can be fed in without the overlay.
 */
#include "FaceTestSupport.h"

#include "ui/VndTheme.h"

#include <cmath>

namespace
{
using namespace vnd::ui;
using namespace vnd::ui::testing;
using vnd::IDs::voice;

// One drag scenario: the starting normalised value, the vertical distance in component units
// (negative is upward), the fine mode flag and the expected normalised value.
struct DragCase
{
    float start;
    float dy;
    bool shift;
    float expected;
};

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
void PrintTo (const DragCase& c, std::ostream* os) { *os << "From" << c.start << "By" << c.dy << (c.shift ? "WithShift" : ""); }

// An empty fixture; each DragCase comes in through GetParam.
class KnobDrag : public ::testing::TestWithParam<DragCase>
{
};

TEST_P (KnobDrag, MapsVerticalDistanceToValueInOneGesture)
{
    const auto c = GetParam();
    Face face;
    auto& knob = *face.surface.masterKnobs[0];
    auto* mix = face.processor.parameters.getParameter ("mix");
    mix->setValueNotifyingHost (c.start);
    // Created after the starting value is set, so only the knob's own gestures are counted.
    GestureCounter gestures (*mix);

    const juce::Point<float> down { 30, 30 };
    const auto mods = c.shift ? juce::ModifierKeys (juce::ModifierKeys::shiftModifier) : juce::ModifierKeys();
    // mouseAt takes the current position, then the mouse-down position, then modifiers. Every
    // event carries the same press point at (30, 30).
    knob.mouseDown (mouseAt (knob, down, down, mods));
    // A midway drag before the final one, yet the counts below expect exactly one begin and one
    // end, so a whole press is a single host gesture.
    knob.mouseDrag (mouseAt (knob, down.translated (0, c.dy * 0.5f), down, mods));
    knob.mouseDrag (mouseAt (knob, down.translated (0, c.dy), down, mods));
    knob.mouseUp (mouseAt (knob, down.translated (0, c.dy), down, mods));

    // Traced: 0 + 180/180 = 1. With shift 360/720 = 0.5. From 1, a downward drag of 90 gives 1 -
    // 90/180 = 0.5. From 0.5, an upward drag of 400 would pass 1 and is clamped there.
    EXPECT_NEAR (mix->getValue(), c.expected, 1.0e-3f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    // The drag flag must be cleared by mouseUp.
    EXPECT_FALSE (knob.dragging);
}

INSTANTIATE_TEST_SUITE_P (SurfaceControls, KnobDrag,
                          ::testing::Values (DragCase { 0.0f, -180.0f, false, 1.0f },   // full range in 180 units
                                             DragCase { 0.0f, -360.0f, true, 0.5f },    // shift: 720 for the range
                                             DragCase { 0.0f, -720.0f, true, 1.0f },
                                             DragCase { 1.0f, 90.0f, false, 0.5f },     // down lowers
                                             DragCase { 0.5f, -400.0f, false, 1.0f })); // clamped at the end

TEST (SurfaceControls, DragPastAnEndRespondsAtOnceOnTheWayBack)
{
    Face face;
    auto& knob = *face.surface.masterKnobs[0];
    auto* mix = face.processor.parameters.getParameter ("mix");
    mix->setValueNotifyingHost (0.5f);
    const juce::Point<float> down { 30, 30 };
    knob.mouseDown (mouseAt (knob, down));
    // An upward drag of 300 from 0.5 would reach 2.17, so the value pins at 1.
    knob.mouseDrag (mouseAt (knob, down.translated (0, -300), down));
    knob.mouseDrag (mouseAt (knob, down.translated (0, -72), down));
    knob.mouseUp (mouseAt (knob, down.translated (0, -72), down));
    // The expected 0.9 equals 0.5 + 72/180, the value for the final position measured from the
    // press point. The overshoot beyond the end is therefore not carried into the return.
    EXPECT_NEAR (mix->getValue(), 0.9f, 1.0e-3f);
}

TEST (SurfaceControls, DoubleClickResetsTheSelectedVoicesDefault)
{
    Face face;
    face.surface.selectedVoice = 2;
    // Rebinding after setting selectedVoice points knobs[1] at voice 2's depth.
    face.surface.bindVoiceControls();
    auto* depth = face.processor.parameters.getParameter (voice (2, "depth"));
    depth->setValueNotifyingHost (0.9f);
    GestureCounter gestures (*depth);

    auto& knob = *face.surface.knobs[1];
    // A double click resets to the parameter's default inside one gesture. The plain check expects
    // 2.7 ms as voice 2's default depth.
    knob.mouseDoubleClick (mouseAt (knob, { 30, 30 }));

    EXPECT_FLOAT_EQ (depth->getValue(), depth->getDefaultValue());
    EXPECT_NEAR (plain (face.processor, voice (2, "depth")), 2.7f, 1.0e-3f);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
}

TEST (SurfaceControls, UnboundKnobIsInert)
{
    Face face;
    // Built directly and never bound to a parameter: mouseDown starts no drag and valueText is
    // empty. The double click passes as long as it does not crash.
    Knob knob (face.context, ParamKind::Mix, "MIX");
    knob.setBounds (0, 0, 66, 66);
    knob.mouseDown (mouseAt (knob, { 30, 30 }));
    EXPECT_FALSE (knob.dragging);
    EXPECT_EQ (knob.valueText(), "");
    knob.mouseDoubleClick (mouseAt (knob, { 30, 30 }));
}

TEST (SurfaceControls, HitReleasedOutsideDoesNothing)
{
    Face face;
    int saves = 0;
    face.surface.onSave = [&] { ++saves; };
    auto& save = *face.surface.saveHit;

    // onSave fires only when the release lands inside the hit. A release at x = -4 clears the
    // pressed state without saving, while (75, 61) still counts as inside.
    save.mouseDown (mouseAt (save, { 10, 10 }));
    EXPECT_TRUE (save.pressed);
    save.mouseUp (mouseAt (save, { -4, 10 }, { 10, 10 }));
    EXPECT_FALSE (save.pressed);
    EXPECT_EQ (saves, 0);

    save.mouseDown (mouseAt (save, { 10, 10 }));
    save.mouseUp (mouseAt (save, { 75, 61 }, { 10, 10 }));
    EXPECT_EQ (saves, 1);
}

TEST (SurfaceControls, SwitchesToggleOnEveryClick)
{
    Face face;
    face.surface.selectedVoice = 5;
    face.surface.bindVoiceControls();

    // Holds a reference to the Hit, so copying the struct in the loop below still targets the real
    // control.
    struct Switch
    {
        Hit& hit;
        juce::String id;
    };
    for (auto s : { Switch { *face.surface.onHit, voice (5, "enabled") }, Switch { *face.surface.soloHit, voice (5, "solo") },
                    Switch { *face.surface.bypassHit, "bypass" } })
    {
        // Each switch parameter reads 0 or 1 in plain units, so 1 - before is the opposite state.
        // Two clicks must return to the start.
        const auto before = plain (face.processor, s.id);
        s.hit.onClick();
        EXPECT_EQ (plain (face.processor, s.id), 1.0f - before) << s.id;
        s.hit.onClick();
        EXPECT_EQ (plain (face.processor, s.id), before) << s.id;
    }
}

TEST (SurfaceControls, EngineTileSwitchesTheEngineAndRelabelsCharacter)
{
    Face face;
    face.surface.selectedVoice = 1;
    face.surface.bindVoiceControls();
    setPlain (face.processor, voice (1, "engine"), 2.0f);
    // A second bind is needed because setPlain changed the engine behind the surface's back, and
    // only rebinding relabels knob 5.
    face.surface.bindVoiceControls();
    EXPECT_EQ (face.surface.knobs[5]->label, "BIAS");

    // Clicking an engine tile sets the engine, relabels and records boundEngine without a separate
    // bindVoiceControls call.
    face.surface.engineHits[0]->onClick();
    EXPECT_EQ (plain (face.processor, voice (1, "engine")), 0.0f);
    EXPECT_EQ (face.surface.knobs[5]->label, "DRIVE");
    EXPECT_EQ (face.surface.boundEngine, 0);

    face.surface.engineHits[3]->onClick();
    EXPECT_EQ (face.surface.knobs[5]->label, "SMEAR");
    // Tile 3 is Spectral, and its character hint comes from hintFor for that engine.
    EXPECT_EQ (face.surface.knobs[5]->hint, hintFor (ParamKind::Character, vnd::EngineType::Spectral));
}

TEST (SurfaceControls, GranularVoiceShowsPitchSwing)
{
    Face face;
    setPlain (face.processor, voice (2, "engine"), 1.0f);
    setPlain (face.processor, voice (2, "depth"), 2.0f);
    face.surface.selectedVoice = 2;
    face.surface.bindVoiceControls();

    const auto& depth = *face.surface.knobs[1];
    // On Granular the depth knob shows a pitch swing. A depth of 2 ms times 0.16 semitones per
    // millisecond gives 0.32 st, after the escaped UTF-8 prefix.
    EXPECT_EQ (depth.label, "PITCH");
    EXPECT_EQ (depth.valueText(), juce::String (juce::CharPointer_UTF8 ("\xc2\xb1")) + "0.32 st");
    EXPECT_EQ (depth.hint, hintFor (ParamKind::Depth, vnd::EngineType::Granular));
    EXPECT_EQ (face.surface.knobs[5]->label, "GRAIN");
    // Voice index 2 maps to the id "v3_depth", so parameter ids count voices from 1.
    EXPECT_EQ (depth.paramId, "v3_depth");

    // Switching to Tape restores the DEPTH label and the plain millisecond reading.
    face.surface.engineHits[2]->onClick();
    EXPECT_EQ (face.surface.knobs[1]->label, "DEPTH");
    EXPECT_EQ (face.surface.knobs[1]->valueText(), "2.00 ms");
}

// The editor opens the value overlay; here the commit callback is caught and called directly.
struct TypedFace : Face
{
    // Replaces the context's editValue with a catcher that stores the title, the text shown and
    // the commit callback. The lambda captures this, so it is only valid while this TypedFace
    // lives.
    TypedFace()
    {
        context.editValue = [this] (const juce::String& t, const juce::String& text, std::function<void (const juce::String&)> c)
        {
            title = t;
            shown = text;
            commit = std::move (c);
        };
    }

    juce::String title, shown;
    std::function<void (const juce::String&)> commit;
};

TEST (SurfaceControls, TypedValuesAreParsedClampedOrIgnored)
{
    TypedFace face;
    const auto panBefore = plain (face.processor, voice (0, "pan"));
    face.surface.panHit->onClick();
    EXPECT_EQ (face.title, "PAN");
    EXPECT_EQ (face.shown, "L 80");
    // Text with no number is ignored, and the pan keeps its value.
    face.commit ("abc");
    EXPECT_EQ (plain (face.processor, voice (0, "pan")), panBefore);

    face.surface.delayHit->onClick();
    EXPECT_EQ (face.title, "DELAY");
    // The voice is fixed at the click; a later change of selection does not redirect the commit.
    face.context.selectVoice = nullptr;
    face.surface.selectedVoice = 4;
    face.surface.bindVoiceControls();
    face.commit ("500");
    // 500 is clamped to 80 and written to voice 0, whose DELAY was clicked. Voice 4, selected
    // afterwards, stays untouched.
    EXPECT_EQ (plain (face.processor, voice (0, "delay")), 80.0f);
    EXPECT_NE (plain (face.processor, voice (4, "delay")), 80.0f);

    face.surface.valueHits[0]->onClick(); // LEVEL of voice 5
    // The unit suffix is accepted, and the value lands on voice index 4.
    face.commit ("-12 dB");
    EXPECT_NEAR (plain (face.processor, voice (4, "level")), -12.0f, 1.0e-3f);

    face.surface.masterValueHits[1]->onClick();
    EXPECT_EQ (face.title, "WIDTH");
    // The width text with its escaped UTF-8 prefix, the same form the knob shows, parses to 1.25.
    face.commit (juce::String (juce::CharPointer_UTF8 ("\xc3\x97")) + "1.25");
    EXPECT_NEAR (plain (face.processor, "width"), 1.25f, 1.0e-3f);
}

// Every knob on every engine: the box opens with the text under the knob, and setting that
// text unchanged leaves the value alone although the text is rounded; a text the knob would
// show for another value sets that value, in the knob's own unit.
TEST (SurfaceControls, TypedTextsMeanWhatTheKnobShows)
{
    TypedFace face;
    auto& s = face.surface;
    for (int engine = 0; engine < 4; ++engine)
    {
        setPlain (face.processor, voice (0, "engine"), (float) engine);
        s.bindVoiceControls();
        std::vector<vnd::ui::Knob*> all;
        for (auto& k : s.knobs)
            all.push_back (k.get());
        for (auto& k : s.masterKnobs)
            all.push_back (k.get());

        for (auto* knob : all)
        {
            // target() is the parameter the knob is bound to. Both the voice knobs and the master
            // knobs are covered.
            auto& p = *knob->target();
            const auto what = knob->label + " on engine " + juce::String (engine);

            p.setValueNotifyingHost (0.3137f); // a value no text shows exactly
            const auto before = p.getValue();
            knob->beginTyping();
            EXPECT_EQ (face.shown, knob->valueText()) << what;
            face.commit (face.shown);
            // Exact equality: committing the rounded text unchanged must leave 0.3137 in place
            // rather than snapping it to the rounded reading.
            EXPECT_EQ (p.getValue(), before) << what << ": " << face.shown << " set unchanged";

            p.setValueNotifyingHost (0.75f);
            // The target is read at 0.75, then the value is moved to 0.1, so the commit has to
            // change the value to pass.
            const auto target = plain (face.processor, knob->paramId);
            const auto text = knob->valueText();
            p.setValueNotifyingHost (0.1f);
            knob->beginTyping();
            face.commit (text);
            const auto& range = dynamic_cast<juce::RangedAudioParameter&> (p).getNormalisableRange();
            // The text is rounded to what the knob shows: within 1 % of the range.
            EXPECT_NEAR (plain (face.processor, knob->paramId), target, 0.01f * (range.end - range.start)) << what << ": " << text;
        }
    }

    // A Granular depth shows and takes the pitch swing: 0.16 semitones per millisecond.
    setPlain (face.processor, voice (0, "engine"), 1.0f);
    s.bindVoiceControls();
    auto& pitch = *s.knobs[1];
    ASSERT_EQ (pitch.label, "PITCH");
    // Bare numbers on PITCH are semitones: 0.5 / 0.16 = 3.125 ms and 0.48 / 0.16 = 3.0 ms. An
    // explicit "ms" suffix sets the depth directly to 2.0.
    for (const auto& [typed, depth] : { std::pair { "0.5", 3.125f }, std::pair { "0.48 st", 3.0f }, std::pair { "2 ms", 2.0f } })
    {
        pitch.beginTyping();
        face.commit (juce::String (typed));
        EXPECT_NEAR (plain (face.processor, voice (0, "depth")), depth, 0.01f) << typed; // the depth moves in 0.01 ms steps
    }
}

TEST (SurfaceControls, HintsReachTheFootLineOnlyWhenTheyChange)
{
    Face face;
    auto& bypass = *face.surface.bypassHit;
    // Entering a control writes its hint to the surface and leaving clears it. The bypass hint
    // begins with its label and two spaces.
    bypass.mouseEnter (mouseAt (bypass, { 5, 5 }));
    EXPECT_TRUE (face.surface.hint.startsWith ("BYPASS  "));
    bypass.mouseExit (mouseAt (bypass, { -5, 5 }));
    EXPECT_TRUE (face.surface.hint.isEmpty());

    auto& knob = *face.surface.knobs[5];
    knob.mouseEnter (mouseAt (knob, { 5, 5 }));
    // Voice 0's character knob shows the BBD text, the engine voice 0 has by default.
    EXPECT_EQ (face.surface.hint, hintFor (ParamKind::Character, vnd::EngineType::BBD));
}

TEST (SurfaceControls, ChildrenSitOnTheirLayoutRectangles)
{
    Face face;
    auto& s = face.surface;
    // Bounds are in the surface's own coordinates, which the paint tests sample at the same scale.
    EXPECT_EQ (s.field.getBounds(), juce::Rectangle<int> (38, 174, 676, 338));
    EXPECT_EQ (s.monitor.getBounds(), juce::Rectangle<int> (772, 455, 376, 96));
    EXPECT_EQ (s.voiceHits[7]->getBounds(), juce::Rectangle<int> (632, 580, 76, 64));
    EXPECT_EQ (s.knobs[5]->getBounds(), juce::Rectangle<int> (1052, 721, 66, 66));
    EXPECT_EQ (s.masterValueHits[2]->getBounds(), juce::Rectangle<int> (428, 769, 120, 24));
    // 45 controls after the field and the monitor; the PAN and DELAY areas lie over the field.
    EXPECT_EQ (s.getNumChildComponents(), 47);
    // PAN is added after the field, so it sits above it in z-order and receives clicks over the
    // field area.
    EXPECT_GT (s.getIndexOfChildComponent (s.panHit.get()), s.getIndexOfChildComponent (&s.field));
}

// Pixels where the face must show state; the plate and the parts are fixed art, so
// a lit part is far brighter (or redder) than the unlit plate under it.
TEST (SurfacePaint, LatchedVoiceButtonFollowsTheSelection)
{
    Face face;
    const auto first = render (face.surface);
    face.surface.selectedVoice = 1;
    face.surface.bindVoiceControls();
    const auto second = render (face.surface);

    // Moving the selection from the first voice to the second must dim the first rim by more than
    // 0.05 and brighten the second by more than 0.03.
    EXPECT_GT (brightness (first, 46, 612), brightness (second, 46, 612) + 0.05f);  // voice 1's latched rim
    EXPECT_GT (brightness (second, 130, 582), brightness (first, 130, 582) + 0.03f); // voice 2's latched rim
}

TEST (SurfacePaint, LampsShowRunningVoicesUnlessBypassed)
{
    Face face; // voices 1-4 run by default, 5-8 are off
    const auto running = render (face.surface);
    EXPECT_GT (brightness (running, 66, 612), 0.7f);       // voice 1 lamp
    EXPECT_LT (brightness (running, 402, 612), 0.3f);      // voice 5: dark lamp
    EXPECT_GT (brightness (running, 978, 140), 0.7f);      // ON lamp of the selected voice
    // The bypass lamp is judged by its red channel, since it lights red, not white.
    EXPECT_LT (running.getPixelAt (66, 734).getRed(), 60); // bypass lamp unlit

    // Bypass darkens every running-voice lamp and the ON lamp while lighting its own.
    setPlain (face.processor, "bypass", 1.0f);
    const auto bypassed = render (face.surface);
    EXPECT_LT (brightness (bypassed, 66, 612), 0.3f);
    EXPECT_LT (brightness (bypassed, 978, 140), 0.3f);
    EXPECT_GT (bypassed.getPixelAt (66, 734).getRed(), 200);
}

TEST (SurfacePaint, SizeLampFollowsTheScaleWithOddValuesOnHundred)
{
    Face face;
    // The four size lamps sit 56 units apart, from x 978 to 1146. The value 90, which lies on none
    // of them, must light the second lamp like the 100 case named in the test.
    for (auto [percent, lampX] : { std::pair { 90, 1034 }, std::pair { 75, 978 }, std::pair { 150, 1146 } })
    {
        face.surface.scalePercent = percent;
        const auto image = render (face.surface);
        for (int x : { 978, 1034, 1090, 1146 })
            EXPECT_EQ (brightness (image, (float) x, 76) > 0.7f, x == lampX) << percent << " % at x " << x;
    }
}

// A linear peak fed to the meters and the number of segments expected lit in each row.
struct MeterCase
{
    float peak;
    int lit;
};

void PrintTo (const MeterCase& c, std::ostream* os) { *os << "Peak" << c.peak; }

class MeterSegments : public ::testing::TestWithParam<MeterCase>
{
};

TEST_P (MeterSegments, LightFromMinus60ToPlus6Decibels)
{
    Face face;
    auto& meters = face.processor.getTelemetry().meters;
    meters[1] = GetParam().peak; // the louder channel counts
    meters[4] = GetParam().peak;
    const auto image = render (face.surface);
    for (int row = 0; row < 2; ++row)
    {
        int lit = 0;
        for (int k = 0; k < 12; ++k)
            lit += brightness (image, 612.0f + (float) k * 8.1667f + 3.0f, row == 0 ? 718.0f : 750.0f) > 0.6f ? 1 : 0;
        EXPECT_EQ (lit, GetParam().lit) << "row " << row;
    }
}

INSTANTIATE_TEST_SUITE_P (SurfacePaint, MeterSegments,
                          ::testing::Values (MeterCase { 1.0f, 10 }, MeterCase { 2.0f, 12 }, MeterCase { 0.001f, 0 },
                                             MeterCase { 0.0f, 0 }));

} // namespace
