/*
 * Draws a short pulsing highlight around given rectangles, driven by elapsed time, not by counting
 * frames. Starting a glow stores the rectangles and start time and runs the timer; each tick
 * repaints until the duration has passed, then stops the timer, clears the list and hides the
 * component. Painting and ticking both measure from the same start time, so late ticks skip frames
 * without stretching the glow.
 */
#include "gui/routing/ControlGlow.h"

#include "gui/routing/PatchbayLayout.h"
#include "platform/Clock.h"

#include <cmath>

ControlGlow::ControlGlow()
{
    setName ("ControlGlow");
    setInterceptsMouseClicks (false, false);
    setVisible (false);
}

void ControlGlow::startGlow (std::vector<juce::Rectangle<float>> newRects, juce::Colour newColour)
{
    if (newRects.empty())
    {
        stop();
        return;
    }
    rects = std::move (newRects);
    colour = newColour;
    startMs = platform::millisecondCounter();
    setVisible (true);
    toFront (false);
    startTimer (frameMs);
    repaint();
}

void ControlGlow::stop()
{
    stopTimer();
    rects.clear();
    setVisible (false);
}

float ControlGlow::intensityAt (float t)
{
    // Squaring the sine doubles its two cycles into four peaks; the first, at t = 0.125, reaches
    // 0.9625, the last, at 0.875, about 0.74.
    const auto wave = std::sin (4.0f * juce::MathConstants<float>::pi * t);
    return wave * wave * (1.0f - 0.3f * t);
}

void ControlGlow::paint (juce::Graphics& g)
{
    // Unsigned subtraction keeps the elapsed time right when the 32-bit counter wraps mid-glow.
    const auto t = (float) (uint32_t) (platform::millisecondCounter() - startMs) / (float) durationMs;
    if (t >= 1.0f || rects.empty())
        return;
    const auto intensity = intensityAt (t);
    const auto s = juce::jmax ((float) getWidth() / patchbay::designWidth, 0.6f);
    const auto tinted = [this] (float alpha) { return colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)); };

    for (const auto& r : rects)
    {
        const auto m = juce::jmax (0.06f * juce::jmin (r.getWidth(), r.getHeight()), 2.0f * s);
        const juce::Rectangle<float> grown (r.getX() - m, r.getY() - m, juce::jmax (0.0f, r.getWidth() + 2.0f * m),
                                            juce::jmax (0.0f, r.getHeight() + 2.0f * m));
        const auto v = juce::jmin (grown.getWidth(), grown.getHeight()) / 2.0f;
        g.setColour (tinted (0.14f * intensity));
        g.fillRoundedRectangle (grown, v);
        // Outermost ring first, alpha factor 0.17, so the brightest, 0.95, lands on top.
        for (int n = 3; n >= 0; --n)
        {
            const auto e = 1.7f * (float) n * s;
            g.setColour (tinted ((0.95f - 0.26f * (float) n) * intensity));
            g.drawRoundedRectangle (grown.expanded (e), e + v, n > 0 ? 1.6f * s : 2.0f * s);
        }
    }
}

void ControlGlow::timerCallback()
{
    if ((uint32_t) (platform::millisecondCounter() - startMs) >= durationMs)
        stop();
    else
        repaint();
}
