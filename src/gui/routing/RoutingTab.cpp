/*
 * Presents the routing panel's switch as a pill whose lit state and arrow are derived from open at
 * each paint. Changing open alone does not redraw it, so the change needs a repaint.
 */
#include "gui/routing/RoutingTab.h"

RoutingTab::RoutingTab() : juce::Button ("RoutingTab")
{
    setTitle ("Routing");
    setDescription ("Shows or hides the signal path.");
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (false);
}

PillSpec RoutingTab::routingPillSpec() const
{
    PillSpec spec;
    spec.label = "ROUTING";
    spec.on = open;
    spec.led = true;
    spec.mark = open ? 1 : 2; // pointing down while open, up while closed
    spec.outline = true;
    return spec;
}

void RoutingTab::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    drawPill (g, getLocalBounds().toFloat(), routingPillSpec(), highlighted, down);
}
