/*
 * Paints a strip with two arrow buttons around a name box and hands clicks to the owner through
 * onStep and onToggleBrowser. resized() works out the three areas that paint() and mouseDown()
 * share, so what is drawn and what can be clicked stay in step. A timer asks the processor for the
 * loaded or missing preset path and keeps fileGone, which changes the font, the text and the
 * opacity of the name. The setters and the timer ask for a repaint when their value has changed.
 */
#include "gui/browser/QVBankBar.h"

#include "gui/controls/Palette.h"
#include "platform/Files.h"
#include "processor/PluginProcessor.h"

namespace
{
const juce::String deletedMark = " (deleted)";

// An entry of another kind at the path, such as a folder where the preset was, counts as gone too.
bool isGone (const juce::File& file)
{
    return platform::entryKind (file) != platform::EntryKind::file;
}
} // namespace

QVBankBar::QVBankBar (PluginProcessor& p, QVBankBrowser* b) : processor (p), browser (b)
{
    setName ("QVBankBar");
    startTimer (pollIntervalMs);
    // Checks once right away, so a file that is already gone is marked without waiting a full
    // interval.
    timerCallback();
}

QVBankBar::~QVBankBar() = default;

void QVBankBar::setPresetName (const juce::String& newName)
{
    if (newName == name)
        return;
    name = newName;
    repaint();
}

void QVBankBar::setModified (bool shouldShow)
{
    if (modified == shouldShow)
        return;
    modified = shouldShow;
    repaint();
}

void QVBankBar::timerCallback()
{
    const auto loaded = processor.getLoadedPresetPath();
    const auto missing = processor.getMissingLoadedFile();

    bool gone = false;
    // The loaded path wins over the missing one. With both empty there is no file to look for, and
    // the name is shown plain.
    if (loaded.getFullPathName().isNotEmpty())
        gone = isGone (loaded);
    else if (missing.getFullPathName().isNotEmpty())
        gone = isGone (missing);

    if (gone != fileGone)
    {
        fileGone = gone;
        repaint();
    }
}

void QVBankBar::resized()
{
    // Sizes follow the height. At 200 x 21, u is 1: the arrows take 20 each, the gap is 2, and the
    // name box starts at 22 and is 156 wide. On a narrow bar the left arrow is served first, then
    // the right, and the name box shrinks to 0.
    const auto W = getWidth(), H = getHeight();
    const auto u = (float) H / designHeight;
    const auto a = juce::roundToInt (20.0f * u);

    const auto leftW = juce::jmin (W, a);
    leftArrowArea = { 0, 0, leftW, H };
    const auto rightW = juce::jmin (W - leftW, a);
    rightArrowArea = { W - rightW, 0, rightW, H };
    const auto g = juce::roundToInt (2.0f * u);
    nameArea = { leftW + g, 0, juce::jmax (0, W - leftW - rightW - 2 * g), juce::jmax (0, H) };
}

juce::Font QVBankBar::nameFont() const
{
    // A height of 21 gives 14.28. The lower limit keeps the font height above zero while the bar
    // has no size.
    const auto height = juce::jlimit (0.1f, 10000.0f, 0.68f * (float) getHeight());
    return juce::Font (height, fileGone ? juce::Font::bold | juce::Font::italic : juce::Font::bold);
}

// Cuts the name, not the mark: "INIT" becomes "INI... (deleted)", then "IN... (deleted)", until it
// fits. A name whose file exists is returned whole, since drawText() adds its own ellipsis.
juce::String QVBankBar::shownText (float boxWidth) const
{
    if (! fileGone)
        return name;
    const auto font = nameFont();
    auto text = name + deletedMark;
    if (font.getStringWidthFloat (text) <= boxWidth)
        return text;
    for (auto kept = name.length() - 1; kept > 0; --kept)
    {
        text = name.substring (0, kept) + "..." + deletedMark;
        if (font.getStringWidthFloat (text) <= boxWidth)
            return text;
    }
    // Returned even if it is too wide; drawText() then shortens it.
    return "..." + deletedMark;
}

void QVBankBar::paint (juce::Graphics& g)
{
    syncPaletteFor (this);
    const auto& p = currentPalette();
    const auto H = (float) getHeight();
    const auto s = H / designHeight;

    for (const auto& [area, left] : { std::pair { leftArrowArea, true }, std::pair { rightArrowArea, false } })
    {
        if (area.getWidth() <= 0 || area.getHeight() <= 0)
            continue;
        const auto a = area.toFloat();
        const auto button = juce::Rectangle<float> (a.getX() + s, a.getY() + s, juce::jmax (0.0f, a.getWidth() - 2.0f * s),
                                                    juce::jmax (0.0f, a.getHeight() - 2.0f * s));
        g.setColour (p[13]);
        g.fillRoundedRectangle (button, 3.0f * s);
        g.setColour (p[71]);
        g.drawRoundedRectangle (button, 3.0f * s, s);

        const auto c = a.getCentre();
        // The tip points outwards: on the left arrow the upright edge is 3 units right of the
        // centre and the tip 3 units left of it.
        const auto side = left ? c.x + 3.0f * s : c.x - 3.0f * s;
        const auto tip = left ? c.x - 3.0f * s : c.x + 3.0f * s;
        juce::Path triangle;
        triangle.addTriangle (side, c.y - 4.5f * s, side, c.y + 4.5f * s, tip, c.y);
        g.setColour (p[28]);
        g.fillPath (triangle);
    }

    const auto box = nameArea.toFloat();
    g.setColour (p[8]);
    g.fillRoundedRectangle (box, 3.0f * s);
    g.setColour (p[67]);
    g.drawRoundedRectangle (box.reduced (0.5f * s), 3.0f * s, s);

    const auto font = nameFont();
    auto colour = p[27];
    if (fileGone)
        colour = colour.withAlpha ((juce::uint8) 0xc7);
    // At height 21 the padding is 16, which keeps the text clear of the changed dot, 7.5 to 13.5
    // from the edge of the box.
    const auto pad = juce::roundToInt (0.76f * H);
    const auto textBox = juce::Rectangle<int> (nameArea.getX() + pad, nameArea.getY(),
                                               juce::jmax (0, nameArea.getWidth() - 2 * pad), nameArea.getHeight());
    g.setColour (colour);
    g.setFont (font);
    g.drawText (shownText ((float) textBox.getWidth()), textBox, juce::Justification::centred, true);

    if (modified)
    {
        const auto d = 6.0f * s;
        const auto x = box.getX() + (box.getHeight() - d) * 0.5f;
        const auto mark = p[27];
        g.setColour (mark.withBrightness (juce::jmin (1.0f, mark.getBrightness() * 1.1f)));
        g.fillEllipse (x, box.getCentreY() - d * 0.5f, d, d);
    }
}

void QVBankBar::mouseDown (const juce::MouseEvent& e)
{
    const auto at = e.getPosition();
    // A right click on the name does nothing, while on an arrow it steps like a left click.
    if (e.mods.isRightButtonDown() && nameArea.contains (at))
        return;
    if (leftArrowArea.contains (at))
    {
        if (onStep)
            onStep (-1);
    }
    else if (rightArrowArea.contains (at))
    {
        if (onStep)
            onStep (1);
    }
    else if (nameArea.contains (at))
    {
        if (onToggleBrowser)
            onToggleBrowser();
    }
}
