/*
 * Tests the editor panel against a live processor: its controls, layout, meters and drawing.
 * Tables drive much of it: controlRows ties component names to parameters, skins and starting
 * visibility, and panellayout::items ties layout keys to components and legends. Changes made on
 * the message thread reach the other side at once, while those from another thread wait until
 * pending messages are run. The drawing tests render the panel and judge pixels, so they depend on
 * the exact panel size.
 */
#include "gui/editor/PanelLayout.h"
#include "gui/editor/Z47GUI.h"

#include "gui/GuiTestSupport.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace
{
using guitest::runPendingMessages;

// Searches direct children in their stacking order. It returns a list because names need not be
// unique: four children are called "tt_meter".
juce::Array<juce::Component*> childrenNamed (Z47GUI& panel, const juce::String& name)
{
    juce::Array<juce::Component*> found;
    for (auto* c : panel.getChildren())
        if (c->getName() == name)
            found.add (c);
    return found;
}

// The style number lives in the look-and-feel object, so the cast finds out whether a control
// wears a button or a slider skin. Anything else gives 0, the value the table uses for no
// film-strip skin.
int skinStyleOf (juce::Component& c)
{
    if (auto* b = dynamic_cast<LAFs::ButtonLAF*> (&c.getLookAndFeel()))
        return b->getStyle();
    if (auto* s = dynamic_cast<LAFs::SliderLAF*> (&c.getLookAndFeel()))
        return s->getStyle();
    return 0;
}

// The processor is declared first, so the panel that refers to it is destroyed before it.
// GoogleTest builds a new fixture for each test, so parameter changes do not carry over.
struct PanelFixture : ::testing::Test
{
    PluginProcessor processor;
    std::unique_ptr<Z47GUI> panel = std::make_unique<Z47GUI> (processor);
};
} // namespace

//==================================================================================================
// name, parameter ("" none), skin style (0: no film-strip skin), visible at start
struct ControlRow
{
    const char* name;
    const char* parameter;
    int style;
    bool visible;
};

// Component name and parameter mostly agree, but not in every row: "autoAttackSpeedRatioSlider"
// drives "autoattackspd". Rows without a parameter are checked for skin and visibility and skipped
// by the two-way test.
const ControlRow controlRows[] = {
    { "infoDump", "infoDump", 0, true }, { "phaseflip", "phaseflip", 9, true },
    { "mixedphaseflip", "mixedphaseflip", 8, true }, { "bypss", "bypss", 2, true },
    { "sidechain", "sidechain", 11, true }, { "modvin", "modvin", 17, true }, { "tt_resetpeak", "", 20, true },
    { "metermode", "", 20, true }, { "autoat", "autoat", 22, true }, { "autorl", "autorl", 22, true },
    { "expbtn", "expbtn", 22, true }, { "scbtn", "scbtn", 22, true }, { "link", "link", 22, true },
    { "delta", "delta", 23, true }, { "tt_eco", "", 36, true }, { "ineq1onoff", "ineq1onoff", 22, false },
    { "ineq2onoff", "ineq2onoff", 22, false }, { "sceq1onoff", "sceq1onoff", 22, true },
    { "sceq2onoff", "sceq2onoff", 22, true }, { "clipmetermode", "", 29, true },
    { "solomidsidebtn", "solomidsidebtn", 31, false }, { "qv_z47_kneetype_btn", "qv_z47_kneetype_btn", 22, true },
    { "brickbtn", "brickbtn", 0, true }, { "qv_z47_attackgroove_btn", "qv_z47_attackgroove_btn", 5, true },
    { "qv_z47_releasegroove_btn", "qv_z47_releasegroove_btn", 5, true }, { "tt_match", "", 0, true },
    { "brickthreshold", "brickthreshold", 0, false }, { "qv_z47_lmtrls_sldr", "qv_z47_lmtrls_sldr", 0, false },
    { "soul", "soul", 0, true }, { "clipper", "clipper", 4, true },
    { "qv_z47_clipperrls_sldr", "qv_z47_clipperrls_sldr", 3, true }, { "intrim", "intrim", 3, true },
    { "qv_z47_outtrim_sldr", "qv_z47_outtrim_sldr", 3, true }, { "trshld", "trshld", 1, true },
    { "ratio", "ratio", 1, true }, { "knee", "knee", 1, true }, { "attck", "attck", 1, true },
    { "rls", "rls", 1, true }, { "hpass", "hpass", 1, true }, { "inlpbellfreq", "inlpbellfreq", 1, false },
    { "inhpbellfreq", "inhpbellfreq", 1, false }, { "sclpbellfreq", "sclpbellfreq", 1, true },
    { "schpbellfreq", "schpbellfreq", 1, true }, { "o2", "o2", 1, true }, { "masvol", "masvol", 1, true },
    { "invol", "invol", 1, true }, { "outvol", "outvol", 1, true }, { "gainrl", "gainrl", 5, true },
    { "inlpbellgain", "inlpbellgain", 5, false }, { "inhpbellgain", "inhpbellgain", 5, false },
    { "sclpbellgain", "sclpbellgain", 5, true }, { "schpbellgain", "schpbellgain", 5, true },
    { "mix", "mix", 4, true }, { "pressure", "pressure", 4, true }, { "schsw", "schsw", 11, true },
    { "inbandsw1", "inbandsw1", 7, false }, { "inbandsw2", "inbandsw2", 8, false },
    { "scbandsw1", "scbandsw1", 9, false }, { "scbandsw2", "scbandsw2", 10, false },
    { "inclass", "inclass", 12, true }, { "outclass", "outclass", 12, true },
    { "clipposbtn", "clipposbtn", 13, true }, { "msbtn", "msbtn", 14, true }, { "mixpos", "mixpos", 17, true },
    { "o2pos", "o2pos", 17, true }, { "scfilterorder", "scfilterorder", 16, true },
    { "autoAttackSpeedRatioSlider", "autoattackspd", 1, false },
    { "autoReleaseSpeedRatioSlider", "autorlsspd", 1, false }, { "tempLowshelfBellFreqSlider", "", 1, false },
    { "tempHighshelfBellFreqSlider", "", 1, false }, { "tempLowshelfBellGainSlider", "", 5, false },
    { "tempHighshelfBellGainSlider", "", 5, false }, { "tempAutoAttackSpeedRatioSlider", "", 1, false },
    { "tempAutoReleaseSpeedRatioSlider", "", 1, false }, { "mixingrule", "mixingrule", 1, true },
    { "qv_z47_z716hpf", "qv_z47_z716hpf", 6, false }, { "qv_z47_linkper", "qv_z47_linkper", 18, true },
    { "tt_theme", "", 2, true }, { "tt_grmeter", "", 0, true }, { "tt_clipmeter", "", 0, true },
    { "tt_lmtrmeter", "", 0, false },
};

TEST_F (PanelFixture, EveryControlHasItsNameSkinAndStartVisibility)
{
    // The test bank's Default: schsw off (S/C EQ set shown), EQ bands off, AUTO off, M/S at DI.
    for (const auto& row : controlRows)
    {
        const auto found = childrenNamed (*panel, row.name);
        // The test stops on a missing name, since getFirst on an empty array gives a null pointer
        // that the next line would dereference.
        ASSERT_FALSE (found.isEmpty()) << row.name;
        auto& c = *found.getFirst();
        EXPECT_EQ (skinStyleOf (c), row.style) << row.name;
        EXPECT_EQ (c.isVisible(), row.visible) << row.name;
    }
    EXPECT_EQ (childrenNamed (*panel, "tt_vuio").size(), 2);
    EXPECT_EQ (childrenNamed (*panel, "tt_meter").size(), 4);
    // Child 0 is the rearmost in JUCE, so every other child is drawn over the theme wheel and gets
    // clicks before it.
    EXPECT_EQ (panel->getChildComponent (0), &panel->themeWheel.slider);
    // 66 is the number of rows above that name a parameter, one attachment for each. A control
    // added with a parameter changes both the table and this sum.
    EXPECT_EQ (panel->buttonAttachments.size() + panel->sliderAttachments.size(), 66u);
}

TEST_F (PanelFixture, ControlsAndParametersMoveEachOtherBothWays)
{
    for (const auto& row : controlRows)
    {
        if (*row.parameter == 0)
            continue;
        auto* parameter = processor.valueTreeState.getParameter (row.parameter);
        ASSERT_NE (parameter, nullptr) << row.parameter;
        auto& c = *childrenNamed (*panel, row.name).getFirst();
        const float before = parameter->getValue();
        // Picks the end of the range farther from the start, so the target differs from it: 0.3
        // leads to 1.0, and 0.5 leads to 0.0.
        const float target = before < 0.5f ? 1.0f : 0.0f;

        if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        {
            // Control to parameter.
            slider->setValue (slider->getMaximum() == slider->getValue() ? slider->getMinimum() : slider->getMaximum(),
                              juce::sendNotificationSync);
            EXPECT_NE (parameter->getValue(), before) << row.name;
            // Host to control, on the message thread.
            parameter->setValueNotifyingHost (target);
            // The slider holds the plain value, so it is converted back to the 0 to 1 range before
            // comparing; the tolerance absorbs rounding on the way.
            EXPECT_NEAR (parameter->convertTo0to1 ((float) slider->getValue()), target, 1e-3) << row.name;
        }
        else if (auto* button = dynamic_cast<juce::Button*> (&c))
        {
            button->setToggleState (! button->getToggleState(), juce::sendNotificationSync);
            EXPECT_NE (parameter->getValue(), before) << row.name;
            parameter->setValueNotifyingHost (target);
            EXPECT_EQ (button->getToggleState(), target > 0.5f) << row.name;
        }
        else
            ADD_FAILURE() << row.name << " is neither slider nor button";
    }
}

TEST_F (PanelFixture, HostChangesFromAnotherThreadReachTheControlOnTheMessageThread)
{
    auto* parameter = processor.valueTreeState.getParameter ("ratio");
    auto& slider = panel->ratio.slider;
    const auto before = slider.getValue();
    std::thread host ([parameter] { parameter->setValueNotifyingHost (0.75f); });
    // Joining first makes sure the host's call has finished, so the next check sees an update that
    // is waiting and not one that has yet to be sent.
    host.join();
    // The control must not move yet: the change came from another thread and is queued until the
    // message thread handles it in runPendingMessages.
    EXPECT_EQ (slider.getValue(), before);
    runPendingMessages();
    EXPECT_NEAR (parameter->convertTo0to1 ((float) slider.getValue()), 0.75f, 1e-3);
}

TEST_F (PanelFixture, FreshInstanceStartsBrightBlackPeakOutAndKeepsTheStateMark)
{
    EXPECT_EQ (panel->themeIndex, 1);
    EXPECT_EQ (panel->vuColour, 0);
    EXPECT_TRUE (panel->rmsPeakClipButton.button.getToggleState());
    EXPECT_TRUE (panel->meterModeButton.button.getToggleState());
    EXPECT_TRUE (panel->vuInButton.button.getToggleState());
    EXPECT_TRUE (panel->vuOutButton.button.getToggleState());
    EXPECT_EQ (processor.getStateEntry ("qv_z47_clipmetermode", "EXTRA").toString(), "peak");
    EXPECT_EQ (processor.getStateEntry ("qv_z47_vumeterLRpos", "EXTRA").toString(), "out");
    EXPECT_EQ (processor.stateChangedMark, 0);

    // Building a panel applies stored options, but this must not touch the mark. The value 0 above
    // and the 1 kept here show that it is neither set nor cleared.
    processor.stateChangedMark = 1;
    Z47GUI second (processor);
    EXPECT_EQ (processor.stateChangedMark, 1);
}

TEST_F (PanelFixture, StoredEntriesChooseThePanelsStartingOptions)
{
    for (auto [key, value] : { std::pair { "qv_z47_theme", "Grey" }, { "qv_z47_clipmetercolour", "BLUE" },
                               { "qv_z47_clipmetermode", "RMS" }, { "qv_z47_vumeterLRpos", "in" },
                               { "qv_z47_metermode", "rms" } })
        processor.setStateEntry (value, key, "EXTRA");
    // The fixture's panel was built before these entries existed, so a second one on the same
    // processor shows what construction reads. "Grey" and "BLUE" also show that letter case does
    // not matter.
    Z47GUI stored (processor);
    EXPECT_EQ (stored.themeIndex, 2);
    EXPECT_EQ (stored.vuColour, 2);
    EXPECT_FALSE (stored.rmsPeakClipButton.button.getToggleState());
    EXPECT_EQ (processor.valueTable.clipMeterMode().load(), 0.0f);
    EXPECT_FALSE (stored.vuInButton.button.getToggleState());
    EXPECT_FALSE (stored.meterModeButton.button.getToggleState());
}

TEST_F (PanelFixture, SwapsFollowAutoAndRouteAndModeSwitches)
{
    panel->autoat.button.setToggleState (true, juce::sendNotificationSync);
    panel->instantSwaps = true;
    // The toggle ran before instantSwaps was set, so the handler is called again by hand; the
    // checks below then see the finished swap without waiting.
    panel->buttonClicked (&panel->autoat.button);
    // With AUTO on, the speed control takes the place of the attack knob and its groove button.
    EXPECT_TRUE (panel->autoAttackSpeed.slider.isVisible());
    EXPECT_FALSE (panel->attck.slider.isVisible());
    EXPECT_FALSE (panel->attackGroove.button.isVisible());

    panel->msbtn.slider.setValue (2.0, juce::sendNotificationSync);
    EXPECT_TRUE (panel->solomidsidebtn.button.isVisible());
    panel->msbtn.slider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_FALSE (panel->solomidsidebtn.button.isVisible());

    panel->ineq1onoff.button.setToggleState (true, juce::sendNotificationSync);
    // The value 1 brings up the input EQ set and hides the side-chain set. Band 1 was switched on
    // just above, so its band switch shows; band 2 is still off, so its switch stays hidden.
    panel->schsw.slider.setValue (1.0, juce::sendNotificationSync);
    EXPECT_TRUE (panel->inlpbellfreq.slider.isVisible());
    EXPECT_FALSE (panel->sclpbellfreq.slider.isVisible());
    EXPECT_TRUE (panel->inbandsw1.slider.isVisible());
    EXPECT_FALSE (panel->inbandsw2.slider.isVisible());
    EXPECT_FALSE (panel->sceq1onoff.button.isVisible());

    panel->limiterSwitch.setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (panel->brickThreshold.isVisible());
    EXPECT_TRUE (panel->limiterMeter.isVisible());
}

//==================================================================================================
TEST_F (PanelFixture, ControlsSitAtTheirGridPositionsAtEveryScale)
{
    struct Case
    {
        int width, height;
        const char* key;
        juce::Rectangle<int> expected;
    };
    // Each scale is brought to whole pixels by itself: the x of "trshld" is 41 at 1167 wide but
    // 83, not 82, at 2334. Bounds for one size can't be derived by doubling those of another.
    const Case cases[] = {
        { 1167, 346, "trshld", { 41, 75, 72, 85 } },      { 2334, 692, "trshld", { 83, 150, 144, 170 } },
        { 1750, 519, "trshld", { 62, 112, 107, 127 } },   { 1167, 346, "masvol", { 1057, 225, 72, 90 } },
        { 2334, 692, "masvol", { 2114, 450, 144, 180 } }, { 1167, 346, "hpass", { 300, 226, 72, 85 } },
        { 1167, 346, "delta", { 1135, 306, 16, 16 } },    { 2334, 692, "delta", { 2270, 613, 32, 32 } },
        { 1167, 346, "grMeter", { 518, 90, 130, 59 } },   { 2334, 692, "grMeter", { 1036, 179, 260, 118 } },
        { 1167, 346, "inReadout", { 530, 63, 45, 12 } },  { 2334, 692, "inReadout", { 1059, 127, 90, 24 } },
    };
    for (const auto& c : cases)
    {
        // setSize lays the children out before it returns, so the bounds can be read straight
        // away.
        panel->setSize (c.width, c.height);
        auto* component = panel->componentForKey (c.key);
        ASSERT_NE (component, nullptr) << c.key;
        EXPECT_EQ (component->getBounds(), c.expected) << c.key << " at " << c.width;
    }
    // A knob's drag distance follows its size: 2.5 times its width.
    panel->setSize (1167, 346);
    // The threshold knob is 72 wide at this size, and 2.5 x 72 = 180.
    EXPECT_EQ (panel->trshld.slider.getMouseDragSensitivity(), 180);
}

TEST_F (PanelFixture, TopBarPillsEndWhereTheBarEnds)
{
    panel->setSize (1167, 346);
    EXPECT_EQ (panel->bypss.button.getBounds().getPosition(), juce::Point<int> (3, 3));
    EXPECT_LE (panel->ecoButton.button.getRight(), 417);
    EXPECT_GE (panel->ecoButton.button.getRight(), 415);
    EXPECT_NEAR (panel->matchBox.getX(), 844.5, 0.5);
    // The M/S group starts 3 + 34 units plus the M/S pill's width before 1102.5.
    EXPECT_EQ (panel->sidechain.button.getRight(), juce::roundToInt (2 * (1102.5 - 3 - std::ceil (panel->msbtn.skin.preferredPillWidth (19.0f)))) / 2);
}

// Whether a panel pixel belongs to what a control shows and takes clicks on: a rotary knob's
// disc (its box also holds the foot under it), else the control's own hit test.
bool ownsPixel (juce::Component& c, int x, int y)
{
    // Turns the panel pixel into the control's own coordinates, which both the disc test and
    // hitTest need.
    const int lx = x - c.getX(), ly = y - c.getY();
    if (auto* s = dynamic_cast<juce::Slider*> (&c))
        if (skinStyleOf (c) == 1)
        {
            // The disc's centre sits above the middle of the box because the foot lies below it. A
            // 72 x 85 knob gets a radius of 28.8 around (36, 35.7), so its disc ends near y =
            // 64.5. Adding 0.5 tests the middle of the pixel, not its corner.
            const float r = 0.4f * (float) s->getWidth();
            const float dx = (float) lx + 0.5f - 0.5f * (float) s->getWidth();
            const float dy = (float) ly + 0.5f - 0.42f * (float) s->getHeight();
            return dx * dx + dy * dy <= r * r;
        }
    return c.hitTest (lx, ly);
}

bool clickableOverlap (juce::Component& a, juce::Component& b)
{
    // Just pixels inside both boxes can clash. Boxes that do not meet give an empty rectangle, the
    // loops do not run and the answer is false.
    const auto common = a.getBounds().getIntersection (b.getBounds());
    for (int y = common.getY(); y < common.getBottom(); ++y)
        for (int x = common.getX(); x < common.getRight(); ++x)
            if (ownsPixel (a, x, y) && ownsPixel (b, x, y))
                return true;
    return false;
}

TEST_F (PanelFixture, NoTwoControlsShownTogetherOverlapExceptByDesign)
{
    // The overlaps the grid means: the foot of the CLIP knob reaches under its RLS knob, and the
    // LINK key's top edge under the LINK % fader's foot.
    const std::set<std::pair<juce::String, juce::String>> meant = { { "clipper", "qv_z47_clipperrls_sldr" },
                                                                    { "link", "qv_z47_linkper" } };
    // Names a component by its layout key, as the list of meant overlaps does, and falls back to
    // the component's own name when no item of the table leads to it.
    auto keyOf = [this] (juce::Component* c) -> juce::String
    {
        for (const auto& item : panellayout::items)
            if (panel->componentForKey (item.key) == c)
                return item.key;
        return c->getName();
    };
    for (auto size : { juce::Point<int> (1167, 346), juce::Point<int> (2334, 692) })
    {
        panel->setSize (size.x, size.y);
        juce::Array<juce::Component*> shown;
        // Keeps just what can be seen and clicked: buttons and sliders that are visible, not fully
        // transparent and not empty. Meters and other children are left out.
        for (auto* c : panel->getChildren())
            if (c->isVisible() && c->getAlpha() > 0.0f && ! c->getBounds().isEmpty()
                && (dynamic_cast<juce::Button*> (c) != nullptr || dynamic_cast<juce::Slider*> (c) != nullptr))
                shown.add (c);
        // Guards against a test that passes because the filter let nearly nothing through.
        EXPECT_GT (shown.size(), 50);
        // Starting at i + 1 visits each pair once and never compares a control with itself.
        for (int i = 0; i < shown.size(); ++i)
            for (int j = i + 1; j < shown.size(); ++j)
            {
                if (! clickableOverlap (*shown[i], *shown[j]))
                    continue;
                auto a = keyOf (shown[i]), b = keyOf (shown[j]);
                // Child order decides which of the two comes first, so the keys are sorted to
                // match the list of meant overlaps, where the smaller key stands first.
                if (b < a)
                    std::swap (a, b);
                EXPECT_TRUE (meant.count ({ a, b }) == 1) << a << " overlaps " << b << " at " << size.x;
            }
    }
}

TEST (PanelLayoutTable, EveryKeyNamesAComponentAndLegendsStayInsideTheFace)
{
    PluginProcessor processor;
    Z47GUI panel (processor);
    for (const auto& item : panellayout::items)
    {
        // Top-bar items take no part in either check below, the component lookup or the legend
        // limits.
        if (item.op == panellayout::Op::topBar)
            continue;
        EXPECT_NE (panel.componentForKey (item.key), nullptr) << item.key;
        if (item.legend == nullptr)
            continue;
        const auto box = panellayout::legendBox (item);
        EXPECT_GT (box.w, 0.0f) << item.key;
        // A legend may touch the strip above or the rim below but not cross them.
        EXPECT_GE (box.y, panellayout::topStripHeight) << item.key;
        EXPECT_LE (box.y + box.h, panellayout::bottomRimTop) << item.key;
        // Sideways too: the text is centred in the box, so a box past the edge cuts it.
        EXPECT_GE (box.x, 0.0f) << item.key;
        EXPECT_LE (box.x + box.w, panellayout::gridWidth) << item.key;
    }
}

//==================================================================================================
TEST (PanelMeters, GettersReportTheLevelAndGainReductionOfAToneThroughTheProcessor)
{
    PluginProcessor processor;
    Z47GUI panel (processor);
    auto* threshold = processor.valueTreeState.getParameter ("trshld");
    // The host interface takes values from 0 to 1, so the plain threshold and ratio are converted
    // first. A low threshold and a steep ratio make the tone cause a clear gain reduction.
    threshold->setValueNotifyingHost (threshold->convertTo0to1 (-40.0f));
    auto* ratio = processor.valueTreeState.getParameter ("ratio");
    ratio->setValueNotifyingHost (ratio->convertTo0to1 (10.0f));

    constexpr int blockSize = 512;
    processor.prepareToPlay (48000.0, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int n = 0;
    // 200 blocks of 512 samples are 102400 samples, a little over two seconds at 48 kHz, which
    // gives the meters time to settle. Carrying n from block to block keeps the sine's phase
    // continuous; restarting it would put a jump at each block edge.
    for (int block = 0; block < 200; ++block, n += blockSize)
    {
        // processBlock works in place and overwrites the buffer, so the tone is written anew for
        // each block.
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (n + i) / 48000.0);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        processor.processBlock (buffer, midi);
    }

    // An amplitude of 0.5 is 20 log10 (0.5) = -6.02 dB. The RMS of a sine lies 3.01 dB lower, at
    // -9.03, and gets a wider tolerance.
    EXPECT_NEAR (panel.inPeak (0), -6.02f, 0.2f);
    EXPECT_NEAR (panel.inPeak (1), -6.02f, 0.2f);
    EXPECT_NEAR (panel.inRms (0), -9.03f, 1.0f);
    // The tone peaks about 34 dB over the threshold. At 10:1 that would mean a reduction of
    // roughly 30 dB, so 10 is a loose lower bound that does not hang on the exact knee or timing.
    EXPECT_GT (panel.gainReductionValue(), 10.0f);
    EXPECT_GT (panel.outPeak (0), -60.0f);
    EXPECT_GT (panel.engineBlockCountValue(), 0.0f);
    // The reader count is back at zero after the getters have returned; one that failed to sign
    // off would leave it raised.
    EXPECT_EQ (processor.engineReaders.load(), 0);

    // While a peak reset is pending the peak getters read the floor.
    processor.peaksResetting = 1;
    EXPECT_EQ (panel.inPeak (0), -100.0f);
    EXPECT_EQ (panel.outPeak (1), -100.0f);
    processor.peaksResetting = 0;

    processor.releaseResources();
}

TEST (PanelMeters, RingPositionIsTheKnobsPlaceInItsRange)
{
    juce::Slider slider;
    slider.setRange (0.0, 20.0);
    slider.setValue (5.0);
    // The place in the range is (5 - 0) / (20 - 0) = 0.25.
    EXPECT_FLOAT_EQ (Z47GUI::knobPosition (slider), 0.25f);
}

TEST (PanelPainting, RoutingChevronsTakeTheThemesInkAndFollowTheirSwitches)
{
    struct Case
    {
        int theme;
        double mixpos;
        juce::Point<int> onLine, offLine; // fine-grid pixels on the PRE and the POST chevron
        juce::uint32 ink;
    };
    // At mixpos 0 the chevron through (2076, 624) carries the ink, and at 1 the one through (2062,
    // 531); the other must stay blank.
    const Case cases[] = {
        { 0, 0.0, { 2076, 624 }, { 2062, 531 }, 0xffd6d7d7 },
        { 1, 0.0, { 2076, 624 }, { 2062, 531 }, 0xff2b2c2b },
        { 2, 1.0, { 2062, 531 }, { 2076, 624 }, 0xffc4c4c4 },
    };
    for (const auto& c : cases)
    {
        PluginProcessor processor;
        Z47GUI panel (processor);
        panel.applyTheme (c.theme);
        panel.mixpos.slider.setValue (c.mixpos, juce::sendNotificationSync);
        // At full size one panel unit is one fine-grid pixel, so the table's points index the
        // image directly.
        panel.setSize (2334, 692);
        juce::Image image (juce::Image::ARGB, 2334, 692, true, juce::SoftwareImageType());
        {
            // paint is called on its own, without the children, onto a cleared image with alpha. A
            // pixel with alpha 0 is therefore one the panel itself did not draw.
            juce::Graphics g (image);
            panel.paint (g);
        }
        const auto on = image.getPixelAt (c.onLine.x, c.onLine.y);
        EXPECT_GT (on.getAlpha(), 200) << c.theme;
        // Brightness is compared with a margin of 12, since smoothing at the line's edge can shift
        // the drawn colour slightly.
        EXPECT_NEAR (guitest::brightness (on), guitest::brightness (juce::Colour (c.ink)), 12) << c.theme;
        EXPECT_EQ (image.getPixelAt (c.offLine.x, c.offLine.y).getAlpha(), 0) << c.theme;
    }
}

//==================================================================================================
// The needle rests on the scale's 0 mark from the first paint, before any meter tick: in every
// theme and VU colour it stands out from the face along its length, pivot and tail in the box.
TEST (PanelVuNeedle, RestingNeedleShowsOverTheZeroMarkInEveryThemeAndColour)
{
    // Needle art: 260 x 118 frames, pivot at (130, 98), 92 long, 9 of tail, 0 dB at -0.3 pi.
    const float angle = -0.3f * juce::MathConstants<float>::pi;
    // The angle is measured from straight up, and y grows downwards, hence the minus. At -54
    // degrees the direction is about (-0.81, -0.59), up and to the left.
    const juce::Point<float> dir (std::sin (angle), -std::cos (angle));
    for (const auto size : { juce::Point<int> (1167, 346), juce::Point<int> (2334, 692) })
        for (int theme = 0; theme < 3; ++theme)
            for (int colour = 0; colour < 3; ++colour)
            {
                // A new panel for each combination keeps the needle at its starting rest, as no
                // meter update has run on it.
                PluginProcessor processor;
                Z47GUI panel (processor);
                panel.setSize (size.x, size.y);
                panel.applyTheme (theme);
                panel.setVuColour (colour, theme);
                auto* needle = panel.componentForKey ("grMeter");
                ASSERT_NE (needle, nullptr);

                const auto area = panel.vuArea();
                // Two snapshots of the same area, one with the needle and one with it hidden,
                // differ just where the needle is drawn, so the face and its colours cancel out.
                const auto shown = panel.createComponentSnapshot (area, true, 1.0f);
                needle->setVisible (false);
                const auto bare = panel.createComponentSnapshot (area, true, 1.0f);

                const auto b = needle->getBounds().toFloat();
                const float scale = b.getWidth() / 260.0f;
                // The art is centred vertically in the component, so the pivot is found from the
                // middle: up 59, half a frame, then down 98. For a 130 x 59 box the scale is 0.5,
                // the middle is at 59 art units, and the pivot lands 65 right of and 49 below the
                // corner.
                const auto pivot = b.getTopLeft() + juce::Point<float> (130.0f, b.getHeight() / scale / 2.0f - 59.0f + 98.0f) * scale;
                const auto box = panel.vuBoxRectangle();
                const auto where = juce::String (size.x) + " theme " + juce::String (theme) + " colour " + juce::String (colour);
                EXPECT_TRUE (box.contains (pivot)) << where;
                // The tail points away from the tip, so its end lies 9 art units against the
                // needle's direction.
                EXPECT_TRUE (box.contains (pivot - dir * (9.0f * scale))) << where;

                // Points along the shaft, past the pivot cap and short of the tip.
                int differing = 0, probes = 0;
                for (float r = 12.0f; r <= 84.0f; r += 4.0f, ++probes)
                {
                    // The snapshot begins at the corner of the VU area, so panel coordinates are
                    // shifted by its position before a pixel is read.
                    const auto p = (pivot + dir * (r * scale)).roundToInt() - area.getPosition();
                    const auto x = shown.getPixelAt (p.x, p.y), y = bare.getPixelAt (p.x, p.y);
                    const int diff = std::abs (x.getRed() - y.getRed()) + std::abs (x.getGreen() - y.getGreen())
                                     + std::abs (x.getBlue() - y.getBlue());
                    // The differences of the three channels are summed, so a shift of 31 in each,
                    // 93 together, already counts.
                    differing += diff > 90 ? 1 : 0;
                }
                // From 12 to 84 in steps of 4 there are 19 probes, and 19 * 3 / 4 is 14 in
                // integers. Up to five points may blend into the face or its markings.
                EXPECT_GE (differing, probes * 3 / 4) << where;
            }
}
