#pragma once

#include <cstdint>

// A deterministic drift value in -1..1 for a drift source (index, variant) at a time (a sample or
// frame index). A function of the song position alone, so renders repeat exactly.
double analogDrift (int index, int variant, int64_t time) noexcept;
