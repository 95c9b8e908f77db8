/*
 * Keeps a glow level per stage and moves it towards a goal on each refresh. A refresh first brings
 * snapshot and layout up to date, then compares the linked parameters with their last values to
 * start pulses, and finally merges hover, control and pulse into the levels that painting uses. It
 * asks for a repaint only when something visible changed. The fades advance by the time since the
 * last call, so refreshRouting has to be called repeatedly for them to finish.
 */
#include "gui/routing/RoutingView.h"

#include "platform/Clock.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
constexpr float firstStepSeconds = 0.1f, longestStepSeconds = 0.3f;
constexpr float pulseSeconds = 0.9f, fallSeconds = 0.35f, pulseShare = 0.85f;
constexpr float pulseFocusFloor = 0.3f, levelEpsilon = 0.004f;
constexpr int pulsedChangesAtMost = 2, recordedChanges = 3;
} // namespace

RoutingView::RoutingView (PluginProcessor* p) : processor (p)
{
    setName ("RoutingView");
    setOpaque (true);
    setTitle ("Routing");
    setDescription ("The signal path, drawn as a patchbay.");
    for (const auto& link : routing::buildLinkTable())
        linkControl (link);
    snapshot = readRoutingSnapshot();
    layout = routing::layoutPatchbay (snapshot);
    // lastValues runs parallel to linkedValues by index, so it is sized only after all links are
    // in.
    lastValues.assign (linkedValues.size(), 0.0f);
}

RoutingView::~RoutingView() = default;

void RoutingView::linkControl (const StageLink& link)
{
    links.push_back (link);
    // Each link is kept for hover and clicks, but only ids with a parameter behind them are
    // watched for movement. The stored pointer belongs to the processor's state, so the processor
    // must outlive its use here.
    if (processor != nullptr)
        if (auto* value = processor->valueTreeState.getRawParameterValue (link.id))
            linkedValues.push_back ({ link.id, value });
}

RoutingSnapshot RoutingView::readRoutingSnapshot() const
{
    return processor != nullptr ? routing::readRoutingSnapshot (*processor) : RoutingSnapshot {};
}

routing::StageTriple RoutingView::stagesForControl (const juce::String& id) const
{
    const auto* routeSwitch = processor != nullptr ? processor->valueTreeState.getRawParameterValue ("schsw") : nullptr;
    return routing::stagesForControl (links, id, routeSwitch != nullptr && routeSwitch->load() > 0.5f);
}

int RoutingView::effectiveStage (int stage) const
{
    if ((stage == routing::stage::autoAttack && snapshot.attackMode == 0)
        || (stage == routing::stage::autoRelease && snapshot.releaseMode == 0))
        return routing::stage::compressor;
    return stage;
}

void RoutingView::resetState()
{
    // Unprimed values make the next refresh record without pulsing, so changes made in the
    // meantime do not flash.
    valuesPrimed = false;
    levels.fill (0.0f);
    pulses.fill (0.0f);
    lastTickMs = 0;
}

void RoutingView::refreshRouting (const juce::String& controlId, bool emphasis)
{
    using routing::stageCount;

    const auto now = platform::millisecondCounter();
    // The unsigned difference stays right when the millisecond counter wraps. The cap turns a
    // pause of 2 seconds into a step of 0.3.
    const auto dt = lastTickMs == 0 ? firstStepSeconds
                                    : juce::jmin (longestStepSeconds, (float) (uint32_t) (now - lastTickMs) / 1000.0f);
    lastTickMs = now;

    bool dirty = false;
    // This comes before the pulses because effectiveStage reads attackMode and releaseMode from
    // the snapshot.
    if (const auto fresh = readRoutingSnapshot(); fresh != snapshot)
    {
        snapshot = fresh;
        layout = routing::layoutPatchbay (snapshot);
        dirty = true;
    }

    if (! linkedValues.empty())
    {
        int changes = 0;
        std::array<int, recordedChanges> moved { -1, -1, -1 };
        for (size_t i = 0; i < linkedValues.size(); ++i)
        {
            const auto* pointer = linkedValues[i].value;
            const auto value = pointer != nullptr ? pointer->load() : 0.0f;
            const auto previous = lastValues[i];
            if (valuesPrimed && (std::isnan (value) || std::isnan (previous) || value != previous))
            {
                if (changes < recordedChanges)
                    moved[(size_t) changes] = effectiveStage (stagesForControl (linkedValues[i].id)[0]);
                ++changes;
            }
            lastValues[i] = value;
        }
        // One or two moved parameters pulse their main stage. Three or more, as when many settings
        // change at once, pulse nothing.
        if (changes >= 1 && changes <= pulsedChangesAtMost)
            for (const auto stage : moved)
                if (stage >= 0 && stage < stageCount)
                    pulses[(size_t) stage] = 1.0f;
    }
    valuesPrimed = true;

    std::array<float, stageCount> targets {};
    // Stage -1 is ignored, and overlapping requests keep the brighter target.
    const auto raise = [&targets] (int stage, float to) {
        if (stage >= 0 && stage < stageCount)
            targets[(size_t) stage] = juce::jmax (targets[(size_t) stage], to);
    };
    focusStage = -1;
    if (controlId.isNotEmpty())
    {
        auto stages = stagesForControl (controlId);
        for (auto& stage : stages)
            stage = effectiveStage (stage);
        raise (stages[0], emphasis ? 1.0f : 0.6f);
        raise (stages[1], emphasis ? 0.75f : 0.45f);
        raise (stages[2], emphasis ? 0.75f : 0.45f);
        focusStage = stages[0];
    }
    // A stage under the mouse takes the focus from the control's stage.
    if (hoveredStage != -1)
    {
        raise (hoveredStage, 0.8f);
        focusStage = hoveredStage;
    }

    int pulseFocus = -1;
    auto strongest = pulseFocusFloor;
    for (int i = 0; i < stageCount; ++i)
    {
        auto& pulse = pulses[(size_t) i];
        // With a step of 0.1 s a fresh pulse drops from 1 to about 0.89, which makes the goal
        // about 0.76.
        pulse = juce::jmax (0.0f, pulse - dt / pulseSeconds);
        if (pulse > strongest)
        {
            strongest = pulse;
            pulseFocus = i;
        }
        const auto goal = juce::jmax (targets[(size_t) i], pulseShare * pulse);
        auto& level = levels[(size_t) i];
        // Levels jump up at once but fall gradually, a full glow taking 0.35 s.
        const auto next = level <= goal ? goal : juce::jmax (goal, level - dt / fallSeconds);
        if (std::abs (next - level) > levelEpsilon)
        {
            level = next;
            dirty = true;
        }
    }

    // A pulse gets the focus only when neither a control nor the mouse claims it.
    const auto focus = focusStage != -1 ? focusStage : pulseFocus;
    if (focus != shownFocus)
    {
        shownFocus = focus;
        repaint();
    }
    else if (dirty)
    {
        repaint();
    }
}

void RoutingView::setHoveredStage (int stage)
{
    if (stage == hoveredStage)
        return;
    hoveredStage = stage;
    refreshRouting ({}, false);
}

juce::Point<float> RoutingView::designPoint (const juce::MouseEvent& e) const
{
    // A view without width has scale 0, so the division is skipped.
    const auto s = viewScale();
    return s > 0.0f ? e.position / s : juce::Point<float>();
}

void RoutingView::mouseMove (const juce::MouseEvent& e)
{
    using namespace patchbay;
    const auto p = designPoint (e);
    const auto stage = stageAt (p);
    setHoveredStage (stage);
    setMouseCursor (routing::isLinkedStage (links, stage) ? juce::MouseCursor::PointingHandCursor
                                                          : juce::MouseCursor::NormalCursor);
    const auto key = helpKeyAt (p);
    const auto inBoxBand = (p.y >= audioBandTop && p.y <= audioBandBottom) || (p.y >= detectorBandTop && p.y <= detectorBandBottom);
    // Between boxes inside a band the last help key is kept; outside both bands an empty key
    // clears it.
    if (key.isNotEmpty() || ! inBoxBand)
        hoverHelpKey = key;
}

void RoutingView::mouseExit (const juce::MouseEvent&)
{
    if (hoveredStage != -1)
    {
        hoveredStage = -1;
        refreshRouting ({}, false);
    }
    hoverHelpKey.clear();
}

void RoutingView::mouseDown (const juce::MouseEvent& e)
{
    const auto stage = stageAt (designPoint (e));
    // The callback is tested too, since calling an empty std::function throws.
    if (stage != -1 && routing::isLinkedStage (links, stage) && onStageClicked)
        onStageClicked (stage);
}
