#pragma once

#include <string_view>

// The table of embedded film strips, shared by the art generator and the skins.
namespace art
{
enum class Kind
{
    knob,
    vubox,
    fader,
    hfader,
    selector,
    segments,
    wheel,
    key,
    lamp,
    bar,
    peak,
    needle,
    clip,
    limiter,
    valuebox,
    ring,
    logo,
    background
};

struct Strip
{
    const char* name;
    int width;
    int height;
    int frames;
    Kind kind;
    int theme;   // 0 dark, 1 bright, 2 grey, -1 one image for every theme
    int variant; // kind-specific: lamp colour, needle style, switch look
};

inline constexpr Strip strips[] = {
#define Z47_ART(name, width, height, frames, kind, theme, variant) \
    { #name, width, height, frames, Kind::kind, theme, variant },
#include "resources/ArtTable.inc"
#undef Z47_ART
};

inline constexpr const Strip* findStrip (std::string_view name)
{
    for (const auto& strip : strips)
        if (name == strip.name)
            return &strip;
    return nullptr;
}
} // namespace art
