/*
 * Paints the bank browser's controls with colours taken from the shared palette. The look-and-feel
 * keeps its own copies in its colour table and the paint code looks them up there, so a palette
 * change shows only after loadPaletteColours runs again and the controls repaint. EdgeButtonLAF
 * gathers a button's colours and state and hands them to the free function drawEdgeButton, while
 * GlyphFitLAF fills the outline built by makeStarPath. Fonts, tick boxes, focus rings and stars
 * scale with the size of the button.
 */
#include "gui/browser/BrowserLooks.h"

#include "gui/controls/Palette.h"

#include <cmath>

BrowserLAF::BrowserLAF()
{
    // Runs for the derived look-and-feels too, so they start out with the same colours.
    loadPaletteColours();
}

void BrowserLAF::loadPaletteColours()
{
    const auto& p = currentPalette();
    setColour (juce::TextButton::buttonColourId, p[13]);
    setColour (juce::TextButton::buttonOnColourId, p[14]);
    setColour (juce::TextButton::textColourOffId, p[28]);
    setColour (juce::TextButton::textColourOnId, p[28]);
    setColour (juce::ComboBox::outlineColourId, p[67]);
    setColour (juce::ToggleButton::textColourId, p[23]);
    setColour (juce::ToggleButton::tickColourId, p[48]);
    setColour (juce::ToggleButton::tickDisabledColourId, p[67]);
    setColour (juce::TextEditor::backgroundColourId, p[5]);
    setColour (juce::TextEditor::textColourId, p[23]);
    setColour (juce::TextEditor::highlightedTextColourId, p[23]);
    setColour (juce::TextEditor::outlineColourId, p[67]);
    setColour (juce::TextEditor::focusedOutlineColourId, p[46]);
    // At 40% alpha the editor's background still shows through a selection; selected text keeps
    // the normal text colour.
    setColour (juce::TextEditor::highlightColourId, p[46].withAlpha (0.4f));
    setColour (juce::CaretComponent::caretColourId, p[48]);
    setColour (juce::ScrollBar::thumbColourId, p[67].brighter (0.15f));
    setColour (juce::ScrollBar::trackColourId, p[5].darker (0.25f));
    setColour (juce::ListBox::backgroundColourId, p[5]);
    setColour (juce::ListBox::outlineColourId, p[67]);
}

juce::Font BrowserLAF::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return juce::Font (0.6f * (float) buttonHeight);
}

void BrowserLAF::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    // A 24 px high button gets an 18 px font and a 19.8 px tick box placed 2.1 px from the top;
    // its text then starts at x = 30.
    const auto fontSize = 0.75f * (float) button.getHeight();
    const auto tick = 1.1f * fontSize;
    const auto enabled = button.isEnabled();

    drawTickBox (g, button, 4.0f, ((float) button.getHeight() - tick) * 0.5f, tick, tick, button.getToggleState(),
                 enabled, highlighted, down);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);
    // setOpacity alters the current colour, so it has to follow setColour, which would replace it.
    if (! enabled)
        g.setOpacity (0.5f);

    const auto left = juce::roundToInt (tick) + 10;
    // The width is clamped because a button narrower than the tick would make it negative; the
    // final 10 is the maximum number of lines.
    g.drawFittedText (button.getButtonText(), left, 0, juce::jmax (0, button.getWidth() - left - 2), button.getHeight(),
                      juce::Justification::centredLeft, 10);
}

//==================================================================================================
void drawEdgeButton (juce::Graphics& g, juce::Rectangle<float> bounds, juce::Colour fill, juce::Colour text,
                     bool primary, bool highlighted, bool down, bool focused)
{
    // The half-pixel inset keeps most of the outline's stroke, which is centred on the edge,
    // within the bounds.
    const juce::Rectangle<float> r (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                    juce::jmax (0.0f, bounds.getHeight() - 1.0f));
    constexpr float corner = 3.0f;

    // A primary button is always filled, while others are filled only when hovered or pressed.
    // Pressed wins over hovered in both branches.
    if (primary)
    {
        g.setColour (down ? fill.darker (0.25f) : highlighted ? fill.brighter (0.12f) : fill);
        g.fillRoundedRectangle (r, corner);
    }
    else if (down || highlighted)
    {
        g.setColour (down ? fill : fill.withAlpha (0.25f));
        g.fillRoundedRectangle (r, corner);
    }

    g.setColour (fill);
    g.drawRoundedRectangle (r, corner, down ? 1.6f : 1.2f);

    if (focused)
    {
        // Both sizes have a floor for small buttons: r 23 px high gives a 2.875 px inset, 9 px
        // high gives 2 px instead of 1.125.
        const auto m = juce::jmax (2.0f, 0.125f * r.getHeight());
        const auto ring = juce::Rectangle<float> (r.getX() + m, r.getY() + m, juce::jmax (0.0f, r.getWidth() - 2.0f * m),
                                                  juce::jmax (0.0f, r.getHeight() - 2.0f * m));
        g.setColour (text);
        g.drawRoundedRectangle (ring, corner, juce::jmax (1.0f, 0.0625f * r.getHeight()));
    }
}

void EdgeButtonLAF::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                          bool highlighted, bool down)
{
    // The colour passed in by JUCE is ignored, so the toggle state does not affect the fill.
    drawEdgeButton (g, button.getLocalBounds().toFloat(), button.findColour (juce::TextButton::buttonColourId),
                    button.findColour (juce::TextButton::textColourOffId), primary, highlighted, down,
                    button.hasKeyboardFocus (false));
}

//==================================================================================================
juce::Path makeStarPath (juce::Point<float> centre, float r)
{
    juce::Path star;
    for (int i = 0; i < 10; ++i)
    {
        // Ten points 36 degrees apart, starting at -90 degrees, which is straight up because y
        // grows downwards. Even points lie on the outer radius and odd ones at 0.42 of it.
        const auto angle = ((float) i / 5.0f - 0.5f) * juce::MathConstants<float>::pi;
        const auto radius = (i % 2 == 0) ? r : 0.42f * r;
        const juce::Point<float> point (centre.x + radius * std::cos (angle), centre.y + radius * std::sin (angle));
        if (i == 0)
            star.startNewSubPath (point);
        else
            star.lineTo (point);
    }
    star.closeSubPath();
    return star;
}

void GlyphFitLAF::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    // The shorter side sets the radius, so a 30 x 20 button gets a star of radius 7.2.
    const auto w = (float) button.getWidth(), h = (float) button.getHeight();
    const auto r = 0.36f * juce::jmin (w, h);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId));
    g.fillPath (makeStarPath ({ w * 0.5f, h * 0.5f }, r));
}
