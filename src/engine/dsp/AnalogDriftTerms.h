#pragma once

// The drift's three sine terms and the range reduction of their arguments, shared by
// AnalogDrift.cpp and its wide kernels (DriftKernels.h).
namespace analogDriftTerms
{
constexpr double twoPi = 6.283185307179586476925286766559;
constexpr double frequencies[] = { 0.0917, 0.2263, 0.4129 };

// pi = piPart0 + ... + piPart5 to about 2^-130: the first five have 13 significant bits, so
// k * piPart is exact for |k| <= 2^40, and each subtraction below cancels exactly while the
// products are large; the rounded tail only adds |k| 2^-128.
constexpr double piPart0 = 0x1.922p+1;
constexpr double piPart1 = -0x1.2afp-17;
constexpr double piPart2 = 0x1.0b4p-33;
constexpr double piPart3 = 0x1.847p-47;
constexpr double piPart4 = -0x1.9dap-61;
constexpr double piPart5 = 0x1.98a2e03707345p-76;
constexpr double inversePi = 0.31830988618379067154;
constexpr double roundMagic = 6755399441055744.0; // 1.5 * 2^52
constexpr double reductionLimit = 3.4e12;        // below pi 2^40: |k| <= 2^40
} // namespace analogDriftTerms
