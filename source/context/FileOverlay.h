#pragma once

#include <functional>

#include "Overlay.h"

namespace tamsor::context
{
// A file browser drawn inside the host component instead of the system's file dialog.
// One instance serves saving and loading: it resolves what the user typed or picked into
// a file, asks once before overwriting, and hands the file to the caller's callback, which
// returns an empty string on success (the overlay closes) or a message to show (it stays open).
// Needs the kit look and feel above it.
class FileOverlay : public Overlay,
                    public juce::ListBoxModel
{
public:
    using Commit = std::function<juce::String (const juce::File&)>;

    FileOverlay();
    ~FileOverlay() override;

    // Covers `parent` (as a child of its parent, if it has one), lists `startFolder` and
    // focuses the name field. An empty folder path means the user's documents folder.
    void open (juce::Component& parent, const juce::String& newTitle, const juce::File& startFolder,
               const juce::String& newWildcard, bool save, Commit newCommit);

    // Re-reads the folder; resets the list, the status line and the commit button.
    void refresh();

    // Resolves the name field and acts on it: navigates, warns, reports or commits.
    void perform();

    void paint (juce::Graphics&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;

    // What a row shows: "[+] " before a folder's name; names without their extension.
    juce::String rowText (int row) const;

    juce::String wildcard;
    juce::File folder;
    bool saveMode = false;
    bool overwriteArmed = false;
    juce::Array<juce::File> files;
    juce::ListBox list { "Files" };
    juce::TextEditor nameEditor;
    juce::Label statusLabel;
    juce::Label pathLabel;
    juce::TextButton commitButton;
    juce::TextButton closeButton { "CLOSE" };
    juce::TextButton upButton { "UP" };
    Commit commit;

private:
    juce::String modeText() const;
    void showStatus (const juce::String& text);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileOverlay)
};

} // namespace tamsor::context
