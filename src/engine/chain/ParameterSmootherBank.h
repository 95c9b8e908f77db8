#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// Up to 32 parameters whose values glide in their normalised domain: 5 ms exponential, never
// slower than the full range per second nor faster than the full range per 80 ms. Output values
// change only on a 32-sample grid; after a snap every entry jumps and its output crossfades
// linearly from the old value over 5 ms.
class ParameterSmootherBank
{
public:
    static constexpr int maxEntries = 32;
    static constexpr int gridSize = 32; // samples

    struct Entry
    {
        juce::String id;
        const juce::NormalisableRange<float>* range = nullptr;
        std::atomic<float> targetRaw { 0.0f };
        double current = 0.0;
        double target = 0.0;
        double coefficient = 0.0;
        double maxStep = 0.0;
        double minStep = 0.0;
        float targetRawSeen = 0.0f;
        double targetSeen = 0.0;
        double crossfadeStart = 0.0;
        int sinceSnap = 1;
        float output = 0.0f;
        bool moving = false;
        int tag = 0; // the owner's key for the entry

        bool isMoving (int rampLength) const noexcept;
    };

    // Adds an entry for a parameter that exists; false when full or the parameter is missing.
    bool add (const juce::String& id, const juce::RangedAudioParameter* parameter, float initialValue, int tag);

    void prepare (double sampleRate) noexcept;

    // Any thread: the raw value the entries of this ID glide to.
    void setTargetRaw (const juce::String& id, float value) noexcept;

    void requestSnap() noexcept { snapPending.store (1); }

    // At the start of every host block.
    void refreshTargets() noexcept;

    // After each sub-block of n samples (at most 32).
    void advance (int n) noexcept;

    // Moves the grid position on without gliding (while nothing moves).
    void skipGrid (int n) noexcept { gridPhase = (int) (((long long) gridPhase + n) % gridSize); }

    bool isMoving() const noexcept;

    // At each sub-block that starts on the grid.
    void computeOutputs() noexcept;

    // Calls dispatch (entry, value) for each entry that moves, and once more with the exact target
    // for an entry that has just settled. True when anything was dispatched.
    template <typename Dispatch>
    bool dispatch (Dispatch&& dispatchValue) noexcept
    {
        bool any = false;
        for (int i = 0; i < count; ++i)
        {
            auto& e = entries[(size_t) i];
            if (e.isMoving (rampLength))
            {
                e.moving = true;
                dispatchValue (e, e.output);
                any = true;
            }
            else if (e.moving)
            {
                e.moving = false;
                dispatchValue (e, e.targetRawSeen);
                any = true;
            }
        }
        return any;
    }

    int getGridPhase() const noexcept { return gridPhase; }
    int getRampLength() const noexcept { return rampLength; }
    int size() const noexcept { return count; }
    const Entry& entry (int index) const noexcept { return entries[(size_t) index]; }

private:
    double normalised (const Entry& e, float raw) const noexcept;

    std::array<Entry, maxEntries> entries;
    int count = 0;
    std::atomic<int> snapPending { 0 };
    int rampLength = 1;
    int gridPhase = 0;
};
