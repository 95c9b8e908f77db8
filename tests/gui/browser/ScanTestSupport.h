#pragma once

#include "gui/browser/BankScanState.h"
#include "gui/browser/BankSearch.h"
#include "gui/GuiTestSupport.h"
#include "presets/NameRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <thread>

namespace banktest
{
using guitest::runPendingMessages;

// Delivers posted calls until done holds; false after timeoutMs (a generous bound on the
// scanner thread, never a timing requirement).
inline bool runMessagesUntil (const std::function<bool()>& done, int timeoutMs = 60000)
{
    const auto start = juce::Time::getMillisecondCounter();
    while (! done())
    {
        runPendingMessages();
        if (done())
            return true;
        if ((int) (juce::Time::getMillisecondCounter() - start) > timeoutMs)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

// A stand-in for the browser's scanner side: the state, the thread it owns, and the two steps of
// an applied pass, with the bank refresh reduced to what the scanner sees of it.
class ScanProbe : public juce::Component
{
public:
    explicit ScanProbe (const juce::File& bankRoot) : root (bankRoot), thread (*this, &ScanProbe::deliver, bankRoot) {}

    ~ScanProbe() override
    {
        thread.signalThreadShouldExit();
        thread.waitForThreadToExit (-1);
    }

    static void deliver (juce::Component& owner, BankScanResult result)
    {
        if (auto* probe = dynamic_cast<ScanProbe*> (&owner))
            probe->apply (std::move (result));
    }

    void apply (BankScanResult result)
    {
        ++applied;
        state.takeIndex (result);
        if (state.takeOutsideChange (result.fingerprint, showing && ! panelOpen))
        {
            refresh();
            ++outsideChanges;
        }
    }

    void refresh()
    {
        state.noteRefreshed (computeBankFingerprint (root));
        ++refreshes;
    }

    // Runs one whole pass and applies it.
    bool scanOnce()
    {
        if (! thread.waitForThreadToExit (60000))
            return false;
        const auto before = applied;
        return state.startScanPass (thread) && runMessagesUntil ([this, before] { return applied > before; });
    }

    // Names of the matches, relative to the bank, without the extension.
    juce::String search (const juce::String& text) const
    {
        BankSearchQuery query;
        query.words = splitSearchWords (text);
        query.bankFolder = root;
        query.isPendingLocalChange = [this] (const juce::String& path) { return state.isPendingLocalChange (path); };
        juce::StringArray names;
        for (const auto& path : searchBank (state.currentIndex.get(), query).paths)
            names.add (juce::File (path).getRelativePathFrom (root).upToLastOccurrenceOf (".", false, false));
        return names.joinIntoString ("|");
    }

    juce::File root;
    BankScanState state;
    FingerprintThread thread;
    bool showing = true;
    bool panelOpen = false;
    int applied = 0;
    int refreshes = 0;
    int outsideChanges = 0;
};
} // namespace banktest
