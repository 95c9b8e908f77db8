#pragma once

// Opens and closes a stretch of code compiled for one of the wide instruction sets, for the
// per-width kernel files and the lane headers they include (WideLanes.h): GCC's target pragma, or
// clang's attribute pragma where the target pragma is ignored. Every header the stretch does not
// own is included before it opens, so no shared inline function is compiled for a wider set than
// the code around it. Only for x86-64 builds (Z47_X86).
#if defined(__clang__)
#define Z47_WIDE_BEGIN(isa) _Pragma (Z47_WIDE_STRINGIFY (clang attribute push (__attribute__ ((target (isa))), apply_to = function)))
#define Z47_WIDE_END _Pragma ("clang attribute pop")
#else
#define Z47_WIDE_BEGIN(isa) _Pragma ("GCC push_options") _Pragma (Z47_WIDE_STRINGIFY (GCC target (isa)))
#define Z47_WIDE_END _Pragma ("GCC pop_options")
#endif
#define Z47_WIDE_STRINGIFY(x) #x

// The targets: AVX2 alone (kernels whose sums must not fuse), AVX2 with FMA, AVX-512 F, DQ and VL,
// and AVX-512 F with FMA (the shapers' eight-lane forms, ShapersAvx512.h).
#define Z47_WIDE_AVX2 "avx2"
#define Z47_WIDE_AVX2_FMA "avx2,fma"
#define Z47_WIDE_AVX512 "avx2,avx512f,avx512dq,avx512vl"
#define Z47_WIDE_AVX512_FMA "avx2,fma,avx512f"
