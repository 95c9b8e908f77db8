// The browser's context menus and drag and drop onto the categories list. The menus and the
// moves are not built yet: until they are, a right click or a held press opens nothing and a
// drop moves nothing; the drop target still lights the row under the drag.
#include "gui/browser/QVBankBrowser.h"

void QVBankBrowser::showPresetMenu (int row)
{
    juce::ignoreUnused (row);
}

void QVBankBrowser::showFolderMenu (int row)
{
    juce::ignoreUnused (row);
}

void QVBankBrowser::openMenuForHold (juce::ListBox& list, const juce::MouseEvent& e)
{
    juce::ignoreUnused (list, e);
}

void QVBankBrowser::backgroundClicked (const juce::MouseEvent& e)
{
    juce::ignoreUnused (e);
}

void QVBankBrowser::setDropHoverRow (int row)
{
    if (row == dropHoverRow)
        return;
    dropHoverRow = row;
    catsList.repaint();
}

void QVBankBrowser::handleCategoryDrop (const juce::String& description, int row)
{
    juce::ignoreUnused (description, row);
}
