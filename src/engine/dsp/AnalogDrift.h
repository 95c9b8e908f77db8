#pragma once

#include <cstdint>

// A deterministic drift value in -1..1 for a drift source (index, variant) at a time (a sample or
// frame index). A function of the song position alone, so renders repeat exactly.
//
// analogDrift runs analogDriftReference (three std::sin) while dspReference::active(), otherwise
// analogDriftFast: the same three double arguments, reduced by pi in six parts (five of 13 bits,
// whose products with the quotient are exact, and a rounded tail) and a bounded sine series.
// For |time| <= 2^40 (and any argument up to pi 2^40) the two differ by at most
// analogDriftBound; beyond that the fast form calls std::sin. analogDriftFast takes the three
// terms in one AVX2 register where the processor has it, otherwise analogDriftPortable; both do
// the same operations and agree bit for bit.
double analogDrift (int index, int variant, int64_t time) noexcept;
double analogDriftReference (int index, int variant, int64_t time) noexcept;
double analogDriftFast (int index, int variant, int64_t time) noexcept;
double analogDriftPortable (int index, int variant, int64_t time) noexcept;

// analogDriftFast for the four times start .. start + 3 into out, bit for bit (the four times in
// the lanes of each term with AVX2).
void analogDriftFastRun (int index, int variant, int64_t start, double* out) noexcept;

// analogDriftFastRun for eight times start .. start + 7 where the processor has AVX-512 (F, DQ, VL),
// otherwise for four; returns how many it wrote into out (room for eight). Bit for bit
// analogDriftFast's.
int analogDriftFastRunWide (int index, int variant, int64_t start, double* out) noexcept;

// Each sine is within 5e-16 (the series) plus the reduction's rounding (2^-53 pi / 2); half their
// sum, so 1e-15 holds with room.
inline constexpr double analogDriftBound = 1.0e-15; // absolute
