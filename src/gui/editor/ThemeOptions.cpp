/*
 * Turns the stored theme and meter words into panel state, and derives colours from the background
 * picture. Themes are numbered 0 dark, 1 bright and 2 grey throughout. applyThemeAndMeterOptions
 * reads the instance's EXTRA entries and sets the panel's controls without notifications, passing
 * on to the processor what it needs. The palette is shared by the editors, so the last part
 * remembers which editor painted last and copies a theme's palette only when it differs from the
 * one copied before.
 */
#include "gui/editor/ThemeOptions.h"

#include "gui/controls/Palette.h"
#include "gui/editor/Z47GUI.h"
#include "presets/BankFolder.h"
#include "presets/PresetFile.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"
#include "resources/ArtImages.h"

namespace themeoptions
{
// Case is ignored, and an empty or unknown word gives 1 (bright), so a missing entry still yields
// a valid theme.
int themeFromWord (const juce::String& word)
{
    if (word.equalsIgnoreCase ("dark"))
        return 0;
    if (word.equalsIgnoreCase ("grey"))
        return 2;
    return 1;
}

juce::String themeWord (int theme)
{
    return theme == 0 ? "dark" : (theme == 2 ? "grey" : "bright");
}

// The result indexes the colour suffixes in vuBoxFor: 0 black, 1 yellow, 2 blue. Unknown words
// give black.
int vuColourFromWord (const juce::String& word)
{
    if (word.equalsIgnoreCase ("yellow"))
        return 1;
    if (word.equalsIgnoreCase ("blue"))
        return 2;
    return 0;
}

juce::Image backgroundFor (int theme)
{
    const auto suffix = art::themeSuffix (theme);
    if (suffix.isEmpty())
        return {};
    return art::loadImage (("bg" + suffix).toStdString());
}

juce::Image vuBoxFor (int theme, int colour)
{
    static const char* colours[] = { "_black", "_yellow", "_blue" };
    const auto suffix = art::themeSuffix (theme);
    // The range check guards the array index below; a theme without a suffix or a colour outside 0
    // to 2 gives a null image.
    if (suffix.isEmpty() || colour < 0 || colour > 2)
        return {};
    return art::loadImage (("vubox" + suffix + colours[colour]).toStdString());
}

//==================================================================================================
juce::String readGlobalTheme()
{
    const auto file = openGlobalSettings();
    auto value = file->getValue ("qv_z47_globaltheme");
    if (value.isEmpty())
    {
        // Seeds the setting from the default preset the first time. Once a value is stored, later
        // calls return it in lower case without reading the preset.
        LoadedPresetRecord record;
        if (readPresetFile (getDefaultPresetFile(), record))
        {
            const auto found = record.extras.find ("qv_z47_globaltheme");
            if (found != record.extras.end())
                value = found->second;
        }
        // A missing preset, a missing entry or an unknown word all end as "preset", so the seeding
        // never stores an empty value that would make it run again.
        bool known = false;
        for (const char* word : { "bright", "dark", "grey", "preset" })
            known = known || value.equalsIgnoreCase (word);
        if (! known)
            value = "preset";
        file->setValue ("qv_z47_globaltheme", value);
        file->saveIfNeeded();
    }
    return value.toLowerCase();
}

bool writeGlobalTheme (const juce::String& value)
{
    // Under the settings file's lock, so that other instances' changes are kept.
    return updateGlobalSettings ([&value] (juce::PropertiesFile& file) { file.setValue ("qv_z47_globaltheme", value); });
}

//==================================================================================================
void applyThemeAndMeterOptions (Z47GUI& panel)
{
    auto& processor = panel.processor;
    auto read = [&processor] (const char* key) { return processor.getStateEntry (key, "EXTRA").toString(); };

    const auto global = read ("qv_z47_globaltheme");
    int theme = 1;
    // A global entry that names a theme overrides the instance's own. Any other value, such as
    // "preset" or an empty one, falls through to the instance's entry, and only then is the theme
    // wheel moved.
    if (global.equalsIgnoreCase ("grey") || global.equalsIgnoreCase ("bright") || global.equalsIgnoreCase ("dark"))
        theme = themeFromWord (global);
    else
    {
        theme = themeFromWord (read ("qv_z47_theme"));
        // The wheel's order differs from the theme numbers: 0 is bright, 1 dark and 2 grey, so
        // theme 0 puts the wheel at 1.
        const double wheel = theme == 0 ? 1.0 : (theme == 2 ? 2.0 : 0.0);
        panel.themeWheel.slider.setValue (wheel, juce::dontSendNotification);
    }
    panel.grLimitLed.setTheme (theme);
    panel.applyTheme (theme);
    panel.backgroundImage = backgroundFor (theme);

    panel.setVuColour (vuColourFromWord (read ("qv_z47_clipmetercolour")), panel.themeIndex);

    const bool clipPeak = ! read ("qv_z47_clipmetermode").equalsIgnoreCase ("rms");
    panel.rmsPeakClipButton.button.setToggleState (clipPeak, juce::dontSendNotification);
    // The toggle above was set without notification, so the processor is told of the mode
    // directly.
    processor.parameterChanged ("clipmetermode", clipPeak ? 1.0f : 0.0f);

    const bool vuOut = ! read ("qv_z47_vumeterLRpos").equalsIgnoreCase ("in");
    for (auto* b : { &panel.vuInButton.button, &panel.vuOutButton.button })
    {
        b->setToggleState (vuOut, juce::dontSendNotification);
        // Writing the word back normalises the entry: a missing or unknown one becomes "out".
        processor.setStateEntry (b->getToggleState() ? "out" : "in", "qv_z47_vumeterLRpos", "EXTRA");
    }

    // Peak unless the entry says "rms": the reading a fresh instance starts with.
    const bool meterPeak = ! read ("qv_z47_metermode").equalsIgnoreCase ("rms");
    panel.meterModeButton.button.setToggleState (meterPeak, juce::dontSendNotification);

    panel.resized();
    panel.repaint();
}

//==================================================================================================
juce::Colour averageColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour fallback)
{
    // Clipping first keeps the pixel reads inside the image. It also ensures at least one sample,
    // so the mean never divides by zero.
    area = area.getIntersection (image.getBounds());
    if (area.isEmpty())
        return fallback;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    juce::int64 r = 0, g = 0, b = 0, n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); x += 2)
        {
            const auto c = data.getPixelColour (x, y);
            r += c.getRed();
            g += c.getGreen();
            b += c.getBlue();
            ++n;
        }
    // Rounds to the nearest integer, halves up: a sum of 7 over 2 samples gives (14 + 2) / 4 = 4.
    auto mean = [n] (juce::int64 sum) { return (juce::uint8) ((sum * 2 + n) / (2 * n)); };
    return juce::Colour (mean (r), mean (g), mean (b));
}

// The sample areas scale with the picture by integer division: 1600 x 800 gives x 20, y 133 - 10 =
// 123, and 20 x 20 pixels. A picture under 80 wide gives an empty area and so the fallback colour.
juce::Rectangle<int> routingFaceArea (int w, int h) { return { w / 80, h / 6 - h / 80, w / 80, h / 40 }; }
juce::Rectangle<int> routingBackdropArea (int w, int h) { return { w / 50, h - h / 80 - 2, w / 5, h / 80 }; }

juce::Rectangle<int> bandArea (int w, int h)
{
    // For 1600 x 800 this starts at 880, 11 and ends at 944, 37; the right and bottom edges are
    // capped at the picture's.
    const int x0 = w / 20 + w / 2, y0 = h / 70;
    return juce::Rectangle<int>::leftTopRightBottom (x0, y0, juce::jmin (w, x0 + w / 25), juce::jmin (h, y0 + h / 30));
}

juce::Colour routingFaceColour (const juce::Image& image)
{
    return averageColour (image, routingFaceArea (image.getWidth(), image.getHeight()), juce::Colour (0xffe6dbd5));
}

juce::Colour routingBackdropColour (const juce::Image& image)
{
    return averageColour (image, routingBackdropArea (image.getWidth(), image.getHeight()), juce::Colour (0xffc0b6b0));
}

std::optional<juce::Colour> bandColour (const juce::Image& image)
{
    // The area is tested here so that the caller can tell "no picture" from a sampled colour;
    // averageColour's own fallback is then never used.
    const auto area = bandArea (image.getWidth(), image.getHeight()).getIntersection (image.getBounds());
    if (area.isEmpty())
        return std::nullopt;
    return averageColour (image, area, {});
}

//==================================================================================================
namespace
{
// Shared by all editors in the process. The safe pointers turn null when their component is
// deleted.
const Palette* lastCopied = nullptr;
juce::Component::SafePointer<juce::Component> lastEditor;
juce::Component::SafePointer<Z47GUI> lastPanel;
} // namespace

bool syncPaletteToTheme (int theme)
{
    const auto* palette = &paletteForTheme (theme);
    // Compared by address, so repeated calls for the same theme cost no copy and return false.
    // True tells the caller that the shared palette has changed.
    if (palette == lastCopied)
        return false;
    currentPalette() = *palette;
    lastCopied = palette;
    return true;
}

void setLastPainted (juce::Component* editor, Z47GUI* panel)
{
    lastEditor = editor;
    lastPanel = panel;
}

juce::Component* lastPaintedEditor() { return lastEditor.getComponent(); }

void forgetEditor (juce::Component* editor)
{
    // Another editor may have painted since; its record must survive this one's removal.
    if (lastEditor.getComponent() == editor)
    {
        lastEditor = nullptr;
        lastPanel = nullptr;
    }
}

void registerPaletteOwnerFor (juce::Component* editor)
{
    registerPaletteOwner (editor, []
                          {
                              // Follows whichever editor painted last when the callback runs, not
                              // necessarily the one registered here, and does nothing once that
                              // editor or its panel is gone.
                              if (lastEditor != nullptr && lastPanel != nullptr)
                                  syncPaletteToTheme (lastPanel->themeIndex);
                          });
}
} // namespace themeoptions
