#pragma once

#include "engine/dsp/IirFilter.h"

#include <array>

// Lowest frequency the EQ1 bands may reach at a base rate (Hz): the frequency control's own 15 Hz
// up to 96 kHz, then 20 Hz, 25 Hz from 192 kHz and 40 Hz from 384 kHz.
float eqLowestFrequency (double baseRate) noexcept;

// One EQ band: four filter slots designed from the band's frequency and gain control g (0..1.2).
// Types: 0 shelf (slot A); 1 band (IN: parallel band-pass B scaled by g, S/C: matched bell B);
// 2 a cut (slot C, q qC) followed by a narrower boost (slot D, q 2 qC).
class EqBand
{
public:
    enum class Kind
    {
        inEq1, // "inlpbellfreq" / "inlpbellgain", low shelf, oversampled rate
        inEq2, // "inhpbellfreq" / "inhpbellgain", high shelf, oversampled rate
        scEq1, // "sclpbellfreq" / "sclpbellgain", low shelf, base rate, matched designs
        scEq2  // "schpbellfreq" / "schpbellgain", high shelf, base rate, matched designs
    };

    enum Slot { slotA = 0, slotB = 1, slotC = 2, slotD = 3 };

    explicit EqBand (Kind bandKind);

    // spec is the rate the band runs at; baseRate fixes the EQ1 frequency floor.
    void prepare (const juce::dsp::ProcessSpec& spec, double baseRate);
    void reset() noexcept;

    // Designs the four slots for the controls and a drift offset; only slots whose design moved
    // are recomputed. Returns the number of slots redesigned.
    int updateCoefficients (float frequencyHz, float g, float drift) noexcept;

    // Runs the band's filters of one type in place. For the IN bands type 1 adds bandPassScaled
    // (the input through slot B times g, prepared by the caller) instead of filtering.
    void processType (int type, const juce::dsp::AudioBlock<double>& block,
                      const juce::dsp::AudioBlock<const double>* bandPassScaled = nullptr) noexcept;

    void processSlot (Slot slot, const juce::dsp::AudioBlock<double>& block) noexcept;

    bool isInputBand() const noexcept { return kind == Kind::inEq1 || kind == Kind::inEq2; }
    bool isEq1() const noexcept { return kind == Kind::inEq1 || kind == Kind::scEq1; }
    const IirFilter& slot (Slot s) const noexcept { return *slots[(size_t) s]; }
    IirFilter& slot (Slot s) noexcept { return *slots[(size_t) s]; }

    // Appends the filters that processType (type) runs in place, in order; the IN bands' type 1
    // adds nothing here. Returns the new count.
    int appendFilters (int type, IirFilter** chain, int count) noexcept;

    // Quality of slot C for a gain control value (single precision).
    static float cutQuality (float g) noexcept;

private:
    void setEqFilter (Slot s, float frequencyHz, float quality, float drift, float slotGain) noexcept;

    Kind kind;
    double baseRate = 44100.0;
    int redesigns = 0;
    std::array<std::unique_ptr<IirFilter>, 4> slots;
};
