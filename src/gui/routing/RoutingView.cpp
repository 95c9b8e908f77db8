#include "gui/routing/RoutingView.h"

RoutingView::RoutingView (PluginProcessor* p) : processor (p)
{
    setName ("RoutingView");
}

RoutingView::~RoutingView() = default;

void RoutingView::paint (juce::Graphics& g) { g.fillAll (backdropColour); }

void RoutingView::resetState()
{
    refreshCount = 0;
}

void RoutingView::refreshRouting (const juce::String&, bool)
{
    ++refreshCount;
}
