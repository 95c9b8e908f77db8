// Draws every film strip of the art table into PNG files.
//   z47_artgen <output folder> <caption font file> [--sheet <folder>]
// With --sheet it also writes one contact sheet per theme (first, middle and last frame of every
// strip the theme shows) for looking at the art; the placed panel is in the editor snapshots.

#include "ArtPainter.h"
#include "BackgroundPainter.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
// Returns false if the file can't be opened, encoded or fully written.
bool writePng (const juce::Image& image, const juce::File& file)
{
    // FileOutputStream appends to an existing file, so without this a second run would leave the
    // old picture at the front.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    juce::PNGImageFormat png;
    // Flushing first pushes buffered bytes out, so that a late write error shows up in the status.
    return png.writeImageToStream (image, out) && (out.flush(), out.getStatus().wasOk());
}

// Decides whether a strip belongs on a theme's sheet: its own theme's strips, shared ones (theme
// -1) with no themed replacement, and dark ones standing in for missing grey ones.
bool shownInTheme (const art::Strip& strip, int theme)
{
    // Indexed by theme number, so the order must stay 0 dark, 1 bright, 2 grey.
    const char* suffixes[] = { "_dark", "_bright", "_grey" };
    if (strip.theme == theme)
        return true;
    // A shared "knob" beside a "knob_grey" is left off the grey sheet but stays on the bright one
    // if there is no "knob_bright". The dark sheet takes shared strips in either case.
    if (strip.theme == -1)
        return art::findStrip ((juce::String (strip.name) + suffixes[theme]).toStdString()) == nullptr
               || theme == 0;
    if (theme != 2 || strip.theme != 0)
        return false;
    // The grey theme borrows the dark picture where it has none of its own.
    juce::String own (strip.name);
    // "knob_dark" becomes "knob_grey"; a name without "_dark" is kept whole and gets "_grey"
    // added.
    own = own.upToLastOccurrenceOf ("_dark", false, false) + "_grey";
    return art::findStrip (own.toStdString()) == nullptr;
}

// Works in two passes, since the image size must be known before drawing: the first collects rows
// and measures, the second paints them. The theme must be 0 to 2, as it indexes the colour arrays.
juce::Image contactSheet (int theme, const std::map<std::string, juce::Image>& images, const juce::Font& font)
{
    constexpr int margin = 12, labelWidth = 150, gap = 10, maxFrameHeight = 150;
    const juce::Colour grounds[] = { juce::Colour (0xff24272b), juce::Colour (0xffd9d3cb), juce::Colour (0xff4b4947) };
    const juce::Colour inks[] = { juce::Colour (0xffe2e8ee), juce::Colour (0xff231f1d), juce::Colour (0xffe4e1de) };

    struct Row
    {
        const art::Strip* strip;
        float scale;
        int height;
    };
    std::vector<Row> rows;
    int width = 0, height = margin;
    for (const auto& strip : art::strips)
    {
        if (! shownInTheme (strip, theme))
            continue;
        const int frameHeight = strip.height / strip.frames;
        // Frames are only ever shrunk: one 300 high gets scale 0.5 and a row of 150, while one 12
        // high keeps its size in a row of 20, which leaves room for the label.
        const float scale = juce::jmin (1.0f, (float) maxFrameHeight / (float) frameHeight);
        const int h = juce::jmax (20, juce::roundToInt ((float) frameHeight * scale));
        rows.push_back ({ &strip, scale, h });
        // Must match the x steps of the drawing pass. A strip 100 wide at scale 0.5 needs 24 + 150
        // + 3 * (50 + 10) = 354 pixels.
        width = juce::jmax (width, margin * 2 + labelWidth + 3 * (juce::roundToInt ((float) strip.width * scale) + gap));
        height += h + gap;
    }
    height += margin;

    juce::Image sheet (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (sheet);
    g.fillAll (grounds[theme]);
    int y = margin;
    for (const auto& row : rows)
    {
        const auto& strip = *row.strip;
        // Throws if the strip has no image, so the caller must have painted the whole table first.
        const auto& image = images.at (strip.name);
        const int frameHeight = strip.height / strip.frames;
        g.setColour (inks[theme]);
        g.setFont (font.withHeight (13.0f));
        g.drawText (juce::String (strip.name) + "  " + juce::String (strip.frames), margin, y, labelWidth, row.height,
                    juce::Justification::centredLeft, true);
        int x = margin + labelWidth;
        // With 31 frames this picks 0, 15 and 30; a strip with a single frame shows it three
        // times.
        for (int k : { 0, strip.frames / 2, strip.frames - 1 })
        {
            const auto frame = image.getClippedImage ({ 0, k * frameHeight, strip.width, frameHeight });
            const int w = juce::roundToInt ((float) strip.width * row.scale);
            const int h = juce::roundToInt ((float) frameHeight * row.scale);
            g.setColour (inks[theme].withAlpha (0.15f));
            // The outline sits one pixel outside the frame, so it covers none of the art.
            g.drawRect (x - 1, y - 1, w + 2, h + 2);
            g.setOpacity (1.0f); // images are drawn at the current colour's opacity
            g.drawImage (frame, x, y, w, h, 0, 0, strip.width, frameHeight);
            x += w + gap;
        }
        y += row.height + gap;
    }
    return sheet;
}
} // namespace

// Returns 2 for wrong usage, 1 when reading, creating or writing fails, and 0 on success.
int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf (stderr, "usage: z47_artgen <output folder> <caption font file> [--sheet <folder>]\n");
        return 2;
    }


    // An absolute argument is taken as it is; a relative one is resolved against the working
    // directory.
    const juce::File outDir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File fontFile (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    juce::MemoryBlock fontData;
    if (! fontFile.loadFileAsData (fontData))
    {
        std::fprintf (stderr, "z47_artgen: cannot read %s\n", argv[2]);
        return 1;
    }
    // Loading the typeface from the given file keeps the captions independent of the fonts
    // installed on the machine.
    const juce::Font font (juce::Typeface::createSystemTypefaceFor (fontData.getData(), fontData.getSize()));

    if (! outDir.createDirectory())
    {
        std::fprintf (stderr, "z47_artgen: cannot create %s\n", argv[1]);
        return 1;
    }

    // Keeps the painted strips by name, so the contact sheets reuse them instead of painting
    // again.
    std::map<std::string, juce::Image> images;
    for (const auto& strip : art::strips)
    {
        auto image = strip.kind == art::Kind::background ? artgen::paintBackground (strip, font)
                                                         : artgen::paintStrip (strip, font);
        const auto file = outDir.getChildFile (juce::String (strip.name) + ".png");
        // The first failure ends the run; files written before it stay in the folder.
        if (! writePng (image, file))
        {
            std::fprintf (stderr, "z47_artgen: cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
        images.emplace (strip.name, std::move (image));
    }

    // The sheets need both the flag and a folder after it; with the flag alone they are skipped.
    if (argc >= 5 && juce::String (argv[3]) == "--sheet")
    {
        const juce::File sheetDir (juce::File::getCurrentWorkingDirectory().getChildFile (argv[4]));
        sheetDir.createDirectory();
        // Same order as the theme numbers, since the loop index serves as both.
        const char* names[] = { "dark", "bright", "grey" };
        for (int theme = 0; theme < 3; ++theme)
        {
            const auto file = sheetDir.getChildFile (juce::String ("sheet_") + names[theme] + ".png");
            if (! writePng (contactSheet (theme, images, font), file))
                return 1;
            std::printf ("%s\n", file.getFullPathName().toRawUTF8());
        }
    }
    return 0;
}
