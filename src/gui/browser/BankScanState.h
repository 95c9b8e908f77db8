#pragma once

#include "gui/browser/FingerprintThread.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <unordered_set>
#include <vector>

// The browser's side of the bank scanner: the index last handed over, the changes the browser made
// itself since the last applied pass, and the counters that tell a pass started before a refresh
// or a local change from one started after it.
// Threads: message thread only.
class BankScanState
{
public:
    static constexpr const char* bankChangedSentence = "The bank changed on disk; the list has been re-read.";

    std::shared_ptr<const BankIndex> currentIndex; // null until a first pass has been applied
    int localChangeGeneration = 0; // counts notePathChanged and noteFolderChanged
    int refreshGeneration = 0;     // counts bank refreshes
    int scanAckGeneration = -1;    // refresh count when the pass being applied started; -1 none
    int64_t lastFingerprint = 0;   // fingerprint last accepted

    // A file or a folder the browser itself created, changed, renamed, moved or deleted.
    void notePathChanged (const juce::String& path);
    void noteFolderChanged (const juce::String& folder);
    // The path was noted, or lies in a noted folder (case-sensitive).
    bool isPendingLocalChange (const juce::String& path) const;
    bool hasPendingLocalChanges() const noexcept { return ! pendingPaths.empty() || ! pendingFolderPrefixes.empty(); }

    // Starts a pass over the current index unless one runs; false then.
    bool startScanPass (FingerprintThread& thread) const;

    // First half of a posted pass: takes its refresh count and, when it carries an index, makes it
    // current, dropping the local notes when none came after the pass started. True when the index
    // was replaced (the caller re-runs a showing search).
    bool takeIndex (const BankScanResult& result);

    // Second half: true when the pass saw a change from outside that the caller should answer with a
    // refresh and bankChangedSentence. mayReact: the browser shows and no inline panel is open.
    // Takes the fingerprint as accepted only when it returns true.
    bool takeOutsideChange (int64_t fingerprint, bool mayReact);

    // The bank was re-read with this fingerprint.
    void noteRefreshed (int64_t fingerprint);

private:
    std::unordered_set<juce::String> pendingPaths;
    std::vector<juce::String> pendingFolderPrefixes; // each ends with "/"
};
