// The editor window: its children, callbacks, control lookup, size rules and the first-open Default.
#include "gui/editor/PluginEditor.h"
#include "gui/editor/TextHelpers.h"
#include "gui/editor/ThemeOptions.h"
#include "platform/Clock.h"
#include "presets/BankFolder.h"
#include "presets/PresetFile.h"
#include "presets/PresetTestSupport.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"
#include "processor/ScopedWrapperType.h"
#include "processor/StateTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The editor may use nine tenths of a display, here 2304 by 936. The width limits the closed
// editor (2304), while the height limits the open one (1906), so opening the routing panel has to
// narrow a full-width window on this display.
const juce::Rectangle<int> wideDisplay { 0, 0, 2560, 1040 };
// Nine tenths of this area is 1728 by 972, and the width is the limit whether the routing panel is
// open or not. An editor of the design size can therefore open the panel without being narrowed.
const juce::Rectangle<int> fullHd { 0, 0, 1920, 1080 };

// Member order matters: the test displays are in place before the processor and the editor exist,
// and destruction runs the other way, so the editor goes before the processor it refers to.
struct EditorFixture : ::testing::Test
{
    editorsize::ScopedTestDisplays displays { { fullHd } };
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;

    // The new editor is built before the assignment releases a previous one. A test that needs the
    // old editor gone first, for instance because closing stores something, has to call close()
    // before this. The returned reference ends with the next open() or close().
    PluginEditor& open()
    {
        editor = std::make_unique<PluginEditor> (processor);
        return *editor;
    }
    // Destroys the editor while the processor lives on, so per-instance state found by the next
    // open() has passed through the processor.
    void close() { editor.reset(); }
};

// Names come in the parent's child order, which JUCE keeps from back to front, so comparing the
// list also checks the stacking. The resize corner is left out because it is a framework
// component.
juce::StringArray childNames (juce::Component& parent)
{
    juce::StringArray names;
    for (auto* child : parent.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
            names.add (child->getName());
    return names;
}
} // namespace

TEST_F (EditorFixture, ChildrenAreInTheirOrderWithTheirNamesAndFirstVisibility)
{
    auto& e = open();
    // The order is the stacking order, back to front: the mod keys card comes last, with its
    // backdrop directly beneath it. The flag is the visibility straight after opening, before any
    // callback has run.
    const std::vector<std::pair<juce::Component*, bool>> expected {
        { &e.mainPanel, true },      { &e.bottomBand, true },        { &e.routingView, false },
        { &e.controlGlow, false },   { &e.gearButton, true },        { e.bankBrowser.get(), false },
        { e.bankBar.get(), true },   { &e.aboutWindow, false },      { &e.abButton, true },
        { &e.abCopyButton, true },   { &e.osTypeWheel, false },      { &e.osButton, false },
        { &e.modKeysCard.getBackdrop(), false }, { &e.modKeysCard, false },
    };
    std::vector<juce::Component*> children;
    for (auto* child : e.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) == nullptr)
            children.push_back (child);
    // This has to stop the test on a mismatch, since the loop below indexes both lists by the
    // expected size.
    ASSERT_EQ (children.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (children[i], expected[i].first) << "child " << i;
        EXPECT_EQ (children[i]->isVisible(), expected[i].second) << "child " << i;
    }

    EXPECT_EQ (childNames (e.bottomBand),
               juce::StringArray ({ "brickthreshold", "qv_z47_lmtrls_sldr", "tt_lmtrmeter", "brickbtn", "tt_routing" }));
    EXPECT_EQ (e.gearButton.getName(), "tt_menu");
    EXPECT_EQ (e.abButton.getName(), "tt_ab");
    EXPECT_EQ (e.abCopyButton.getName(), "tt_abcopy");
    EXPECT_EQ (e.osButton.getName(), "osbtn");
    EXPECT_EQ (e.osTypeWheel.getName(), "oversampletype");
    EXPECT_TRUE (e.bottomBand.isOpaque());
    // The band takes its colour from the theme's background picture.
    EXPECT_EQ (e.bottomBand.colour, themeoptions::bandColour (e.mainPanel.backgroundImage).value_or (juce::Colour (0xff131313)));
}

TEST_F (EditorFixture, LaysOutPanelBandAndRoutingViewByWidth)
{
    auto& e = open();
    // The fixed bounds below hold for a scale of 1 only, so another opening width ends the test
    // here.
    ASSERT_EQ (e.getWidth(), 1167);
    // The panel's 346 and the band's 27 add up to the window's 373. The closed routing view takes
    // no height, and the glow covers both parts.
    EXPECT_EQ (e.mainPanel.getBounds(), juce::Rectangle<int> (0, 0, 1167, 346));
    EXPECT_EQ (e.bottomBand.getBounds(), juce::Rectangle<int> (0, 346, 1167, 27));
    EXPECT_EQ (e.routingView.getHeight(), 0);
    EXPECT_EQ (e.controlGlow.getBounds(), juce::Rectangle<int> (0, 0, 1167, 373));
    EXPECT_FLOAT_EQ (e.scale, 1.0f);

    // The band is filled right to left: tab, switch, meter, release, threshold, each left of the next.
    const auto tab = e.routingTab.getBounds();
    EXPECT_EQ (tab.getRight(), 1167 - 20);
    EXPECT_EQ (tab.getHeight(), 19);
    // Holds the left edge of the part placed last. getRight() lies one past a part's last pixel,
    // so the strict comparison below asks for a gap of at least one pixel between neighbours.
    int right = tab.getX();
    for (const auto* name : { "brickbtn", "tt_lmtrmeter", "qv_z47_lmtrls_sldr", "brickthreshold" })
    {
        juce::Component* part = nullptr;
        for (auto* c : e.bottomBand.getChildren())
            if (c->getName() == name)
                part = c;
        // A missing name leaves the pointer null, and the assertion ends the test before it is
        // used.
        ASSERT_NE (part, nullptr) << name;
        EXPECT_LT (part->getRight(), right) << name;
        EXPECT_GT (part->getWidth(), 0) << name;
        right = part->getX();
    }

    // At scale 2 the panel is 2 * 346 = 692 high and the whole window 2 * 373 = 746.
    e.setEditorWidth (2334); // twice the design size
    EXPECT_EQ (e.getHeight(), 746);
    EXPECT_EQ (e.mainPanel.getBounds(), juce::Rectangle<int> (0, 0, 2334, 692));
    EXPECT_EQ (e.gearButton.getBounds(), juce::Rectangle<int> (2266, 6, 62, 38));
    EXPECT_EQ (e.abButton.getBounds(), juce::Rectangle<int> (1504, 6, 96, 38));
    // Written as centre minus half the size: 630 by 38 pixels around the point (1160, 24).
    EXPECT_EQ (e.bankBar->getBounds(), juce::Rectangle<int> (1160 - 315, 24 - 19, 630, 38));
}

TEST_F (EditorFixture, ControlSurfaceLookupGoesByComponentName)
{
    auto& e = open();
    // This component is no child of the editor and has nothing but its name, so a match shows that
    // neither identity nor parentage takes part in the lookup.
    juce::Component ratio ("ratio");
    const auto* ratioParameter = processor.valueTreeState.getParameter ("ratio");
    ASSERT_NE (ratioParameter, nullptr);
    EXPECT_EQ (e.getControlParameterIndex (ratio), ratioParameter->getParameterIndex());
    // The button is named "tt_menu", which leads to no parameter, and -1 is the answer for that.
    EXPECT_EQ (e.getControlParameterIndex (e.gearButton), -1);
    EXPECT_EQ (e.getControlParameterIndex (e.osButton), processor.valueTreeState.getParameter ("osbtn")->getParameterIndex());
    EXPECT_EQ (e.getControlParameterIndex (e.osTypeWheel),
               processor.valueTreeState.getParameter ("oversampletype")->getParameterIndex());
}

TEST_F (EditorFixture, NoButtonTakesKeyboardFocus)
{
    auto& e = open();
    // A std::function captured by reference lets the lambda call itself. The walk reaches every
    // descendant, hidden ones included, so a button in a closed view is checked too.
    std::function<void (juce::Component&)> check = [&] (juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child))
                EXPECT_FALSE (button->getWantsKeyboardFocus()) << button->getName();
            check (*child);
        }
    };
    check (e);
}

TEST_F (EditorFixture, BankBarAndBrowserCallbacksLeadWhereTheyShould)
{
    auto& e = open();
    // Calling an empty std::function throws, so the callback has to be known to be set before it
    // is used.
    ASSERT_TRUE (e.bankBar->onToggleBrowser);
    e.bankBar->onToggleBrowser();
    EXPECT_TRUE (e.bankBrowser->isVisible());
    e.bankBar->onToggleBrowser();
    EXPECT_FALSE (e.bankBrowser->isVisible());

    e.bankBrowser->onPresetRenamed ("Renamed");
    EXPECT_EQ (e.bankBar->getPresetName(), "Renamed");
    EXPECT_EQ (e.bankBrowser->getLoadedPresetName(), "Renamed");

    // The modified flag and a changed ratio are set up first, so that the load callback has
    // something to clear and a new value to take into the baseline. Without them the checks below
    // could pass on the opening state.
    e.bankBar->setModified (true);
    statetest::setValue (processor, "ratio", 7.0f);
    e.bankBrowser->onPresetLoaded ("Loaded");
    EXPECT_EQ (e.bankBar->getPresetName(), "Loaded");
    EXPECT_EQ (e.bankBrowser->getLoadedPresetName(), "Loaded");
    EXPECT_FALSE (e.bankBar->isModified());
    EXPECT_EQ (e.baseline.at ("ratio"), 7.0f);
    // The active A/B slot has to hold the same baseline as the editor, or the two would disagree
    // about what counts as modified.
    EXPECT_EQ (processor.abSlots.slots[(size_t) processor.abSlots.activeIndex()].baseline, e.baseline);

    // The clock is declared before the object that installs it, so the installation ends while the
    // clock still exists.
    platform::TestClock clock;
    platform::ScopedTestClock driven (clock);
    clock.milliseconds = 100;
    e.bankBrowser->onStatus ("Saved.");
    EXPECT_EQ (e.messageText, "Saved.");
    // The message stays for 4000 ms: set at 100, it runs out at 4100.
    EXPECT_EQ (e.messageDeadline, 4100u);

    EXPECT_TRUE (e.bankBrowser->fitsStatusStrip ("Short."));
    // Two hundred words make 1000 characters, too long for the strip, so the answer is about the
    // text's length and not a fixed yes.
    EXPECT_FALSE (e.bankBrowser->fitsStatusStrip (juce::String::repeatedString ("word ", 200)));
}

TEST_F (EditorFixture, ClosingStoresTheShownNameAsTheActiveSlotsName)
{
    // Renaming goes through the browser's callback. The slot is read after the editor has been
    // closed, and the second editor then has to show the name that the processor kept.
    open().bankBrowser->onPresetRenamed ("Kept Name");
    close();
    EXPECT_EQ (processor.abSlots.slots[(size_t) processor.abSlots.activeIndex()].name, "Kept Name");
    EXPECT_EQ (open().bankBar->getPresetName(), "Kept Name");
}

TEST_F (EditorFixture, APendingMessageShowsOnTheFirstEditorOnly)
{
    platform::TestClock clock;
    platform::ScopedTestClock driven (clock);
    // This start is 4096 ms before the 32-bit counter wraps, so a deadline 8000 ms later becomes
    // 8000 - 4096 = 3904. A plain "now is less than the deadline" would call the message expired
    // at once; the check has to work on the wrapped difference.
    clock.milliseconds = 0xfffff000u; // the deadline falls after the counter wraps
    processor.pendingMessage = "The Default is locked. Unlock it.";

    auto& first = open();
    EXPECT_EQ (first.messageText, "The Default is locked. Unlock it.");
    // The first editor empties the processor's message when it takes it over, which is why the
    // second editor at the end finds none.
    EXPECT_TRUE (processor.pendingMessage.isEmpty());
    EXPECT_TRUE (isMessageShowing (first));
    // The unsigned sum wraps to 3903, one millisecond before the deadline. The next reading, 8001
    // ms after the start, is 3905, one past it.
    clock.milliseconds = 0xfffff000u + 7999u;
    EXPECT_TRUE (isMessageShowing (first));
    clock.milliseconds = 0xfffff000u + 8001u;
    EXPECT_FALSE (isMessageShowing (first));
    close();

    EXPECT_TRUE (open().messageText.isEmpty());
}

TEST_F (EditorFixture, HelpQueryFollowsTheSettingAndOutlivesTheEditor)
{
    open();
    close();
    // tooltipsEnabledQuery() yields a callable, and a second pair of brackets runs it. The editor
    // is already destroyed here, so the callable must not depend on it.
    ASSERT_TRUE (tooltipsEnabledQuery());
    // The setting is shared beyond this test, so its value is saved and put back at the end. The
    // checks in between are EXPECTs, which do not return early, so the restoring line is reached
    // even when one fails.
    const auto saved = tooltipSetting.load();
    // The setting changes after the editor has closed, so the query has to read it at each call
    // and not keep the value from the opening.
    tooltipSetting = 1;
    EXPECT_TRUE (tooltipsEnabledQuery()());
    tooltipSetting = 0;
    EXPECT_FALSE (tooltipsEnabledQuery()());
    tooltipSetting = saved;
}

TEST_F (EditorFixture, EditorsShareTheLookAndFeelAndMakeItTheDefault)
{
    auto& first = open();
    // Both editors are alive at once, so equal pointers mean one shared object and not a new one
    // at a reused address.
    PluginEditor second (processor);
    EXPECT_EQ (first.fontLookAndFeel, second.fontLookAndFeel);
    // JUCE's default look and feel is global to the process, so components without one of their
    // own, or a parent's, draw with this one as well.
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first.fontLookAndFeel.get());
    // Italic text in the default family now draws in the embedded typeface.
    EXPECT_EQ (juce::Font (14.0f, juce::Font::italic).getTypefacePtr(), first.fontLookAndFeel->getEmbeddedTypeface());
    EXPECT_NE (juce::Font (14.0f, juce::Font::plain).getTypefacePtr(), first.fontLookAndFeel->getEmbeddedTypeface());
}

//==================================================================================================
TEST_F (EditorFixture, ANewInstanceOpensAtTheDesignSizeAndStoresItsWidth)
{
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 1167);
    EXPECT_EQ (e.getHeight(), 373);
    // The width is kept twice, as a property of the value tree and as an extra state entry. The
    // height entry holds the main panel's 346, not the window's 373, which includes the band.
    EXPECT_EQ ((int) processor.valueTreeState.state.getProperty ("qv_z47_width"), 1167);
    EXPECT_EQ (processor.getExtraValue ("qv_z47_width"), "1167");
    EXPECT_EQ (processor.getExtraValue ("qv_z47_height"), "346");
    // Opening an editor ends the fresh state, so a later editor does not treat the instance as
    // new.
    EXPECT_FALSE (processor.isFreshInstance());
}

TEST_F (EditorFixture, ReopeningKeepsTheWidth)
{
    open().setEditorWidth (900);
    close();
    auto& e = open();
    EXPECT_EQ (e.getWidth(), 900);
    // The window height is 900 * 373 / 1167 = 287.7, rounded to 288. The stored panel height is
    // 900 * 346 / 1167 = 266.8, rounded to 267.
    EXPECT_EQ (e.getHeight(), 288);
    EXPECT_EQ (processor.getExtraValue ("qv_z47_height"), "267");
}

TEST_F (EditorFixture, AHostAskingForATallWindowGetsItsWidth)
{
    auto& e = open();
    // The width is taken as asked and the height follows from it: 1000 * 373 / 1167 = 319.6, so
    // 320 and not the 900 requested.
    e.setBoundsConstrained ({ 0, 0, 1000, 900 });
    EXPECT_EQ (e.getWidth(), 1000);
    EXPECT_EQ (e.getHeight(), 320);

    e.setBoundsConstrained ({ 0, 0, 100, 900 }); // below the minimum width
    // The minimum is half the design width, 583.5, rounded up.
    EXPECT_EQ (e.getWidth(), 584);
    EXPECT_EQ (e.getHeight(), 187);
}

TEST (EditorSize, MaximumWidthTable)
{
    struct Case
    {
        juce::Rectangle<int> area;
        bool open;
        int expected;
    };
    // The width is the smallest of three limits: nine tenths of the area's width, the width whose
    // height fills nine tenths of the area's height, and three times the design width (3501). The
    // design height is 373 closed and 573 open. For 1920 by 400 the usable height is 360, giving
    // 360 * 1167 / 373 = 1126 closed and 360 * 1167 / 573 = 733 open. An empty area gives 0.
    const Case cases[] = {
        { { 0, 0, 2560, 1040 }, false, 2304 }, { { 0, 0, 2560, 1040 }, true, 1906 },
        { { 0, 0, 1920, 1040 }, false, 1728 }, { { 0, 0, 1920, 1040 }, true, 1728 },
        { { 0, 0, 1920, 400 }, false, 1126 },  { { 0, 0, 1920, 400 }, true, 733 },
        { { 0, 0, 5120, 2880 }, false, 3501 }, { { 0, 0, 640, 480 }, false, 576 },
        { {}, false, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (editorsize::maxWidthForArea (c.area, c.open), c.expected) << c.area.toString() << (c.open ? " open" : "");
}

TEST (EditorSize, StoredWidthsOpenWithinTheDisplaysLimits)
{
    struct Case
    {
        juce::Rectangle<int> display;
        const char* stored; // the "EXTRA" width entry
        bool routingOpen;
        int width, height;
    };
    // Stored widths are brought between 584 and the display's maximum, and the maximum wins where
    // the two conflict. Text after a leading number is ignored ("1500px" opens at 1500), while a
    // text without a number or a negative one falls back to the design width. Heights follow from
    // the final width: 1906 * 573 / 1167 gives 936 with the panel open.
    const Case cases[] = {
        { { 0, 0, 2560, 1040 }, "9000", false, 2304, 736 },
        { { 0, 0, 2560, 1040 }, "9000", true, 1906, 936 },
        { { 0, 0, 2560, 1040 }, "100", false, 584, 187 },
        { { 0, 0, 2560, 1040 }, "100", true, 584, 287 },
        { { 0, 0, 1920, 1080 }, "900", false, 900, 288 },
        { { 0, 0, 1920, 1080 }, "1500px", false, 1500, 479 },
        { { 0, 0, 1920, 1080 }, "abc", false, 1167, 373 }, // not a width: the design width
        { { 0, 0, 1920, 1080 }, "-40", false, 1167, 373 },
        { { 0, 0, 5120, 2880 }, "9000", false, 3501, 1119 },
        { { 0, 0, 640, 480 }, "100", false, 576, 184 }, // the display's maximum is below 584
        { { 0, 0, 640, 480 }, "1167", false, 576, 184 },
        { { 0, 0, 1920, 400 }, "1167", true, 733, 360 },
    };
    for (const auto& c : cases)
    {
        // Each case puts its display in place before the editor is built, because the editor fits
        // itself to the display while opening.
        editorsize::ScopedTestDisplays displays ({ c.display });
        PluginProcessor p;
        // The value comes first, then the key, then the group. The entries have to be set before
        // the editor exists, since it reads them in its constructor.
        p.setStateEntry (c.stored, "qv_z47_width", "EXTRA");
        p.setStateEntry (c.routingOpen ? "1" : "0", "qv_z47_routing_open", "EXTRA");
        PluginEditor e (p);
        const auto label = c.display.toString() + " " + c.stored + (c.routingOpen ? " open" : "");
        EXPECT_EQ (e.getWidth(), c.width) << label;
        EXPECT_EQ (e.getHeight(), c.height) << label;
        EXPECT_EQ (e.routingView.isVisible(), c.routingOpen) << label;
        EXPECT_EQ (e.routingTab.open, c.routingOpen) << label;
    }
}

TEST (EditorSize, TheValueTreeWidthComesFirstThenTheEntryThenTheDefaultPreset)
{
    editorsize::ScopedTestDisplays displays ({ fullHd });
    {
        PluginProcessor p;
        // Both sources are set to different widths, so the result tells which one was used.
        p.valueTreeState.state.setProperty ("qv_z47_width", 1000, nullptr);
        p.setStateEntry ("1200", "qv_z47_width", "EXTRA");
        // The temporary editor lives until the end of the statement, long enough for its width to
        // be read.
        EXPECT_EQ (PluginEditor (p).getWidth(), 1000);
    }
    // Declared ahead of the writes, so that its lifetime covers every change made to the Default
    // preset here.
    presettest::DefaultGuard guard;
    LoadedPresetRecord defaults;
    defaults.values = { { "trshld", -12.0f } };
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), defaults, nullptr));
    ASSERT_TRUE (writeDefaultPresetWidth (1300));
    // This processor gets neither a tree width nor an entry, and 1300 is not the design width, so
    // it can have come from the Default preset alone.
    PluginProcessor p;
    EXPECT_EQ (PluginEditor (p).getWidth(), 1300);
}

TEST (EditorSize, WithoutADisplayTheDesignSizeStaysAndTheLimitsStayOpen)
{
    // The empty list is spelled with its full type, as bare braces could also stand for a
    // default-made argument of another type.
    editorsize::ScopedTestDisplays none (std::initializer_list<juce::Rectangle<int>> {});
    PluginProcessor p;
    p.setStateEntry ("9000", "qv_z47_width", "EXTRA");
    PluginEditor e (p);
    // With no display to set a maximum, a stored 9000 is still held to three times the design
    // width.
    EXPECT_EQ (e.getWidth(), 3501);
    EXPECT_EQ (e.getHeight(), 1119);
    // The constrainer has no size limits here, yet the resize below still derives the height from
    // the width, so the proportions do not depend on a display.
    EXPECT_EQ (e.constrainer.getMinimumWidth(), 0);
    EXPECT_GT (e.constrainer.getMaximumWidth(), 3501);
    e.setBoundsConstrained ({ 0, 0, 1000, 900 });
    EXPECT_EQ (e.getWidth(), 1000);
    EXPECT_EQ (e.getHeight(), 320);

    PluginProcessor fresh;
    PluginEditor f (fresh);
    EXPECT_EQ (f.getWidth(), 1167);
    EXPECT_EQ (f.getHeight(), 373);
}

TEST (EditorSize, WithoutADisplayTheRoutingPanelKeepsTheWidth)
{
    editorsize::ScopedTestDisplays none (std::initializer_list<juce::Rectangle<int>> {});
    PluginProcessor p;
    PluginEditor e (p);
    e.setRoutingOpen (true);
    EXPECT_EQ (e.getWidth(), 1167);
    // The open panel adds 200 pixels at the design width: 373 + 200 = 573. Without a display area
    // there is nothing to fit into, so the width stays.
    EXPECT_EQ (e.getHeight(), 573);
    e.setRoutingOpen (false);
    EXPECT_EQ (e.getWidth(), 1167);
    EXPECT_EQ (e.getHeight(), 373);
}

TEST (EditorSize, RefittingSetsTheLimitsOfTheDisplay)
{
    editorsize::ScopedTestDisplays displays ({ wideDisplay });
    PluginProcessor p;
    PluginEditor e (p);
    EXPECT_EQ (e.constrainer.getMinimumWidth(), 584);
    EXPECT_EQ (e.constrainer.getMinimumHeight(), 187);
    EXPECT_EQ (e.constrainer.getMaximumWidth(), 2304);
    // The height limits belong to the width limits at the closed proportions: 2304 * 373 / 1167 =
    // 736 and 584 * 373 / 1167 = 187.
    EXPECT_EQ (e.constrainer.getMaximumHeight(), 736);
    // The editor remembers the display it was last fitted to; elements 2 and 3 are its width and
    // height. displayChanged() answers true while they differ from the current display.
    EXPECT_EQ (e.watchedDisplay[2], 2560);
    EXPECT_EQ (e.watchedDisplay[3], 1040);

    {
        editorsize::ScopedTestDisplays smaller ({ { 0, 0, 1280, 720 } });
        EXPECT_TRUE (e.displayChanged());
        // Moving the window refits it, which also brings the remembered display up to date. The
        // new maximum is 1280 * 0.9 = 1152, just under the current 1167, so the window itself has
        // to shrink.
        e.moved();
        EXPECT_FALSE (e.displayChanged());
        EXPECT_EQ (e.constrainer.getMaximumWidth(), 1152);
        EXPECT_EQ (e.getWidth(), 1152);
    }
}

TEST (EditorSize, OpeningNarrowsAndClosingRestoresTheWidth)
{
    editorsize::ScopedTestDisplays displays ({ wideDisplay });
    PluginProcessor p;
    p.setStateEntry ("2304", "qv_z47_width", "EXTRA");
    PluginEditor e (p);
    ASSERT_EQ (e.getWidth(), 2304);

    // Cleared so that the 1 read after the next call can be put down to opening the panel.
    p.stateChangedMark = 0;
    e.setRoutingOpen (true);
    EXPECT_EQ (p.stateChangedMark.load(), 1);
    EXPECT_EQ (p.getExtraValue ("qv_z47_routing_open"), "1");
    // The usable height of 936 allows 936 * 1167 / 573 = 1906 with the panel open.
    EXPECT_EQ (e.getWidth(), 1906);
    EXPECT_EQ (e.getHeight(), 936);
    // wideWidth keeps the width to go back to on closing, and narrowWidth the one the panel
    // forced. Saving the session while the panel is open therefore loses nothing, since the stored
    // width remains 2304.
    EXPECT_EQ (e.wideWidth, 2304);
    EXPECT_EQ (e.narrowWidth, 1906);
    EXPECT_EQ (p.getExtraValue ("qv_z47_width"), "2304") << "the stored width stays the wider one";
    EXPECT_TRUE (e.routingView.isVisible());
    EXPECT_TRUE (e.routingTab.open);
    EXPECT_GT (e.routingView.getHeight(), 0);
    EXPECT_EQ (e.bottomBand.getHeight(), juce::roundToInt (1906 * 27 / 1167.0));

    e.setRoutingOpen (false);
    EXPECT_EQ (e.getWidth(), 2304);
    EXPECT_EQ (e.getHeight(), 736);
    // Zero means that no wider width is waiting to be restored.
    EXPECT_EQ (e.wideWidth, 0);
    EXPECT_FALSE (e.routingView.isVisible());
    EXPECT_EQ (p.getExtraValue ("qv_z47_routing_open"), "0");
    EXPECT_EQ (p.getExtraValue ("qv_z47_width"), "2304");
}

TEST (EditorSize, ResizingWhileOpenForgetsTheWiderWidth)
{
    editorsize::ScopedTestDisplays displays ({ wideDisplay });
    PluginProcessor p;
    p.setStateEntry ("2304", "qv_z47_width", "EXTRA");
    PluginEditor e (p);
    e.setRoutingOpen (true);
    ASSERT_EQ (e.wideWidth, 2304);

    // A width chosen while the panel is open, here within the open maximum of 1906, replaces the
    // remembered one. It is stored at once, and closing must not jump back to 2304.
    e.setEditorWidth (1500);
    EXPECT_EQ (e.wideWidth, 0);
    EXPECT_EQ (p.getExtraValue ("qv_z47_width"), "1500");
    e.setRoutingOpen (false);
    EXPECT_EQ (e.getWidth(), 1500);
}

TEST (EditorSize, ATooShortWindowClosesTheRoutingPanel)
{
    editorsize::ScopedTestDisplays displays ({ fullHd });
    PluginProcessor p;
    PluginEditor e (p);
    e.setRoutingOpen (true);
    ASSERT_EQ (e.getHeight(), 573);

    // A plain setSize() gives a height that does not match the width, which setBoundsConstrained()
    // would have corrected. The panel is 200 high at this width, so 100 visible pixels keep it
    // open and 99 close it.
    e.setSize (1167, 373 + 100); // exactly half of the panel shows
    e.closeRoutingIfTooShort();
    EXPECT_TRUE (e.routingOpen);
    e.setSize (1167, 373 + 99);
    e.closeRoutingIfTooShort();
    EXPECT_FALSE (e.routingOpen);
    EXPECT_EQ (p.getExtraValue ("qv_z47_routing_open"), "0");
}

TEST (EditorSize, OnlyTheWordOneOpensTheRoutingPanel)
{
    editorsize::ScopedTestDisplays displays ({ fullHd });
    // The entry is matched as exact text: neither other words for yes nor a "1" after a space will
    // do. The height of 373 confirms that no room was made for the panel.
    for (const char* value : { "0", "yes", "true", " 1", "" })
    {
        PluginProcessor p;
        p.setStateEntry (value, "qv_z47_routing_open", "EXTRA");
        PluginEditor e (p);
        EXPECT_FALSE (e.routingOpen) << value;
        EXPECT_EQ (e.getHeight(), 373) << value;
    }
}

//==================================================================================================
TEST (EditorDefault, AFreshAaxInstanceLoadsTheDefaultOnItsFirstEditorOnly)
{
    editorsize::ScopedTestDisplays displays ({ fullHd });
    presettest::DefaultGuard guard;
    LoadedPresetRecord defaults;
    defaults.values = { { "trshld", -7.0f } };
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), defaults, nullptr));

    // The type has to be set before the processor is built, because JUCE's AudioProcessor takes
    // its wrapperType during construction.
    ScopedWrapperType aax (juce::AudioProcessor::wrapperType_AAX);
    PluginProcessor p;
    ASSERT_EQ (p.wrapperType, juce::AudioProcessor::wrapperType_AAX);
    const auto before = statetest::valueOf (p, "trshld");
    // If the parameter already stood at -7, finding -7 later would not show that the editor had
    // loaded anything.
    ASSERT_NE (before, -7.0f);
    {
        PluginEditor first (p);
        EXPECT_EQ (statetest::valueOf (p, "trshld"), -7.0f);
        EXPECT_EQ (p.getLoadedPresetName(), "Default");
        EXPECT_EQ (first.bankBar->getPresetName(), "Default");
    }
    // Stands for a change made by the user after the first editor closed. A second load of the
    // Default would set it back to -7.
    statetest::setValue (p, "trshld", -1.0f);
    PluginEditor second (p);
    EXPECT_EQ (statetest::valueOf (p, "trshld"), -1.0f);
}

TEST (EditorDefault, OtherWrappersNeverLoadTheDefaultFromTheEditor)
{
    editorsize::ScopedTestDisplays displays ({ fullHd });
    presettest::DefaultGuard guard;
    LoadedPresetRecord defaults;
    defaults.values = { { "trshld", -7.0f } };
    ASSERT_TRUE (writePresetFile (getDefaultPresetFile(), defaults, nullptr));

    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_LV2,
                             juce::AudioProcessor::wrapperType_Standalone })
    {
        ScopedWrapperType wrapper (type);
        PluginProcessor p; // loads the Default itself
        // Moves the value away from the Default's -7, so that a load by the editor would show.
        statetest::setValue (p, "trshld", -1.0f);
        PluginEditor e (p);
        EXPECT_EQ (statetest::valueOf (p, "trshld"), -1.0f) << (int) type;
    }
}

TEST (RoutingTabLook, TheMarkPointsDownWhileOpenAndUpWhileClosed)
{
    RoutingTab tab;
    EXPECT_EQ (tab.routingPillSpec().mark, 2); // up (the pill's mark 2)
    tab.open = true;
    // The spec is fetched again because the earlier one was a description of the closed tab; each
    // call describes the tab as it is at that moment.
    const auto spec = tab.routingPillSpec();
    EXPECT_EQ (spec.mark, 1); // down (the pill's mark 1)
    EXPECT_TRUE (spec.on);
    EXPECT_TRUE (spec.led);
    EXPECT_EQ (spec.label, "ROUTING");
    EXPECT_FALSE (tab.getWantsKeyboardFocus());
}
