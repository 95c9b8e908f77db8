#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

// How a parameter's value reaches the DSP.
enum class ParameterRoute : uint8_t
{
    none,      // a parameter of the layout the engine does not use
    smoothed,  // glides through the smoother bank, dispatched at each sub-block while it moves
    nextChunk, // dispatched once, at the start of the next chunk
    stored,    // kept in the engine's value table; the chain reads it where it needs it
    setting    // the engine's own key, kept by the processor and set at once on the calling thread
};

// What a dispatched value drives.
enum class ParameterDrive : uint8_t
{
    none,
    filters,
    tOutDriveGain,
    mainOutGain,
    tInDriveGain,
    trimInGain,
    trimOutGain,
    compressorAttack,
    compressorRelease,
    compressorThreshold,
    compressorRatio,
    compressorGrLimit,
    compressorKnee,
    autoRelease,
    autoAttack,
    releaseGroove,
    attackGroove,
    kneeCurve,
    autoAttackSpeed,
    autoReleaseSpeed,
    pressure,
    clipperThreshold,
    clipperRelease,
    limiterThreshold,
    limiterRelease,
    o2Amount,
    soulAmount,
    transformerHpf
};

// The values the chain reads by name, each pointing at its cell of the engine's value table.
struct ParameterSlots
{
    std::atomic<float>* bypss = nullptr;
    std::atomic<float>* phaseflip = nullptr;
    std::atomic<float>* mixedphaseflip = nullptr;
    std::atomic<float>* delta = nullptr;
    std::atomic<float>* scbtn = nullptr;
    std::atomic<float>* solomidsidebtn = nullptr;
    std::atomic<float>* ineq1onoff = nullptr;
    std::atomic<float>* ineq2onoff = nullptr;
    std::atomic<float>* inbandsw1 = nullptr;
    std::atomic<float>* inbandsw2 = nullptr;
    std::atomic<float>* brickbtn = nullptr;
    std::atomic<float>* msbtn = nullptr;
    std::atomic<float>* modvin = nullptr;
    std::atomic<float>* expbtn = nullptr;
    std::atomic<float>* scfilterorder = nullptr;
    std::atomic<float>* sceq1onoff = nullptr;
    std::atomic<float>* scbandsw1 = nullptr;
    std::atomic<float>* sceq2onoff = nullptr;
    std::atomic<float>* scbandsw2 = nullptr;
    std::atomic<float>* sidechain = nullptr;
    std::atomic<float>* o2 = nullptr;
    std::atomic<float>* clipMeterMode = nullptr;
    std::atomic<float>* hpass = nullptr;
    std::atomic<float>* mix = nullptr;
    std::atomic<float>* mixingrule = nullptr;
    std::atomic<float>* mixpos = nullptr;
    std::atomic<float>* o2pos = nullptr;
    std::atomic<float>* clipposbtn = nullptr;
    std::atomic<float>* clipper = nullptr;
    std::atomic<float>* soul = nullptr;
    std::atomic<float>* masvol = nullptr;
    std::atomic<float>* inclass = nullptr;
    std::atomic<float>* outclass = nullptr;
    std::atomic<float>* link = nullptr;
    std::atomic<float>* linkper = nullptr;
    std::atomic<float>* autoat = nullptr;
    std::atomic<float>* autorl = nullptr;
    std::atomic<float>* attck = nullptr;
    std::atomic<float>* rls = nullptr;
    std::atomic<float>* inlpbellgain = nullptr;
    std::atomic<float>* inlpbellfreq = nullptr;
    std::atomic<float>* inhpbellgain = nullptr;
    std::atomic<float>* inhpbellfreq = nullptr;
    std::atomic<float>* sclpbellgain = nullptr;
    std::atomic<float>* sclpbellfreq = nullptr;
    std::atomic<float>* schpbellgain = nullptr;
    std::atomic<float>* schpbellfreq = nullptr;
};

struct ParameterRouteRow
{
    const char* id;
    ParameterRoute route;
    ParameterDrive drive;
    std::atomic<float>* ParameterSlots::*slot; // the name the chain reads it by; nullptr for none
};

namespace parameterRoutes
{
inline constexpr int count = 72;

// One row per parameter of the layout, in layout order, then the engine's own keys.
extern const std::array<ParameterRouteRow, count> table;

// The row of an ID; -1 for an ID without one.
int indexOf (const juce::String& id) noexcept;
} // namespace parameterRoutes
