/*
 * Builds a still picture of a control panel from image strips whose frames are stacked from top to
 * bottom. paintMockup fills the ground and then places each control at a fixed setting through
 * Panel, which picks a strip by name, cuts out one frame and scales it into place. Two grids are
 * in use: knob and button take a top-left corner and a size on a 2334 x 692 grid, while centred
 * takes a middle point and a size on the 1167 x 346 grid. Later calls paint over earlier ones, so
 * the order of the calls is the stacking order.
 */
#include "Mockup.h"

#include "resources/ArtTable.h"

namespace artgen
{
namespace
{
// Holds references to the graphics context and the image map, so it must not outlive either. W and
// H are the output size in pixels, kept as floats so that scaling divides without integer loss.
struct Panel
{
    juce::Graphics& g;
    const std::map<std::string, juce::Image>& images;
    int theme;
    float W, H;

    // The strip of a base name in this theme: its own variant when the table has one.
    const juce::Image* strip (const std::string& base) const
    {
        // Indexed by theme, which must be 0, 1 or 2. The order has to match the theme arrays in
        // paintMockup.
        const char* suffixes[] = { "_dark", "_bright", "_grey" };
        // The first name found wins. For "knob1" in theme 1 that means "knob1_bright", then
        // "knob1", then "knob1_dark". The returned pointer refers into the map, so it holds only
        // while that entry does.
        for (const auto& name : { base + suffixes[theme], base, base + "_dark" })
            if (auto it = images.find (name); it != images.end())
                return &it->second;
        return nullptr;
    }

    // Maps a position from 0 to 1 onto the first to the last frame. A name without a strip gives a
    // null image, which the drawing methods skip, so the control is simply left out.
    juce::Image frame (const std::string& base, int frames, float position) const
    {
        const auto* image = strip (base);
        if (image == nullptr)
            return {};
        const int fh = image->getHeight() / frames;
        // With 160 frames, position 0.3 gives 0.3 * 159 = 47.7 and so frame 48. The clamp keeps a
        // position outside 0 to 1 on the end frames instead of cutting outside the strip.
        const int k = juce::jlimit (0, frames - 1, juce::roundToInt (position * (float) (frames - 1)));
        return image->getClippedImage ({ 0, k * fh, image->getWidth(), fh });
    }

    // Stretches the image to fill the area without regard to its aspect; a caller that wants the
    // aspect kept, such as knob or fitted, must work it into the area first.
    void draw (const juce::Image& image, juce::Rectangle<float> area) const
    {
        if (! image.isValid() || area.isEmpty())
            return;
        g.drawImageTransformed (image, juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                                           .getTransformToFit (image.getBounds().toFloat(), area));
    }

    // A knob or switch on the fine grid: value box width and height as fractions of the control,
    // centre as fractions; the frame keeps its own aspect across the box width.
    void knob (const std::string& base, int frames, float position, float x, float y, float w, float h,
               float boxW, float cx, float cy) const
    {
        // The factor 0.5 turns grid units into design units, and the casts drop fractions to whole
        // pixels. At 1167 x 346, a knob at 83, 150.5 sized 144 x 170 gets a 72 x 85 box at 41, 75;
        // with a cy of 0.42 its frame is centred at 77, 110.7.
        const int iw = (int) (w * 0.5f * W / 1167.0f), ih = (int) (h * 0.5f * H / 346.0f);
        const float left = (float) (int) (W * x * 0.5f / 1167.0f), top = (float) (int) (H * y * 0.5f / 346.0f);
        const auto image = frame (base, frames, position);
        // A null image has zero width, which the aspect division below could not take.
        if (! image.isValid())
            return;
        const float dw = boxW * (float) iw;
        // Height follows from the frame's aspect, so h moves the centre through cy but never
        // changes the drawn size.
        const float dh = dw * (float) image.getHeight() / (float) image.getWidth();
        draw (image, { left + cx * (float) iw - dw / 2.0f, top + cy * (float) ih - dh / 2.0f, dw, dh });
    }

    // Unlike knob, this fills the whole w x h box even if the frame's aspect differs. The box
    // factor shrinks the picture around the same centre.
    void button (const std::string& base, int frames, int state, int x, int y, int w, int h, float box = 1.0f) const
    {
        const float left = (float) (int) (W * (float) x * 0.5f / 1167.0f), top = (float) (int) (H * (float) y * 0.5f / 346.0f);
        const float bw = (float) (int) ((float) w * 0.5f * W / 1167.0f), bh = (float) (int) ((float) h * 0.5f * H / 346.0f);
        // Turns the state index into the position that frame turns back: state 1 of 3 becomes 0.5,
        // and 0.5 * 2 is frame 1 again. A single-frame strip takes 0, which avoids dividing by
        // zero.
        draw (frame (base, frames, frames > 1 ? (float) state / (float) (frames - 1) : 0.0f),
              juce::Rectangle<float> (bw * box, bh * box).withCentre ({ left + bw / 2.0f, top + bh / 2.0f }));
    }

    // Truncates the size and the centre separately and halves the size in integers. At design size
    // a meter 17 wide centred on 430.5 starts at 430 - 8 = 422.
    juce::Rectangle<int> centred (float cx, float cy, float w, float h) const
    {
        const int gw = (int) (W * w / 1167.0f), gh = (int) (H * h / 346.0f);
        return { (int) (W * cx / 1167.0f) - gw / 2, (int) (H * cy / 346.0f) - gh / 2, gw, gh };
    }

    // Meters and rings: the frame across the component's width, centred vertically.
    void fitted (const juce::Image& image, juce::Rectangle<int> bounds) const
    {
        if (! image.isValid())
            return;
        // Only the width of the bounds sets the scale. A frame that comes out taller than the
        // bounds sticks out equally above and below.
        const float h = (float) image.getHeight() * (float) bounds.getWidth() / (float) image.getWidth();
        draw (image, { (float) bounds.getX(), (float) bounds.getY() + ((float) bounds.getHeight() - h) / 2.0f,
                       (float) bounds.getWidth(), h });
    }

    void readout (float cx, float cy, float w, float h, const juce::String& text) const
    {
        g.setColour (juce::Colour (0xff32cd32));
        // The text height follows the panel height alone: 11 pixels at 346, 22 at 692.
        g.setFont (juce::Font (H * 11.0f / 346.0f));
        g.drawText (text, centred (cx, cy, w, h), juce::Justification::centred, false);
    }
};
} // namespace

// theme indexes the arrays here and in Panel::strip without a check, so it must be 0, 1 or 2.
juce::Image paintMockup (int theme, int width, int height, const std::map<std::string, juce::Image>& images,
                         const juce::Font& font)
{
    const juce::Colour grounds[] = { juce::Colour (0xff24272b), juce::Colour (0xffd9d3cb), juce::Colour (0xff4b4947) };
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.fillAll (grounds[theme]);
    const Panel p { g, images, theme, (float) width, (float) height };
    const char* themeNames[] = { "dark", "bright", "grey" };
    const char* vuColours[] = { "black", "yellow", "blue" };

    // VU box under everything it holds.
    const float vw = 169.0f * p.W / 1167.0f, vh = 169.5f * p.H / 346.0f;
    // The full name is built here, for example "vubox_dark_black" for theme 0, so strip finds it
    // on its second try, after the name with the theme suffix added.
    p.draw (p.frame (std::string ("vubox_") + themeNames[theme] + "_" + vuColours[theme], 1, 0.0f),
            juce::Rectangle<float> (vw, vh).withCentre ({ 580.0f * p.W / 1167.0f, 127.25f * p.H / 346.0f }));

    p.button ("btn23", 2, 1, 2283, 613, 32, 32);
    p.fitted (p.frame ("ring1", 160, 0.3f), p.centred (76.65f, 103.5f, 100.0f, 90.47f));
    p.fitted (p.frame ("ring0", 160, 0.7f), p.centred (1092.0f, 103.5f, 100.0f, 90.47f));

    // x, y, w and h are in the half-unit grid of Panel::knob; pos runs from 0 to 1.
    struct Knob { float x, y, w, h, pos; };
    for (const auto& k : { Knob { 83, 150.5f, 144, 170, 0.3f }, Knob { 341, 150.5f, 144, 170, 0.5f },
                           Knob { 601, 150.5f, 144, 170, 0.2f }, Knob { 83, 452, 144, 170, 0.6f },
                           Knob { 341, 452, 144, 170, 0.4f }, Knob { 601, 452, 144, 170, 0.0f },
                           Knob { 1596, 150.5f, 144, 170, 0.5f }, Knob { 1855, 150.5f, 144, 170, 0.8f },
                           Knob { 2113, 148, 144, 170, 0.7f }, Knob { 2114.5f, 450, 144, 180, 0.5f },
                           Knob { 1596, 450, 144, 180, 0.5f }, Knob { 1855, 450, 144, 180, 0.5f } })
        p.knob ("knob1", 160, k.pos, k.x, k.y, k.w, k.h, 1.0f, 0.5f, 0.42f);
    for (const auto& k : { Knob { 1567, 310, 202, 70, 0.5f }, Knob { 1827, 310, 202, 70, 0.7f }, Knob { 974, 555, 202, 70, 0.3f } })
        p.knob ("knob5", 140, k.pos, k.x, k.y, k.w, k.h, 1.0f, 0.5f, 0.5f);
    for (const auto& k : { Knob { 1169, 545, 114, 90, 0.4f }, Knob { 2002.5f, 444, 114, 90, 1.0f }, Knob { 229.5f, 148, 114, 90, 0.5f } })
        p.knob ("knob4", 140, k.pos, k.x, k.y, k.w, k.h, 0.5f, 0.5f, 0.33f);
    for (const auto& k : { Knob { 1241, 557, 102, 65, 0.5f }, Knob { 49, 362, 102, 65, 0.5f }, Knob { 2196, 364, 102, 65, 0.5f } })
        p.knob ("knob3", 140, k.pos, k.x, k.y, k.w, k.h, 0.3f, 0.5f, 0.29f);
    p.knob ("knob18", 100, 0.6f, 1313, 415, 81, 140, 2.0f / 3.0f, 0.5f, 0.46f);

    // For switches the position selects a discrete frame: 0 and 1 with two frames; 0, 0.5 and 1
    // with three.
    p.knob ("sw11", 2, 0.0f, 2008, 152.5f, 96, 38, 0.5f, 0.5f, 0.5f);
    p.knob ("sw7", 3, 0.5f, 1513, 152.5f, 88, 38, 0.5f, 0.5f, 0.5f);
    p.knob ("sw8", 3, 1.0f, 1770, 152.5f, 88, 38, 0.5f, 0.5f, 0.5f);
    p.knob ("sw12", 3, 0.5f, 1520, 456.5f, 72, 38, 0.5f, 0.5f, 0.5f);
    p.knob ("sw12", 3, 0.0f, 1777, 456.5f, 72, 38, 0.5f, 0.5f, 0.5f);
    p.knob ("sw17", 2, 1.0f, 2075.5f, 611, 90, 36, 0.5f, 0.5f, 0.5f);
    p.knob ("sw17", 2, 0.0f, 2075.5f, 310, 90, 36, 0.5f, 0.5f, 0.5f);
    p.knob ("sw16", 2, 1.0f, 685.5f, 611, 98, 36, 0.5f, 0.5f, 0.5f);
    p.knob ("sw2", 3, 0.5f, 2282, 68, 30, 30, 1.0f, 0.5f, 0.5f);

    struct Key { int x, y, state; };
    for (const auto& k : { Key { 683, 123, 1 }, Key { 1471, 214, 1 }, Key { 1727, 214, 0 }, Key { 423, 123, 0 },
                           Key { 165, 428, 0 }, Key { 424, 428, 1 }, Key { 682, 428, 0 }, Key { 1268, 529, 1 } })
        p.button ("btn22", 3, k.state, k.x, k.y, 172, 155);
    p.button ("eqled_green", 2, 1, 182, 589, 79, 79);
    p.button ("eqled_green", 2, 0, 308, 589, 79, 79);
    p.button ("btn20", 2, 1, 1124, 119, 69, 37, 2.0f / 3.0f);
    p.button ("btn29", 2, 1, 1131, 370, 91, 34);
    p.button ("btn32", 2, 1, 862, 597, 50, 35);
    p.button ("btn33", 2, 1, 1408, 597, 50, 35);

    // From here on coordinates are centres on the 1167 x 346 grid. These two boxes overlap, their
    // centres being 18.75 apart at a width of 39.5, so the second paints over part of the first.
    p.fitted (p.frame ("eqled_green", 2, 1.0f), p.centred (1018.5f, 67.25f, 39.5f, 39.5f));
    p.fitted (p.frame ("eqled_yellow", 2, 1.0f), p.centred (1037.25f, 67.25f, 39.5f, 39.5f));
    const float levels[] = { 0.7f, 0.55f, 0.8f, 0.6f };
    const float meterX[] = { 430.5f, 719.5f, 440.0f, 729.0f };
    for (int i = 0; i < 4; ++i)
    {
        const auto bounds = p.centred (meterX[i], 188.75f, 17.0f, 227.5f);
        p.fitted (p.frame ("meter_bar", 65, levels[i]), bounds);
        // Shares the bar's bounds and goes on top of it, a tenth higher. For level 0.7 the bar
        // shows frame 45 of 65 and the peak frame 26 of 33, both counted from 0.
        p.fitted (p.frame ("meter_peak", 33, levels[i] + 0.1f), bounds);
    }
    // Theme 2 shares the dark strip here, but the needle below groups it with theme 1.
    p.fitted (p.frame (theme == 0 || theme == 2 ? "clip_dark" : "clip_bright", 100, 0.3f), p.centred (580.0f, 174.3f, 157.5f, 12.25f));
    p.fitted (p.frame (theme == 0 ? "needle0" : "needle1", 180, 0.35f), p.centred (583.0f, 119.0f, 130.0f, 59.0f));
    p.fitted (p.frame ("lamp", 2, 1.0f), p.centred (509.25f, 314.75f, 43.5f, 43.5f));

    p.readout (635, 194, 40, 12, "-0.4");
    p.readout (552, 69.5f, 45, 12, "-12.3");
    p.readout (606.5f, 69.5f, 45, 12, "-14.1");
    p.readout (634, 139, 30, 12, "3.2");
    p.readout (439, 66, 45, 12, "-11.8");
    p.readout (718, 66, 45, 12, "-12.0");
    juce::ignoreUnused (font);
    return image;
}
} // namespace artgen
