/*
 * Checks a save form and a warning strip shown over a browser, with the scrim and keyboard focus
 * that go with them. SavePanel is tested alone for layout, counters and the padlock; the other
 * tests build a Host, whose InlinePanels member holds form, strip and scrim. They change
 * visibility or call button handlers directly, then read back how the rest of the set responded.
 * Whenever the form is shown, resetSavePanel has run first. The last test needs a real window,
 * because Tab and focus travel through its peer, and is skipped without a display.
 */
#include "gui/browser/InlinePanels.h"

#include "GuiTestSupport.h"
#include "gui/controls/Palette.h"

#include <gtest/gtest.h>

namespace
{
// Stands in for the browser: a painted host with a search box and a files list beside the panels.
struct Host : juce::Component
{
    Host()
    {
        addAndMakeVisible (search);
        addAndMakeVisible (files);
        files.setWantsKeyboardFocus (true);
        // Takes the focus when the component that had it before a panel opened can no longer do
        // so.
        panels.fallbackFocus = [this] { return &files; };
        // The size leaves zero here, so JUCE calls resized() and the children and both panels have
        // bounds before a test touches them.
        setSize (720, 520);
        setVisible (true);
    }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkgreen); }
    void resized() override
    {
        search.setBounds (10, 10, 200, 24);
        files.setBounds (10, 40, 300, 400);
        panels.savePanel.setBounds (120, 60, 480, 320);
        panels.warning.setBounds (72, 200, 576, 120);
    }

    juce::TextEditor search;
    juce::Component files;
    // Declared last, so it is built after and destroyed before the search box and the files list
    // that its focus callback refers to.
    InlinePanels panels { *this };
};

int descriptionHeightWithHint (SavePanel& panel, const juce::String& hint)
{
    panel.setHint (hint);
    return panel.descriptionEditor.getHeight();
}
} // namespace

TEST (SavePanelLayout, ATwoLineHintTakesFifteenUnitsFromTheDescription)
{
    for (const int width : { 480, 960 })
    {
        SavePanel panel;
        // Keeps the 480 : 400 proportions, giving 480 x 400 and 960 x 800. The scale s is then
        // exactly 1 and 2, and the description must lose 15 units, then 30.
        panel.setSize (width, width * 400 / 480);
        const auto s = (float) width / 480.0f;
        const auto oneLine = descriptionHeightWithHint (panel, "Short hint.");
        const auto twoLines = descriptionHeightWithHint (
            panel, juce::String::repeatedString ("A hint far too wide for one line of the band. ", 4));
        EXPECT_EQ (panel.hintArea().getHeight(), juce::roundToInt (31.0f * s));
        EXPECT_EQ (oneLine - twoLines, juce::roundToInt (15.0f * s)) << width;
        EXPECT_GT (twoLines, juce::roundToInt (52.0f * s));

        // Message line between the tags field and the hint band.
        const auto area = panel.messageArea();
        EXPECT_EQ (area.getY(), panel.tagsEditor.getBottom() + juce::roundToInt (4.0f * s));
        EXPECT_EQ (area.getBottom(), panel.hintArea().getY() - juce::roundToInt (2.0f * s));
    }
}

TEST (SavePanelLayout, ASmallPanelKeepsTheDescriptionMinimumAndShrinksTheRowsBelow)
{
    SavePanel panel;
    // The rows do not fit into 150 units. The description holds its minimum of 52, the tags field
    // is squeezed to 2, and messageArea() reports the lack of room as an empty rectangle.
    panel.setSize (480, 150);
    EXPECT_EQ (panel.descriptionEditor.getHeight(), 52);
    EXPECT_EQ (panel.tagsEditor.getHeight(), 2);
    EXPECT_EQ (panel.messageArea(), juce::Rectangle<int>());

    // Buttons sit at the bottom of the inner area, CANCEL rightmost, OK 8 units to its left.
    EXPECT_EQ (panel.cancelButton.getBounds(), juce::Rectangle<int> (480 - 12 - 90, 150 - 10 - 24, 90, 24));
    EXPECT_EQ (panel.okButton.getRight(), panel.cancelButton.getX() - 8);
    EXPECT_EQ (panel.getLockBox(), juce::Rectangle<int> (480 - 12 - 26, 24, 26, 22));

    // A hidden detail area moves the message line up under the name.
    panel.setDetailRowsVisible (false);
    EXPECT_EQ (panel.messageArea().getY(), panel.nameEditor.getBottom() + 4);
}

TEST (SavePanelCounters, CountWhatTheCommitChecks)
{
    SavePanel panel;
    const auto& p = currentPalette();
    struct Case { juce::String text; const char* shown; bool warning; };
    // The counter shows 200 minus the length of the trimmed text. The last case has 205 letters
    // with 3 blank characters at either end: 200 - 205 = -5, whereas counting the blanks would
    // give -11. Exactly 0 left is not yet a warning.
    for (const auto& c : { Case { "", "200", false }, Case { juce::String::repeatedString ("x", 200), "0", false },
                           Case { "   " + juce::String::repeatedString ("y", 205) + "  \n", "-5", true } })
    {
        // Passing false sends no text-change message, so the counter is refreshed by hand before
        // it is read.
        panel.descriptionEditor.setText (c.text, false);
        panel.updateDescriptionCounter();
        EXPECT_EQ (panel.descriptionCounter.getText(), c.shown);
        EXPECT_EQ (panel.descriptionCounter.findColour (juce::Label::textColourId),
                   c.warning ? p[paletteIndex::accent] : p[paletteIndex::textDim]);
    }

    // Splitting at the commas gives a, a blank, b and another blank; only the two entries with
    // text count.
    panel.tagsEditor.setText ("a, , b,", false);
    panel.updateTagsCounter();
    EXPECT_EQ (panel.tagsCounter.getText(), "2 / 12");
    panel.tagsEditor.setText ("1,2,3,4,5,6,7,8,9,10,11,12,13", false);
    panel.updateTagsCounter();
    EXPECT_EQ (panel.tagsCounter.getText(), "13 / 12");
    EXPECT_EQ (panel.tagsCounter.findColour (juce::Label::textColourId), p[paletteIndex::accent]);
}

TEST (SavePanelPainting, AFixedNameShowsThePadlock)
{
    SavePanel panel;
    panel.setSize (480, 320);
    panel.setNameFixed (false);
    const auto open = guitest::render (panel);
    panel.setNameFixed (true);
    // Only the fixed state differs between the two images, so a differing pixel inside the lock
    // box comes from the padlock drawing.
    const auto fixed = guitest::render (panel);

    const auto box = panel.getLockBox();
    bool differs = false;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            differs = differs || open.getPixelAt (x, y) != fixed.getPixelAt (x, y);
    EXPECT_TRUE (differs);
    EXPECT_TRUE (panel.nameEditor.isReadOnly());
}

TEST (InlinePanelsScrim, ClicksBesideThePanelLandOnTheScrimAndChangeNothing)
{
    Host host;
    host.panels.resetSavePanel();
    // Showing the panel directly is enough: the scrim follows its visibility and takes the host's
    // size, the panel's bounds and a snapshot at a quarter of the size.
    host.panels.savePanel.setVisible (true);
    ASSERT_TRUE (host.panels.scrim.isVisible());
    EXPECT_EQ (host.panels.scrim.getBounds(), host.getLocalBounds());
    EXPECT_EQ (host.panels.scrim.panelBounds, host.panels.savePanel.getBounds());
    EXPECT_TRUE (host.panels.scrim.snapshot.isValid());
    EXPECT_EQ (host.panels.scrim.snapshot.getWidth(), 720 / 4);

    // The scrim lies directly behind the panel and above everything else.
    const auto& children = host.getChildren();
    EXPECT_EQ (children.indexOf (&host.panels.scrim) + 1, children.indexOf (&host.panels.savePanel));
    // This point is bare host. The next one lies inside the files list, which spans x 10 to 310,
    // but left of the panel, which starts at x 120.
    EXPECT_EQ (host.getComponentAt (5, 500), &host.panels.scrim);
    EXPECT_EQ (host.getComponentAt (20, 100), &host.panels.scrim) << "the files list is covered";

    auto event = guitest::mouseEvent (host.panels.scrim, { 5.0f, 500.0f });
    host.panels.scrim.mouseDown (event);
    host.panels.scrim.mouseUp (event);
    EXPECT_TRUE (host.panels.savePanel.isVisible());

    // The snapshot leaves the panels out: it shows the host's own colour where the panel is.
    const auto pixel = host.panels.scrim.snapshot.getPixelAt (90, 50);
    // Snapshot pixel (90, 50) stands for host point (360, 200), inside the panel at x 120 to 600
    // and y 60 to 380. Green above red therefore means the host's dark green was captured there.
    EXPECT_GT (pixel.getGreen(), pixel.getRed());

    host.panels.savePanel.setVisible (false);
    EXPECT_FALSE (host.panels.scrim.isVisible());
    EXPECT_FALSE (host.panels.scrim.snapshot.isValid());
}

TEST (InlinePanelsWarning, OkRunsTheActionOnceEvenWhenItOpensAnotherQuestion)
{
    Host host;
    int first = 0, second = 0;
    host.panels.showWarning ("Delete \"Kick\"?", [&] {
        ++first;
        // Replaces the message and the action while the first action is still running. If OK hid
        // the strip or cleared its action only after the call, this second question would be lost.
        host.panels.showWarning ("Again?", [&] { ++second; });
    });
    EXPECT_TRUE (host.panels.warning.isVisible());
    EXPECT_EQ (host.panels.warning.getMessage(), "Delete \"Kick\"?");

    host.panels.warning.okButton.onClick();
    EXPECT_EQ (first, 1);
    EXPECT_EQ (host.panels.warning.getMessage(), "Again?");
    host.panels.warning.okButton.onClick();
    EXPECT_EQ (first, 1);
    EXPECT_EQ (second, 1);
    EXPECT_FALSE (host.panels.warning.isVisible());

    // CANCEL only hides; showing the strip hides the form, resetting hides both.
    host.panels.resetSavePanel();
    host.panels.savePanel.setVisible (true);
    host.panels.showWarning ("Sure?", [&] { ++first; });
    EXPECT_FALSE (host.panels.savePanel.isVisible());
    host.panels.warning.cancel();
    EXPECT_FALSE (host.panels.warning.isVisible());
    EXPECT_EQ (first, 1);
    host.panels.showWarning ("Sure?", [&] { ++first; });
    host.panels.resetSavePanel();
    EXPECT_EQ (host.panels.visiblePanel(), nullptr);
}

TEST (InlinePanelsReset, ANewFlowStartsFromTheNeutralForm)
{
    Host host;
    auto& panel = host.panels.savePanel;
    // Each setting below departs from the neutral form, so the checks after the reset fail if one
    // is left over.
    panel.setNameFixed (true);
    panel.nameLabel.setText ("FOLDER NAME", juce::dontSendNotification);
    panel.setDetailRowsVisible (false);
    panel.tagsEditor.setText ("a, b", false);
    panel.setHint ("old hint");
    panel.okButton.onClick = [] {};
    panel.modeToggle.setVisible (true);

    host.panels.resetSavePanel();
    EXPECT_FALSE (panel.nameEditor.isReadOnly());
    EXPECT_EQ (panel.nameLabel.getText(), "NAME");
    EXPECT_TRUE (panel.descriptionEditor.isVisible() && panel.tagsEditor.isVisible() && panel.tagsCounter.isVisible());
    EXPECT_TRUE (panel.tagsEditor.isEmpty());
    EXPECT_EQ (panel.tagsCounter.getText(), "0 / 12");
    EXPECT_TRUE (panel.getHint().isEmpty());
    EXPECT_FALSE ((bool) panel.okButton.onClick);
    EXPECT_FALSE (panel.modeToggle.isVisible());
}

//==================================================================================================
namespace
{
bool haveDisplay() { return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; }

void pressTab (juce::Component& window, bool shift = false)
{
    // Goes through the window's peer, so JUCE hands the key to the focused component and moves the
    // focus as for a real key press. The window must be on the desktop first, because the peer
    // exists only then.
    window.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey, shift ? juce::ModifierKeys::shiftModifier : 0, 0));
}
} // namespace

TEST (OnScreenInlinePanels, TabStaysInThePanelAndCancelGivesTheFocusBack)
{
    if (! haveDisplay())
        GTEST_SKIP() << "no display: run under xvfb-run";

    Host host;
    host.addToDesktop (0);
    host.setVisible (true);
    host.toFront (true);
    ASSERT_NE (host.getPeer(), nullptr);
    host.search.grabKeyboardFocus();
    ASSERT_TRUE (host.search.hasKeyboardFocus (false));

    auto& panel = host.panels.savePanel;
    host.panels.resetSavePanel();
    host.panels.showSavePanel (panel.nameEditor);
    ASSERT_TRUE (panel.nameEditor.hasKeyboardFocus (false));

    // Starts after the name field, which already has the focus, and ends with it: the fifth Tab
    // wraps round inside the panel instead of reaching the host's search box or files list.
    const juce::Array<juce::Component*> expected { &panel.descriptionEditor, &panel.tagsEditor, &panel.okButton,
                                                   &panel.cancelButton, &panel.nameEditor };
    for (auto* next : expected)
    {
        pressTab (host);
        EXPECT_TRUE (next->hasKeyboardFocus (false)) << "focus is on "
            << (juce::Component::getCurrentlyFocusedComponent() == nullptr ? "nothing"
                                                                            : juce::Component::getCurrentlyFocusedComponent()->getName().toStdString());
    }
    pressTab (host, true);
    EXPECT_TRUE (panel.cancelButton.hasKeyboardFocus (false));

    panel.cancelButton.onClick();
    EXPECT_FALSE (panel.isVisible());
    EXPECT_TRUE (host.search.hasKeyboardFocus (false));
    EXPECT_FALSE (panel.cancelButton.getWantsKeyboardFocus()) << "a hidden panel's buttons take no focus";

    // When the remembered component is hidden meanwhile, the files list takes the focus.
    host.panels.resetSavePanel();
    host.panels.showSavePanel (panel.nameEditor);
    // The search box regained the focus above and so was remembered again; once hidden, it cannot
    // take the focus when the panel closes.
    host.search.setVisible (false);
    panel.setVisible (false);
    EXPECT_TRUE (host.files.hasKeyboardFocus (false));

    // The strip cycles between its two buttons.
    host.panels.showWarning ("Sure?", [] {});
    pressTab (host);
    EXPECT_TRUE (host.panels.warning.okButton.hasKeyboardFocus (false));
    pressTab (host);
    EXPECT_TRUE (host.panels.warning.cancelButton.hasKeyboardFocus (false));
    pressTab (host);
    EXPECT_TRUE (host.panels.warning.okButton.hasKeyboardFocus (false));
    host.removeFromDesktop();
}
