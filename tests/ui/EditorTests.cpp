/*
 * Drives VandrelAudioProcessorEditor directly, calling its handlers and timerCallback by hand
 * instead of through a window or a running message loop. Each test builds a fresh processor and
 * editor, changes state as a host, preset or click would, and checks the editor's fields, the
 * surface it scales and the parameters it writes back. The tests treat timer ticks as alternating
 * passive and active, so they tick in pairs or count ticks to land on an active one. Scale is
 * stored as a fraction in the "uiScale" state property and shown as a whole percent.
 */
#include "FaceTestSupport.h"

#include "PluginEditor.h"
#include "ui/VndTheme.h"

#include <limits>

namespace
{
using namespace vnd::ui::testing;
using vnd::IDs::voice;

// One scale scenario: what is stored before the editor opens, and the window size and percent it
// must open with.
struct ScaleCase
{
    juce::var stored; // void: no property
    int width;
    int height;
    int percent;
};

// ctest names a case by what PrintTo writes (GoogleTest prints raw bytes, padding included, without one).
void PrintTo (const ScaleCase& c, std::ostream* os)
{
    *os << (c.stored.isVoid() ? "NoProperty" : c.stored.isString() ? "Text" : "Number") << c.stored.toString() << "Gives" << c.percent;
}

class EditorScale : public ::testing::TestWithParam<ScaleCase>
{
};

// The window takes the scaled size while the surface keeps its design bounds, so the scaling comes
// from the surface's transform.
TEST_P (EditorScale, OpensAtTheStoredScaleClampedTo75To150Percent)
{
    VandrelAudioProcessor processor;
    if (! GetParam().stored.isVoid())
        processor.parameters.state.setProperty ("uiScale", GetParam().stored, nullptr);

    VandrelAudioProcessorEditor editor (processor);
    EXPECT_EQ (editor.getWidth(), GetParam().width);
    EXPECT_EQ (editor.getHeight(), GetParam().height);
    EXPECT_EQ (editor.surface.scalePercent, GetParam().percent);
    EXPECT_EQ (editor.surface.getBounds(), juce::Rectangle<int> (0, 0, 1200, 920));
}

// 0.5 is clamped up to 75 %, so 1200 x 0.75 = 900 by 920 x 0.75 = 690; 2.0 is clamped down to 150
// %, and infinity, like the not-a-number cases, opens at 100 %.
INSTANTIATE_TEST_SUITE_P (Editor, EditorScale,
                          ::testing::Values (ScaleCase { {}, 1200, 920, 100 },
                                             ScaleCase { 0.5, 900, 690, 75 },
                                             ScaleCase { 2.0, 1800, 1380, 150 },
                                             ScaleCase { 1.25, 1500, 1150, 125 },
                                             ScaleCase { "1.5", 1800, 1380, 150 }, // as restored from XML
                                             // Not a number: read as 100 % rather than a window of NaN size.
                                             ScaleCase { std::numeric_limits<double>::quiet_NaN(), 1200, 920, 100 },
                                             ScaleCase { "nan", 1200, 920, 100 },
                                             ScaleCase { std::numeric_limits<double>::infinity(), 1200, 920, 100 }));

TEST (Editor, ScaleRequestsAreClampedStoredAndApplied)
{
    VandrelAudioProcessor processor;
    VandrelAudioProcessorEditor editor (processor);
    // Requests are in percent: 60 clamps to 75 and is stored as 0.75 with a 900-wide window, 200
    // clamps to 150 and is stored as 1.5, and 125 passes unchanged.
    for (auto [request, stored, width] : { std::tuple { 60, 0.75, 900 }, std::tuple { 200, 1.5, 1800 }, std::tuple { 125, 1.25, 1500 } })
    {
        editor.surface.onScale (request);
        EXPECT_EQ ((double) processor.parameters.state["uiScale"], stored);
        EXPECT_EQ (editor.getWidth(), width);
        EXPECT_EQ (editor.surface.getTransform(), juce::AffineTransform::scale ((float) stored));
    }
}

TEST (Editor, PresetSteppingWrapsAroundTheFactoryList)
{
    VandrelAudioProcessor processor;
    VandrelAudioProcessorEditor editor (processor);
    const auto& names = processor.presetManager.names;
    ASSERT_EQ (names.size(), 50);

    // From index 0, stepping back wraps to index 49, and stepping forward from there wraps to
    // index 0.
    editor.surface.onPresetStep (-1);
    EXPECT_EQ (editor.presetIndex, 49);
    EXPECT_EQ (editor.surface.presetName, names[49]);
    editor.surface.onPresetStep (1);
    EXPECT_EQ (editor.presetIndex, 0);
    EXPECT_EQ (editor.surface.presetName, names[0]);
    editor.surface.onPresetStep (1);
    EXPECT_EQ (editor.surface.presetName, names[1]);

    // Menu result IDs are 1-based, so 12 selects index 11; 0 leaves the index where it was.
    editor.handlePresetListResult (12);
    EXPECT_EQ (editor.presetIndex, 11);
    EXPECT_EQ (editor.surface.presetName, names[11]);
    editor.handlePresetListResult (0); // dismissed
    EXPECT_EQ (editor.presetIndex, 11);
}

TEST (Editor, PresetListGroupsByCategoryAndTicksTheCurrentName)
{
    VandrelAudioProcessor processor;
    VandrelAudioProcessorEditor editor (processor);
    processor.parameters.state.removeProperty ("presetName", nullptr); // reads as "Init"

    juce::StringArray categories;
    juce::StringArray ticked;
    int items = 0;
    const auto menu = editor.presetMenu();
    // Every top-level entry must be a category submenu, and the items across all submenus must be
    // numbered 1 to 50 in table order, each ID naming names[ID - 1].
    for (juce::PopupMenu::MenuItemIterator top (menu); top.next();)
    {
        const auto& category = top.getItem();
        ASSERT_NE (category.subMenu, nullptr) << "no top-level items";
        categories.add (category.text);
        for (juce::PopupMenu::MenuItemIterator it (*category.subMenu); it.next();)
        {
            const auto& item = it.getItem();
            EXPECT_EQ (item.text, processor.presetManager.names[item.itemID - 1]);
            EXPECT_EQ (item.itemID, ++items); // table order, IDs from 1
            if (item.isTicked)
                ticked.add (item.text);
        }
    }
    EXPECT_EQ (categories, juce::StringArray ({ "Basics", "Vocals", "Guitars", "Keys & Synth", "Bass", "Drums",
                                                "Pads & Textures", "Creative", "Utility" }));
    EXPECT_EQ (items, 50);
    EXPECT_EQ (ticked, juce::StringArray ({ "Init" }));
}

TEST (Editor, SelectVoiceClampsAndRebindsTheStrip)
{
    VandrelAudioProcessor processor;
    VandrelAudioProcessorEditor editor (processor);
    // Voices are numbered 0 to 7, so 9 clamps to 7 and -3 to 0; the selection must reach the
    // context, surface, field and monitor, and knob 0 must rebind to that voice's level parameter.
    for (auto [request, selected] : { std::pair { 9, 7 }, std::pair { -3, 0 }, std::pair { 4, 4 } })
    {
        editor.context.selectVoice (request);
        EXPECT_EQ (editor.surface.selectedVoice, selected);
        EXPECT_EQ (editor.context.selectedVoice, selected);
        EXPECT_EQ (editor.surface.field.selectedVoice, selected);
        EXPECT_EQ (editor.surface.monitor.selectedVoice, selected);
        EXPECT_EQ (editor.surface.knobs[0]->paramId, voice (selected, "level"));
    }
}

TEST (Editor, TimerRebindsTheStripWhenTheEngineChangesElsewhere)
{
    VandrelAudioProcessor processor;
    VandrelAudioProcessorEditor editor (processor);
    // The engine changes through the parameter alone, so only the timer can notice it and relabel
    // knob 5.
    setPlain (processor, voice (0, "engine"), 3.0f); // as a host or preset would
    editor.timerCallback(); // passive tick
    EXPECT_EQ (editor.surface.knobs[5]->label, "DRIVE");
    editor.timerCallback(); // active tick
    EXPECT_EQ (editor.surface.knobs[5]->label, "SMEAR");
}

TEST (Editor, ResetToInitRestoresDefaultsAndShowsTheToastFor45ActiveTicks)
{
    VandrelAudioProcessor processor;
    VandrelAudioProcessorEditor editor (processor);
    editor.surface.onPresetStep (5);
    setPlain (processor, "mix", 0.9f);
    setPlain (processor, voice (6, "enabled"), 1.0f);
    ASSERT_NE (editor.surface.presetName.toUpperCase(), "INIT");

    // Result 0 changes nothing and 1 resets to init; the preset step, mix and voice-7 change made
    // above let the reset be seen.
    editor.handleMainMenuResult (0); // dismissed: nothing happens
    EXPECT_EQ (editor.toastFrames, 0);
    EXPECT_NEAR (plain (processor, "mix"), 0.9f, 1.0e-3f);

    editor.handleMainMenuResult (1);
    for (auto* p : processor.getParameters())
        EXPECT_EQ (p->getValue(), p->getDefaultValue()) << p->getName (32);
    EXPECT_EQ (processor.parameters.state["presetName"].toString(), "Init");
    EXPECT_EQ (editor.surface.presetName.toUpperCase(), "INIT");
    EXPECT_EQ (editor.presetIndex, 0);
    EXPECT_EQ (editor.toastText, "Factory state restored");

    // With every other tick active, 89 ticks hold 44 active ones, leaving 1 of the 45 toast
    // frames; the 90th tick clears it.
    for (int tick = 0; tick < 89; ++tick)
        editor.timerCallback();
    EXPECT_EQ (editor.toastFrames, 1);
    editor.timerCallback();
    EXPECT_EQ (editor.toastFrames, 0);
}

TEST (Editor, FieldRepaintCacheTracksMovesAboveTheThresholds)
{
    VandrelAudioProcessor processor;
    VandrelAudioProcessorEditor editor (processor);
    auto& telemetry = processor.getTelemetry();
    auto& field = editor.surface.field;
    // Two ticks include one active tick, which fills the field's cache: voice 1 starts enabled,
    // voice 7 does not.
    editor.timerCallback();
    editor.timerCallback();
    EXPECT_EQ (field.lastSelected, 0);
    EXPECT_EQ (field.lastOn[0], true);
    EXPECT_EQ (field.lastOn[6], false);

    telemetry.voices[2].delayMs = 12.01f;
    editor.timerCallback();
    editor.timerCallback();
    EXPECT_FLOAT_EQ (field.lastDelay[2], 12.01f);
    telemetry.voices[2].delayMs = 12.02f; // within 0.02 ms: the cache keeps the shown value
    editor.timerCallback();
    editor.timerCallback();
    EXPECT_FLOAT_EQ (field.lastDelay[2], 12.01f);
}

TEST (Editor, MonitorFeedRunsOnEveryThirdActiveTick)
{
    VandrelAudioProcessor processor;
    VandrelAudioProcessorEditor editor (processor);
    auto& t = processor.getTelemetry().voices[0];
    t.modulation = 0.5f;
    t.cutoffHz = 2000.0f;
    auto& monitor = editor.surface.monitor;

    // Active ticks are the 2nd, 4th and 6th, so after four ticks the feed has not run yet; the 6th
    // tick is the third active one.
    for (int tick = 0; tick < 4; ++tick)
        editor.timerCallback();
    EXPECT_EQ (monitor.traceWrite, 0);
    editor.timerCallback();
    editor.timerCallback(); // third active tick
    EXPECT_EQ (monitor.traceWrite, 1);
    EXPECT_EQ (monitor.trace[0], 0.5f);
    // The shown cutoff starts at 8000 Hz and moves 0.3 of the way to the telemetry's 2000 Hz per
    // feed: 8000 - 6000 x 0.3 = 6200.
    EXPECT_FLOAT_EQ (monitor.cutoff, 8000.0f + (2000.0f - 8000.0f) * 0.3f);
    EXPECT_EQ (monitor.engine, 0);
}

TEST (Editor, ToastPaintsOverTheFaceAtEveryScale)
{
    VandrelAudioProcessor processor;
    processor.parameters.state.setProperty ("uiScale", 0.75, nullptr);
    VandrelAudioProcessorEditor editor (processor);
    const auto before = render (editor);
    editor.handleMainMenuResult (1);
    const auto after = render (editor);
    EXPECT_EQ (after.getWidth(), 900);
    // Toast box (410, 441, 380, 38) in design units; its glass is darker than the field under it.
    const auto x = 420.0f * 0.75f;
    const auto y = 460.0f * 0.75f;
    // The design point (420, 460) lands at (315, 345) in the snapshot taken at 0.75.
    EXPECT_EQ (after.getPixelAt ((int) x, (int) y).getRed(), vnd::ui::Palette::glass.getRed());
    EXPECT_NE (before.getPixelAt ((int) x, (int) y), after.getPixelAt ((int) x, (int) y));
}

TEST (Editor, OverlaysOpenOverTheScaledFace)
{
    VandrelAudioProcessor processor;
    processor.parameters.state.setProperty ("uiScale", 1.25, nullptr);
    VandrelAudioProcessorEditor editor (processor);

    editor.surface.valueHits[2]->onClick(); // RATE of voice 1
    ASSERT_TRUE (editor.valueOverlay.isVisible());
    // The overlay is a child of the editor rather than the surface, yet it spans the design area
    // under the surface's transform, so it scales with the face at 125 %.
    EXPECT_EQ (editor.valueOverlay.getParentComponent(), &editor);
    EXPECT_EQ (editor.valueOverlay.getBounds(), juce::Rectangle<int> (0, 0, 1200, 920));
    EXPECT_EQ (editor.valueOverlay.getTransform(), editor.surface.getTransform());
    EXPECT_EQ (editor.valueOverlay.title, "RATE");
    editor.valueOverlay.commit ("1.5 Hz");
    EXPECT_NEAR (plain (processor, voice (0, "rate")), 1.5f, 1.0e-3f);

    // Result 2 opens the info overlay, which must stack above the value overlay that is still
    // open.
    editor.handleMainMenuResult (2);
    ASSERT_TRUE (editor.infoOverlay.isVisible());
    EXPECT_EQ (editor.infoOverlay.title, "VANDREL / ABOUT");
    EXPECT_EQ (editor.infoOverlay.body, juce::String (juce::CharPointer_UTF8 ("Vandrel 1.4.4  \xc2\xb7  Tamsor Audio")));
    EXPECT_GT (editor.getIndexOfChildComponent (&editor.infoOverlay), editor.getIndexOfChildComponent (&editor.valueOverlay));
}

TEST (Editor, PresetFilesSaveAndLoadThroughTheFileOverlay)
{
    VandrelAudioProcessor processor;
    VandrelAudioProcessorEditor editor (processor);
    // TemporaryFile only supplies an unused path; the test turns it into a folder and removes it
    // with its contents at the end.
    juce::TemporaryFile folder;
    ASSERT_TRUE (folder.getFile().createDirectory());

    editor.surface.saveHit->onClick();
    ASSERT_TRUE (editor.fileOverlay.isVisible());
    EXPECT_EQ (editor.fileOverlay.title, "VANDREL / SAVE PRESET");
    EXPECT_TRUE (editor.fileOverlay.saveMode);
    EXPECT_EQ (editor.fileOverlay.wildcard, "*.vndpreset");
    // commit returns an error message, empty on success, and the shown preset name is the file
    // name without its extension.
    EXPECT_EQ (editor.fileOverlay.commit (folder.getFile().getChildFile ("Warm Pad.vndpreset")), "");
    EXPECT_EQ (editor.surface.presetName, "Warm Pad");

    // Moves the factory cursor to 3 before the load, so the later check can tell whether loading a
    // file moves it.
    editor.surface.onPresetStep (3);
    editor.surface.loadHit->onClick();
    EXPECT_EQ (editor.fileOverlay.title, "VANDREL / LOAD PRESET");
    EXPECT_FALSE (editor.fileOverlay.saveMode);
    const auto copy = folder.getFile().getChildFile ("Cold.vndpreset");
    ASSERT_TRUE (folder.getFile().getChildFile ("Warm Pad.vndpreset").copyFileTo (copy));
    EXPECT_EQ (editor.fileOverlay.commit (copy), "");
    EXPECT_EQ (editor.surface.presetName, "Cold");
    EXPECT_EQ (editor.presetIndex, 3); // files leave the factory cursor alone
    // A missing file yields the error text and leaves the name of the last loaded preset on show.
    EXPECT_EQ (editor.fileOverlay.commit (folder.getFile().getChildFile ("missing.vndpreset")), "Not a valid Vandrel preset file.");
    EXPECT_EQ (editor.surface.presetName, "Cold");
    folder.getFile().deleteRecursively();
}

TEST (Editor, KeysAreLeftToOthers)
{
    VandrelAudioProcessor processor;
    VandrelAudioProcessorEditor editor (processor);
    // The editor takes no keys and never asks for focus, so key presses stay with whatever handles
    // them outside it.
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('a')));
    EXPECT_FALSE (editor.getWantsKeyboardFocus());
}

TEST (Editor, ProcessorCreatesTheFace)
{
    VandrelAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    EXPECT_NE (dynamic_cast<VandrelAudioProcessorEditor*> (editor.get()), nullptr);
}
} // namespace
