// The steps of the editor's polling timer (100 ms) and its display and host-size watch (500 ms).
#include "engine/Engine.h"
#include "engine/dsp/EqBand.h"
#include "gui/editor/PluginEditor.h"
#include "platform/Clock.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
bool anyMouseButtonHeld()
{
    return juce::Desktop::getInstance().getMainMouseSource().getCurrentModifiers().isAnyMouseButtonDown();
}

// Leaves the processor's state-changed mark as it found it: a block that writes entries on the
// host's behalf reports no change to the host.
class StateMarkGuard
{
public:
    // The exchange reads and clears the mark in one atomic step. A mark of 0 ends as 0 even if the
    // guarded block sets it to 1, and a mark already waiting for the host survives.
    explicit StateMarkGuard (PluginProcessor& p) : processor (p), saved (p.stateChangedMark.exchange (0) != 0) {}
    ~StateMarkGuard() { processor.stateChangedMark.store (saved ? 1 : 0); }

private:
    PluginProcessor& processor;
    const bool saved;
};

// Counted from lastSetSizeMs. Within this span a restored width may still be applied, and small
// size changes count as part of opening the window.
constexpr uint32_t restoreWindowMs = 2000;
} // namespace

//==================================================================================================
void PluginEditor::followSampleRate()
{
    const auto rate = (int) processor.getSampleRate();
    if (rate == processor.editorSampleRate.load())
        return;
    processor.editorSampleRate.store (rate);

    // 96000 itself still gives full opacity; only higher rates dim.
    osTypeSkin.setDimOpacity (rate > 96000 ? 0.5f : 1.0f);
    osTypeWheel.repaint();

    int lowest = 0;
    if (auto* engine = processor.acquireEngineReader())
        lowest = (int) eqLowestFrequency (engine->getSampleRate());
    // Called whether or not the acquire returned an engine, so the two calls stay paired on every
    // path.
    processor.releaseEngineReader();
    if (lowest <= 0)
        return;

    auto& in = mainPanel.inlpbellfreq.slider;
    auto& sc = mainPanel.sclpbellfreq.slider;
    if (in.getMinimum() == (double) lowest && sc.getMinimum() == (double) lowest)
        return;
    // The upper end stays as it is, and the interval 0.0 leaves the sliders without steps. The
    // third slider shares the range although the test above looks only at the first two.
    for (auto* slider : { static_cast<juce::Slider*> (&in), static_cast<juce::Slider*> (&sc),
                          static_cast<juce::Slider*> (&mainPanel.tempLowFreq.slider) })
        slider->setRange ((double) lowest, slider->getMaximum(), 0.0);
}

// Holding Ctrl and Alt over either control switches both stages off. The same component may be
// passed twice for a stage that stands alone. The engaged test keeps later ticks of the same hold
// from writing and repainting again.
void PluginEditor::holdStageOff (juce::Component& a, juce::Component& b)
{
    const auto mods = juce::ModifierKeys::currentModifiers;
    if (! (mods.isCtrlDown() && mods.isAltDown()))
        return;
    if (! (a.isMouseOverOrDragging() || b.isMouseOverOrDragging()))
        return;
    if (! (processor.isStageEngaged (a.getName()) || processor.isStageEngaged (b.getName())))
        return;
    processor.setStageEngaged (a.getName(), false);
    processor.setStageEngaged (b.getName(), false);
    a.repaint();
    b.repaint();
}

// Needs both keys up, while holdStageOff needs both down. With just one key released neither acts,
// so the stages stay off. The mouse position does not matter here, so moving off the control
// cannot leave a stage held.
void PluginEditor::releaseStageHold (juce::Component& a, juce::Component& b)
{
    const auto mods = juce::ModifierKeys::currentModifiers;
    if (mods.isCtrlDown() || mods.isAltDown())
        return;
    if (processor.isStageEngaged (a.getName()) && processor.isStageEngaged (b.getName()))
        return;
    processor.setStageEngaged (a.getName(), true);
    processor.setStageEngaged (b.getName(), true);
    a.repaint();
    b.repaint();
}

void PluginEditor::followStageHolds()
{
    auto& hpass = mainPanel.hpass.slider;
    auto& o2 = mainPanel.o2.slider;
    auto& clipper = mainPanel.clipper.slider;
    auto& clipperRelease = mainPanel.clipperRelease.slider;
    holdStageOff (hpass, hpass);
    holdStageOff (o2, o2);
    holdStageOff (clipper, clipperRelease);
    releaseStageHold (hpass, hpass);
    releaseStageHold (o2, o2);
    releaseStageHold (clipper, clipperRelease);
}

void PluginEditor::applyHostRestore()
{
    // A counter instead of a flag: several restores between two ticks are handled once, with the
    // latest state.
    const auto count = processor.restoreCount.load();
    if (count == lastRestoreCount)
        return;
    lastRestoreCount = count;
    // Must stay a named local, so that it lives to the end of the method and also covers the state
    // entry written last.
    const StateMarkGuard markGuard (processor);

    baseline = processor.copyPresetBaseline();
    // With no baseline from the processor, the active A/B slot's one is used. The index is limited
    // to 0..1 because it goes straight into the slot array.
    if (baseline.empty())
        baseline = processor.abSlots.slots[(size_t) juce::jlimit (0, 1, processor.abSlots.activeIndex())].baseline;

    auto name = processor.getLoadedPresetName();
    if (name.isEmpty())
        name = "INIT";
    if (bankBar != nullptr)
        bankBar->setPresetName (name);
    if (bankBrowser != nullptr)
    {
        bankBrowser->setLoadedPresetName (name);
        bankBrowser->hideSavePanel();
    }

    refreshAfterLoad();
    updateABButtons();
    applyRestoredWidth();
    // Comes after applyRestoredWidth, so the width the window really ended with is stored, not the
    // one asked for.
    setStoredEditorWidth (getWidth());
    processor.setStateEntry (routingOpen ? "1" : "0", "qv_z47_routing_open", "EXTRA");
}

// One pixel of height is worth about r pixels of width, so each direction gets its own slack. At
// 1167 x 373, r is 3.13: the width may differ by 4 + 1 = 5 and the height by 1 + 1 = 2. Both
// callers rule out an empty lastSetSize first, which keeps r above zero.
bool PluginEditor::sizeMatches (juce::Rectangle<int> size) const
{
    const auto W = lastSetSize.getWidth(), H = lastSetSize.getHeight();
    const auto r = (double) W / (double) (H < 2 ? 1 : H);
    return std::abs (W - size.getWidth()) <= (int) std::ceil (r) + 1
           && (double) std::abs (H - size.getHeight()) <= std::ceil (1.0 / r) + 1.0;
}

void PluginEditor::applyRestoredWidth()
{
    const auto restored = processor.restoredWidth.load();
    // A restored width is taken only shortly after opening and while the window still has about
    // the size it was given, so it does not undo a later resize.
    if (restored <= 0 || lastSetSize.isEmpty() || platform::millisecondCounter() - lastSetSizeMs > restoreWindowMs
        || ! sizeMatches (getLocalBounds()))
        return;
    const auto w = clampEditorWidth (restored);
    if (w == lastSetSize.getWidth())
        return;
    setEditorWidth (w);
    lastSetSize = { 0, 0, getWidth(), getHeight() };
    // Both records take the new width, so watchSize sees no change to report.
    notifiedWidth = lastTickWidth = getWidth();
}

juce::Component* PluginEditor::componentUnderMouse()
{
    // A window that is not on screen has nothing under the mouse; the mouse handlers keep the key.
    if (! isShowing())
        return nullptr;
    return getComponentAt (getMouseXYRelative());
}

void PluginEditor::followHelpLine()
{
    if (tooltipSetting.load() != 1 || isMenuShowing())
        return;
    // While a button is held the key stays on the control being dragged, even when the mouse
    // leaves it.
    if (! anyMouseButtonHeld() && isShowing())
    {
        auto* under = componentUnderMouse();
        hoveredHelpKey = helpKeyForComponent (under);
        const auto overlayShowing = (bankBrowser != nullptr && bankBrowser->isVisible()) || isMenuShowing()
                                    || aboutWindow.openFlag != 0 || modKeysCard.isVisible();
        // The strip counts as hovered only when the hit is on a background component and nothing
        // lies over it.
        if ((under == this || under == &mainPanel || under == &bottomBand) && ! overlayShowing
            && stripArea().getSmallestIntegerContainer().contains (getMouseXYRelative()))
            hoveredHelpKey = "tt_helpstrip";
    }
    setHelpLine (hoveredHelpKey);
}

void PluginEditor::followRoutingView()
{
    if (! routingOpen)
        return;
    const auto held = anyMouseButtonHeld();
    // During a drag the key last found by followHelpLine is passed on instead of a fresh lookup,
    // together with the held flag.
    routingView.refreshRouting (held ? hoveredHelpKey : helpKeyForComponent (componentUnderMouse()), held);
}

//==================================================================================================
void PluginEditor::watchSize()
{
    // Runs before the width is read, since the repair can resize the editor.
    repairHostSize();

    const auto width = getWidth();
    if (! lastSetSize.isEmpty() && platform::millisecondCounter() - lastSetSizeMs <= restoreWindowMs
        && sizeMatches (getLocalBounds()))
        notifiedWidth = width; // the host's own adjustments right after opening are no change

    // The width must be equal on two ticks in a row. For 1167, 1200, 1250, 1250 the mark is set
    // only at the last one, so a drag reports once, when it comes to rest.
    if (width == lastTickWidth && width != notifiedWidth)
    {
        notifiedWidth = width;
        processor.stateChangedMark.store (1);
    }
    lastTickWidth = width;
}

void PluginEditor::repairHostSize()
{
    auto* parent = getParentComponent();
    if (parent == nullptr || processor.wrapperType != juce::AudioProcessor::wrapperType_VST3)
        return;

    const auto own = getLocalBounds();
    const auto host = getLocalArea (parent, parent->getLocalBounds());
    auto displayScale = 1.0;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        displayScale = display->scale;
    const auto effective = (double) juce::Component::getApproximateScaleFactorForComponent (this) * displayScale;
    // At a fractional scale such as 1.25, rounding between logical and physical pixels can differ
    // by one; at 2.0 the sizes must match exactly. The 0.01 absorbs float noise.
    const auto tolerance = std::abs (effective - std::round (effective)) > 0.01 ? 1 : 0;

    if (std::abs (own.getWidth() - host.getWidth()) <= tolerance && std::abs (own.getHeight() - host.getHeight()) <= tolerance)
    {
        hostMismatch = {};
        return;
    }

    // Acts only when the same mismatch was already there at the previous check, so a resize still
    // under way is left alone, and only once until nudges is cleared.
    if (hostMismatch.seen && hostMismatch.ownSize == own && hostMismatch.hostArea == host && hostMismatch.nudges == 0)
    {
        hostMismatch.nudges = 1;
        // Setting the same size again would send no resize, so the size is really changed and then
        // put back. Growing is tried when the constrainer cancels the shrink, for example at the
        // minimum width.
        for (const auto step : { -1, 1 })
        {
            auto tried = getBounds().withSize (own.getWidth() + step, own.getHeight() + step);
            constrainer.checkBounds (tried, getBounds(), {}, false, false, true, true);
            setBounds (tried);
            if (getWidth() != own.getWidth() || getHeight() != own.getHeight())
                break;
        }
        setSize (own.getWidth(), own.getHeight());
        return;
    }

    // Only a size change of more than 2 pixels earns another nudge; smaller shifts would otherwise
    // keep the repair running over and over.
    if (std::abs (own.getWidth() - hostMismatch.ownSize.getWidth()) > 2
        || std::abs (own.getHeight() - hostMismatch.ownSize.getHeight()) > 2)
        hostMismatch.nudges = 0;
    hostMismatch.ownSize = own;
    hostMismatch.hostArea = host;
    hostMismatch.seen = true;
}
