/*
 * Draws a toggle button as a film strip frame or as a pill, and drives its blinking and delayed
 * release. setStyle turns style and theme into a strip, and setTheme goes through it again. The
 * first draw attaches the skin to its button; from then on a mouse release starts the timers,
 * whose callbacks change the shown phase or switch the button off. Strip styles need setGeometry
 * before they draw, since the draw area starts empty.
 */
#include "gui/controls/ButtonLAF.h"

#include "resources/ArtImages.h"

namespace LAFs
{
ButtonLAF::ButtonLAF (int newStyle, bool shouldBlink, bool isMomentary)
    : style (newStyle), blink (shouldBlink), momentary (isMomentary)
{
    setStyle (newStyle);
}

ButtonLAF::~ButtonLAF()
{
    stopTimer (blinkTimerId);
    stopTimer (releaseTimerId);
    // The button may already be gone; the safe pointer is then null and there is nothing to
    // detach.
    if (auto* b = button.getComponent())
    {
        b->removeMouseListener (this);
        b->removeListener (this);
    }
}

juce::String ButtonLAF::stripNameFor (int style, int theme)
{
    switch (style)
    {
        // Styles 5 and 22 have a strip only for themes with a suffix; for the others the name
        // stays empty.
        case 5: return art::themeSuffix (theme).isEmpty() ? juce::String() : "eqled_green" + art::themeSuffix (theme);
        case 22: return art::themeSuffix (theme).isEmpty() ? juce::String() : "btn22" + art::themeSuffix (theme);
        case 29:
            if (theme == 1)
                return "btn29_bright";
            // Themes 0 and 2 share the dark strip.
            return theme == 0 || theme == 2 ? "btn29_dark" : juce::String();
        case 10: case 14: case 19: case 20: case 23: case 24: case 30: case 32: case 33:
        case 39: case 40: case 41: case 42:
            return art::themedName ("btn" + juce::String (style), theme);
        case 18: return art::themedName ("sw13", theme);
        case 21: return art::themedName ("sw11", theme);
        case 25: case 27: return art::themedName ("sw7", theme);
        case 26: case 28: return art::themedName ("sw8", theme);
        default: return {};
    }
}

int ButtonLAF::frameCountFor (int style)
{
    return style == 22 ? 3 : 2;
}

juce::Image ButtonLAF::frameOrNone (int index) const
{
    // A missing frame gives an invalid image, which drawToggleButton takes as nothing to draw.
    return index < frames.size() ? frames[index] : juce::Image();
}

void ButtonLAF::setStyle (int newStyle)
{
    style = newStyle;
    frameCount = frameCountFor (style);
    // Pills are drawn without a strip, so they pass an empty name.
    frames.set (isPillStyle() ? juce::String() : stripNameFor (style, theme), frameCount);
    onFrame = 1;
}

void ButtonLAF::setTheme (int newTheme)
{
    theme = newTheme;
    setStyle (style);
}

void ButtonLAF::setAlternateFrames (bool flag)
{
    // Other styles ignore the flag, so style 37 has to be set first.
    if (style == 37)
        alternate = flag;
}

void ButtonLAF::setGeometry (float w, float h, float dw, float dh, float cx, float cy)
{
    width = w;
    height = h;
    // Without a draw width the frame fills the whole button, and dh is ignored too. A centre
    // coordinate of 0 or less means the middle.
    if (dw <= 0.0f)
    {
        drawWidth = w;
        drawHeight = h;
    }
    else
    {
        drawWidth = dw;
        drawHeight = dh;
    }
    centreX = cx <= 0.0f ? w / 2.0f : cx;
    centreY = cy <= 0.0f ? h / 2.0f : cy;
    needsHookup = true;
}

juce::Rectangle<float> ButtonLAF::getDrawArea() const
{
    // A 60 x 40 frame centred in a 90 x 90 button starts at 15, 25.
    return { centreX - drawWidth / 2.0f, centreY - drawHeight / 2.0f, drawWidth, drawHeight };
}

bool ButtonLAF::isPillStyle() const
{
    switch (style)
    {
        case 2: case 8: case 9: case 11: case 13: case 17: case 31: case 35: case 36: case 37: case 38: case 43:
            return true;
        default:
            return false;
    }
}

PillSpec ButtonLAF::makePillSpec (bool on) const
{
    PillSpec spec;
    spec.outline = true;
    switch (style)
    {
        case 2: spec.icon = 1; spec.alert = 1; break;
        case 8: spec.icon = 3; break;
        case 9: spec.icon = 4; break;
        case 11: spec.icon = 5; break;
        case 13: case 43: spec.icon = 2; break;
        case 17: spec.label = "MOD"; break;
        case 31: spec.label = "S"; spec.alert = 1; break;
        case 35: spec.label = "OS"; break;
        case 36: spec.label = "ECO"; break;
        case 37: spec.label = alternate ? ">A" : ">B"; break;
        default: break;
    }
    // A blinking pill counts as on only in its lit phase. blinkLit starts true, so the pill is lit
    // before the first blink.
    spec.on = on && ! (blink && ! blinkLit);
    return spec;
}

float ButtonLAF::preferredPillWidth (float h) const
{
    return makePillSpec (false).preferredWidth (h);
}

void ButtonLAF::drawABPill (juce::Graphics& g, juce::Button& b, bool highlighted, bool down)
{
    const auto w = (float) b.getWidth(), h = (float) b.getHeight();
    if (style == 38)
    {
        // Two equal halves with a gap of a tenth of the height: 64 x 20 gives a gap of 2, halves
        // of 31 and a right half starting at 33.
        const auto a = juce::jmax ((w - 0.1f * h) / 2.0f, 0.0f);
        PillSpec left, right;
        left.outline = right.outline = true;
        left.label = "A";
        right.label = "B";
        // Exactly one half is lit: A while the button is off, B while it is on. Blinking does not
        // apply here.
        left.on = ! b.getToggleState();
        right.on = b.getToggleState();
        drawPill (g, { 0.0f, 0.0f, a, h }, left, highlighted, down);
        drawPill (g, { a + 0.1f * h, 0.0f, juce::jmax (w - a - 0.1f * h, 0.0f), h }, right, highlighted, down);
        return;
    }
    drawPill (g, { 0.0f, 0.0f, w, h }, makePillSpec (b.getToggleState()), highlighted, down);
}

void ButtonLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool highlighted, bool down)
{
    // The constructor is not given the button, so the skin learns it here, on the first draw after
    // setGeometry or construction.
    if (needsHookup)
    {
        button = &b;
        b.addMouseListener (this, true);
        b.addListener (this);
        needsHookup = false;
    }

    if (isPillStyle())
    {
        drawABPill (g, b, highlighted, down);
        return;
    }

    const auto image = frameOrNone (b.getToggleState() ? onFrame : 0);
    if (! image.isValid() || g.getClipBounds().isEmpty())
        return;

    const auto area = getDrawArea();
    if (area.isEmpty())
        return;
    // Stretches to the draw area without keeping the frame's proportions.
    g.drawImageTransformed (image, juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                       .getTransformToFit (image.getBounds().toFloat(), area));
}

void ButtonLAF::mouseDown (const juce::MouseEvent& e)
{
    pressPosition = e.getPosition();
}

void ButtonLAF::mouseUp (const juce::MouseEvent&)
{
    // Starts in the lit phase, so a press shows at once for a full interval. The timer also runs
    // while the button is off, but that state looks the same in both phases.
    if (blink)
    {
        blinkLit = true;
        onFrame = 1;
        startTimer (blinkTimerId, blinkIntervalMs);
    }
    // The delay keeps a momentary button visibly on for a while, 300 ms by default.
    if (momentary)
        startTimer (releaseTimerId, releaseDelayMs);
}

void ButtonLAF::timerCallback (int timerId)
{
    if (timerId == blinkTimerId)
    {
        // Strips follow onFrame and pills follow blinkLit. Reading the old flag before flipping it
        // keeps both in phase: true gives frame 0, then turns false.
        onFrame = blinkLit ? 0 : 1;
        blinkLit = ! blinkLit;
        if (auto* b = button.getComponent())
            b->repaint();
    }
    else if (timerId == releaseTimerId)
    {
        // MultiTimer timers repeat, so this one is stopped to fire once.
        stopTimer (releaseTimerId);
        if (auto* b = button.getComponent())
            b->setToggleState (false, juce::dontSendNotification);
    }
}
} // namespace LAFs
