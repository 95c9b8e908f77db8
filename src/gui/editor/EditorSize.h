#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// The window's size rules: the width decides everything, the height follows from a fixed aspect
// ratio (373 units high closed, 573 with the routing panel open, on a 1167-unit design width).
namespace editorsize
{
constexpr int designWidth = 1167;
constexpr int panelHeight = 346;
constexpr int stripHeight = 27;
constexpr int routingHeight = 200;
constexpr int closedHeight = panelHeight + stripHeight;
constexpr int openHeight = closedHeight + routingHeight;
constexpr int minimumWidth = 584;
constexpr int maximumWidth = 3501;
constexpr float displayShare = 0.9f;

constexpr int windowHeightUnits (bool routingOpen) noexcept { return routingOpen ? openHeight : closedHeight; }

// Height of the window at a width: round(width x units / 1167) in double precision.
int heightForWidth (int width, int heightUnits) noexcept;

// The largest width on a display with this user area: min(by height, by width, 3501).
int maxWidthForArea (juce::Rectangle<int> userArea, bool routingOpen) noexcept;

// A width limited to [min(584, maxWidth), maxWidth]. Without a display (maxWidth 0 or less) only
// the fixed limits 584 and 3501 apply.
int clampWidth (int width, int maxWidth) noexcept;

// The user area of the display a component is on: the one holding it when it is on screen, else
// the one under the mouse, else the main one; none when there is no display.
std::optional<juce::Rectangle<int>> displayAreaFor (const juce::Component& component);

// The bounding box of every display's user area (empty without displays).
juce::Rectangle<int> allDisplaysArea();

// Makes displayAreaFor and allDisplaysArea see these user areas instead of the system's (tests and
// the snapshot tool); the first is the main display. An empty list means no display.
class ScopedTestDisplays
{
public:
    explicit ScopedTestDisplays (std::initializer_list<juce::Rectangle<int>> userAreas);
    ~ScopedTestDisplays();
    ScopedTestDisplays (const ScopedTestDisplays&) = delete;
    ScopedTestDisplays& operator= (const ScopedTestDisplays&) = delete;

private:
    std::optional<juce::Array<juce::Rectangle<int>>> previous;
};
} // namespace editorsize

// The editor's bounds constrainer: limits and aspect ratio as usual, except that a host asking for
// a window taller than the aspect allows gets the width it asked for, not a wider window.
class HostWidthConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                      const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                      bool isStretchingBottom, bool isStretchingRight) override;
};
