/*
 * Decides which mouse positions and wheel moves reach the slider. JUCE asks hitTest first, and a
 * false answer lets the click go to whatever lies beneath. Shapes are worked out from the current
 * size at each test, so resizing needs no update.
 */
#include "gui/controls/MSlider.h"

#include "gui/controls/WheelSlider.h"

MSlider::MSlider (const juce::String& name) : juce::Slider (name)
{
    hitPath.setUsingNonZeroWinding (true);
}

void MSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheelMayTurnSlider (wheel))
        juce::Slider::mouseWheelMove (e, wheel);
}

bool MSlider::insideExtraRectangle (float x, float y)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    lastExtraX = w * extraX;
    lastExtraY = h * extraY;
    lastExtraW = w * extraW;
    lastExtraH = h * extraH;
    return getLastExtraRectangle().contains (x, y);
}

bool MSlider::hitTest (int xi, int yi)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto x = (float) xi, y = (float) yi;

    switch (hitMode)
    {
        case 1:
            return juce::Rectangle<float> (w * rectX, h * rectY, w * rectW, h * rectH).contains (x, y);

        case 2:
        {
            // Evaluated before the circle test, not after the ||, so the stored extra rectangle is
            // refreshed even when the circle is hit.
            const bool inExtra = insideExtraRectangle (x, y);
            const auto dx = x - w / 2.0f * circleCentreX;
            const auto dy = y - h / 2.0f * circleCentreY;
            // A 100 by 80 slider with circleRadius 1 gets a radius of 40.
            const auto r = (float) juce::jmin (getHeight() / 2, getWidth() / 2) * circleRadius;
            return dx * dx + dy * dy <= r * r || inExtra;
        }

        case 4:
        {
            const bool inExtra = insideExtraRectangle (x, y);
            const float u = bandSide != 0.0f ? 0.17f : 0.83f;
            const float t = (bandSide != 0.0f ? 0.82f : 0.18f) * w;
            hitPath.clear();
            hitPath.startNewSubPath (t, 0.0f);
            // With bandSide non-zero the curve starts and ends at 0.82 of the width and bulges
            // left; with 0 it is mirrored.
            hitPath.cubicTo (u * w, 0.2f * h, u * w, 0.6f * h, t, 0.8f * h);
            juce::Path outline;
            juce::PathStrokeType (w * bandThickness).createStrokedPath (outline, hitPath);
            return outline.contains (x, y) || inExtra;
        }

        default:
            return true;
    }
}
