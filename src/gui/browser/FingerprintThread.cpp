#include "gui/browser/FingerprintThread.h"

FingerprintThread::FingerprintThread (juce::Component& o, ResultHandler h, const juce::File& folder)
    : juce::Thread ("Z47 preset bank poll"), owner (o), handler (h), root (folder)
{
}

FingerprintThread::~FingerprintThread()
{
    stopThread (-1);
    previousIndex.reset();
}

bool FingerprintThread::startPass (std::shared_ptr<const BankIndex> previous, int localGeneration, int refreshGeneration)
{
    if (isThreadRunning())
        return false;

    // Creating the owner's weak-reference master here, on the message thread, means the scanner
    // only ever copies a reference that already exists.
    ownerRef = &owner;
    previousIndex = std::move (previous);
    localGenerationAtStart = localGeneration;
    refreshGenerationAtStart = refreshGeneration;
    return startThread (juce::Thread::Priority::low);
}

void FingerprintThread::run()
{
    // The previous index is let go as soon as the pass ends, not at the next pass.
    auto previous = std::move (previousIndex);
    const auto localGeneration = localGenerationAtStart;
    const auto refreshGeneration = refreshGenerationAtStart;
    const auto weakOwner = ownerRef;
    const auto& folder = root.getFullPathName().isEmpty() ? scannerBankFolder() : root;

    auto index = std::make_shared<BankIndex>();
    const bool built = buildBankIndex (folder, this, *index, previous.get());
    previous.reset();

    if (threadShouldExit())
        return;

    BankScanResult result;
    result.fingerprint = built ? index->fingerprint : 0;
    if (built)
        result.index = std::move (index);
    result.localGeneration = localGeneration;
    result.refreshGeneration = refreshGeneration;

    juce::MessageManager::callAsync ([weakOwner, onResult = handler, result = std::move (result)]() mutable {
        if (auto* component = weakOwner.get())
            onResult (*component, std::move (result));
    });
}
