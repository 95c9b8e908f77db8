// The control glow overlay, the search for the controls tied to a stage, and the ROUTING tab.
#include "gui/GuiTestSupport.h"
#include "gui/editor/EditorSize.h"
#include "gui/editor/PluginEditor.h"
#include "gui/routing/GlowTargets.h"
#include "platform/Clock.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
namespace st = routing::stage;

// Checks the glow that marks the controls tied to a routing stage, from its pulse curve and timer
// up to clicks and hovers in a real editor. Time comes from a TestClock: a test sets its
// milliseconds and calls timerCallback() itself, so two seconds of glow pass without waiting. The
// overlay and rectangle tests build small components directly, with Disc supplying known pixels on
// a transparent ground. The editor tests go through a fixture whose open() must run before its
// editor is used, since the editor pointer is empty until then.
struct Disc : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.setColour (juce::Colours::white);
        g.fillEllipse (10.0f, 20.0f, 30.0f, 30.0f);
    }
};

// Searches depth first and returns the first match, testing a child before that child's own
// descendants. The parent itself is not tested, and nullptr means that nothing below it has the
// name.
juce::Component* findNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getName() == name)
            return child;
        if (auto* found = findNamed (*child, name))
            return found;
    }
    return nullptr;
}

// Walks up the parent chain from c, which counts as within itself. A null c gives false, so the
// result of getComponentAt can be passed in directly.
bool isWithin (const juce::Component* c, const juce::Component* ancestor)
{
    for (; c != nullptr; c = c->getParentComponent())
        if (c == ancestor)
            return true;
    return false;
}

struct EditorWithRouting : ::testing::Test
{
    // Member order matters here. The clock must exist before the scope that refers to it, and
    // since members are destroyed in reverse, the editor goes before the processor it was built
    // on, and both go before the test clock and displays.
    platform::TestClock clock;
    platform::ScopedTestClock scopedClock { clock };
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;

    // Stores the panel state before building the editor, so that the editor comes up with the
    // routing panel already open or closed. The clock is set to 5000 first, and the glow tests
    // count their elapsed time from that value.
    PluginEditor& open (bool routingOpen = true)
    {
        clock.milliseconds = 5000;
        processor.setStateEntry (routingOpen ? "1" : "0", "qv_z47_routing_open", "EXTRA");
        editor = std::make_unique<PluginEditor> (processor);
        return *editor;
    }

    // Finds the stage's slot in the current layout and sends a mouse press to its centre. A stage
    // can own several slots, as the clipper does, and with no break in the loop the last one wins.
    void clickStage (int stage)
    {
        auto& view = editor->routingView;
        juce::Point<float> centre;
        for (const auto& slot : view.layout.slots)
            if (slot.stage == stage)
                centre = slot.bounds().getCentre();
        // The scHpf slot is kept outside layout.slots, so the loop above cannot find it.
        if (stage == st::scHpf)
            centre = view.layout.scHpfSlot.bounds().getCentre();
        // Slot bounds are in layout units, and viewScale() turns them into the view's own pixels.
        view.mouseDown (guitest::mouseEvent (view, centre * view.viewScale()));
    }
};
} // namespace

// The phase t runs from 0 to 1 over the whole glow, so four pulses put the dark points a quarter
// apart and the peaks halfway between them.
TEST (ControlGlowOverlay, PulsesFourTimesOverTwoSeconds)
{
    for (const auto t : { 0.0f, 0.25f, 0.5f, 0.75f })
        EXPECT_NEAR (ControlGlow::intensityAt (t), 0.0f, 1e-5f) << t;
    // Starts above any possible peak so that the first comparison passes.
    float previousPeak = 2.0f;
    for (const auto t : { 0.125f, 0.375f, 0.625f, 0.875f })
    {
        const auto peak = ControlGlow::intensityAt (t);
        // The peaks fade linearly: at t = 0.375 the expected value is 1 - 0.3 * 0.375 = 0.8875,
        // down from 0.9625 at t = 0.125.
        EXPECT_NEAR (peak, 1.0f - 0.3f * t, 1e-5f) << t;
        EXPECT_GT (ControlGlow::intensityAt (t), ControlGlow::intensityAt (t - 0.02f));
        EXPECT_GT (ControlGlow::intensityAt (t), ControlGlow::intensityAt (t + 0.02f));
        EXPECT_LT (peak, previousPeak);
        previousPeak = peak;
    }
}

TEST (ControlGlowOverlay, ShowsForTwoSecondsOfDrivenTimerAndNeverTakesClicks)
{
    platform::TestClock clock;
    platform::ScopedTestClock scoped (clock);
    clock.milliseconds = 700;
    ControlGlow glow;
    glow.setSize (1167, 373);
    EXPECT_FALSE (glow.isVisible());
    // Both flags start as true, so the checks below fail if the call leaves either of them
    // unwritten.
    bool childClicks = true, selfClicks = true;
    glow.getInterceptsMouseClicks (selfClicks, childClicks);
    EXPECT_FALSE (selfClicks);
    EXPECT_FALSE (childClicks);

    glow.startGlow ({ { 100.0f, 100.0f, 40.0f, 40.0f } }, juce::Colour (0xffffb547));
    EXPECT_TRUE (glow.isVisible());
    EXPECT_TRUE (glow.isTimerRunning());
    EXPECT_EQ (glow.getTimerInterval(), 33);

    // 250 of 2000 ms is phase 0.125, the first pulse at its brightest.
    clock.milliseconds = 700 + 250; // a peak
    const auto peak = guitest::render (glow);
    // x = 120 is the middle of the rectangle's top edge and y = 96 lies 4 pixels above it.
    EXPECT_GT (peak.getPixelAt (120, 100 - 4).getAlpha(), 100) << "a ring just outside the rectangle";
    EXPECT_EQ (peak.getPixelAt (300, 300).getAlpha(), 0);

    // The last step is 60 * 33 = 1980 ms, so the glow has to survive each tick before 2000 and end
    // on the tick at exactly 2000.
    for (uint32_t t = 33; t < 2000; t += 33)
    {
        clock.milliseconds = 700 + t;
        glow.timerCallback();
        ASSERT_TRUE (glow.isVisible()) << t;
    }
    clock.milliseconds = 700 + 2000;
    glow.timerCallback();
    EXPECT_FALSE (glow.isVisible());
    EXPECT_FALSE (glow.isTimerRunning());
    EXPECT_TRUE (glow.rects.empty());
}

TEST (ControlGlowOverlay, AnEmptyListEndsARunningGlowAtOnce)
{
    ControlGlow glow;
    glow.startGlow ({ { 1.0f, 1.0f, 10.0f, 10.0f } }, juce::Colours::orange);
    // The second call has to stop the glow by itself, as no timer tick follows it.
    glow.startGlow ({}, juce::Colours::orange);
    EXPECT_FALSE (glow.isVisible());
    EXPECT_FALSE (glow.isTimerRunning());
}

TEST (ControlGlowOverlay, BelowScaleZeroPointSixItDrawsAtThatScale)
{
    platform::TestClock clock;
    platform::ScopedTestClock scoped (clock);
    clock.milliseconds = 100;
    ControlGlow narrow, narrower;
    // 700 / 1167 is about 0.5998, just under the limit, while 400 / 1167 is about 0.34. Below 0.6
    // the width must no longer change the drawing, so the shared 400 by 300 area has to match
    // pixel for pixel.
    narrow.setSize (700, 300);
    narrower.setSize (400, 300);
    for (auto* glow : { &narrow, &narrower })
        glow->startGlow ({ { 50.0f, 50.0f, 30.0f, 30.0f } }, juce::Colours::orange);
    clock.milliseconds = 100 + 250;
    const auto a = guitest::render (narrow), b = guitest::render (narrower);
    EXPECT_TRUE (guitest::samePixels (a.getClippedImage ({ 0, 0, 400, 300 }), b));
}

TEST (GlowTargetsTest, OpaqueBoundsHugTheDrawnPixels)
{
    Disc disc;
    disc.setSize (60, 70);
    const auto drawn = glowtargets::opaqueBounds (disc);
    // Antialiasing can move an edge by a pixel, hence a tolerance of 1 for the position and 2 for
    // the sizes, which have two edges.
    EXPECT_NEAR (drawn.getX(), 10, 1);
    EXPECT_NEAR (drawn.getY(), 20, 1);
    EXPECT_NEAR (drawn.getWidth(), 30, 2);
    EXPECT_NEAR (drawn.getHeight(), 30, 2);

    juce::Component empty;
    empty.setSize (20, 20);
    EXPECT_EQ (glowtargets::opaqueBounds (empty), empty.getLocalBounds()) << "nothing drawn glows whole";
    // At 2 pixels wide the fallback to the whole bounds no longer applies and the result is empty.
    empty.setSize (2, 20);
    EXPECT_TRUE (glowtargets::opaqueBounds (empty).isEmpty());
}

TEST (GlowTargetsTest, MergingKeepsTheLargerOfNestedRectangles)
{
    std::vector<juce::Rectangle<float>> rects;
    glowtargets::addGlowRect (rects, { 10.0f, 10.0f, 20.0f, 20.0f });
    // This one spans 9 to 31 against 10 to 30, so it sticks out by 1 on each side. That is inside
    // the tolerance, and the rectangle already in the list stays unchanged.
    glowtargets::addGlowRect (rects, { 9.0f, 9.0f, 22.0f, 22.0f }); // within 2 units: covered
    EXPECT_EQ (rects.size(), 1u);
    EXPECT_EQ (rects[0], juce::Rectangle<float> (10.0f, 10.0f, 20.0f, 20.0f));

    glowtargets::addGlowRect (rects, { 100.0f, 0.0f, 5.0f, 5.0f });
    // Spanning 0 to 50, it goes well past the tolerance around the first entry, which is removed.
    // The new one is appended, so the unrelated rectangle moves up to index 0.
    glowtargets::addGlowRect (rects, { 0.0f, 0.0f, 50.0f, 50.0f }); // covers the first
    ASSERT_EQ (rects.size(), 2u);
    EXPECT_EQ (rects[0], juce::Rectangle<float> (100.0f, 0.0f, 5.0f, 5.0f));
    EXPECT_EQ (rects[1], juce::Rectangle<float> (0.0f, 0.0f, 50.0f, 50.0f));
}

TEST_F (EditorWithRouting, AClickOnAStageGlowsItsControlsForTwoSeconds)
{
    processor.setStateEntry ("dark", "qv_z47_theme", "EXTRA");
    auto& e = open();
    ASSERT_TRUE (e.routingView.isVisible());
    clickStage (st::compressor);
    ASSERT_TRUE (e.controlGlow.isVisible());
    EXPECT_EQ (e.controlGlow.colour, juce::Colour (0xffffb547));

    // One rectangle per visible tied control, each inside that control and hugging its drawing.
    std::vector<juce::Component*> tied;
    // Stops descending at a tied control, so parts nested inside it are not counted again. Hidden
    // children are skipped with everything below them, as are the routing view, the overlay and
    // the tab.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& parent) {
        for (auto* child : parent.getChildren())
        {
            if (! child->isVisible() || child == &e.routingView || child == &e.controlGlow || child == &e.routingTab)
                continue;
            const auto stages = e.routingView.stagesForControl (child->getName());
            if (child->getName().isNotEmpty() && std::find (stages.begin(), stages.end(), st::compressor) != stages.end())
                tied.push_back (child);
            else
                collect (*child);
        }
    };
    collect (e);
    ASSERT_FALSE (tied.empty());
    EXPECT_NE (findNamed (e.mainPanel, "trshld"), nullptr);
    // There can be fewer rectangles than controls, because nested ones are merged.
    EXPECT_LE (e.controlGlow.rects.size(), tied.size());
    for (const auto& r : e.controlGlow.rects)
    {
        bool inside = false;
        // getLocalArea works in whole pixels here, so half a unit of slack absorbs the rounding.
        for (auto* c : tied)
            inside = inside || e.controlGlow.getLocalArea (c, c->getLocalBounds()).toFloat().expanded (0.5f).contains (r);
        EXPECT_TRUE (inside) << r.toString();
        // The overlay lets clicks through, so getComponentAt reports what lies beneath it. The
        // centre is used as an editor position, which relies on the overlay starting at the
        // editor's origin.
        EXPECT_FALSE (isWithin (e.getComponentAt (r.getCentre().roundToInt()), &e.routingView));
    }
    auto* threshold = findNamed (e.mainPanel, "trshld");
    const auto whole = e.controlGlow.getLocalArea (threshold, threshold->getLocalBounds()).toFloat();
    bool hugs = false;
    // A rectangle inside the knob's bounds with a strictly smaller area shows that the glow
    // follows the drawing and not the whole component.
    for (const auto& r : e.controlGlow.rects)
        hugs = hugs || (whole.contains (r) && r.getWidth() * r.getHeight() < whole.getWidth() * whole.getHeight());
    EXPECT_TRUE (hugs) << "the threshold knob glows over its drawn part";

    for (uint32_t t = 0; t < 2000; t += 33)
    {
        clock.milliseconds = 5000 + t;
        e.controlGlow.timerCallback();
    }
    EXPECT_TRUE (e.controlGlow.isVisible());
    clock.milliseconds = 5000 + 2000;
    e.controlGlow.timerCallback();
    EXPECT_FALSE (e.controlGlow.isVisible());
}

TEST_F (EditorWithRouting, TheLimiterStageGlowsTheBandControlsAndTheBrightThemeUsesItsAmber)
{
    processor.setStateEntry ("bright", "qv_z47_theme", "EXTRA");
    auto& e = open();
    ASSERT_TRUE (e.routingView.derivedColours);
    clickStage (st::limiter);
    ASSERT_TRUE (e.controlGlow.isVisible());
    EXPECT_EQ (e.controlGlow.colour, juce::Colour (0xffd27300));
    const auto band = e.bottomBand.getBounds().toFloat();
    bool inBand = false;
    for (const auto& r : e.controlGlow.rects)
        inBand = inBand || band.intersects (r);
    EXPECT_TRUE (inBand);
    // The tab's bounds are converted to overlay coordinates, the space that the glow rectangles
    // use.
    const auto tab = e.controlGlow.getLocalArea (&e.routingTab, e.routingTab.getLocalBounds()).toFloat();
    for (const auto& r : e.controlGlow.rects)
        EXPECT_FALSE (tab.intersects (r)) << "the tab never glows";

    // A stage no visible control is tied to ends the glow.
    e.glowControlsForStage (-1);
    EXPECT_FALSE (e.controlGlow.isVisible());
}

TEST_F (EditorWithRouting, HoveringAPanelControlLightsExactlyItsStages)
{
    auto& e = open();
    auto* control = findNamed (e.mainPanel, "intrim");
    ASSERT_NE (control, nullptr);
    clock.milliseconds = 5100;
    // The event names the control as its component but is handed to the editor, which has to work
    // out the stages from the control's name.
    e.mouseEnter (guitest::mouseEvent (*control, { 2.0f, 2.0f }, juce::ModifierKeys()));
    std::vector<int> lit;
    // Collects in index order, so the expected list below is in order of the stage constants.
    for (int i = 0; i < routing::stageCount; ++i)
        if (e.routingView.levels[(size_t) i] > 0.0f)
            lit.push_back (i);
    EXPECT_EQ (lit, (std::vector<int> { st::trimIn, st::dry, st::scIn }));
    EXPECT_EQ (e.routingView.shownFocus, st::trimIn);
}

TEST_F (EditorWithRouting, TheRoutingTabOpensAndClosesThePanelAndStoresIt)
{
    auto& e = open (false);
    const auto width = e.getWidth();
    EXPECT_EQ (e.getHeight(), editorsize::heightForWidth (width, editorsize::closedHeight));
    EXPECT_FALSE (e.routingView.isVisible());

    // Presses and releases at the tab's centre. The calls go through a Component reference because
    // the mouse handlers are public there, whatever access the tab class gives its overrides.
    const auto click = [&e] {
        const juce::Point<float> centre = e.routingTab.getLocalBounds().getCentre().toFloat();
        auto& tab = static_cast<juce::Component&> (e.routingTab);
        tab.mouseDown (guitest::mouseEvent (e.routingTab, centre));
        tab.mouseUp (guitest::mouseEvent (e.routingTab, centre));
    };
    // Cleared before each click so that a value of 1 can come only from that click.
    processor.stateChangedMark.store (0);
    click();
    EXPECT_TRUE (e.routingOpen);
    EXPECT_TRUE (e.routingTab.open);
    EXPECT_TRUE (e.routingView.isVisible());
    // The width is read again after the click, so the check ties the height to whatever width the
    // editor has now.
    EXPECT_EQ (e.getHeight(), editorsize::heightForWidth (e.getWidth(), editorsize::openHeight));
    EXPECT_EQ (processor.getExtraValue ("qv_z47_routing_open"), "1");
    EXPECT_EQ (processor.stateChangedMark.load(), 1) << "the host is told";
    EXPECT_EQ (e.routingTab.routingPillSpec().mark, 1) << "pointing down while open";

    processor.stateChangedMark.store (0);
    click();
    EXPECT_FALSE (e.routingOpen);
    EXPECT_FALSE (e.routingView.isVisible());
    EXPECT_EQ (e.getHeight(), editorsize::heightForWidth (e.getWidth(), editorsize::closedHeight));
    EXPECT_EQ (processor.getExtraValue ("qv_z47_routing_open"), "0");
    EXPECT_EQ (processor.stateChangedMark.load(), 1);
    EXPECT_EQ (e.routingTab.routingPillSpec().mark, 2) << "pointing up while closed";
}
