/*
 * Draws a rotary slider as a frame from an image strip or as a text pill, and also listens to that
 * slider to handle its clicks and its value label. The style number selects the artwork, the frame
 * count and the stepping. Setting the geometry only marks the slider for hookup; the next paint
 * attaches the listeners and sets up the text box. From then on mouse events step switches
 * directly, while for knobs they start timers that fade the value label in and out.
 */
#include "gui/controls/SliderLAF.h"

#include "resources/ArtImages.h"

#include <cmath>

namespace LAFs
{
namespace
{
// Slider values of the six slots of style 13. The spacing is uneven, so a slot is looked up and
// not cast from the value.
constexpr double clipPositions[] = { 0.0, 0.5, 1.0, 2.0, 3.0, 4.0 };
constexpr int clipPositionCount = 6;
} // namespace

SliderLAF::SliderLAF (int newStyle, bool switchFlag) : style (newStyle), isSwitch (switchFlag)
{
    setStyle (newStyle);
}

// The slider can be deleted first, in which case the pointer is null and there is nothing to
// detach. Otherwise it must drop its listeners, or it would call into a destroyed object.
SliderLAF::~SliderLAF()
{
    stopTimer (fadeInTimerId);
    stopTimer (fadeOutTimerId);
    stopTimer (exitWaitTimerId);
    if (auto* s = slider.getComponent())
    {
        s->removeListener (this);
        s->removeMouseListener (this);
        s->removeKeyListener (this);
    }
}

// Style 1 has a strip only for themes with a suffix. Styles 13 and 14 are painted as pills and get
// an empty name, as do unknown styles.
juce::String SliderLAF::stripNameFor (int style, int theme)
{
    switch (style)
    {
        case 1: return art::themeSuffix (theme).isEmpty() ? juce::String() : "knob1" + art::themeSuffix (theme);
        case 3: case 4: case 5: case 18: return art::themedName ("knob" + juce::String (style), theme);
        case 2: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 15: case 16: case 17:
            return art::themedName ("sw" + juce::String (style), theme);
        default: return {};
    }
}

// For switches the count is also the number of positions that mouseDown wraps around. Style 13 is
// the exception: it steps through the six clipPositions instead.
int SliderLAF::frameCountFor (int style)
{
    switch (style)
    {
        case 1: return 160;
        case 3: case 4: case 5: return 140;
        case 6: case 13: return 5;
        case 11: case 16: case 17: return 2;
        case 18: return 100;
        case 2: case 7: case 8: case 9: case 10: case 12: case 14: case 15: return 3;
        default: return 0;
    }
}

// Reloads the strip for the current theme. A style without frames clears the strip but keeps the
// earlier counts, and drawing then stops at the range check. positionCount changes only for style
// 2 and styles 6 to 17.
void SliderLAF::setStyle (int newStyle)
{
    style = newStyle;
    const auto count = frameCountFor (style);
    if (count <= 0)
    {
        frames.clear();
        return;
    }

    frameCount = count;
    if (style == 2 || (style >= 6 && style <= 17))
        positionCount = count;
    frames.set (stripNameFor (style, theme), frameCount);
}

void SliderLAF::setTheme (int newTheme)
{
    // Stored first, since setStyle builds the strip name from it.
    theme = newTheme;
    setStyle (style);
}

// A draw size or centre of zero or less means "derive it": the full size, or the middle of it. A
// width of 80 with cx at 0 puts the centre at 40.
void SliderLAF::setGeometry (float w, float h, float dw, float dh, float cx, float cy)
{
    width = w;
    height = h;
    drawWidth = dw <= 0.0f ? w : dw;
    drawHeight = dh <= 0.0f ? h : dh;
    centreX = cx <= 0.0f ? w / 2.0f : cx;
    centreY = cy <= 0.0f ? h / 2.0f : cy;
    // Makes the next paint run hookUp again, so the text box picks up the new size.
    needsHookup = true;
}

// The index is clamped to the label table. One entry of each style stays unlit: "CLIP OFF" for
// style 13 and "DI" for style 14. Other styles get a default spec.
PillSpec SliderLAF::makeSwitchPillSpec (int style, int index)
{
    PillSpec spec;
    spec.outline = true;
    if (style == 13)
    {
        static const char* labels[] = { "RAW>CLP", "RAW>CLP>S/C", "CLP>OUT", "CLP>MAIN", "CLP>S/C", "CLIP OFF" };
        const auto i = juce::jlimit (0, 5, index);
        spec.label = labels[i];
        spec.on = i != 5;
    }
    else if (style == 14)
    {
        static const char* labels[] = { "DI", "MID", "SIDE" };
        const auto i = juce::jlimit (0, 2, index);
        spec.label = labels[i];
        spec.on = i != 0;
    }
    else
        return PillSpec {};
    return spec;
}

// Turns a slider value into a slot: 0 gives 0, 0.5 gives 1, 1 gives 2 and 4 gives 5. The half is
// tested first, because rounding would make it 1 and select slot 2. Values outside the range end
// at slot 0 or 5.
int SliderLAF::clipPositionIndex (double value)
{
    if (std::abs (value - 0.5) <= 0.05)
        return 1;
    const auto n = (int) std::round (value);
    if (n <= 0)
        return 0;
    return n <= 4 ? n + 1 : 5;
}

// Starts from the slot nearest to the value; in a tie the lower one stays, so 1.5 counts as 1.0.
// Both directions wrap: up from 4.0 gives 0.0, and down from 0.0 gives 4.0.
double SliderLAF::stepClipPosition (double value, bool up)
{
    int nearest = 0;
    for (int i = 1; i < clipPositionCount; ++i)
        if (std::abs (clipPositions[i] - value) < std::abs (clipPositions[nearest] - value))
            nearest = i;
    // Adding the count minus one steps back without a negative remainder.
    const auto next = up ? (nearest + 1) % clipPositionCount : (nearest + clipPositionCount - 1) % clipPositionCount;
    return clipPositions[next];
}

// Uses the widest of the labels, so the control need not change size when its position changes.
float SliderLAF::preferredPillWidth (float h) const
{
    const int count = style == 13 ? 6 : 3;
    float widest = 0.0f;
    for (int i = 0; i < count; ++i)
        widest = juce::jmax (widest, makeSwitchPillSpec (style, i).preferredWidth (h));
    return widest;
}

void SliderLAF::hookUp (juce::Slider& s)
{
    slider = &s;
    s.addListener (this);
    s.addMouseListener (this, true);
    s.addKeyListener (this);

    // Pills show hover and press, so they must repaint when the mouse state changes.
    if (style == 13 || style == 14)
        s.setRepaintsOnMouseActivity (true);

    if (isSwitch)
    {
        s.onDragStart = [this]
        {
            if (auto* target = slider.getComponent(); target != nullptr && style != 0)
                target->setEnabled (false);
        };
        if (auto* label = valueLabel.getComponent(); label != nullptr && valueLabelEnabled)
            label->setVisible (false);
    }
    else
    {
        // Changing the text box style can make the slider build a new label through
        // createSliderTextBox, so valueLabel is read only afterwards.
        s.setTextBoxStyle (valueLabelEnabled ? juce::Slider::TextBoxBelow : juce::Slider::NoTextBox, false, (int) width,
                           (int) (0.01f * height));
        if (auto* label = valueLabel.getComponent(); label != nullptr && valueLabelEnabled)
        {
            setLabelAlpha (0.0f);
            label->setEditable (false, false, false); // editable only once faded in
        }
    }
    needsHookup = false;
}

void SliderLAF::drawRotarySlider (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                  juce::Slider& s)
{
    if (needsHookup)
        hookUp (s);

    const auto value = s.getValue();

    if (style == 13 || style == 14)
    {
        // Pills go by the slider's value and ignore sliderPos, because the clip slots are unevenly
        // spaced.
        const auto index = style == 13 ? clipPositionIndex (value) : (int) std::round (value);
        drawPill (g, s.getLocalBounds().toFloat(), makeSwitchPillSpec (style, index), s.isMouseOver (true),
                  s.isMouseButtonDown (true));
        return;
    }

    int frame = 0;
    if (isSwitch)
        frame = (int) value;
    else
    {
        // Spreads the slider's 0 to 1 position over the strip: with 140 frames, 0.5 gives 69.5 and
        // so frame 70.
        frame = (int) std::round ((double) (frameCount - 1) * (double) sliderPos);
        // Records the frame that matches the slider even when a fixed frame is shown instead.
        currentFrame = frame;
        if (useFixedFrame)
            frame = fixedFrame;
    }
    // Also covers an empty strip, where no frame number is valid.
    if (frame < 0 || frame >= frames.size())
        return;

    const auto& image = frames.getReference (frame);
    // The height follows the image's proportions and not drawHeight: a 100 by 120 frame drawn 60
    // wide becomes 72 high.
    const auto dw = drawWidth;
    const auto dh = image.getWidth() > 0 ? dw * (float) image.getHeight() / (float) image.getWidth() : 0.0f;
    const bool placed = centreX > 0.0f || centreY > 0.0f || drawWidth > 0.0f || drawHeight > 0.0f;
    const auto area = placed ? juce::Rectangle<float> (centreX - dw / 2.0f, centreY - dh / 2.0f, dw, dh)
                             : juce::Rectangle<float> (0.0f, 0.0f, dw, dh);
    if (area.isEmpty())
        return;

    // The exact comparison works for clicks because mouseDown steps this style in whole numbers.
    if (style == 15 && value == 2.0)
        g.setOpacity (dimOpacity);
    g.drawImageTransformed (image, juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                       .getTransformToFit (image.getBounds().toFloat(), area));
}

juce::Label* SliderLAF::createSliderTextBox (juce::Slider& s)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (s);
    label->setJustificationType (juce::Justification::centred);
    const auto parentHeight = s.getParentComponent() != nullptr ? (float) s.getParentComponent()->getHeight() : 0.0f;
    label->setFont (labelFont.withHorizontalScale (0.95f).withHeight (juce::jlimit (0.1f, 10000.0f, 0.04f * parentHeight)));
    label->setColour (juce::Label::textColourId, juce::Colours::white);
    label->setColour (juce::Label::textWhenEditingColourId, juce::Colours::white);
    label->setColour (juce::Label::backgroundColourId, juce::Colour (0x99000000));
    label->setColour (juce::Label::backgroundWhenEditingColourId, juce::Colours::black);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
    // Remembered so that the fade code can reach the label; whoever uses it checks for null, as
    // the slider may replace or delete it.
    valueLabel = label;
    // Gives a rebuilt label the current fade level, so it does not appear at full strength.
    if (! isSwitch && valueLabelEnabled)
        setLabelAlpha (labelAlpha);
    return label;
}

// The slider fills the configured size, while the text box is sized from the parent. A parent of
// 800 by 600 gives a box of 80 by 25, or a narrower one for style 5, centred across the slider
// near its bottom edge.
juce::Slider::SliderLayout SliderLAF::getSliderLayout (juce::Slider& s)
{
    const auto* parent = s.getParentComponent();
    const auto parentWidth = parent != nullptr ? (float) parent->getWidth() : 0.0f;
    const auto parentHeight = parent != nullptr ? (float) parent->getHeight() : 0.0f;

    juce::Slider::SliderLayout layout;
    layout.sliderBounds = { 0, 0, (int) width, (int) height };
    const auto b = (int) ((style == 5 ? 0.06f : 0.1f) * parentWidth);
    const auto a = (int) (0.042f * parentHeight);
    layout.textBoxBounds = { (int) (width / 2.0f) - b / 2, (int) (height - 0.02f * parentHeight) - a / 2, b, a };
    labelFont.setHeight (juce::jmax (0.1f, 0.9f * (float) a));
    return layout;
}

void SliderLAF::fillTextEditorBackground (juce::Graphics&, int, int, juce::TextEditor& editor)
{
    editor.setJustification (juce::Justification::centred);
    const auto font = juce::Font (juce::jlimit (0.1f, 10000.0f, (float) editor.getHeight())).withHorizontalScale (0.95f);
    // Applied only on a difference, because setting the font asks for another repaint and this
    // code runs during painting.
    if (editor.getFont() != font)
        editor.applyFontToAllText (font);
}

// Gate for all fading. A true result also means slider and label both exist, which timerCallback
// relies on when it dereferences them.
bool SliderLAF::canFade() const
{
    return slider != nullptr && style != 0 && valueLabel != nullptr && valueLabelEnabled && ! isSwitch;
}

void SliderLAF::setLabelAlpha (float alpha)
{
    labelAlpha = juce::jlimit (0.0f, 1.0f, alpha);
    if (auto* label = valueLabel.getComponent())
        label->setAlpha (labelAlpha);
}

// Cancels a running fade-out first, or the two timers would pull the alpha in opposite directions.
// From zero the label is fully visible after about five ticks of 25 ms.
void SliderLAF::mouseEnter (const juce::MouseEvent&)
{
    if (! canFade())
        return;
    stopTimer (fadeOutTimerId);
    startTimer (fadeInTimerId, 25);
}

void SliderLAF::mouseMove (const juce::MouseEvent&)
{
    // Restarting a running timer at every move would keep pushing its next tick back.
    if (! canFade() || isTimerRunning (fadeInTimerId))
        return;
    stopTimer (fadeOutTimerId);
    startTimer (fadeInTimerId, 25);
}

void SliderLAF::mouseExit (const juce::MouseEvent&)
{
    // The label stays for at least a second after the pointer leaves; the timer then checks where
    // the pointer is.
    if (canFade())
        startTimer (exitWaitTimerId, 1000);
}

void SliderLAF::mouseDown (const juce::MouseEvent& e)
{
    auto* s = slider.getComponent();
    if (s == nullptr || style == 0)
        return;

    const bool right = e.mods.isRightButtonDown();
    // On a right press the button itself acts as the modifier that swaps the velocity mode;
    // otherwise Ctrl does.
    s->setVelocityModeParameters (0.01, 0, 0.1, true,
                                  right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::ctrlModifier);

    if (! isSwitch)
        return;

    const auto value = s->getValue();
    double next = value;
    if (e.mods.isLeftButtonDown())
    {
        if (style == 13)
            next = stepClipPosition (value, true);
        else
        {
            // With three positions, left clicks go 0, 1, 2 and back to 0, while right clicks run
            // the other way and go from 0 to 2.
            const auto n = (int) value + 1;
            next = n >= positionCount ? 0 : n;
        }
    }
    else if (right)
    {
        if (style == 13)
            next = stepClipPosition (value, false);
        else
        {
            const auto n = (int) value - 1;
            next = n < 0 ? positionCount - 1 : n;
        }
    }
    else
        return;

    // Shift with either button overrides the step just computed. A negative defaultPosition means
    // there is none.
    if (e.mods.isShiftDown() && defaultPosition >= 0)
        next = defaultPosition;
    s->setValue (next, juce::sendNotificationSync);
}

bool SliderLAF::keyPressed (const juce::KeyPress&, juce::Component*)
{
    juce::ModifierKeys::getCurrentModifiersRealtime();
    // Returning false leaves the key unhandled, so it travels on to other listeners and
    // components.
    return false;
}

void SliderLAF::timerCallback (int timerId)
{
    if (! canFade())
        return;
    auto* label = valueLabel.getComponent();
    auto* s = slider.getComponent();

    // Tests the alpha from before this tick's step, so a label fading in from zero becomes
    // editable on the second tick.
    if (labelAlpha >= 0.01f)
        label->setEditable (true, false, false);
    else
        label->setEditable (false, false, false);

    switch (timerId)
    {
        case fadeInTimerId:
            setLabelAlpha (labelAlpha + 0.2f);
            // Repeated float additions may not land exactly on 1, hence the tolerance and the snap
            // to the end value.
            if (labelAlpha >= 0.999f)
            {
                setLabelAlpha (1.0f);
                stopTimer (fadeInTimerId);
            }
            break;
        case exitWaitTimerId:
            // Keeps checking once a second while the pointer is over the slider or label, or the
            // value is being edited, and starts the fade-out only when none of these holds.
            if (! s->isMouseOverOrDragging (true) && ! label->isMouseOverOrDragging (true) && ! label->isBeingEdited())
            {
                stopTimer (exitWaitTimerId);
                startTimer (fadeOutTimerId, 50);
            }
            break;
        case fadeOutTimerId:
            setLabelAlpha (labelAlpha - 0.1f);
            if (labelAlpha <= 0.001f)
            {
                setLabelAlpha (0.0f);
                stopTimer (fadeOutTimerId);
                // Closes an open editor and discards the text typed in it.
                label->hideEditor (true);
                // No tick follows: an invisible label must not take clicks.
                label->setEditable (false, false, false);
            }
            break;
        default:
            break;
    }
}
} // namespace LAFs
