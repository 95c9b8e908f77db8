/*
 * Works out how wide and high the editor window may be from the display it is on, and corrects
 * bounds that the fixed aspect ratio has widened against a host's request. The width and height
 * functions are plain arithmetic on their arguments. The display lookups read one shared list
 * first and ask the system only when no list is set; ScopedTestDisplays swaps that list in and
 * out. The constrainer uses none of this: it runs JUCE's own check and then takes back extra
 * width.
 */
#include "gui/editor/EditorSize.h"

#include <cmath>

namespace editorsize
{
namespace
{
// Without a value the system's displays count. A list that is set but empty is a different state
// and means no display at all.
std::optional<juce::Array<juce::Rectangle<int>>>& testAreas()
{
    static std::optional<juce::Array<juce::Rectangle<int>>> areas;
    return areas;
}
} // namespace

int heightForWidth (int width, int heightUnits) noexcept
{
    // At width 584 with 373 units this is 217832 / 1167 = 186.66, so 187.
    return (int) std::lround ((double) width * (double) heightUnits / (double) designWidth);
}

int maxWidthForArea (juce::Rectangle<int> userArea, bool routingOpen) noexcept
{
    // For a 1920 x 1040 area with routing closed, the height allows 2928 and the width 1728, so
    // 1728 wins.
    const auto byHeight = (int) std::lround ((float) userArea.getHeight() * displayShare * (float) designWidth
                                             / (float) windowHeightUnits (routingOpen));
    const auto byWidth = (int) std::lround ((float) userArea.getWidth() * displayShare);
    return juce::jmin (byHeight, byWidth, maximumWidth);
}

int clampWidth (int width, int maxWidth) noexcept
{
    if (maxWidth <= 0)
        return juce::jlimit (minimumWidth, maximumWidth, width); // no display to fit
    // A small display beats the fixed minimum: with maxWidth 500 every width ends at 500.
    const auto lowest = juce::jmin (minimumWidth, maxWidth);
    if (width < lowest)
        return lowest;
    return juce::jmin (width, maxWidth);
}

std::optional<juce::Rectangle<int>> displayAreaFor (const juce::Component& component)
{
    const bool onScreen = component.isShowing() && component.getPeer() != nullptr
                          && ! component.getScreenBounds().isEmpty();

    if (const auto& areas = testAreas())
    {
        if (areas->isEmpty())
            return std::nullopt;
        // The centre decides, so a window across two areas belongs to just one of them.
        if (onScreen)
            for (const auto& area : *areas)
                if (area.contains (component.getScreenBounds().getCentre()))
                    return area;
        return areas->getFirst();
    }

    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const juce::Displays::Display* display = nullptr;
    if (onScreen)
        display = displays.getDisplayForRect (component.getScreenBounds());
    if (display == nullptr)
        display = displays.getDisplayForPoint (juce::Desktop::getMousePosition());
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return std::nullopt;
    return display->userArea;
}

juce::Rectangle<int> allDisplaysArea()
{
    juce::Rectangle<int> box;
    if (const auto& areas = testAreas())
    {
        for (const auto& area : *areas)
            box = box.isEmpty() ? area : box.getUnion (area);
        return box;
    }
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        box = box.isEmpty() ? display.userArea : box.getUnion (display.userArea);
    return box;
}

// The old list is saved before the body replaces it, so nested objects each restore the list of
// the one around them.
ScopedTestDisplays::ScopedTestDisplays (std::initializer_list<juce::Rectangle<int>> userAreas) : previous (testAreas())
{
    testAreas() = juce::Array<juce::Rectangle<int>> (userAreas);
}

ScopedTestDisplays::~ScopedTestDisplays()
{
    testAreas() = previous;
}
} // namespace editorsize

//==================================================================================================
void HostWidthConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                        const juce::Rectangle<int>& limits, bool isStretchingTop,
                                        bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight)
{
    // Must be read before the base call, which changes bounds in place.
    const auto proposedWidth = bounds.getWidth();
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                   isStretchingBottom, isStretchingRight);

    const auto aspect = getFixedAspectRatio();
    // Only a widening is corrected. At aspect 1167/373, a 1000 x 400 request widened to 1251 goes
    // back to 1000 x 320, limits permitting.
    if (aspect <= 0.0 || bounds.getWidth() <= proposedWidth)
        return;

    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    if (mouse.getCurrentModifiers().isAnyMouseButtonDown()
        && dynamic_cast<juce::ResizableCornerComponent*> (mouse.getComponentUnderMouse()) != nullptr)
        return; // the user drags the corner

    const auto width = proposedWidth < getMinimumWidth() ? getMinimumWidth() : juce::jmin (proposedWidth, getMaximumWidth());
    const auto height = juce::jlimit (getMinimumHeight(), getMaximumHeight(), juce::roundToInt ((double) width / aspect));
    bounds.setSize (width, height);
}
