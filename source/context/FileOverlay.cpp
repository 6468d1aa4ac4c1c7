/*
 * Implements an in-window file browser for saving and loading. open sets the mode, folder,
 * wildcard and commit callback, then refresh lists the folder with subfolders first and matching
 * files after them. Picking a row fills the name field. perform resolves that field against the
 * shown folder: a folder is opened, a missing file is reported when loading, and an existing file
 * needs a second press when saving. overwriteArmed carries that two-step confirmation, and any
 * edit to the field or any refresh clears it.
 */
#include "FileOverlay.h"

#include "OverlayHosting.h"

namespace tamsor::context
{
namespace
{
    const juce::String emptyFolderText { "No matching files in this folder. Paste a file path or use UP to browse." };
    const juce::String browseText { "Double-click a folder to open it, or paste a full file path below." };
    const juce::String noNameText { "Enter a name or select a file first." };
    const juce::String existsText { "This file already exists. Click OVERWRITE to replace it." };
    const juce::String notFoundText { "File not found. Select a file or check the path." };

    // The sort is stable and uses natural order, so "take2" sorts before "take10".
    void sortNaturally (juce::Array<juce::File>& entries)
    {
        std::stable_sort (entries.begin(), entries.end(), [] (const juce::File& a, const juce::File& b)
                          { return a.getFileName().compareNatural (b.getFileName()) < 0; });
    }

    // A leading tilde is the home folder, a leading slash the file system's root; anything
    // else is a name (or relative path) inside the shown folder.
    juce::File resolve (const juce::String& text, const juce::File& folder)
    {
        // "~/Presets/a" and "~Presets/a" both resolve to Presets/a under the home folder, because
        // the slashes after the tilde are trimmed.
        if (text.startsWithChar ('~'))
            return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                .getChildFile (text.substring (1).trimCharactersAtStart ("/"));
        if (text.startsWithChar ('/'))
            return juce::File (text);
        return folder.getChildFile (text);
    }
} // namespace

FileOverlay::FileOverlay() : Overlay (PlainReturn::keep)
{
    setComponentID ("contextFiles");
    setWantsKeyboardFocus (true);

    list.setModel (this);
    list.setRowHeight (36);
    list.setOutlineThickness (0);

    nameEditor.setComponentID ("contextFileName");
    overlay::setUpField (nameEditor);
    commitButton.setComponentID ("contextFileCommit");
    commitButton.setButtonText (modeText());
    closeButton.setComponentID ("contextFileClose");

    addAndMakeVisible (list);
    addAndMakeVisible (nameEditor);
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (pathLabel);
    addAndMakeVisible (commitButton);
    addAndMakeVisible (closeButton);
    addAndMakeVisible (upButton);

    // Any edit disarms a pending overwrite, so a confirmation never carries over to a different
    // name.
    nameEditor.onTextChange = [this]
    {
        overwriteArmed = false;
        commitButton.setButtonText (modeText());
    };
    nameEditor.onReturnKey = [this] { perform(); };
    commitButton.onClick = [this] { perform(); };
    closeButton.onClick = [this] { dismiss(); };
    upButton.onClick = [this]
    {
        folder = folder.getParentDirectory();
        refresh();
    };

    // The overlay stays hidden until open attaches it to a parent.
    setVisible (false);
}

FileOverlay::~FileOverlay()
{
    // The list keeps a pointer to this model, so it is detached before the members are destroyed.
    list.setModel (nullptr);
}

juce::String FileOverlay::modeText() const
{
    return saveMode ? "SAVE PRESET" : "LOAD";
}

void FileOverlay::showStatus (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

void FileOverlay::open (juce::Component& parent, const juce::String& newTitle, const juce::File& startFolder,
                        const juce::String& newWildcard, bool save, Commit newCommit)
{
    folder = startFolder;
    wildcard = newWildcard;
    saveMode = save;
    commit = std::move (newCommit);
    overwriteArmed = false;

    // A default-constructed File has an empty path, and this case falls back to the documents
    // folder.
    if (folder.getFullPathName().isEmpty())
        folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // A folder that cannot be created shows up as an empty list; the save itself reports.
    if (saveMode)
        folder.createDirectory();

    // Attaching comes first, because the look and feel is looked up through the component's
    // parents.
    attach (parent, newTitle);
    auto& kit = overlay::lookAndFeelOf (*this);

    nameEditor.setFont (kit.font (20.0f));
    nameEditor.setColour (juce::TextEditor::textColourId, kit.accent);
    // The text is cleared with notification, so onTextChange also resets the overwrite state and
    // the button text.
    nameEditor.setText ({}, true);
    nameEditor.setTextToShowWhenEmpty (saveMode ? "Preset name" : "Select a file or paste a full path", kit.accentDim);

    for (auto* label : { &statusLabel, &pathLabel })
    {
        label->setFont (kit.font (16.0f));
        label->setColour (juce::Label::textColourId, kit.accentDim);
        label->setJustificationType (juce::Justification::topLeft);
        // Flush with the title and the caption above the field.
        label->setBorderSize ({});
    }

    commitButton.setButtonText (modeText());
    refresh();

    // The call does not take focus, so the name field can take it straight after.
    toFront (false);
    nameEditor.grabKeyboardFocus();
}

void FileOverlay::refresh()
{
    overwriteArmed = false;
    commitButton.setButtonText (modeText());

    // Folders are listed whatever their names, while files must match the wildcard.
    auto folders = folder.findChildFiles (juce::File::findDirectories, false, "*");
    auto matching = folder.findChildFiles (juce::File::findFiles, false, wildcard);
    sortNaturally (folders);
    sortNaturally (matching);
    files = std::move (folders);
    files.addArray (matching);

    // Rows are rebuilt, so any old selection would point at a different entry.
    list.deselectAllRows();
    list.updateContent();
    list.repaint();

    pathLabel.setText (folder.getFullPathName(), juce::dontSendNotification);
    showStatus (files.isEmpty() ? emptyFolderText : browseText);
}

void FileOverlay::perform()
{
    // Surrounding quotes are stripped, so a pasted path such as "/x/a.vndpreset" with its quotes
    // still resolves.
    const auto text = nameEditor.getText().trim().unquoted();
    if (text.isEmpty())
    {
        showStatus (noNameText);
        return;
    }

    auto file = resolve (text, folder);
    // Typing or pasting a folder's path navigates to it and commits nothing.
    if (file.isDirectory())
    {
        folder = file;
        refresh();
        return;
    }

    if (saveMode)
    {
        // For "*.vndpreset" this yields ".vndpreset". A wildcard listing several patterns contains
        // ';', and then the name is kept as typed.
        const auto extension = wildcard.fromFirstOccurrenceOf ("*", false, false);
        if (! extension.containsChar (';'))
            file = file.withFileExtension (extension);

        // The first press on an existing file only arms the overwrite. The second press, with the
        // text unchanged, falls through to the commit.
        if (file.existsAsFile() && ! overwriteArmed)
        {
            overwriteArmed = true;
            commitButton.setButtonText ("OVERWRITE");
            showStatus (existsText);
            return;
        }
    }
    else if (! file.existsAsFile())
    {
        showStatus (notFoundText);
        return;
    }

    // A copy, because the callback may reopen this overlay and replace the stored one.
    const auto callback = commit;
    // A missing callback counts as success and closes the overlay.
    const auto result = callback ? callback (file) : juce::String();
    if (result.isEmpty())
        dismiss();
    else
        showStatus (result);
}

void FileOverlay::paint (juce::Graphics& g)
{
    // The panel has a fixed size and is centred, so every coordinate is an offset from the centre.
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    auto& kit = paintPanel (g, { cx - 320, cy - 310, 640, 620 }, { cx - 280, cy - 278, 560, 36 });

    g.setColour (kit.accentDim);
    g.setFont (kit.font (18.0f));
    g.drawText (saveMode ? "PRESET NAME" : "FILE NAME OR PATH", cx - 280, cy + 56, 560, 24,
                juce::Justification::centredLeft, true);
}

void FileOverlay::resized()
{
    const int cx = getWidth() / 2, cy = getHeight() / 2;
    // These positions must stay inside the panel drawn by paint, which spans 640 by 620 around the
    // centre.
    pathLabel.setBounds (cx - 280, cy - 232, 444, 44);
    upButton.setBounds (cx + 180, cy - 238, 108, 48);
    list.setBounds (cx - 280, cy - 182, 560, 220);
    nameEditor.setBounds (cx - 280, cy + 84, 560, 40);
    statusLabel.setBounds (cx - 280, cy + 138, 560, 68);
    commitButton.setBounds (cx + 40, cy + 224, 248, 56);
    closeButton.setBounds (cx - 288, cy + 224, 152, 56);
}

int FileOverlay::getNumRows()
{
    return files.size();
}

void FileOverlay::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (! juce::isPositiveAndBelow (row, files.size()))
        return;

    auto& kit = overlay::lookAndFeelOf (*this);
    if (rowIsSelected)
    {
        g.setColour (kit.accent.withAlpha (juce::uint8 (0x1f)));
        g.fillRoundedRectangle (juce::Rectangle<int> (4, 2, width - 8, height - 4).toFloat(), 4.0f);
    }

    g.setColour (rowIsSelected ? kit.accent : kit.accentDim);
    g.setFont (kit.font (19.0f));
    g.drawText (rowText (row), 16, 0, width - 32, height, juce::Justification::centredLeft, true);
}

juce::String FileOverlay::rowText (int row) const
{
    if (! juce::isPositiveAndBelow (row, files.size()))
        return {};
    const auto& entry = files.getReference (row);
    // Names are shown without their extension. The field filled by selectedRowsChanged gets the
    // full file name.
    return (entry.isDirectory() ? "[+] " : "") + entry.getFileNameWithoutExtension();
}

void FileOverlay::selectedRowsChanged (int lastRowSelected)
{
    if (! juce::isPositiveAndBelow (lastRowSelected, files.size()))
        return;

    const auto& entry = files.getReference (lastRowSelected);
    // Selecting a folder leaves the field alone, so a name already typed in save mode survives a
    // click on a folder.
    if (! entry.isDirectory())
        nameEditor.setText (entry.getFileName(), true);
}

void FileOverlay::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    if (! juce::isPositiveAndBelow (row, files.size()))
        return;

    // This is a copy, because refresh replaces the array that a reference would point into.
    const auto entry = files[row];
    if (entry.isDirectory())
    {
        folder = entry;
        refresh();
    }
    else if (! saveMode)
    {
        // The first click of the double-click has already put this file's name in the field, so
        // perform loads that file.
        perform();
    }
}

} // namespace tamsor::context
