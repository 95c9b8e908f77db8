#pragma once

#include "gui/routing/PatchbayLayout.h"
#include "gui/routing/RoutingSnapshot.h"
#include "gui/routing/StageLinks.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

class PluginProcessor;

// The routing panel under the main panel: the live signal path drawn as a patchbay. It lights the
// stages of the hovered control, pulses the stages whose parameters move and reports clicks on
// stages that panel controls are tied to. Message thread only; it never writes to the processor.
class RoutingView : public juce::Component
{
public:
    explicit RoutingView (PluginProcessor* processor);
    ~RoutingView() override;

    void paint (juce::Graphics& g) override;
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;

    // Forgets the recorded values, glow levels, pulses and last refresh time (the panel opens).
    void resetState();
    // Re-reads the path and animates the glow for the control under the mouse (an empty id for none).
    void refreshRouting (const juce::String& controlId, bool emphasis);
    void setHoveredStage (int stage);

    RoutingSnapshot readRoutingSnapshot() const;
    routing::StageText describeStage (int stage) const { return routing::describeStage (snapshot, stage); }
    juce::String summarisePath (const PatchbayLayout& l) const { return routing::summarisePath (snapshot, l); }
    routing::StageTriple stagesForControl (const juce::String& id) const;
    int stageAt (juce::Point<float> p) const { return routing::stageAt (layout, snapshot, p); }
    juce::String helpKeyAt (juce::Point<float> p) const { return routing::helpKeyAt (layout, snapshot, p); }
    // Pixels per design unit.
    float viewScale() const { return (float) getWidth() / patchbay::designWidth; }

    std::function<void (int)> onStageClicked; // a linked stage was clicked (stage index)

    struct LinkedValue
    {
        juce::String id;
        std::atomic<float>* value = nullptr;
    };

    std::vector<StageLink> links;
    std::vector<LinkedValue> linkedValues;
    std::vector<float> lastValues;
    bool valuesPrimed = false;

    // Colours taken from the editor's background picture.
    int themeIndex = 1;
    juce::Colour backdropColour { 0xffc0b6b0 }, faceColour { 0xffe6dbd5 };
    bool derivedColours = true;

    RoutingSnapshot snapshot;
    std::array<float, routing::stageCount> levels {}, pulses {};
    int hoveredStage = -1, focusStage = -1, shownFocus = -1;
    uint32_t lastTickMs = 0;
    juce::String hoverHelpKey; // help key of the point under the mouse
    PatchbayLayout layout;
    bool smallText = false;

private:
    void linkControl (const StageLink& link);
    // 28 and 29 stand for the compressor while their mode is off.
    int effectiveStage (int stage) const;
    juce::Point<float> designPoint (const juce::MouseEvent& e) const;

    PluginProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RoutingView)
};
