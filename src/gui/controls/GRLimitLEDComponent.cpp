/*
 * Polls a flag on a timer and fades a lit lamp frame over a dark one by its value. A rise is taken
 * at once, while a fall runs through the ramp over its steps. The result is compared in 0 to 255
 * steps, so a tick without a visible change causes no repaint.
 */
#include "gui/controls/GRLimitLEDComponent.h"

GRLimitLEDComponent::GRLimitLEDComponent (std::function<float()> flagProvider) : provider (std::move (flagProvider))
{
    meters::resetRamp (ramp, 0.01f, 0.0f);
    setTheme (1);
    startTimer (0, tickMs);
}

GRLimitLEDComponent::~GRLimitLEDComponent() { stopTimer (0); }

void GRLimitLEDComponent::setTheme (int theme)
{
    static const char* names[] = { "lamp_dark", "lamp_bright", "lamp_grey" };
    if (theme >= 0 && theme <= 2)
        frames.set (names[theme], 2);
    else
        frames.clear();
    repaint();
}

void GRLimitLEDComponent::timerCallback (int timerId)
{
    if (timerId != 0)
        return;

    if (idle != 0)
    {
        ramp.setCurrentAndTargetValue (0.0f);
        update();
        return;
    }

    const auto value = provider();
    if (value > ramp.getCurrentValue())
        ramp.setCurrentAndTargetValue (value);
    else
        ramp.setTargetValue (value);
    // One step plus 100 skipped ones advance the ramp by 101 samples per tick.
    ramp.getNextValue();
    ramp.skip (100);
    update();
}

void GRLimitLEDComponent::update()
{
    // A lit opacity of 0.2 is stored as 51.
    const auto opacity = meters::roundHalfAway (255.0 * (double) getLitOpacity());
    if (opacity != paintedOpacity)
    {
        paintedOpacity = opacity;
        repaint();
    }
}

void GRLimitLEDComponent::paint (juce::Graphics& g)
{
    const auto area = meters::frameArea (frames, getLocalBounds());
    meters::drawFrame (g, frames, 0, area);
    if (frames.size() > 1)
    {
        g.setOpacity (getLitOpacity());
        meters::drawFrame (g, frames, 1, area);
    }
}
