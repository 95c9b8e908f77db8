// The browser's side of its inline panels and file actions (save, rename, folders, delete, tags).
// The panels are not built yet: until they are, none shows and the buttons do nothing.
#include "gui/browser/QVBankBrowser.h"

bool QVBankBrowser::isSavePanelVisible() const
{
    return false;
}

bool QVBankBrowser::isWarningPanelVisible() const
{
    return false;
}

bool QVBankBrowser::isPanelOpen() const
{
    return isSavePanelVisible() || isWarningPanelVisible();
}

void QVBankBrowser::showStatusInPanel (const juce::String& text)
{
    juce::ignoreUnused (text);
}

void QVBankBrowser::hideSavePanel() {}

void QVBankBrowser::hidePanels()
{
    hideSavePanel();
}

void QVBankBrowser::updatePanelHelp() {}

void QVBankBrowser::newFolderClicked() {}

void QVBankBrowser::showSavePanel (bool saveAs)
{
    juce::ignoreUnused (saveAs);
}

void QVBankBrowser::renameClicked() {}

void QVBankBrowser::deleteClicked() {}

void QVBankBrowser::tagsButtonClicked() {}
