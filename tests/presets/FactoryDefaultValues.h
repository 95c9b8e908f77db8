#pragma once

#include <utility>

// The factory Default's sound: every value that differs from the parameter defaults.
namespace testpresets
{
inline constexpr std::pair<const char*, float> factoryDefaultValues[] = {
    { "attck", 0.03f },   { "clipposbtn", 4.0f }, { "hpass", 50.0f },     { "inclass", 1.0f },
    { "knee", 6.0f },     { "link", 1.0f },       { "mixingrule", 3.0f }, { "mixpos", 1.0f },
    { "o2", 0.03f },      { "outclass", 2.0f },   { "outvol", 2.0f },     { "pressure", 2.0f },
    { "qv_z47_attackgroove_btn", 0.0f },          { "qv_z47_outtrim_sldr", -0.1f },
    { "qv_z47_releasegroove_btn", 0.0f },         { "ratio", 3.0f },      { "rls", 0.2f },
    { "schsw", 1.0f },    { "soul", 30.0f },      { "trshld", -18.0f },
};
} // namespace testpresets
