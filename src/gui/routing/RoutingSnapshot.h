#pragma once

#include <juce_core/juce_core.h>

#include <array>

class PluginProcessor;
struct PatchbayLayout;

// The switches and modes that shape the drawn signal path. Flags hold 0 or 1.
struct RoutingSnapshot
{
    int bypass = 0;
    int delta = 0;
    int listen = 0;
    int outFlip = 0;
    int wetFlip = 0;
    int stereo = 1;
    int msMode = 0; // 0 DI, 1 MID, 2 SIDE
    int msSolo = 0;
    int clipPos = 1; // 0 RAW, 1 after the compressor, 2 at MAIN OUT, 3 detector, 4 off
    int clipperActive = 1;
    int clipRawToSc = 0;
    int inClass = 0; // 0 none, 1 Class A, 2 Class A/B
    int outClass = 0;
    int inEq1 = 0;
    int inEq2 = 0;
    int scEq1 = 0;
    int scEq2 = 0;
    int soulMod = 0;
    int expander = 0;
    int link = 0;
    int soul = 0; // percent
    int mixPost = 1;
    int o2Post = 1;
    int o2Active = 1;
    int o2Percent = 0;
    int mixPercent = 0;
    int limiter = 0;
    int attackMode = 0; // 0 as dialed, 1 AUTO, 2 GROOVE
    int releaseMode = 0;
    int extSc = 0;
    int extScConnected = 0;
    int hpfOn = 0;
    int scFilter2Pole = 0;

    static constexpr int fieldCount = 33;
    std::array<int, fieldCount> values() const;

    bool operator== (const RoutingSnapshot& other) const { return values() == other.values(); }
    bool operator!= (const RoutingSnapshot& other) const { return ! (*this == other); }

    // The external sidechain is switched on and a sidechain bus feeds it.
    bool externalKey() const { return extSc != 0 && extScConnected != 0; }
};

static_assert (sizeof (RoutingSnapshot) == RoutingSnapshot::fieldCount * sizeof (int), "a flat record of the fields");

namespace routing
{
constexpr int stageCount = 30;

namespace stage
{
enum : int
{
    in = 0, trimIn, midSide, wetPolarity, clipper, txIn, inEq, compressor, mod, soul,
    txOut, mainOut, o2, mix, limiter, decode, match, trimOut, output, dry,
    scIn, scHpf, scEq, listen, delta, polarity, bypass, otherHalf, autoAttack, autoRelease
};
}

struct StageText
{
    juce::String title, explanation;
};

// The snapshot of the processor's current values and input buses.
RoutingSnapshot readRoutingSnapshot (PluginProcessor& processor);

// Title and explanation of a stage for a snapshot; two empty strings outside 0..29.
StageText describeStage (const RoutingSnapshot& snapshot, int stageIndex);

// The one-line summary of the audio path, and of the detector path when it holds anything.
juce::String summarisePath (const RoutingSnapshot& snapshot, const PatchbayLayout& layout);
} // namespace routing
