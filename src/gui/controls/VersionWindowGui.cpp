/*
 * Lays out and paints the about panel in proportion to its current size, so it scales with the
 * editor: logo on the left, text in the right half, link along the bottom. Version, build date and
 * year are fixed at construction, while the format and system names are fetched through the two
 * supplied functions whenever getText runs. Colours for the panel and text are read afresh in each
 * paint.
 */
#include "gui/controls/VersionWindowGui.h"

#include "gui/controls/Palette.h"
#include "platform/Shell.h"
#include "resources/ArtImages.h"

namespace
{
#ifdef JucePlugin_VersionString
const char* const versionText = JucePlugin_VersionString;
#else
const char* const versionText = "3.1.7";
#endif
} // namespace

// Replaces the base class's own launching of the link. Without an open function a click does
// nothing, and its result is ignored.
void VersionWindowGui::LinkButton::clicked()
{
    const auto address = getURL().toString (true);
    if (open)
        open (address);
}

juce::String VersionWindowGui::buildDateOf (const char* compilerDate)
{
    // The compiler writes "Mmm dd yyyy" with the day padded by a space.
    juce::StringArray parts;
    // A one-digit day leaves two spaces and so an empty token: "Mmm  5 yyyy" splits into four
    // parts, and dropping the empty one gives "Mmm 5 yyyy".
    parts.addTokens (juce::String (compilerDate), " ", "");
    parts.removeEmptyStrings();
    return parts.joinIntoString (" ");
}

// Members initialise in declaration order, and year reads the last four characters of buildDate,
// so buildDate must stay declared before year.
VersionWindowGui::VersionWindowGui (std::function<juce::String()> wrapper, std::function<juce::String()> system)
    : version (versionText),
      buildDate (buildDateOf (__DATE__)),
      year (buildDate.getLastCharacters (4)),
      wrapperName (std::move (wrapper)),
      operatingSystemName (std::move (system))
{
    setSize (designWidth, designHeight);

    const juce::URL url (makerUrl);
    linkButton.setURL (url);
    linkButton.setTooltip (makerUrl);
    linkButton.setButtonText (url.getDomain());
    linkButton.setColour (juce::HyperlinkButton::textColourId, currentPalette()[paletteIndex::linkText]);
    linkButton.open = [] (const juce::String& address) { return platform::openWithDefaultApplication (address); };

    logo = art::loadImage ("logo");

    addAndMakeVisible (linkButton);
}

void VersionWindowGui::resized()
{
    // Keeps the button inside the panel: its centre sits at 0.93 of the height, so the bottom edge
    // stays one hundredth of the height above the panel's.
    const auto w = getWidth(), h = getHeight();
    // At 400 x 250 the button is 240 x 30 at (80, 217), so its bottom edge is at 247.
    const auto bw = (int) (0.6 * w), bh = (int) (0.12 * h);
    linkButton.setBounds ((int) (0.5 * w) - bw / 2, (int) (0.93 * h) - bh / 2, bw, bh);
}

// 15 at the design height of 250, so 30 at a height of 500.
float VersionWindowGui::textHeight() const { return (float) getHeight() * 15.0f / (float) designHeight; }

juce::Rectangle<float> VersionWindowGui::logoArea() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // A square of 0.3 of the width, centred vertically: at 400 x 250 it is 120 x 120 at (60, 65),
    // ending at 180, short of the text that starts at 200.
    return { 0.15f * w, 0.5f * h - 0.15f * w, 0.3f * w, 0.3f * w };
}

juce::String VersionWindowGui::getText() const
{
    // Calling an empty std::function throws, so a missing one yields an empty string.
    const auto wrapper = wrapperName ? wrapperName() : juce::String();
    const auto system = operatingSystemName ? operatingSystemName() : juce::String();
    const auto copyright = juce::String (juce::CharPointer_UTF8 ("\xc2\xa9 ")) + year + " " + makerName;
    // Keeps at most seven characters of the system name: one that begins with "Windows" loses
    // whatever follows, and a shorter name stays whole.
    return "Z47 Vorlaine v" + version + "\n\nBuild date: " + buildDate + "\n\n" + copyright + "\n\n" + wrapper
           + " plug-in for " + system.substring (0, 7);
}

void VersionWindowGui::paint (juce::Graphics& g)
{
    // Runs before the palette is fetched, so that this paint uses whatever the hook has updated.
    if (auto hook = paletteSyncHook())
        hook();

    const auto& palette = currentPalette();
    const auto w = getWidth(), h = getHeight();

    g.setColour (palette[paletteIndex::shade]);
    g.setOpacity (0.92f);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 0.02f * (float) w);
    g.setOpacity (1.0f);

    g.setFont (juce::Font (textHeight()));
    // Images are drawn with the current colour's opacity, so this colour's alpha applies to the
    // logo as well as to the text.
    g.setColour (palette[paletteIndex::lightText]);

    if (logo.isValid())
        g.drawImage (logo, logoArea(), juce::RectanglePlacement::stretchToFit);

    const auto m = juce::jmin (w, (int) (0.5 * w));
    // The text has seven lines, blank ones included, so ten leaves three for wrapping; a scale of
    // 1.0 forbids squeezing the letters.
    g.drawFittedText (getText(), juce::Rectangle<int> (w - m, 0, m, h), juce::Justification::centredLeft, 10, 1.0f);
}
