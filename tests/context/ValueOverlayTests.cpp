/*
 * Drives ValueOverlay and InfoOverlay inside an OverlayHost. Keys arrive through the window's peer
 * and clicks through triggerClick, and posted messages are pumped so that text-field notifications
 * land before the checks run. A ValueOverlay is opened over the host's face with a title, an
 * initial text and a callback; the fixture records each committed string and whether the box was
 * still visible when the callback ran. Each fixture's TearDown dismisses its overlay and drains
 * messages, so nothing posted in one test reaches the next.
 */
#include <gtest/gtest.h>

#include "context/InfoOverlay.h"
#include "context/OverlayTestSupport.h"
#include "context/ValueOverlay.h"

using tamsor::context::InfoOverlay;
using tamsor::context::ValueOverlay;
using namespace tamsor::context::testing;

namespace
{
class ValueOverlayTest : public ::testing::Test
{
public:
    void TearDown() override
    {
        overlay.dismiss();
        deliverMessages();
    }

    // Messages are drained after opening so that notifications posted while opening are delivered
    // before the test acts.
    void openWith (const juce::String& title, const juce::String& text)
    {
        overlay.open (host.face, title, text, [this] (const juce::String& entered)
                      {
                          received.add (entered);
                          // Recording visibility inside the callback shows whether the box was
                          // hidden before the value was handed over.
                          visibleDuringCallback = overlay.isVisible();
                      });
        deliverMessages();
    }

    OverlayHost host;
    ValueOverlay overlay;
    juce::StringArray received;
    // This starts true, so a callback that never runs leaves the visibility check failing.
    bool visibleDuringCallback = true;
};

TEST_F (ValueOverlayTest, OpensOverTheHostWithTheTextFullySelected)
{
    EXPECT_FALSE (overlay.isVisible());
    // The children must be the editor, SET and CANCEL, in that order.
    ASSERT_EQ (overlay.getNumChildComponents(), 3);
    EXPECT_EQ (overlay.getChildComponent (0), &overlay.editor);
    EXPECT_EQ (overlay.getChildComponent (1), &overlay.setButton);
    EXPECT_EQ (overlay.getChildComponent (2), &overlay.cancelButton);
    EXPECT_EQ (overlay.setButton.getButtonText(), "SET");
    EXPECT_EQ (overlay.cancelButton.getButtonText(), "CANCEL");

    // Scaling the face before opening checks that the overlay takes the face's transform while
    // covering the whole window.
    host.face.setTransform (juce::AffineTransform::scale (1.5f));
    openWith ("DELAY", "42.0 ms");

    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getParentComponent(), &host.window);
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 1200, 920));
    EXPECT_TRUE (overlay.getTransform() == juce::AffineTransform::scale (1.5f));
    EXPECT_EQ (overlay.title, "DELAY");
    EXPECT_EQ (overlay.editor.getText(), "42.0 ms");
    // All 7 characters are highlighted, so the first key typed replaces the value.
    EXPECT_EQ (overlay.editor.getHighlightedRegion(), juce::Range<int> (0, 7));
    EXPECT_TRUE (overlay.editor.hasKeyboardFocus (false));

    host.press (juce::KeyPress ('7', {}, '7'));
    EXPECT_EQ (overlay.editor.getText(), "7") << "typing replaces the selected value";
}

TEST_F (ValueOverlayTest, SetAndReturnHandOverTheTextOnceTheBoxIsHidden)
{
    // Both ways of committing go through the same checks, reopening the box each time.
    const std::vector<std::pair<const char*, std::function<void (ValueOverlayTest&)>>> actions {
        { "SET", [] (ValueOverlayTest& t) { t.overlay.setButton.triggerClick(); } },
        { "Return", [] (ValueOverlayTest& t) { t.host.press (returnKey); } },
    };
    for (const auto& [name, act] : actions)
    {
        received.clear();
        visibleDuringCallback = true;
        openWith ("MIX", "50 %");
        // Passing true sends the change notification, which arrives once messages are delivered.
        overlay.editor.setText ("12.5", true);
        act (*this);
        deliverMessages();

        EXPECT_EQ (received, juce::StringArray { "12.5" }) << name;
        EXPECT_FALSE (visibleDuringCallback) << name;
        EXPECT_FALSE (overlay.isVisible()) << name;
        EXPECT_FALSE (overlay.hasKeyboardFocus (true)) << name;
    }
}

// A key the box does not consume goes on up to the editor and the host, where Return and
// Escape may start or stop a transport.
TEST_F (ValueOverlayTest, ReturnAndEscapeAreConsumedByTheBox)
{
    for (const auto& key : { returnKey, escape })
    {
        openWith ("MIX", "50 %");
        // Each key must report itself consumed. Return commits the current text once, and Escape
        // closes the box without a value.
        EXPECT_TRUE (host.press (key)) << key.getTextDescription();
        deliverMessages();
        EXPECT_FALSE (overlay.isVisible()) << key.getTextDescription();
    }
    EXPECT_EQ (received, juce::StringArray { "50 %" }) << "Return commits, Escape does not";

    openWith ("MIX", "50 %");
    // With focus on SET instead of the editor, Return must still be caught by the box.
    overlay.setButton.grabKeyboardFocus();
    EXPECT_TRUE (host.press (returnKey)) << "also while a button holds the focus";
}

TEST_F (ValueOverlayTest, CancelAndEscapeCloseWithoutCallingBack)
{
    const std::vector<std::pair<const char*, std::function<void (ValueOverlayTest&)>>> actions {
        { "CANCEL", [] (ValueOverlayTest& t) { t.overlay.cancelButton.triggerClick(); } },
        { "Escape", [] (ValueOverlayTest& t) { EXPECT_TRUE (t.host.press (escape)); } },
    };
    for (const auto& [name, act] : actions)
    {
        openWith ("MIX", "50 %");
        act (*this);
        deliverMessages();
        EXPECT_FALSE (overlay.isVisible()) << name;
    }

    openWith ("MIX", "50 %");
    // Shift+Escape is not consumed and leaves the box open, so a modified Escape passes on to the
    // host.
    EXPECT_FALSE (host.press (shiftEscape));
    deliverMessages();
    EXPECT_TRUE (overlay.isVisible()) << "Escape with Shift held does nothing";
    EXPECT_TRUE (received.isEmpty());
}

TEST_F (ValueOverlayTest, EmptyTextIsTheCallersToRejectAndNoCallbackOnlyCloses)
{
    // Empty text is still handed to the callback unchanged.
    openWith ("MIX", "");
    overlay.setButton.triggerClick();
    deliverMessages();
    EXPECT_EQ (received, juce::StringArray { "" });

    // With a null callback, SET only closes the box, and received keeps its single earlier entry.
    overlay.open (host.face, "MIX", "1", nullptr);
    overlay.setButton.triggerClick();
    deliverMessages();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (received.size(), 1);
}

TEST_F (ValueOverlayTest, ReopeningForAnotherControlReplacesTitleAndCallback)
{
    bool firstCalled = false;
    // This callback must be dropped when the box is reopened before anything is committed.
    overlay.open (host.face, "DELAY", "20 ms", [&] (const juce::String&) { firstCalled = true; });
    openWith ("RATE", "0.5 Hz");
    EXPECT_EQ (overlay.title, "RATE");
    overlay.setButton.triggerClick();
    deliverMessages();
    EXPECT_FALSE (firstCalled);
    EXPECT_EQ (received, juce::StringArray { "0.5 Hz" });

    // A callback may open the box again for the next value; the new opening stands.
    overlay.open (host.face, "A", "1", [this] (const juce::String&) { openWith ("B", "2"); });
    overlay.setButton.triggerClick();
    deliverMessages();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.title, "B");
    EXPECT_EQ (overlay.editor.getText(), "2");
}

TEST_F (ValueOverlayTest, PaintsItsPanelOverADimmedFace)
{
    openWith ("DELAY", "42.0 ms");
    const auto image = renderOverDarkFace (host);
    keepShot (image, "value-overlay");

    const auto face = juce::Colour (0xff1a2230);
    EXPECT_LT (image.getPixelAt (20, 20).getBrightness(), face.getBrightness() * 0.6f) << "the backdrop dims the face";
    // The strip x 400..800, y 364..400 is where the title is expected; any pixel brighter than 0.6
    // in it counts as drawn text.
    EXPECT_GT (lowestBrightRow (image, { 400, 364, 400, 36 }, 0.6f), 0) << "the title is drawn";
}

class InfoOverlayTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        overlay.dismiss();
        deliverMessages();
    }

    OverlayHost host;
    InfoOverlay overlay;
};

TEST_F (InfoOverlayTest, OpensWithCloseFocusedAndCloseOrEscapeHidesIt)
{
    EXPECT_FALSE (overlay.isVisible());
    overlay.open (host.face, "VANDREL / ABOUT", juce::String::fromUTF8 ("Vandrel 1.4.4  \xc2\xb7  Tamsor Audio"));
    deliverMessages();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.getParentComponent(), &host.window);
    // Opening gives keyboard focus to the close button.
    EXPECT_TRUE (overlay.closeButton.hasKeyboardFocus (false));

    // As with the value box, Shift+Escape goes unconsumed and the box stays open, while plain
    // Escape closes it.
    EXPECT_FALSE (host.press (shiftEscape));
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_TRUE (host.press (escape));
    EXPECT_FALSE (overlay.isVisible());

    overlay.open (host.face, "T", "B");
    overlay.closeButton.triggerClick();
    deliverMessages();
    EXPECT_FALSE (overlay.isVisible());
    // The info box itself does not handle Return.
    EXPECT_FALSE (overlay.keyPressed (returnKey));
}

TEST_F (InfoOverlayTest, ABodyLongerThanEighteenLinesIsCut)
{
    const auto lines = [] (int count)
    {
        juce::StringArray body;
        for (int i = 1; i <= count; ++i)
            body.add ("LINE " + juce::String (i));
        return body.joinIntoString ("\n");
    };
    const juce::Rectangle<int> bodyArea { 312, 280, 400, 356 }; // left of CLOSE

    overlay.open (host.face, "VANDREL / ABOUT", lines (18));
    const auto eighteen = renderOverDarkFace (host);
    overlay.open (host.face, "VANDREL / ABOUT", lines (40));
    const auto forty = renderOverDarkFace (host);
    keepShot (forty, "info-overlay-40-lines");
    overlay.open (host.face, "VANDREL / ABOUT", juce::String::fromUTF8 ("Vandrel 1.4.4  \xc2\xb7  Tamsor Audio"));
    keepShot (renderOverDarkFace (host), "info-overlay");

    const int lowest18 = lowestBrightRow (eighteen, bodyArea, 0.6f);
    // The forty-line render is searched over a taller area so that any text spilling past the body
    // area would be found.
    const int lowest40 = lowestBrightRow (forty, bodyArea.withHeight (600), 0.6f);
    EXPECT_GT (lowest18, bodyArea.getY());
    EXPECT_LE (lowest40, bodyArea.getBottom()) << "nothing runs out of the body area";
    // The 2-row allowance covers rendering differences; the forty-line body must stop where the
    // eighteen-line body ends.
    EXPECT_LE (lowest40, lowest18 + 2) << "the eighteenth line is the last one drawn";
}
} // namespace
