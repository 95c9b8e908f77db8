/*
 * Collects the drawn areas of the controls a predicate accepts, as rectangles in an overlay's
 * coordinates. findTiedControls walks the component tree, opaqueBounds paints an accepted control
 * into an image to measure it, and addGlowRect keeps near duplicates from stacking.
 */
#include "gui/routing/GlowTargets.h"

namespace glowtargets
{
namespace
{
constexpr int minimumSide = 3;
constexpr int drawnAlpha = 0x40;
constexpr float slack = 2.0f;

// True when b lies inside a grown by the slack on each side. For a = {10, 10, 20, 20} the limits
// are 8 and 32, so b = {9, 9, 22, 22}, which ends at 31, is covered.
bool covers (juce::Rectangle<float> a, juce::Rectangle<float> b)
{
    const auto left = a.getX() - slack, top = a.getY() - slack;
    return b.getX() >= left && b.getY() >= top && b.getRight() <= left + juce::jmax (a.getWidth() + 2.0f * slack, 0.0f)
           && b.getBottom() <= top + juce::jmax (a.getHeight() + 2.0f * slack, 0.0f);
}
} // namespace

juce::Rectangle<int> opaqueBounds (juce::Component& component)
{
    const auto local = component.getLocalBounds();
    if (local.getWidth() < minimumSide || local.getHeight() < minimumSide)
        return {};
    // At scale 1, image pixels and component coordinates match. An opaque component gives an image
    // without alpha, and then its full bounds are the answer.
    const auto image = component.createComponentSnapshot (local, true, 1.0f);
    if (! image.isValid() || ! image.hasAlphaChannel())
        return local;

    const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
    int left = pixels.width, top = pixels.height, right = -1, bottom = -1;
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            if (pixels.getPixelColour (x, y).getAlpha() >= drawnAlpha)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = juce::jmax (bottom, y);
            }
    if (right < 0)
        return local;
    // right and bottom hold the last drawn pixel, hence the + 1: a single pixel at (5, 7) gives a
    // 1 by 1 box.
    return juce::Rectangle<int> (left, top, right - left + 1, bottom - top + 1).getIntersection (local);
}

void addGlowRect (std::vector<juce::Rectangle<float>>& rects, juce::Rectangle<float> r)
{
    // Two nearly equal rectangles cover each other, so this early return keeps the first.
    for (const auto& existing : rects)
        if (covers (existing, r))
            return;
    rects.erase (std::remove_if (rects.begin(), rects.end(), [r] (const auto& existing) { return covers (r, existing); }),
                 rects.end());
    rects.push_back (r);
}

void findTiedControls (juce::Component& parent, const IsTied& isTied, const juce::Array<const juce::Component*>& skipped,
                       const juce::Component& overlay, std::vector<juce::Rectangle<float>>& rects)
{
    for (auto* child : parent.getChildren())
    {
        if (! child->isVisible() || skipped.contains (child))
            continue;
        // A tied child is not searched further, as its snapshot already includes its children.
        if (! isTied (*child))
        {
            findTiedControls (*child, isTied, skipped, overlay, rects);
            continue;
        }
        const auto drawn = opaqueBounds (*child);
        if (drawn.getWidth() > 0 && drawn.getHeight() > 0)
            addGlowRect (rects, overlay.getLocalArea (child, drawn).toFloat());
    }
}
} // namespace glowtargets
