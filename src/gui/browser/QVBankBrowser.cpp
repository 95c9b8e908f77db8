#include "gui/browser/QVBankBrowser.h"

QVBankBrowser::QVBankBrowser (PluginProcessor& p) : processor (&p)
{
    setName ("QVBankBrowser");
}

QVBankBrowser::~QVBankBrowser() = default;

void QVBankBrowser::setBrowserVisible (bool shouldShow)
{
    setVisible (shouldShow);
}

void QVBankBrowser::stepToNeighbour (int) {}

void QVBankBrowser::setLoadedPresetName (const juce::String& name)
{
    loadedPresetName = name;
}
