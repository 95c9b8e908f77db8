// The browser's side of the bank index and of search: the scanner passes, the notes of the
// browser's own changes, the search over the index and its status sentences.
#include "gui/browser/QVBankBrowser.h"

#include "gui/browser/BankSearch.h"
#include "presets/NameRules.h"

void QVBankBrowser::startScanPass()
{
    scanState.startScanPass (scannerThread);
}

void QVBankBrowser::stopScanPass (bool wait)
{
    // Only raises the exit flag; the pass ends when it next checks it. With wait set, the caller
    // then blocks without a time limit until the thread has finished.
    scannerThread.signalThreadShouldExit();
    if (wait)
        scannerThread.waitForThreadToExit (-1);
}

void QVBankBrowser::scanPassFinished (juce::Component& owner, BankScanResult result)
{
    // The scanner knows its owner only as a Component, so the cast recovers the browser; an owner
    // of another type is ignored.
    if (auto* browser = dynamic_cast<QVBankBrowser*> (&owner))
        browser->applyScanResult (result);
}

void QVBankBrowser::applyScanResult (const BankScanResult& result)
{
    // takeIndex stands first in the condition so that a hidden browser is offered the new index
    // too; only the redrawing depends on visibility.
    if (scanState.takeIndex (result) && isVisible())
    {
        if (view == searchView && ! isSavePanelVisible())
        {
            // runSearch deselects all rows and clears the info line, so both are saved here and
            // put back once the new results are listed.
            const auto path = selectedRowPath();
            const auto info = infoLine;
            runSearch();
            filesList.updateContent();
            reselectPath (path, false);
            infoLine = info;
        }
        repaint();
    }

    // The fingerprint is handed over even while the browser is hidden or a panel is open; mayReact
    // carries that condition along. A failed build arrives here too, with fingerprint 0.
    const bool mayReact = isVisible() && ! isSavePanelVisible() && ! isWarningPanelVisible();
    if (scanState.takeOutsideChange (result.fingerprint, mayReact))
    {
        refreshBank();
        setStatusText (BankScanState::bankChangedSentence);
    }
}

void QVBankBrowser::notePathChanged (const juce::String& path)
{
    scanState.notePathChanged (path);
}

void QVBankBrowser::noteFolderChanged (const juce::String& folder)
{
    scanState.noteFolderChanged (folder);
}

bool QVBankBrowser::isPendingLocalChange (const juce::String& path) const
{
    return scanState.isPendingLocalChange (path);
}

bool QVBankBrowser::indexedHoverSuffix (const juce::String& path, int64_t mtime, juce::String& suffix) const
{
    const auto& index = scanState.currentIndex;
    if (index == nullptr)
        return false;
    const auto* entry = index->find (path);
    // The index answers only for the very file state it read: a different mtime returns false and
    // leaves suffix untouched. An entry that was read but proved unreadable still counts as an
    // answer and returns true.
    if (entry == nullptr || ! entry->wasRead || entry->mtime != mtime)
        return false;
    suffix = entry->readOk ? describeTagsAndNote (entry->tags, entry->description) : juce::String ("  (unreadable preset)");
    return true;
}

juce::String QVBankBrowser::searchStatusText (const juce::String& query) const
{
    return searchStatusSentence (scanState.currentIndex.get(), query, matchCount, starFilter);
}

void QVBankBrowser::runSearch()
{
    BankSearchQuery query;
    query.words = splitSearchWords (searchBox.getText());
    // Text that yields no words ends the search rather than listing results for an empty query.
    if (query.words.isEmpty())
    {
        clearSearch();
        return;
    }

    query.starFilter = starFilter;
    query.favourites = favourites;
    query.bankFolder = bankFolder();
    query.isPendingLocalChange = [this] (const juce::String& path) { return scanState.isPendingLocalChange (path); };
    auto result = searchBank (scanState.currentIndex.get(), query);

    view = searchView;
    files = std::move (result.paths);
    matchCount = result.matchCount;
    // Rows listed against matches found: 200 paths with a matchCount of 350 show "200 / 350".
    matchCountLabel.setText (juce::String (files.size()) + " / " + juce::String (matchCount), juce::dontSendNotification);
    filesList.updateContent();
    // Rows are selected by number, so a selection kept from the old list would now point at a
    // different path.
    filesList.deselectAllRows();
    filesList.repaint();
    catsList.repaint();
    infoLine.clear();
    repaint();
}

juce::String QVBankBrowser::updateStatusText() const
{
    if (view != searchView)
        return browseStatusSentence;
    return searchStatusText (searchBox.getText());
}
