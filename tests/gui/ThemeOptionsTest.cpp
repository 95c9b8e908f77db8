/*
 * Checks how stored words and background images become the panel's theme, meter switches and
 * colours. The option tests write state entries into a fresh processor, apply them to a panel and
 * then read back the panel's fields, the skins and the processor. The colour tests sample finished
 * images instead. The palette is shared between editors, so the painting test renders two of them
 * in turn and checks whose theme it holds after each paint.
 */
#include "gui/editor/ThemeOptions.h"
#include "gui/editor/Z47GUI.h"

#include "gui/GuiTestSupport.h"
#include "gui/controls/Palette.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The key comes before the value here, as in the case tables, while setStateEntry takes the value
// first; the two change places in this call.
void setEntry (PluginProcessor& p, const char* key, const char* value)
{
    p.setStateEntry (value, key, "EXTRA");
}
} // namespace

TEST (PanelThemeOptions, PerUserSettingOverridesTheInstanceThemeAndUnknownWordsFallBack)
{
    struct Case
    {
        const char* global;
        const char* instance;
        int theme;
        double wheel; // -1: the wheel is left alone
    };
    // Theme indexes are 0 dark, 1 bright and 2 grey, but the wheel counts 0 bright, 1 dark and 2
    // grey. For example, "preset" with "grey" gives theme 2 and wheel 2, while "preset" with
    // "dark" gives theme 0 and wheel 1. A known per-user word wins in any letter case and leaves
    // the wheel alone; "blue" is unknown, so the instance's "grey" decides, and an unknown
    // instance word such as "purple" ends at bright.
    const Case cases[] = {
        { "dark", "grey", 0, -1 },   { "Bright", "dark", 1, -1 },  { "GREY", "bright", 2, -1 },
        { "preset", "dark", 0, 1 },  { "preset", "grey", 2, 2 },   { "preset", "bright", 1, 0 },
        { "preset", "purple", 1, 0 }, { "", "Dark", 0, 1 },        { "blue", "grey", 2, 2 },
    };
    for (const auto& c : cases)
    {
        PluginProcessor processor;
        Z47GUI panel (processor);
        // 1.5 lies between the wheel's expected positions, so a wheel that was left alone can be
        // told from one that was set to 0, 1 or 2.
        panel.themeWheel.slider.setValue (1.5, juce::dontSendNotification);
        setEntry (processor, "qv_z47_globaltheme", c.global);
        setEntry (processor, "qv_z47_theme", c.instance);
        // The entries were written after the panel was built, so they are applied explicitly here.
        themeoptions::applyThemeAndMeterOptions (panel);
        EXPECT_EQ (panel.themeIndex, c.theme) << c.global << " " << c.instance;
        EXPECT_EQ (panel.trshld.skin.getTheme(), c.theme) << c.global << " " << c.instance;
        EXPECT_EQ (panel.kneeType.skin.getTheme(), c.theme) << c.global << " " << c.instance;
        EXPECT_EQ (panel.themeWheel.slider.getValue(), c.wheel < 0 ? 1.5 : c.wheel) << c.global << " " << c.instance;
    }
}

TEST (PanelThemeOptions, MeterOptionsComeFromTheEntriesWithTheirFallBacks)
{
    struct Case
    {
        const char* colour;
        const char* clipMode;
        const char* position;
        const char* meterMode;
        int vuColour;
        bool clipPeak, vuOut, meterPeak;
        // The position entry's text after the call, because applying the options also writes the
        // accepted word back.
        const char* storedPosition;
    };
    // In the last row "anything" is not a known clip mode, so peak is chosen; "IN" is understood
    // and stored again as "in"; "RMS" switches the peak meter off. The unknown colour "green" ends
    // at 0, the index of black.
    const Case cases[] = {
        { "yellow", "RMS", "in", "peak", 1, false, false, true, "in" },
        { "Blue", "peak", "out", "rms", 2, true, true, false, "out" },
        { "green", "", "", "", 0, true, true, true, "out" },
        { "black", "anything", "IN", "RMS", 0, true, false, false, "in" },
    };
    for (const auto& c : cases)
    {
        PluginProcessor processor;
        Z47GUI panel (processor);
        setEntry (processor, "qv_z47_clipmetercolour", c.colour);
        setEntry (processor, "qv_z47_clipmetermode", c.clipMode);
        setEntry (processor, "qv_z47_vumeterLRpos", c.position);
        setEntry (processor, "qv_z47_metermode", c.meterMode);
        themeoptions::applyThemeAndMeterOptions (panel);
        EXPECT_EQ (panel.vuColour, c.vuColour) << c.colour;
        EXPECT_EQ (panel.rmsPeakClipButton.button.getToggleState(), c.clipPeak) << c.clipMode;
        // The clip mode has to reach the processor's value table as well as the button: 1.0 for
        // peak, 0.0 for RMS.
        EXPECT_EQ (processor.valueTable.clipMeterMode().load(), c.clipPeak ? 1.0f : 0.0f) << c.clipMode;
        // The in and out buttons carry the same state, on for "out" and off for "in"; they are not
        // opposites.
        EXPECT_EQ (panel.vuInButton.button.getToggleState(), c.vuOut) << c.position;
        EXPECT_EQ (panel.vuOutButton.button.getToggleState(), c.vuOut) << c.position;
        EXPECT_EQ (processor.getStateEntry ("qv_z47_vumeterLRpos", "EXTRA").toString(), c.storedPosition);
        EXPECT_EQ (panel.meterModeButton.button.getToggleState(), c.meterPeak) << c.meterMode;
    }
}

TEST (PanelThemeOptions, PerUserThemeIsSeededOnceAndReadInLowerCase)
{
    // This setting belongs to the user and outlives the test, so its old text is kept for the end.
    // Removing the key and saving makes the first read below meet a missing entry.
    auto file = openGlobalSettings();
    const auto saved = file->getValue ("qv_z47_globaltheme");
    file->removeValue ("qv_z47_globaltheme");
    file->saveIfNeeded();

    // Reading a missing setting returns "preset" and also stores it, which the second look at the
    // settings confirms.
    EXPECT_EQ (themeoptions::readGlobalTheme(), "preset");
    EXPECT_EQ (openGlobalSettings()->getValue ("qv_z47_globaltheme"), "preset");

    // The word is stored as it was given; lower case is made on reading, so the raw value stays
    // "Bright".
    ASSERT_TRUE (themeoptions::writeGlobalTheme ("Bright"));
    EXPECT_EQ (themeoptions::readGlobalTheme(), "bright");
    EXPECT_EQ (openGlobalSettings()->getValue ("qv_z47_globaltheme"), "Bright");

    file = openGlobalSettings();
    file->setValue ("qv_z47_globaltheme", saved);
    file->saveIfNeeded();
}

TEST (PanelThemeOptions, ColoursAreAveragedOverEverySecondPixel)
{
    juce::Image image (juce::Image::RGB, 2334, 692, true, juce::SoftwareImageType());
    {
        // The inner block ends the Graphics object's life before the image is sampled.
        juce::Graphics g (image);
        g.fillAll (juce::Colour (0xff102030));
        // Odd columns of the face area are never sampled.
        const auto face = themeoptions::routingFaceArea (2334, 692);
        // Starting one pixel right of the face's left edge and stepping by two paints just the
        // columns between the samples. A single white column in the average would move it off
        // 0xff102030.
        for (int x = face.getX() + 1; x < face.getRight(); x += 2)
        {
            g.setColour (juce::Colours::white);
            g.fillRect (x, face.getY(), 1, face.getHeight());
        }
    }
    EXPECT_EQ (themeoptions::routingFaceColour (image).getARGB(), 0xff102030u);
    EXPECT_EQ (themeoptions::routingBackdropColour (image).getARGB(), 0xff102030u);
    ASSERT_TRUE (themeoptions::bandColour (image).has_value());
    EXPECT_EQ (themeoptions::bandColour (image)->getARGB(), 0xff102030u);

    // An invalid image has no pixels to average. Face and backdrop then give fixed colours, the
    // same ones the bright background yields in the last test, while the band reports no value.
    const juce::Image none;
    EXPECT_EQ (themeoptions::routingFaceColour (none).getARGB(), 0xffe6dbd5u);
    EXPECT_EQ (themeoptions::routingBackdropColour (none).getARGB(), 0xffc0b6b0u);
    EXPECT_FALSE (themeoptions::bandColour (none).has_value());
}

// An editor stand-in that paints the way the editor does: it records itself as the last painted
// editor and brings the shared palette to its panel's theme before its children paint.
struct PaintingEditor : juce::Component
{
    explicit PaintingEditor (PluginProcessor& p, int theme) : panel (p)
    {
        panel.applyTheme (theme);
        addAndMakeVisible (panel);
        setSize (1167, 346);
        themeoptions::registerPaletteOwnerFor (this);
    }
    // The destructor body runs before the panel member is destroyed, so the editor is forgotten
    // while both pointers given to setLastPainted still refer to live objects.
    ~PaintingEditor() override { themeoptions::forgetEditor (this); }
    void paint (juce::Graphics&) override
    {
        themeoptions::setLastPainted (this, &panel);
        themeoptions::syncPaletteToTheme (panel.themeIndex);
    }
    Z47GUI panel;
};

TEST (PanelThemeOptions, ThePaletteFollowsTheEditorThatPaintedLast)
{
    PluginProcessor first, second;
    PaintingEditor dark (first, 0), grey (second, 2);

    guitest::render (dark);
    EXPECT_TRUE (currentPalette() == paletteForTheme (0));
    EXPECT_EQ (themeoptions::lastPaintedEditor(), &dark);

    guitest::render (grey);
    EXPECT_TRUE (currentPalette() == paletteForTheme (2));

    // A component of the dark editor asks for the palette: the owner callback applies the theme
    // of the editor that painted last, the grey one.
    syncPaletteFor (&dark.panel);
    EXPECT_TRUE (currentPalette() == paletteForTheme (2));

    // Painting the dark editor again takes the palette back, so the latest paint decides and not
    // the order of construction.
    guitest::render (dark);
    EXPECT_TRUE (currentPalette() == paletteForTheme (0));
}

TEST (PanelThemeOptions, BackgroundsHoldTheFaceBackdropAndBandColoursWhereTheyAreSampled)
{
    struct Case
    {
        int theme;
        juce::uint32 face, backdrop, band;
    };
    const Case cases[] = {
        { 0, 0xff232d38, 0xff11161c, 0xff1a222b },
        { 1, 0xffe6dbd5, 0xffc0b6b0, 0xffd6cbc4 },
        { 2, 0xff3b3937, 0xff1f1e1d, 0xff2e2c2b },
    };
    for (const auto& c : cases)
    {
        const auto image = themeoptions::backgroundFor (c.theme);
        ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, 2334, 692)) << c.theme;
        EXPECT_EQ (themeoptions::routingFaceColour (image).getARGB(), c.face) << c.theme;
        EXPECT_EQ (themeoptions::routingBackdropColour (image).getARGB(), c.backdrop) << c.theme;
        // A missing band colour becomes transparent black, which matches no row, so the check
        // fails without reading an empty optional.
        EXPECT_EQ (themeoptions::bandColour (image).value_or (juce::Colour()).getARGB(), c.band) << c.theme;
    }
    // Themes run from 0 to 2; the first index past them gives an invalid image.
    EXPECT_FALSE (themeoptions::backgroundFor (3).isValid());
}
