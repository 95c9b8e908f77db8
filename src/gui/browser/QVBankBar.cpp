#include "gui/browser/QVBankBar.h"

QVBankBar::QVBankBar (PluginProcessor& p, QVBankBrowser* b) : processor (p), browser (b)
{
    setName ("QVBankBar");
}

QVBankBar::~QVBankBar() = default;

void QVBankBar::setPresetName (const juce::String& name)
{
    if (name != presetName)
    {
        presetName = name;
        repaint();
    }
}

void QVBankBar::setModified (bool shouldShow)
{
    if (modified == shouldShow)
        return;
    modified = shouldShow;
    repaint();
}
