/*
 * Builds the plug-in window around one fixed-size surface, wires the surface's callbacks to menus,
 * overlays and preset actions, and scales the whole surface with a transform. The window scale is
 * kept as a property of the parameter state: requestScale writes it, and applyScale reads it back
 * clamped. A 16 ms timer flushes pending repaints on every tick. On every second tick it rebinds
 * voice controls, updates the field markers and the monitor, refreshes the preset name and counts
 * the toast down. Menu choices reach their handlers one message later through showDeferred.
 */
#include "PluginEditor.h"

#include "Parameters.h"
#include "PluginProcessor.h"
#include "PresetFiles.h"
#include "SavedState.h"
#include "ui/VndFonts.h"
#include "ui/VndSkin.h"
#include "ui/VndTheme.h"

#include <cmath>

namespace
{
// The size the surface is laid out at; every scale multiplies these numbers, so 1.25 gives a 1500
// × 1150 window.
constexpr float designWidth = 1200.0f;
constexpr float designHeight = 920.0f;
constexpr int toastTicks = 45; // about 1.4 s of active ticks

// The stored window scale; anything that is not a finite number reads as 100 %,
// so a damaged state can never size the window as NaN.
float storedScale (const juce::ValueTree& state)
{
    const auto stored = state.getProperty (vnd::savedState::uiScale, 1.0);
    auto s = (double) stored;
    if (! std::isfinite (s))
        s = 1.0;
    const auto f = (float) s;
    // Clamped to 0.75–1.5, so a stored 2.0 gives 1.5 and a stored 0.5 gives 0.75.
    return f < 0.75f ? 0.75f : juce::jmin (f, 1.5f);
}
} // namespace

VandrelAudioProcessorEditor::VandrelAudioProcessorEditor (VandrelAudioProcessor& p)
    : AudioProcessorEditor (p),
      processor (p),
      context { .apvts = p.parameters, .telemetry = &p.getTelemetry() },
      surface (context)
{
    // Installed before any child paints; the destructor removes it again before the lookAndFeel
    // member is destroyed.
    setLookAndFeel (&lookAndFeel);

    // The context carries voice selection and value editing to controls that can only see the
    // context.
    context.selectVoice = [this] (int voice) { selectVoice (voice); };
    context.editValue = [this] (const juce::String& title, const juce::String& text, std::function<void (const juce::String&)> commit)
    {
        valueOverlay.open (surface, title, text, std::move (commit));
    };
    surface.onSave = [this] { beginSave(); };
    surface.onLoad = [this] { beginLoad(); };
    surface.onMenu = [this] { showMainMenu(); };
    surface.onPresetList = [this] { showPresetList(); };
    surface.onPresetStep = [this] (int delta) { stepPreset (delta); };
    surface.onScale = [this] (int percent) { requestScale (percent); };

    addAndMakeVisible (surface);

    // Voice 1 starts selected on both the surface and the context, and then its controls are bound
    // to its parameters.
    surface.selectedVoice = 0;
    context.selectedVoice = 0;
    surface.bindVoiceControls();
    surface.repaint();
    refreshPresetName();

    setWantsKeyboardFocus (false);
    setResizable (false, false);
    // Sizes the window from the stored scale before the first tick.
    applyScale();
    // Repaints are flushed on every tick, but the remaining work runs only on every second tick,
    // so roughly every 32 ms.
    startTimer (16);
}

VandrelAudioProcessorEditor::~VandrelAudioProcessorEditor()
{
    // Ticks stop first, so no callback can run against members that are being destroyed.
    stopTimer();
    setLookAndFeel (nullptr);
    vnd::ui::Skin::unload();
    juce::Typeface::clearTypefaceCache();
}

void VandrelAudioProcessorEditor::resized()
{
    // Always the design size: the scale lives in the surface's transform, not in its bounds.
    surface.setBounds (0, 0, (int) designWidth, (int) designHeight);
}

bool VandrelAudioProcessorEditor::keyPressed (const juce::KeyPress&)
{
    // Keys belong to the focused child and to the host.
    return false;
}

void VandrelAudioProcessorEditor::selectVoice (int voice)
{
    // Requests out of range land on voice 1 or voice 8 instead of indexing past the parameters.
    const auto v = juce::jlimit (0, 7, voice);
    surface.selectedVoice = v;
    context.selectedVoice = v;
    surface.bindVoiceControls();
    surface.repaint();
}

void VandrelAudioProcessorEditor::stepPreset (int delta)
{
    const auto count = processor.presetManager.names.size();
    // Wraps both ways. With 10 presets, +1 from index 9 gives 0, and -1 from index 0 gives (10 - 1
    // + 0) % 10 = 9.
    presetIndex = (count + delta + presetIndex) % count;
    processor.presetManager.loadFactoryPreset (presetIndex);
    refreshPresetName();
}

void VandrelAudioProcessorEditor::requestScale (int percent)
{
    const auto clamped = juce::jlimit (75, 150, percent);
    // Stored as a fraction in the state tree, so it travels with the saved state; 125 % is kept as
    // 1.25.
    processor.parameters.state.setProperty (vnd::savedState::uiScale, (double) clamped / 100.0, nullptr);
    applyScale();
}

void VandrelAudioProcessorEditor::refreshPresetName()
{
    const auto name = processor.presetManager.getCurrentPresetName();
    // This runs on every active tick, so it repaints only when the name has changed.
    if (name == surface.presetName)
        return;
    surface.presetName = name;
    surface.repaint();
}

void VandrelAudioProcessorEditor::applyScale()
{
    const auto s = storedScale (processor.parameters.state);
    surface.scalePercent = juce::roundToInt (100.0f * s);
    surface.repaint();
    // The surface keeps its design bounds and is scaled as one piece. The editor is resized to
    // match and keeps its position.
    surface.setTransform (juce::AffineTransform::scale (s));
    setBounds (getX(), getY(), juce::roundToInt (designWidth * s), juce::roundToInt (designHeight * s));
}

void VandrelAudioProcessorEditor::timerCallback()
{
    if (auto* peer = getPeer())
        peer->performAnyPendingRepaintsNow();

    // Work on every second tick only.
    if ((tickCount++ & 1) == 0)
        return;

    const auto& telemetry = processor.getTelemetry();

    // Rebinds the controls when the selected voice's engine no longer matches the engine they were
    // bound for.
    if (vnd::ui::engineIndex (context.parameters, surface.selectedVoice) != surface.boundEngine)
        surface.bindVoiceControls();

    auto& field = surface.field;
    // Markers redraw when the selection moved or when any voice's delay, pan, engine or switch
    // moved past its threshold. Delay changes of 0.02 ms or less and pan changes of 0.001 or less
    // are ignored.
    auto changed = field.selectedVoice != field.lastSelected;
    field.lastSelected = field.selectedVoice;
    for (size_t i = 0; i < (size_t) vnd::numVoices; ++i)
    {
        const auto voice = (int) i;
        // Delay comes from the audio side's telemetry, loaded with relaxed ordering for display
        // only.
        const auto delay = telemetry.voices[i].delayMs.load (std::memory_order_relaxed);
        const auto pan = field.shownPan (voice);
        const auto engine = (int) vnd::ui::plainValue (context.parameters.voice (voice, vnd::VoiceField::engine));
        const auto on = vnd::ui::switchOn (context.parameters.voice (voice, vnd::VoiceField::enabled));
        if (std::abs (delay - field.lastDelay[i]) > 0.02f || std::abs (pan - field.lastPan[i]) > 0.001f
            || engine != field.lastEngine[i] || on != field.lastOn[i])
        {
            field.lastDelay[i] = delay;
            field.lastPan[i] = pan;
            field.lastEngine[i] = engine;
            field.lastOn[i] = on;
            changed = true;
        }
    }
    if (changed)
        field.refreshMarkers();

    // The monitor's figures move on every third active tick.
    if (surface.monitor.feedTick++ % 3 == 2)
        surface.monitor.feed();
    surface.monitor.refreshLive();

    // Only what moved since the last tick is repainted.
    surface.refresh();
    refreshPresetName();

    // The toast lasts toastTicks active ticks, and the repaint when the count reaches zero erases
    // it.
    if (toastFrames > 0 && --toastFrames == 0)
        repaint();
}

void VandrelAudioProcessorEditor::paintOverChildren (juce::Graphics& g)
{
    if (toastFrames <= 0 || toastText.isEmpty())
        return;

    // Uses the same scale as the surface, because the editor's width is designWidth times that
    // scale.
    const auto k = (float) getWidth() / designWidth;
    g.addTransform (juce::AffineTransform::scale (k));
    // Centred on the design canvas: 410 + 380 / 2 = 600 and 441 + 38 / 2 = 460, half of 1200 ×
    // 920.
    const juce::Rectangle<float> box { 410.0f, 441.0f, 380.0f, 38.0f };
    g.setColour (vnd::ui::Palette::glass.withAlpha ((juce::uint8) 0xf0));
    g.fillRect (box);
    g.setColour (vnd::ui::Palette::text.withAlpha ((juce::uint8) 0x1a));
    // A faint one-pixel line along the box's top edge.
    g.fillRect (box.withHeight (1.0f));
    g.setFont (vnd::ui::Fonts::device (13.0f, 0.08f));
    g.setColour (vnd::ui::Palette::text);
    g.drawText (toastText, box, juce::Justification::centred, false);
}

void VandrelAudioProcessorEditor::showMainMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    // Item IDs start at 1 because 0 is the result of a dismissed menu.
    menu.addItem (1, "Reset to Init");
    menu.addSeparator();
    menu.addItem (2, "About Vandrel");

    const auto options = juce::PopupMenu::Options()
                             .withParentComponent (this)
                             .withTargetScreenArea (surface.menuHit->getScreenBounds())
                             .withMinimumWidth (250);
    showDeferred (menu, options, &VandrelAudioProcessorEditor::handleMainMenuResult);
}

// A menu's result is handled one message later, and not at all once the editor is gone.
void VandrelAudioProcessorEditor::showDeferred (juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                                                void (VandrelAudioProcessorEditor::*handler) (int))
{
    // The pointer becomes null if the editor is deleted while the menu or the queued call is still
    // pending.
    juce::Component::SafePointer<VandrelAudioProcessorEditor> safe (this);
    menu.showMenuAsync (options, [safe, handler] (int result)
    {
        // A dismissed menu returns 0 and does nothing.
        if (result < 1)
            return;
        juce::MessageManager::callAsync ([safe, handler, result]
        {
            if (safe != nullptr)
                (safe.getComponent()->*handler) (result);
        });
    });
}

void VandrelAudioProcessorEditor::handleMainMenuResult (int result)
{
    // Every processor parameter returns to its default and the preset name becomes "Init". The
    // step index restarts at the first preset.
    if (result == 1)
    {
        // Straight to the defaults, without gestures: this is a state reset, not an edit.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
        processor.parameters.state.setProperty (vnd::savedState::presetName, "Init", nullptr);
        presetIndex = 0;
        refreshPresetName();
        toastText = "Factory state restored";
        toastFrames = toastTicks;
        repaint();
    }
    else if (result == 2)
    {
        infoOverlay.open (surface, "VANDREL / ABOUT",
                          "Vandrel " VANDREL_VERSION_STRING "  " + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + "  Tamsor Audio");
    }
}

juce::PopupMenu VandrelAudioProcessorEditor::presetMenu()
{
    auto& manager = processor.presetManager;
    const auto current = manager.getCurrentPresetName();
    const auto& table = vnd::factoryTable();

    juce::PopupMenu menu;
    menu.setLookAndFeel (&lookAndFeel);
    juce::String pendingCategory;
    juce::PopupMenu pending;
    bool pendingHasItem = false;

    // Adds the collected items as a submenu under their category, but only if the category has a
    // name and holds at least one item. It then starts an empty one.
    auto flush = [&]
    {
        if (pendingCategory.isNotEmpty() && pendingHasItem)
        {
            pending.setLookAndFeel (&lookAndFeel);
            menu.addSubMenu (pendingCategory, pending);
        }
        pending = juce::PopupMenu();
        pendingHasItem = false;
    };

    // Stops at whichever is shorter, the factory table or the manager's names. Consecutive rows of
    // the same category share one submenu.
    for (int i = 0; i < (int) table.size() && i < manager.names.size(); ++i)
    {
        const juce::String category (table[(size_t) i].category);
        if (category != pendingCategory)
        {
            flush();
            pendingCategory = category;
        }
        // IDs are the index + 1, so 0 still means dismissed; the entry whose name equals the
        // current name is ticked.
        pending.addItem (i + 1, manager.names[i], true, manager.names[i] == current);
        pendingHasItem = true;
    }
    // The last category has no following change to add it, so it is added here.
    flush();
    return menu;
}

void VandrelAudioProcessorEditor::showPresetList()
{
    auto menu = presetMenu();
    // The list opens at the preset-name area and is at least as wide as that area, and never
    // narrower than 250.
    const auto area = surface.presetListHit->getScreenBounds();
    const auto options = juce::PopupMenu::Options()
                             .withParentComponent (this)
                             .withTargetScreenArea (area)
                             .withMinimumWidth (juce::jmax (250, area.getWidth()));
    showDeferred (menu, options, &VandrelAudioProcessorEditor::handlePresetListResult);
}

void VandrelAudioProcessorEditor::handlePresetListResult (int result)
{
    if (result < 1)
        return;
    // Reverses the + 1 that presetMenu added to each ID.
    presetIndex = result - 1;
    processor.presetManager.loadFactoryPreset (presetIndex);
    refreshPresetName();
}

void VandrelAudioProcessorEditor::beginSave()
{
    openPresetBrowser ("VANDREL / SAVE PRESET", true, vnd::presetFiles::save);
}

void VandrelAudioProcessorEditor::beginLoad()
{
    openPresetBrowser ("VANDREL / LOAD PRESET", false, vnd::presetFiles::load);
}

void VandrelAudioProcessorEditor::openPresetBrowser (const juce::String& title, bool save,
                                                     juce::String (*operation) (juce::AudioProcessorValueTreeState&, const juce::File&))
{
    // The callback hands the operation's error text back to the file box. An empty string means
    // success, and only then is the shown name refreshed.
    fileOverlay.open (surface, title, vnd::presetFiles::folder(), vnd::presetFiles::wildcard, save,
                      [this, operation] (const juce::File& file)
                      {
                          const auto error = operation (processor.parameters, file);
                          if (error.isEmpty())
                              refreshPresetName();
                          return error;
                      });
}

// The processor's editor is the face; programs that run the processor without it link
// vandrel_headless instead.
juce::AudioProcessorEditor* VandrelAudioProcessor::createEditor()
{
    // The caller takes ownership of the returned editor.
    return new VandrelAudioProcessorEditor (*this);
}

// The shells' entry point lives beside the editor, so that every shell links the face.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VandrelAudioProcessor();
}
