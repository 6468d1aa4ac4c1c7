/*
 * Tests a file browser overlay in save and load modes. A fixture makes a fresh temporary folder
 * for each test and opens the overlay over a test host with a commit callback that records every
 * file it is given and returns the fixture's answer text. Each test types into the name field,
 * calls perform, picks rows or presses keys, and then checks the recorded files, the status text,
 * the overwrite arming and the listed rows. Teardown dismisses the overlay and delivers queued
 * messages before the folder is deleted. The last test renders both modes to images and checks
 * their brightness.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "context/FileOverlay.h"
#include "context/OverlayTestSupport.h"
#include "support/TempFolder.h"

using tamsor::context::FileOverlay;
using namespace tamsor::context::testing;

namespace
{
// The overlay's status texts, compared word for word, so any change to the overlay's wording must
// be made here too.
const juce::String emptyFolderText { "No matching files in this folder. Paste a file path or use UP to browse." };
const juce::String browseText { "Double-click a folder to open it, or paste a full file path below." };
const juce::String existsText { "This file already exists. Click OVERWRITE to replace it." };
const juce::String notFoundText { "File not found. Select a file or check the path." };

class FileOverlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test gets its own new folder, so rows and existing-file checks see only what that
        // test created.
        root = vnd::test::freshTempFolder ("vandrel-browser");
        ASSERT_TRUE (root.createDirectory());
    }

    void TearDown() override
    {
        // Closes the overlay and handles its queued messages while the folder still exists, and
        // only then deletes the folder.
        overlay.dismiss();
        deliverMessages();
        root.deleteRecursively();
    }

    // Creates any missing parent folders, then writes a one-character file. It uses EXPECT rather
    // than ASSERT because gtest's ASSERT macros only work in functions returning void.
    juce::File touch (const juce::String& relativePath)
    {
        const auto file = root.getChildFile (relativePath);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE (file.replaceWithText ("x"));
        return file;
    }

    void openIn (const juce::File& folder, bool save)
    {
        // The callback records each file it receives and returns the fixture's answer. An empty
        // answer lets the browser close, and any text is shown as the status.
        overlay.open (host.face, save ? "VANDREL / SAVE PRESET" : "VANDREL / LOAD PRESET", folder, "*.vndpreset", save,
                      [this] (const juce::File& f)
                      {
                          committed.add (f);
                          return answer;
                      });
        // Delivers the messages queued by opening, so that the checks which follow see the settled
        // state.
        deliverMessages();
    }

    void type (const juce::String& text)
    {
        // Passing true sends the text-changed notification, as real typing would. This is what
        // disarms a pending overwrite in the tests below.
        overlay.nameEditor.setText (text, true);
        deliverMessages();
    }

    juce::String status() const { return overlay.statusLabel.getText(); }

    // Lists each entry of the overlay's files through rowText, in display order, so tests can
    // compare the whole listing at once.
    juce::StringArray rows() const
    {
        juce::StringArray shown;
        for (int row = 0; row < overlay.files.size(); ++row)
            shown.add (overlay.rowText (row));
        return shown;
    }

    juce::File root;
    OverlayHost host;
    FileOverlay overlay;
    juce::Array<juce::File> committed;
    // Empty by default, so a commit closes the browser. A test sets it to make the callback report
    // a failure.
    juce::String answer;
};

TEST_F (FileOverlayTest, OpensHiddenStateOverTheHostWithTheNameFieldFocused)
{
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getComponentID(), "contextFiles");
    EXPECT_TRUE (overlay.getWantsKeyboardFocus());

    // The exact child order is asserted, so adding or reordering children in the overlay breaks
    // this check.
    const std::vector<juce::Component*> order { &overlay.list, &overlay.nameEditor, &overlay.statusLabel, &overlay.pathLabel,
                                                &overlay.commitButton, &overlay.closeButton, &overlay.upButton };
    ASSERT_EQ (overlay.getNumChildComponents(), (int) order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ (overlay.getChildComponent ((int) i), order[i]) << "child " << i;
    EXPECT_EQ (overlay.list.getName(), "Files");
    EXPECT_EQ (overlay.list.getRowHeight(), 36);
    EXPECT_EQ (overlay.nameEditor.getComponentID(), "contextFileName");
    EXPECT_EQ (overlay.commitButton.getComponentID(), "contextFileCommit");
    EXPECT_EQ (overlay.closeButton.getComponentID(), "contextFileClose");

    // With the face scaled to 0.75, the overlay must take the same transform and sit as the
    // window's topmost child instead of inside the face.
    host.face.setTransform (juce::AffineTransform::scale (0.75f));
    openIn (root, true);

    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getParentComponent(), &host.window) << "a sibling above the host, not inside it";
    EXPECT_EQ (host.window.getIndexOfChildComponent (&overlay), host.window.getNumChildComponents() - 1);
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 1200, 920));
    EXPECT_TRUE (overlay.getTransform() == juce::AffineTransform::scale (0.75f));
    EXPECT_TRUE (overlay.nameEditor.hasKeyboardFocus (false));
    EXPECT_EQ (overlay.commitButton.getButtonText(), "SAVE PRESET");
    EXPECT_EQ (overlay.nameEditor.getTextToShowWhenEmpty(), "Preset name");
    EXPECT_EQ (overlay.pathLabel.getText(), root.getFullPathName());

    openIn (root, false);
    EXPECT_EQ (overlay.commitButton.getButtonText(), "LOAD");
    EXPECT_EQ (overlay.nameEditor.getTextToShowWhenEmpty(), "Select a file or paste a full path");

    // A host with no parent receives the overlay itself at its own full size, with no transform.
    // The overlay is removed afterwards because this component is destroyed before the fixture's
    // overlay.
    juce::Component lone;
    lone.setLookAndFeel (&host.kit);
    lone.setSize (640, 480);
    overlay.open (lone, "T", root, "*.vndpreset", false, nullptr);
    EXPECT_EQ (overlay.getParentComponent(), &lone) << "a host without a parent takes the overlay itself";
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 640, 480));
    EXPECT_TRUE (overlay.getTransform().isIdentity());
    lone.removeChildComponent (&overlay);
    lone.setLookAndFeel (nullptr);
}

TEST_F (FileOverlayTest, SaveModeCreatesTheFolderAndAnEmptyPathMeansDocuments)
{
    const auto fresh = root.getChildFile ("Fresh");
    // Only save mode creates the missing folder. Load mode below leaves it absent and shows an
    // empty listing.
    openIn (fresh, true);
    EXPECT_TRUE (fresh.isDirectory());
    EXPECT_EQ (status(), emptyFolderText);

    const auto missing = root.getChildFile ("Missing");
    openIn (missing, false);
    EXPECT_FALSE (missing.exists()) << "loading never creates folders";
    EXPECT_TRUE (overlay.files.isEmpty());
    EXPECT_EQ (status(), emptyFolderText);

    // An empty File falls back to the user's documents folder.
    openIn (juce::File(), false);
    EXPECT_EQ (overlay.folder, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
}

TEST_F (FileOverlayTest, SaveModeGivesTheTypedNameTheWildcardsExtension)
{
    // Surrounding spaces and quotes are trimmed, a different extension is replaced, and a matching
    // extension is kept. For example, "Warm Pad.txt" becomes "Warm Pad.vndpreset".
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "Warm Pad", "Warm Pad.vndpreset" },
        { "Warm Pad.txt", "Warm Pad.vndpreset" },
        { "Warm Pad.vndpreset", "Warm Pad.vndpreset" },
        { "  \"Warm Pad\"  ", "Warm Pad.vndpreset" },
        { "'Warm'", "Warm.vndpreset" },
    };
    for (const auto& [typed, expected] : cases)
    {
        committed.clear();
        openIn (root, true);
        type (typed);
        overlay.perform();
        ASSERT_EQ (committed.size(), 1) << typed;
        EXPECT_EQ (committed[0], root.getChildFile (expected)) << typed;
        EXPECT_FALSE (overlay.isVisible()) << "an empty answer closes the browser";
    }
}

TEST_F (FileOverlayTest, SeveralPatternsLeaveTheExtensionAlone)
{
    // With two patterns separated by ';' there is no single extension to force, so the typed name
    // is kept as it is.
    overlay.open (host.face, "T", root, "*.wav;*.aif", true, [this] (const juce::File& f) { committed.add (f); return juce::String(); });
    type ("Take.txt");
    overlay.perform();
    ASSERT_EQ (committed.size(), 1);
    EXPECT_EQ (committed[0].getFileName(), "Take.txt");
}

TEST_F (FileOverlayTest, AnExistingFileNeedsASecondClickAndAnyEditDisarmsIt)
{
    touch ("Warm Pad.vndpreset");
    openIn (root, true);

    // Trace: the first perform on an existing name only arms the overwrite. An edit disarms it,
    // the next perform arms it again, and refresh disarms it. The perform after that re-arms it,
    // so the click that follows commits.
    type ("Warm Pad");
    overlay.perform();
    EXPECT_TRUE (committed.isEmpty());
    EXPECT_TRUE (overlay.overwriteArmed);
    EXPECT_EQ (overlay.commitButton.getButtonText(), "OVERWRITE");
    EXPECT_EQ (status(), existsText);

    type ("Warm Pad ");
    EXPECT_FALSE (overlay.overwriteArmed);
    EXPECT_EQ (overlay.commitButton.getButtonText(), "SAVE PRESET");

    overlay.perform();
    EXPECT_TRUE (committed.isEmpty()) << "a new attempt after an edit warns again";
    EXPECT_EQ (overlay.commitButton.getButtonText(), "OVERWRITE");

    overlay.refresh();
    EXPECT_FALSE (overlay.overwriteArmed) << "re-reading the folder disarms";
    overlay.perform();
    EXPECT_TRUE (committed.isEmpty());

    overlay.commitButton.triggerClick();
    deliverMessages();
    ASSERT_EQ (committed.size(), 1);
    EXPECT_EQ (committed[0], root.getChildFile ("Warm Pad.vndpreset"));
    EXPECT_FALSE (overlay.isVisible());

    openIn (root, true);
    EXPECT_FALSE (overlay.overwriteArmed) << "every opening starts disarmed";
}

TEST_F (FileOverlayTest, ACallbackMessageIsShownAndTheBrowserStaysOpenAndArmed)
{
    touch ("Warm.vndpreset");
    answer = "The preset could not be saved.";
    openIn (root, true);
    type ("Warm");
    // The first perform arms the overwrite and the second commits. Because the callback returns
    // text, that text becomes the status, and the browser stays open and armed.
    overlay.perform();
    overlay.perform();

    ASSERT_EQ (committed.size(), 1);
    EXPECT_EQ (status(), "The preset could not be saved.");
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (overlay.overwriteArmed);
    EXPECT_EQ (overlay.commitButton.getButtonText(), "OVERWRITE");
}

TEST_F (FileOverlayTest, NothingToResolveIsReportedNotCommitted)
{
    // Both modes treat empty, whitespace-only and empty-quoted input as nothing typed, and nothing
    // is committed.
    for (bool save : { true, false })
        for (const auto* typed : { "", "   ", "\"\"", " '' " })
        {
            openIn (root, save);
            type (typed);
            overlay.perform();
            EXPECT_EQ (status(), "Enter a name or select a file first.") << "[" << typed << "]";
        }
    EXPECT_TRUE (committed.isEmpty());

    openIn (root, false);
    type ("Nowhere");
    overlay.perform();
    EXPECT_EQ (status(), notFoundText);
    // Load mode takes the typed name literally, so "Warm" does not find Warm.vndpreset.
    touch ("Warm.vndpreset");
    type ("Warm");
    overlay.perform();
    EXPECT_EQ (status(), notFoundText) << "loading adds no extension to what was typed";
    EXPECT_TRUE (committed.isEmpty());
    EXPECT_TRUE (overlay.isVisible());
}

TEST_F (FileOverlayTest, AbsoluteAndHomePathsResolveAndFoldersOpen)
{
    const auto preset = touch ("deep/inside/Cold.vndpreset");
    const auto other = root.getChildFile ("elsewhere");
    ASSERT_TRUE (other.createDirectory());

    openIn (other, false);
    type (preset.getFullPathName());
    overlay.perform();
    ASSERT_EQ (committed.size(), 1);
    EXPECT_EQ (committed[0], preset);

    // Pasting a folder's path and pressing Return opens it instead of committing.
    openIn (other, false);
    // Quotes around a pasted path are stripped. A folder path opens that folder instead of
    // committing anything.
    type ("\"" + preset.getParentDirectory().getFullPathName() + "\"");
    overlay.nameEditor.onReturnKey();
    EXPECT_EQ (overlay.folder, preset.getParentDirectory());
    EXPECT_EQ (rows(), juce::StringArray { "Cold" });
    EXPECT_EQ (overlay.pathLabel.getText(), preset.getParentDirectory().getFullPathName());
    EXPECT_EQ (committed.size(), 1);

    // ".." is resolved against the folder currently shown, so inside deep/inside it opens deep.
    type ("..");
    overlay.perform();
    EXPECT_EQ (overlay.folder, root.getChildFile ("deep")) << "a relative folder opens too";

    // HOME is pointed at the test folder so that "~" resolves there. It is restored before any
    // assertion, because a failing ASSERT would return early and leave it changed.
    const juce::String savedHome = std::getenv ("HOME");
    ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
    openIn (other, true);
    // In save mode "~/deep/inside/Warm" commits Warm.vndpreset under the temporary HOME. A bare
    // "~" then opens that HOME folder.
    type ("~/deep/inside/Warm");
    overlay.perform();
    type ("~");
    overlay.perform();
    const auto landedIn = overlay.folder;
    ::setenv ("HOME", savedHome.toRawUTF8(), 1);

    ASSERT_EQ (committed.size(), 2);
    EXPECT_EQ (committed[1], root.getChildFile ("deep/inside/Warm.vndpreset"));
    EXPECT_EQ (landedIn, root);
}

TEST_F (FileOverlayTest, RowsListFoldersFirstInNaturalOrderIgnoringCase)
{
    for (const auto* name : { "b.vndpreset", "A.vndpreset", "a10.vndpreset", "a2.vndpreset", "notes.txt" })
        touch (name);
    ASSERT_TRUE (root.getChildFile ("zz").createDirectory());
    openIn (root, false);

    // Folders come first and are marked "[+]". Names sort naturally and ignore case, so a2 comes
    // before a10. Files that do not match the pattern, such as notes.txt, are not listed.
    EXPECT_EQ (rows(), (juce::StringArray { "[+] zz", "A", "a2", "a10", "b" }));
    EXPECT_EQ (status(), browseText);
    EXPECT_EQ (overlay.getNumRows(), 5);
    // An index past the last row gives empty text rather than failing.
    EXPECT_EQ (overlay.rowText (5), "");

    // A folder named "x.y" is listed as "x", so folder names lose their extension just as file
    // names do.
    ASSERT_TRUE (root.getChildFile ("x.y").createDirectory());
    overlay.refresh();
    EXPECT_EQ (rows()[0], "[+] x");
}

TEST_F (FileOverlayTest, PickingRowsFillsTheFieldAndDoubleClicksOpenOrLoad)
{
    const auto warm = touch ("Warm.vndpreset");
    touch ("Presets/Inner.vndpreset");
    openIn (root, true);
    ASSERT_EQ (rows(), (juce::StringArray { "[+] Presets", "Warm" }));
    const auto now = juce::Time::getCurrentTime();
    // A hand-built mouse event with a click count of 2 stands in for a double-click, because the
    // tests have no display.
    const juce::MouseEvent doubleClick { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         &overlay.list, &overlay.list, now, {}, now, 2, false };

    overlay.list.selectRow (0);
    EXPECT_EQ (overlay.nameEditor.getText(), "") << "picking a folder leaves the field alone";

    type ("Warm");
    overlay.perform();
    ASSERT_TRUE (overlay.overwriteArmed);
    // Picking a file row puts its full file name in the field. This counts as an edit, so it
    // disarms the overwrite armed just before.
    overlay.list.selectRow (1);
    deliverMessages();
    EXPECT_EQ (overlay.nameEditor.getText(), "Warm.vndpreset");
    EXPECT_FALSE (overlay.overwriteArmed) << "the picked name is an edit";

    // In save mode a double-click on a file commits nothing. A double-click on a folder opens it
    // and clears the selection.
    overlay.listBoxItemDoubleClicked (1, doubleClick);
    EXPECT_TRUE (committed.isEmpty()) << "a double-click never saves";

    overlay.listBoxItemDoubleClicked (0, doubleClick);
    EXPECT_EQ (overlay.folder, root.getChildFile ("Presets"));
    EXPECT_EQ (rows(), juce::StringArray { "Inner" });
    EXPECT_EQ (overlay.list.getNumSelectedRows(), 0);

    openIn (root, false);
    overlay.list.selectRow (1);
    // In load mode a double-click on a file commits it and closes the browser.
    overlay.listBoxItemDoubleClicked (1, doubleClick);
    ASSERT_EQ (committed.size(), 1);
    EXPECT_EQ (committed[0], warm);
    EXPECT_FALSE (overlay.isVisible());
}

TEST_F (FileOverlayTest, UpClimbsToTheRootAndStaysThere)
{
    // Save mode is used so that the nested folder gets created. UP then moves to its parent.
    openIn (root.getChildFile ("a/b"), true);
    overlay.upButton.triggerClick();
    deliverMessages();
    EXPECT_EQ (overlay.folder, root.getChildFile ("a"));

    // At the filesystem root, UP has nowhere to go and leaves both the folder and the path label
    // unchanged.
    openIn (juce::File ("/"), false);
    overlay.upButton.triggerClick();
    deliverMessages();
    EXPECT_EQ (overlay.folder, juce::File ("/"));
    EXPECT_EQ (overlay.pathLabel.getText(), "/");
}

TEST_F (FileOverlayTest, EscapeAndCloseDismissWithoutCallingBack)
{
    touch ("Warm.vndpreset");
    openIn (root, false);
    type ("Warm.vndpreset");

    EXPECT_FALSE (host.press (shiftEscape));
    EXPECT_TRUE (overlay.isVisible()) << "Escape with a modifier is not a dismissal";

    EXPECT_TRUE (host.press (escape)) << "Escape in the name field reaches the overlay";
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.hasKeyboardFocus (true));

    openIn (root, false);
    type ("Warm.vndpreset");
    overlay.closeButton.triggerClick();
    deliverMessages();
    EXPECT_FALSE (overlay.isVisible());

    openIn (root, false);
    overlay.list.grabKeyboardFocus();
    EXPECT_TRUE (host.press (escape)) << "and from the list";
    EXPECT_FALSE (overlay.isVisible());
    // Once dismissed, the overlay no longer handles Return.
    EXPECT_FALSE (overlay.keyPressed (returnKey));
    deliverMessages();
    EXPECT_TRUE (committed.isEmpty());
    EXPECT_EQ (overlay.folder, root) << "dismissing keeps the stored state";
}

TEST_F (FileOverlayTest, ReturnInTheNameFieldCommitsAndGoesNoFurther)
{
    touch ("Warm.vndpreset");
    openIn (root, false);
    type ("Warm.vndpreset");
    // Return must be consumed, both from the name field and while a button holds the focus.
    EXPECT_TRUE (host.press (returnKey)) << "a Return passed on could start the host's transport";
    deliverMessages();
    ASSERT_EQ (committed.size(), 1);
    EXPECT_FALSE (overlay.isVisible());

    openIn (root, false);
    overlay.closeButton.grabKeyboardFocus();
    EXPECT_TRUE (host.press (returnKey)) << "also while a button holds the focus";
    EXPECT_TRUE (host.press (escape));
    EXPECT_FALSE (overlay.isVisible());
}

TEST (FileOverlay, RefusesToOpenUnderAnotherLookAndFeel)
{
    juce::LookAndFeel_V4 plain;
    juce::Component parent, face;
    parent.setLookAndFeel (&plain);
    parent.addAndMakeVisible (face);
    face.setSize (1200, 920);
    FileOverlay overlay;
    // The overlay requires the host's look-and-feel type. Under a plain LookAndFeel_V4 its cast on
    // a reference fails with std::bad_cast.
    EXPECT_THROW (overlay.open (face, "T", juce::File::getSpecialLocation (juce::File::tempDirectory), "*", false, nullptr),
                  std::bad_cast);
    // The children and the look and feel are detached before these locals are destroyed.
    parent.removeAllChildren();
    parent.setLookAndFeel (nullptr);
}
} // namespace

namespace
{
TEST_F (FileOverlayTest, PaintsItsPanelOverADimmedFaceInBothModes)
{
    for (const auto* name : { "Warm Pad.vndpreset", "Glass Choir.vndpreset", "a10.vndpreset", "a2.vndpreset" })
        touch (name);
    for (const auto* name : { "Live Sets", "x.y" })
        ASSERT_TRUE (root.getChildFile (name).createDirectory());

    openIn (root, true);
    type ("Warm Pad");
    // In save mode an existing name is armed for overwrite, so the save image shows the armed
    // state.
    overlay.perform();
    const auto save = renderOverDarkFace (host);
    keepShot (save, "file-overlay-save");

    openIn (root, false);
    overlay.list.selectRow (3);
    deliverMessages();
    const auto load = renderOverDarkFace (host);
    keepShot (load, "file-overlay-load");

    const auto face = juce::Colour (0xff1a2230);
    for (const auto* image : { &save, &load })
    {
        // The pixel at (20,20) must be darker than 60% of the face colour's brightness. The
        // regions below, each with a brightness threshold, must contain bright rows where the
        // title and the first row are drawn.
        EXPECT_LT (image->getPixelAt (20, 20).getBrightness(), face.getBrightness() * 0.6f) << "the backdrop dims the face";
        EXPECT_GT (lowestBrightRow (*image, { 320, 182, 560, 36 }, 0.6f), 0) << "the title is drawn";
        EXPECT_GT (lowestBrightRow (*image, { 320, 278, 300, 36 }, 0.3f), 0) << "the first row is drawn";
    }
}
} // namespace
