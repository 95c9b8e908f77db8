#pragma once

#include "gui/browser/BankIndex.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// What one pass hands to the message thread.
struct BankScanResult
{
    int64_t fingerprint = 0;               // 0 when the build failed
    std::shared_ptr<const BankIndex> index; // null when the build failed
    int localGeneration = 0;               // the owner's local-change count when the pass started
    int refreshGeneration = 0;             // the owner's refresh count when the pass started
};

// The bank scanner "Z47 preset bank poll": each pass walks the bank, builds a BankIndex and posts
// it to the message thread, where the handler runs with the owner only if the owner still exists.
// Threads: startPass and the destructor on the message thread; run on the scanner thread, which
// reads the pass members only, written by startPass while no pass runs.
class FingerprintThread : public juce::Thread
{
public:
    // Runs on the message thread with a live owner. A plain function, so that the posted call
    // holds nothing of the owner but its weak reference.
    using ResultHandler = void (*) (juce::Component& owner, BankScanResult result);

    // root: the folder to walk; the scanner's bank folder when empty.
    FingerprintThread (juce::Component& owner, ResultHandler handler, const juce::File& root = {});
    // Asks a pass to exit and waits for it.
    ~FingerprintThread() override;

    // Starts a pass over previous unless one is running: false then.
    bool startPass (std::shared_ptr<const BankIndex> previous, int localGeneration, int refreshGeneration);

    void run() override;

private:
    juce::Component& owner;
    const ResultHandler handler;
    const juce::File root;

    juce::WeakReference<juce::Component> ownerRef; // taken on the message thread before a pass
    std::shared_ptr<const BankIndex> previousIndex;
    int localGenerationAtStart = 0;
    int refreshGenerationAtStart = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FingerprintThread)
};
