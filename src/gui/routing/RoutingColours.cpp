/*
 * Fills the palette that the patchbay is painted with. Derived palettes take most surface and text
 * colours from the backdrop and face through shade(), which fixes their brightness, while signal
 * colours come from pairs of constants. Some entries are built from others, so the order of the
 * assignments matters.
 */
#include "gui/routing/RoutingColours.h"

namespace routing
{
juce::Colour shade (juce::Colour c, float brightness, float saturationFactor)
{
    // Clamping lets callers add or subtract freely: a face of brightness 0.03 less 0.05 becomes 0
    // instead of negative.
    return juce::Colour::fromHSV (c.getHue(), juce::jlimit (0.0f, 1.0f, c.getSaturation() * saturationFactor),
                                  juce::jlimit (0.0f, 1.0f, brightness), c.getFloatAlpha());
}

juce::Colour amberFor (bool derivedColours) { return juce::Colour (derivedColours ? 0xffd27300 : 0xffffb547); }

RoutingColours makeRoutingColours (bool derived, int themeIndex, juce::Colour backdrop, juce::Colour face)
{
    using C = juce::Colour;
    RoutingColours c;
    c.background = backdrop;
    if (derived)
    {
        c.panelTop = face;
        c.panelBottom = backdrop;
        c.boxTop = shade (face, juce::jmin (1.0f, face.getBrightness() + 0.06f), 0.7f);
        c.boxBottom = shade (face, face.getBrightness() - 0.05f, 1.0f);
        c.boxOutline = shade (backdrop, 0.36f, 1.4f);
        c.title = shade (backdrop, 0.15f, 1.3f);
        c.subtitle = shade (backdrop, 0.3f, 1.4f);
        c.label = shade (backdrop, 0.4f, 1.4f);
        // The cast picks the 0 to 255 overload of withAlpha; a plain int would be ambiguous with
        // the float one. 0x4c is about 0.3.
        c.shadow = shade (backdrop, 0.2f, 1.0f).withAlpha ((juce::uint8) 0x4c);
        c.ink = face;
        // Needs c.title, so it must stay after that assignment.
        c.track = c.title.withAlpha ((juce::uint8) 0x59);
    }
    else
    {
        // Index 0 selects the dark set and any other index the grey one. A derived palette ignores
        // themeIndex.
        const bool dark = themeIndex == 0;
        c.panelTop = C (dark ? 0xff14212e : 0xff242221);
        c.panelBottom = C (dark ? 0xff0c151e : 0xff181716);
        c.boxTop = C (dark ? 0xff2b3e53 : 0xff403d3b);
        c.boxBottom = C (dark ? 0xff1d2d3e : 0xff2d2b2a);
        c.boxOutline = C (dark ? 0xff45607b : 0xff57534f);
        c.title = C (dark ? 0xffe2e8ee : 0xffe6e3df);
        c.subtitle = C (dark ? 0xff8ea0b2 : 0xffa29d98);
        c.label = C (dark ? 0xff5d7690 : 0xff77726d);
        c.shadow = C (0x73000000);
        c.ink = C (0xff1a1a1a);
        c.track = C (0x80000000);
    }

    // The first value is for the fixed themes, the second for the derived one.
    const auto pick = [derived] (juce::uint32 clear, juce::uint32 set) { return C (derived ? set : clear); };
    c.amber = amberFor (derived);
    c.audio = pick (0xffd8483b, 0xffb52a1f);
    c.dry = pick (0xff4fb866, 0xff1d8a3c);
    c.detector = pick (0xff3f8fe2, 0xff1f5fbf);
    c.otherHalf = derived ? shade (backdrop, 0.42f, 0.6f) : C (0xff9a9ca1);
    c.clipper = pick (0xffe8b931, 0xffa87400);
    c.soul = pick (0xffe8b931, 0xffa87400);
    c.soulMod = pick (0xffff9a4a, 0xffc0520e);
    c.o2 = pick (0xff6fc4d8, 0xff17809a);
    c.autoMark = pick (0xfff2c53d, 0xffb07000);
    c.grooveMark = pick (0xff8af59a, 0xff19a640);
    // Copies grooveMark, which must already be set.
    c.ledOn = c.grooveMark;
    c.ledOff = derived ? shade (backdrop, 0.62f, 1.0f) : C (0xff2b3a30);
    c.bypassLine = derived ? shade (backdrop, 0.22f, 1.2f) : C (0xfff2f0e8);
    c.cableGlow = pick (0xfffff1d0, 0xffe08a10);
    c.tapDot = pick (0xffde665b, 0xffc14d44);
    return c;
}
} // namespace routing
