#pragma once

#include <cstdint>

// The accent and the neutral ink that the art shares with the palette of the vector-drawn parts:
// lit scales and LEDs in the accent, printed legends in the theme's neutral.
namespace art::inks
{
inline constexpr std::uint32_t accent = 0xffe8a83c;     // palette accentFill
inline constexpr std::uint32_t accentDeep = 0xffcf8a3d; // palette accent
inline constexpr std::uint32_t neutral[3] = { 0xff97a6b5, 0xff665d58, 0xffa29d99 }; // palette textDim

// Themes outside 0 ... 2 take the dark theme's neutral, like the art shared by every theme.
constexpr std::uint32_t neutralFor (int theme) { return neutral[theme == 1 || theme == 2 ? theme : 0]; }
} // namespace art::inks
