#pragma once

#include <cstdint>

// Measures the detector signal in frames for AUTO attack and release: a peak follower and a
// one-pole mean of the squared signal give a crest factor per sample; each frame's mean of
// 0.16 / crest and 1.84 / crest becomes the attack and release statistic.
class ProgramTimingAnalyser
{
public:
    void prepare (double newSampleRate) noexcept;
    void reset() noexcept;

    // Feeds count samples; true when this call completed a frame (the statistics are renewed).
    bool analyse (const double* signal, int count) noexcept;

    void setFrameLength (int n) noexcept;
    void setFramePosition (int p) noexcept;
    int remaining() const noexcept { return frameLength - framePosition; }

    int getFrameLength() const noexcept { return frameLength; }
    int getFramePosition() const noexcept { return framePosition; }
    double getAttackStatistic() const noexcept { return attackStatistic; }
    double getReleaseStatistic() const noexcept { return releaseStatistic; }
    double getCrest() const noexcept { return crest; }

private:
    double attackCandidate = 0.0;
    double releaseCandidate = 0.14;
    double attackStatistic = 0.0;
    double releaseStatistic = 0.14;
    double peakPower = 0.0;
    double meanPower = 0.0;
    double pole = 0.0;        // 200 ms one-pole
    double inputWeight = 1.0; // 1 - pole
    double sampleRate = 44100.0;
    double attackWeight = 0.08;
    double releaseWeight = 1.0;
    double crest = 0.0;
    int frameLength = 1024;  // samples at the rate the analyser runs
    int framePosition = 0;   // samples of the current frame already seen
    int frameSamples = 0;    // samples summed into the current frame
    double attackSum = 0.0;
    double releaseSum = 0.0;
};
