/*
 * Keeps the sum of two slider values constant while one of them is dragged with the chosen
 * modifier keys held. A matching press stores both values and the name of the pressed component,
 * then starts the timer. Each tick, and the release once more, reads the dragged slider and sets
 * the other to the stored sum minus that reading. Both sliders are held by reference and must
 * outlive this object.
 */
#include "gui/controls/CrossMovement.h"

#include <cmath>

CrossMovement::CrossMovement (juce::Slider& a, juce::Slider& b, bool isBidirectional)
    : sliderA (a), sliderB (b), bidirectional (isBidirectional)
{
    for (auto* s : { &sliderA, &sliderB })
    {
        s->addListener (this);
        // The true also delivers mouse events from the slider's child components.
        s->addMouseListener (this, true);
    }
}

CrossMovement::~CrossMovement()
{
    stopTimer (stepTimerId);
    for (auto* s : { &sliderA, &sliderB })
    {
        s->removeListener (this);
        s->removeMouseListener (this);
    }
    // Destruction in the middle of a gesture still sends the closing false, so a listener that saw
    // true is not left active.
    if (active && onActive)
        onActive (false);
}

double CrossMovement::toDecibels (double gain)
{
    if (gain <= 0.0)
        return -100.0;
    return juce::jmax (-100.0, 20.0 * std::log10 (gain));
}

double CrossMovement::readValue (const juce::Slider& s) const
{
    return gainMode ? toDecibels (s.getValue()) : s.getValue();
}

bool CrossMovement::modifiersMatch (const juce::ModifierKeys& mods) const
{
    const bool shift = mods.isShiftDown(), ctrl = mods.isCtrlDown();
    // The other key must be up, so shift with ctrl does not start a shiftOnly gesture; modifiers
    // is compared as a whole value, not as a bit mask.
    return (modifiers == shiftOnly && shift && ! ctrl) || (modifiers == ctrlOnly && ctrl && ! shift)
           || (modifiers == shiftAndCtrl && shift && ctrl);
}

void CrossMovement::mouseDown (const juce::MouseEvent& e)
{
    const bool wasActive = active;
    if (modifiersMatch (e.mods))
    {
        sourceName = e.eventComponent != nullptr ? e.eventComponent->getName() : juce::String();
        active = true;
        startTimer (stepTimerId, stepIntervalMs);
        lastSource = readValue (sliderA);
        lastFollower = readValue (sliderB);
    }
    if (active && ! wasActive && onActive)
        onActive (true);
}

void CrossMovement::mouseUp (const juce::MouseEvent&)
{
    // Mirror the movement since the last tick, so the pair keeps its sum after the release.
    if (active)
        step();

    stopTimer (stepTimerId);
    sourceName = "empty";
    const bool wasActive = active;
    active = false;
    if (wasActive && onActive)
        onActive (false);
}

void CrossMovement::timerCallback (int timerId)
{
    if (timerId == stepTimerId)
        step();
}

void CrossMovement::step()
{
    if (! drive (sliderA, sliderB) && bidirectional)
        drive (sliderB, sliderA);
}

bool CrossMovement::drive (juce::Slider& source, juce::Slider& follower)
{
    if (! active)
        return false;
    const auto& name = source.getName();
    if (! (name == sourceName || name.equalsIgnoreCase (sourceName)))
        return false;
    // With stored values 0 and -3 dB, a source now at 2 gives 0 - 2 - 3 = -5 for the follower. The
    // stored pair enters only as a sum, so the same formula serves when sliderB is the source.
    const auto sourceValue = readValue (source);
    if (sourceValue == lastSource)
        return false;

    if (gainMode)
    {
        const auto d = lastSource - sourceValue + lastFollower;
        // At or below the -100 dB floor of toDecibels the gain becomes exactly 0, which reads back
        // as -100.
        follower.setValue (d > -100.0 ? std::pow (10.0, d / 20.0) : 0.0, juce::sendNotificationAsync);
    }
    else
        follower.setValue (lastSource - sourceValue + lastFollower, juce::sendNotificationAsync);

    lastSource = sourceValue;
    // Reads the follower back instead of keeping the computed value, since the slider may limit it
    // to its range.
    lastFollower = readValue (follower);
    return true;
}
