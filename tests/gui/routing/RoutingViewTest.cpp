// The routing view: following the processor, lighting hovered and moved stages, the mouse.
#include "gui/GuiTestSupport.h"
#include "gui/routing/RoutingView.h"
#include "platform/Clock.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
namespace st = routing::stage;

struct RoutingViewFixture : ::testing::Test
{
    platform::TestClock clock;
    platform::ScopedTestClock scopedClock { clock };
    PluginProcessor processor;
    RoutingView view { &processor };

    RoutingViewFixture()
    {
        // resetState() leaves lastTickMs at 0, the mark for no refresh yet. The clock starts away
        // from 0 so that a real time cannot be taken for that mark.
        clock.milliseconds = 1000;
        view.setSize (1167, 200);
    }

    void set (const char* id, float value)
    {
        auto* parameter = processor.valueTreeState.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // Moves the clock first and then refreshes, so the view sees ms as the time passed. The
    // defaults stand for 100 ms with no control under the mouse.
    void tick (const juce::String& id = {}, bool emphasis = false, uint32_t ms = 100)
    {
        clock.milliseconds = clock.milliseconds.load() + ms;
        view.refreshRouting (id, emphasis);
    }

    // Collects in rising stage order, so expected lists must be sorted by stage number and not by
    // importance.
    std::vector<int> litStages() const
    {
        std::vector<int> lit;
        for (int i = 0; i < routing::stageCount; ++i)
            if (view.levels[(size_t) i] > 0.0f)
                lit.push_back (i);
        return lit;
    }

    // Searches layout.slots only and gives the origin when the stage is not there. The S/C HPF has
    // a slot of its own in the layout, which is why the click test uses scHpfSlot directly.
    juce::Point<float> centreOf (int stage) const
    {
        for (const auto& slot : view.layout.slots)
            if (slot.stage == stage)
                return slot.bounds().getCentre();
        return {};
    }

    // Takes design coordinates and scales them to the view's present size, so the same points work
    // at any size.
    juce::MouseEvent at (juce::Point<float> designPoint)
    {
        return guitest::mouseEvent (view, designPoint * view.viewScale(), juce::ModifierKeys());
    }
};
} // namespace

TEST (RoutingLinks, TheTableTiesControlsToTheirStages)
{
    const auto links = routing::buildLinkTable();
    EXPECT_EQ (links.size(), 72u);

    struct Case
    {
        const char* id;
        routing::StageTriple stages;
    };
    // The first stage of a triple is the main one and gets the strongest light; unused places hold
    // -1. Lookup respects case: "Trshld" finds nothing, while "trshld" belongs to the compressor.
    for (const auto& c : { Case { "intrim", { 1, 19, 20 } }, Case { "msbtn", { 2, 15, 27 } },
                           Case { "tt_clipmeter", { 4, -1, -1 } }, Case { "qv_z47_linkper", { 7, -1, -1 } },
                           Case { "autoat", { 28, 7, -1 } }, Case { "qv_z47_releasegroove_btn", { 29, 7, -1 } },
                           Case { "modvin", { 8, 9, -1 } }, Case { "mixpos", { 13, 11, -1 } },
                           Case { "tt_match", { 16, 17, -1 } }, Case { "bypss", { 26, 18, -1 } },
                           Case { "Trshld", { -1, -1, -1 } }, Case { "", { -1, -1, -1 } } })
        EXPECT_EQ (routing::stagesForControl (links, c.id, false), c.stages) << c.id;

    // These ids serve both EQs, and the flag decides: true gives IN EQ (6), false gives S/C EQ
    // (22).
    for (const auto* id : { "schsw", "tempInshelfBellLow", "tempshelfBell" })
    {
        EXPECT_EQ (routing::stagesForControl (links, id, true), (routing::StageTriple { 6, -1, -1 })) << id;
        EXPECT_EQ (routing::stagesForControl (links, id, false), (routing::StageTriple { 22, -1, -1 })) << id;
    }
    EXPECT_EQ (routing::stagesForControl (links, "shelfBellTemp", true), (routing::StageTriple { -1, -1, -1 }));

    EXPECT_FALSE (routing::isLinkedStage (links, st::in));
    EXPECT_TRUE (routing::isLinkedStage (links, st::output));
    EXPECT_FALSE (routing::isLinkedStage (links, -1));
}

TEST_F (RoutingViewFixture, IsOpaqueAndNamedAndFollowsTheProcessor)
{
    EXPECT_TRUE (view.isOpaque());
    EXPECT_EQ (view.getTitle(), "Routing");
    EXPECT_EQ (view.getDescription(), "The signal path, drawn as a patchbay.");
    EXPECT_FALSE (view.valuesPrimed);
    EXPECT_EQ (view.lastValues.size(), view.linkedValues.size());
    EXPECT_FALSE (view.linkedValues.empty());

    set ("mixpos", 0.0f);
    tick();
    EXPECT_EQ (view.snapshot.mixPost, 0);
    EXPECT_EQ (view.layout.slot (view.layout.mixIndex).stage, st::mix);
    EXPECT_EQ (view.layout.mixIndex, 12) << "the layout was rebuilt for MIX PRE";
}

TEST_F (RoutingViewFixture, HoveringAControlLightsItsStages)
{
    // The first refresh only records the parameter values, so the light after the second one comes
    // from the hover alone.
    tick();
    tick ("intrim");
    EXPECT_EQ (litStages(), (std::vector<int> { st::trimIn, st::dry, st::scIn }));
    // Hover gives the main stage 0.6 and the others three quarters of that, 0.45. With emphasis
    // the same ratio gives 1 and 0.75.
    EXPECT_FLOAT_EQ (view.levels[st::trimIn], 0.6f);
    EXPECT_FLOAT_EQ (view.levels[st::dry], 0.45f);
    EXPECT_EQ (view.shownFocus, st::trimIn);

    tick ("intrim", true);
    EXPECT_FLOAT_EQ (view.levels[st::trimIn], 1.0f);
    EXPECT_FLOAT_EQ (view.levels[st::scIn], 0.75f);

    // Levels fall at 1 / 0.35 per second once the mouse leaves.
    tick();
    EXPECT_NEAR (view.levels[st::trimIn], 1.0f - 0.1f / 0.35f, 1e-4f);
    EXPECT_EQ (view.shownFocus, -1);
    // Six steps make 0.6 s, well past the 0.35 s that a full level needs to fall, so the levels
    // must also stop at 0.
    for (int i = 0; i < 5; ++i)
        tick();
    EXPECT_TRUE (litStages().empty());
}

TEST_F (RoutingViewFixture, AttackAndReleaseMarksStandForTheCompressorWhileTheirModeIsOff)
{
    // With both attack modes off there is no mark to light, so the compressor moves up to main
    // stage and gets 0.6 instead of 0.45.
    set ("autoat", 0.0f);
    set ("qv_z47_attackgroove_btn", 0.0f);
    tick();
    tick ("autoat");
    EXPECT_EQ (litStages(), (std::vector<int> { st::compressor }));
    EXPECT_FLOAT_EQ (view.levels[st::compressor], 0.6f);

    set ("autoat", 1.0f);
    // Clears the light left from the first half, so that the levels below come from this hover
    // alone.
    view.resetState();
    tick ("autoat");
    EXPECT_EQ (litStages(), (std::vector<int> { st::compressor, st::autoAttack }));
    EXPECT_FLOAT_EQ (view.levels[st::autoAttack], 0.6f);
    EXPECT_FLOAT_EQ (view.levels[st::compressor], 0.45f);
    tick ("autoat", true);
    EXPECT_FLOAT_EQ (view.levels[st::autoAttack], 1.0f);
    EXPECT_FLOAT_EQ (view.levels[st::compressor], 0.75f);
}

TEST_F (RoutingViewFixture, AMovedParameterPulsesItsStageAndTheBoxDescribesIt)
{
    tick(); // records the values
    EXPECT_TRUE (view.valuesPrimed);
    EXPECT_TRUE (litStages().empty()) << "the first refresh pulses nothing";

    set ("trshld", -20.0f);
    tick();
    EXPECT_EQ (litStages(), (std::vector<int> { st::compressor }));
    // A pulse starts at 0.85 and fades over 0.9 s. The refresh that notices the change already
    // takes off its own 0.1 s, which leaves about 0.756.
    EXPECT_NEAR (view.levels[st::compressor], 0.85f * (1.0f - 0.1f / 0.9f), 1e-4f);
    EXPECT_EQ (view.shownFocus, st::compressor);

    // After n steps 1 - n / 9 of the pulse is left, before the factor 0.85: 0.333 after six and
    // 0.222 after seven. The count includes the refresh that ends the description, hence 7. The
    // limit of 20 keeps a stuck focus from looping forever.
    int describedFor = 1;
    while (view.shownFocus == st::compressor && describedFor < 20)
    {
        tick();
        ++describedFor;
    }
    EXPECT_EQ (describedFor, 7) << "described while the pulse is above 0.3";
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_NEAR (view.levels[st::compressor], 0.0f, 1e-3f) << "gone within about 0.9 s";
}

TEST_F (RoutingViewFixture, ThreeMovedParametersLightNothing)
{
    tick();
    set ("trshld", -20.0f);
    set ("ratio", 8.0f);
    set ("soul", 50.0f);
    tick();
    EXPECT_TRUE (litStages().empty());

    // Two moved parameters still light their stages, so the limit lies between two and three. It
    // also shows that the earlier three values were recorded, or the compressor would light up as
    // well.
    set ("soul", 10.0f);
    set ("masvol", 3.0f);
    tick();
    EXPECT_EQ (litStages(), (std::vector<int> { st::soul, st::mainOut }));
}

TEST_F (RoutingViewFixture, TimeStepsStartAtATenthAndAreCappedAfterAPause)
{
    tick ("intrim", true);
    EXPECT_FLOAT_EQ (view.levels[st::trimIn], 1.0f);
    tick ({}, false, 5000); // a long pause counts as 0.3 s
    EXPECT_NEAR (view.levels[st::trimIn], 1.0f - 0.3f / 0.35f, 1e-4f);

    view.resetState();
    EXPECT_EQ (view.lastTickMs, 0u);
    EXPECT_FLOAT_EQ (view.levels[st::trimIn], 0.0f);
    // Light goes on at once, whatever the time step. Only the fall depends on time, so the second
    // refresh at the same clock value leaves the level at 1.
    tick ("intrim", true, 0);
    tick ({}, false, 0); // the clock did not move: no time passed
    EXPECT_FLOAT_EQ (view.levels[st::trimIn], 1.0f);
}

TEST_F (RoutingViewFixture, MouseHoverSetsTheStageCursorAndHelpKey)
{
    tick();
    const auto comp = view.layout.slot (view.layout.compIndex);
    view.mouseMove (at (comp.bounds().getCentre()));
    EXPECT_EQ (view.hoveredStage, st::compressor);
    // The stage under the mouse gets 0.8, more than the 0.6 from a hovered control, and gets it in
    // mouseMove without waiting for a refresh.
    EXPECT_FLOAT_EQ (view.levels[st::compressor], 0.8f);
    EXPECT_EQ (view.shownFocus, st::compressor);
    EXPECT_EQ (view.hoverHelpKey, "tt_rt_comp");
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    // The gap beside the box keeps the key; empty space above the boxes clears it.
    view.mouseMove (at ({ comp.right() + 5.0f, 40.0f }));
    EXPECT_EQ (view.hoveredStage, -1);
    EXPECT_EQ (view.hoverHelpKey, "tt_rt_comp");
    view.mouseMove (at ({ comp.right() + 5.0f, 15.0f }));
    EXPECT_EQ (view.hoverHelpKey, "");

    // IN is found as a hovered stage but has no linked control, so the cursor stays normal. The
    // hand marks stages that a click would report.
    view.mouseMove (at (centreOf (st::in)));
    EXPECT_EQ (view.hoveredStage, st::in);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    view.mouseExit (at ({}));
    EXPECT_EQ (view.hoveredStage, -1);
    EXPECT_TRUE (view.hoverHelpKey.isEmpty());
}

TEST_F (RoutingViewFixture, ClicksReportOnlyLinkedStages)
{
    std::vector<int> clicked;
    view.onStageClicked = [&clicked] (int stage) { clicked.push_back (stage); };
    view.mouseDown (at (centreOf (st::in)));
    // A point below the boxes that hits no linked stage, so the callback must stay silent.
    view.mouseDown (at ({ 600.0f, 180.0f }));
    EXPECT_TRUE (clicked.empty());
    view.mouseDown (at (centreOf (st::output)));
    view.mouseDown (at (view.layout.scHpfSlot.bounds().getCentre()));
    EXPECT_EQ (clicked, (std::vector<int> { st::output, st::scHpf }));

    view.onStageClicked = nullptr;
    view.mouseDown (at (centreOf (st::output))); // no callback, no crash
}

TEST_F (RoutingViewFixture, HalfSizeViewHitsTheSameStages)
{
    view.setSize (700, 120);
    tick();
    const auto centre = view.layout.slot (view.layout.mixIndex).bounds().getCentre();
    view.mouseMove (at (centre));
    EXPECT_EQ (view.hoveredStage, st::mix);
    EXPECT_EQ (view.hoverHelpKey, "mix");
}

TEST_F (RoutingViewFixture, EveryHelpKeyThePatchbayHandsOutHasItsSentence)
{
    juce::StringArray keys;
    for (const auto msMode : { 0, 1 })
        for (const auto mode : { 0, 1 })
        {
            RoutingSnapshot s;
            // The modes move together, so four snapshots cover DI and MID, marks off and on, and
            // O2 before and after MIX.
            s.msMode = msMode, s.attackMode = mode, s.releaseMode = mode, s.o2Post = mode;
            const auto l = routing::layoutPatchbay (s);
            // Samples the whole design area, every unit down and every second unit across, which
            // is 200 by 584 points per snapshot. A help area narrower than 2 units could slip
            // through.
            for (float y = 0.0f; y < 200.0f; y += 1.0f)
                for (float x = 0.0f; x < 1167.0f; x += 2.0f)
                    keys.addIfNotAlreadyThere (routing::helpKeyAt (l, s, { x, y }));
        }
    keys.removeEmptyStrings();
    // Keeps the loop below from passing on an empty or nearly empty list.
    EXPECT_GE (keys.size(), 30);
    for (const auto& key : keys)
        EXPECT_TRUE (processor.getHelpText (key).isNotEmpty()) << key;
}
