// The browser's side of the bank index and of search. The scanner thread and the index that
// search runs over are not built yet: until they are, no pass runs, hover texts are read from
// the files, and a search shows the Search view without results.
#include "gui/browser/QVBankBrowser.h"

#include "presets/NameRules.h"

void QVBankBrowser::startScanPass() {}

void QVBankBrowser::stopScanPass (bool wait)
{
    juce::ignoreUnused (wait);
}

bool QVBankBrowser::indexedHoverSuffix (const juce::String& path, int64_t mtime, juce::String& suffix) const
{
    juce::ignoreUnused (path, mtime, suffix);
    return false;
}

juce::String QVBankBrowser::searchStatusText (const juce::String& query) const
{
    return "still reading the bank - \"" + query + "\" will be answered as soon as the first pass finishes.";
}

void QVBankBrowser::runSearch()
{
    if (splitSearchWords (searchBox.getText()).isEmpty())
    {
        clearSearch();
        return;
    }
    view = searchView;
    files.clearQuick();
    matchCount = 0;
    matchCountLabel.setText (juce::String (files.size()) + " / " + juce::String (matchCount), juce::dontSendNotification);
    filesList.updateContent();
    filesList.deselectAllRows();
    filesList.repaint();
    catsList.repaint();
    infoLine.clear();
    repaint();
}

juce::String QVBankBrowser::updateStatusText() const
{
    if (view != searchView)
        return "hover a preset to read what it does. Click loads; double-click loads and closes.";
    return searchStatusText (searchBox.getText().trim());
}
