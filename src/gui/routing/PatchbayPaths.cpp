/*
 * Builds the two curves used for cables: one that hangs freely and one that follows a row.
 */
#include "gui/routing/PatchbayPaths.h"

#include <cmath>

namespace routing
{
juce::Path makeSagPath (juce::Point<float> from, juce::Point<float> to, float extraSag)
{
    const auto d = to.x - from.x;
    // For d = 10.85 this is (3.472 + 3) * 1.33, about 8.6. A level cable hangs three quarters of
    // that, about 6.5, at its middle.
    const auto s = (juce::jlimit (3.0f, 16.0f, 0.32f * d + 3.0f) + extraSag) * 1.33f;
    juce::Path path;
    path.startNewSubPath (from);
    path.cubicTo (from.x + 0.15f * d, from.y + s, to.x - 0.15f * d, to.y + s, to.x, to.y);
    return path;
}

juce::Path makeBracketPath (juce::Point<float> from, float rowY, juce::Point<float> to, float r)
{
    // The corner starts r short of the row: from y = 57 to a row at 20 with r = 6, the line stops
    // at 26.
    const auto towardsRow = [rowY, r] (float y) { return y > rowY ? rowY + r : rowY - r; };
    // The corners assume that `to` lies more than 2 r to the right of `from`; otherwise the run
    // would double back.
    const auto a = from.x + r, b = to.x - r;
    const auto run = b - a;
    const auto sag = juce::jlimit (0.0f, 3.5f, 0.006f * std::abs (run));
    juce::Path path;
    path.startNewSubPath (from);
    path.lineTo (from.x, towardsRow (from.y));
    path.quadraticTo (from.x, rowY, a, rowY);
    path.cubicTo (a + 0.3f * run, rowY + sag, b - 0.3f * run, rowY + sag, b, rowY);
    path.quadraticTo (to.x, rowY, to.x, towardsRow (to.y));
    path.lineTo (to);
    return path;
}
} // namespace routing
