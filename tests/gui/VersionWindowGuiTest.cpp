/*
 * Checks the about panel's geometry, text, link and drawing without depending on the real host or
 * system. Each test builds an About, whose two strings reach the panel through callbacks, so a
 * test can choose them at the start or change them later. The link test swaps the button's open
 * function for one that records the address, and the render test looks for the link's text in the
 * pixels.
 */
#include "gui/controls/VersionWindowGui.h"

#include "gui/controls/Palette.h"

#include "GuiTestSupport.h"
#include "RepaintProbe.h"

#include <gtest/gtest.h>

namespace
{
// The strings are declared before the panel, so they exist before its callbacks can run and are
// destroyed after it. The callbacks capture this, so an About has to stay where it was built.
struct About
{
    About (juce::String wrapper = "VST3", juce::String system = "Linux")
        : wrapperText (wrapper), systemText (system), panel ([this] { return wrapperText; }, [this] { return systemText; })
    {
    }
    juce::String wrapperText, systemText;
    VersionWindowGui panel;
};
} // namespace

TEST (AboutPanel, MeasuresScaleWithItsSize)
{
    struct Case
    {
        int w, h;
        float textHeight;
        juce::Rectangle<float> logo;
        juce::Rectangle<int> link;
    };
    // The second row is twice the size of the first, yet the link's y goes from 217 to 435, not
    // 434. That fits 0.87 of the height, 217.5 and 435, brought to whole pixels at each size.
    const Case cases[] = { { 400, 250, 15.0f, { 60, 65, 120, 120 }, { 80, 217, 240, 30 } },
                           { 800, 500, 30.0f, { 120, 130, 240, 240 }, { 160, 435, 480, 60 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        About about;
        about.panel.setSize (c.w, c.h);
        EXPECT_FLOAT_EQ (about.panel.textHeight(), c.textHeight);
        // The logo area is kept in floats, so both sides are rounded before they are compared.
        EXPECT_EQ (about.panel.logoArea().toNearestInt(), c.logo.toNearestInt());
        EXPECT_EQ (about.panel.linkButton.getBounds(), c.link);
        // The link lies wholly inside the panel.
        EXPECT_TRUE (about.panel.getLocalBounds().contains (about.panel.linkButton.getBounds()));
    }
}

TEST (AboutPanel, StartsAtTheDesignSizeWithTheLinkAsItsOnlyChild)
{
    About about;
    EXPECT_EQ (about.panel.getWidth(), 400);
    EXPECT_EQ (about.panel.getHeight(), 250);
    ASSERT_EQ (about.panel.getNumChildComponents(), 1);
    EXPECT_EQ (about.panel.getChildComponent (0), &about.panel.linkButton);
    EXPECT_TRUE (about.panel.linkButton.isVisible());
    EXPECT_EQ (about.panel.linkButton.getButtonText(), "quelvar.invalid");
    EXPECT_EQ (about.panel.linkButton.getTooltip(), "https://quelvar.invalid");
    // The link takes its colour from the shared palette, so the expected value is looked up there
    // and holds for whichever theme is current.
    EXPECT_EQ (about.panel.linkButton.findColour (juce::HyperlinkButton::textColourId),
               currentPalette()[paletteIndex::linkText]);
    EXPECT_EQ (about.panel.openFlag, 0);
    EXPECT_EQ (about.panel.lastApplied, -1);
    ASSERT_TRUE (about.panel.logo.isValid());
    EXPECT_EQ (about.panel.logo.getWidth(), 512);
    EXPECT_EQ (about.panel.logo.getHeight(), 512);
}

TEST (AboutPanel, TextHasVersionDateCopyrightAndFormat)
{
    struct Case
    {
        const char* wrapper;
        const char* system;
        const char* lastLine;
    };
    // The last line shortens the system's name: "Windows 11" becomes "Windows" and "Linux
    // 6.1.0-13-amd64" becomes "Linux 6", while a plain "Linux" stays whole.
    const Case cases[] = { { "AAX", "Windows 11", "AAX plug-in for Windows" },
                           { "VST3", "Linux", "VST3 plug-in for Linux" },
                           { "LV2", "Linux 6.1.0-13-amd64", "LV2 plug-in for Linux 6" } };
    for (const auto& c : cases)
    {
        About about (c.wrapper, c.system);
        juce::StringArray lines;
        lines.addLines (about.panel.getText());
        // Blank lines count among the seven. With another count the fixed indexes below would
        // point at the wrong lines, so the test stops here and prints the text.
        ASSERT_EQ (lines.size(), 7) << about.panel.getText();
        EXPECT_EQ (lines[0], "Z47 Vorlaine v" + about.panel.version);
        EXPECT_EQ (lines[1], "");
        EXPECT_EQ (lines[2], "Build date: " + about.panel.buildDate);
        // The sign is spelled as its UTF-8 bytes and wrapped in CharPointer_UTF8, because a
        // juce::String made from a plain char pointer expects ASCII.
        EXPECT_EQ (lines[4], juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 ")) + about.panel.year + " Quelvar");
        EXPECT_EQ (lines[6], c.lastLine);
    }
    About about;
    EXPECT_EQ (about.panel.version, "3.1.7");
    // The year is cut from the end of the build date, so "Dec 1 2026" would give "2026".
    EXPECT_EQ (about.panel.year, about.panel.buildDate.getLastCharacters (4));

    // The texts are read at every paint.
    about.wrapperText = "Standalone";
    EXPECT_TRUE (about.panel.getText().endsWith ("Standalone plug-in for Linux"));
}

TEST (AboutPanel, BuildDateDropsThePaddingOfSingleDigitDays)
{
    struct Case
    {
        const char* compiler;
        const char* shown;
    };
    // The compiler's __DATE__ pads a one-digit day with a second space; the shown date has a
    // single one.
    const Case cases[] = { { "Dec 11 2026", "Dec 11 2026" }, { "Dec  1 2026", "Dec 1 2026" } };
    for (const auto& c : cases)
        EXPECT_EQ (VersionWindowGui::buildDateOf (c.compiler), c.shown);
}

TEST (AboutPanel, TheLinkOpensTheAddressThroughThePlatformLayer)
{
    About about;
    juce::StringArray opened;
    about.panel.linkButton.open = [&opened] (const juce::String& address)
    {
        opened.add (address);
        return true;
    };
    // juce::Button declares its mouse handlers protected, so they are called through the Component
    // base, where they are public.
    juce::Component& link = about.panel.linkButton;
    // A click takes a press and a release over the button. The point is in the link's own
    // coordinates and lies inside its 240 x 30 box.
    link.mouseDown (guitest::mouseEvent (link, { 10, 10 }));
    link.mouseUp (guitest::mouseEvent (link, { 10, 10 }));
    EXPECT_EQ (opened, juce::StringArray ("https://quelvar.invalid"));
}

TEST (AboutPanel, RendersAtBothSizes)
{
    for (int scale : { 1, 2 })
    {
        About about ("VST3", "Linux");
        about.panel.setSize (400 * scale, 250 * scale);
        const auto image = guitest::render (about.panel);
        guitest::saveRender (image, "about_" + juce::String (400 * scale));
        // The link's text shows inside the bottom band.
        bool inkInBand = false;
        const auto link = about.panel.linkButton.getBounds();
        // The break below leaves just the inner loop, so the flag in this condition is what ends
        // the search at the first bright pixel.
        for (int y = link.getY(); y < link.getBottom() && ! inkInBand; ++y)
            for (int x = link.getX(); x < link.getRight(); ++x)
                if (guitest::brightness (image.getPixelAt (x, y)) > 300)
                {
                    inkInBand = true;
                    break;
                }
        EXPECT_TRUE (inkInBand) << scale;
    }
}
