#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "context/FileOverlay.h"
#include "context/InfoOverlay.h"
#include "context/ValueOverlay.h"
#include "ui/VndLookAndFeel.h"
#include "ui/VndSurface.h"

class VandrelAudioProcessor;

// The plug-in's window content: hosts the face, wires its buttons, scales it as one
// piece and keeps it current on a timer. Message thread only.
class VandrelAudioProcessorEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    explicit VandrelAudioProcessorEditor (VandrelAudioProcessor& processor);
    ~VandrelAudioProcessorEditor() override;

    void resized() override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void timerCallback() override;

    void applyScale();
    void showMainMenu();
    void showPresetList();
    // The factory presets, one submenu per category, the current name ticked.
    juce::PopupMenu presetMenu();
    void beginSave();
    void beginLoad();

    // What the menus do with a choice; the menus call these one message later.
    void showDeferred (juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                       void (VandrelAudioProcessorEditor::*handler) (int));
    void handleMainMenuResult (int result);
    void handlePresetListResult (int result);
    void refreshPresetName();

    tamsor::context::FileOverlay fileOverlay;
    tamsor::context::InfoOverlay infoOverlay;
    tamsor::context::ValueOverlay valueOverlay;
    VandrelAudioProcessor& processor;
    vnd::ui::VndLookAndFeel lookAndFeel;
    vnd::ui::Context context;
    vnd::ui::Surface surface;
    juce::String toastText;
    int toastFrames = 0;
    int presetIndex = 0;
    int tickCount = 0;

private:
    // Opens the file box in the preset folder; a successful `operation` renames the preset.
    void openPresetBrowser (const juce::String& title, bool save,
                            juce::String (*operation) (juce::AudioProcessorValueTreeState&, const juce::File&));
    void selectVoice (int voice);
    void stepPreset (int delta);
    void requestScale (int percent);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VandrelAudioProcessorEditor)
};
