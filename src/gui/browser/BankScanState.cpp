/*
 * Decides what a finished scan pass means for the browser, by comparing the counts the pass took
 * along at its start with the present ones. takeIndex has to run before takeOutsideChange for the
 * same pass, because it stores the refresh count that the second call uses up.
 */
#include "gui/browser/BankScanState.h"

void BankScanState::notePathChanged (const juce::String& path)
{
    pendingPaths.insert (path);
    ++localChangeGeneration;
}

void BankScanState::noteFolderChanged (const juce::String& folder)
{
    // The closing slash makes a note for "/b/Kick" cover "/b/Kick/a" but not "/b/Kick 2/a".
    pendingFolderPrefixes.push_back (folder.trimCharactersAtEnd ("/") + "/");
    ++localChangeGeneration;
}

bool BankScanState::isPendingLocalChange (const juce::String& path) const
{
    if (pendingPaths.count (path) != 0)
        return true;
    for (const auto& prefix : pendingFolderPrefixes)
        if (path.startsWith (prefix))
            return true;
    return false;
}

bool BankScanState::startScanPass (FingerprintThread& thread) const
{
    return thread.startPass (currentIndex, localChangeGeneration, refreshGeneration);
}

bool BankScanState::takeIndex (const BankScanResult& result)
{
    scanAckGeneration = result.refreshGeneration;
    if (result.index == nullptr)
        return false;

    currentIndex = result.index;
    if (result.localGeneration == localChangeGeneration)
    {
        pendingPaths.clear();
        pendingFolderPrefixes.clear();
    }
    return true;
}

bool BankScanState::takeOutsideChange (int64_t fingerprint, bool mayReact)
{
    const auto ack = scanAckGeneration;
    scanAckGeneration = -1;

    // A refresh since the pass started has already re-read the bank, changes of its own included.
    if (ack >= 0 && ack != refreshGeneration)
        return false;
    // While mayReact is false lastFingerprint stays unchanged, so a later pass can still report
    // the change.
    if (! mayReact || fingerprint == lastFingerprint)
        return false;

    lastFingerprint = fingerprint;
    return true;
}

void BankScanState::noteRefreshed (int64_t fingerprint)
{
    lastFingerprint = fingerprint;
    ++refreshGeneration;
}
