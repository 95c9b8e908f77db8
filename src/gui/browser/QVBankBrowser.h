#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;

// The preset bank browser that opens over the editor. Placeholder until the browser lands: an
// empty component with the callbacks the editor fills and the calls the bank bar leads to.
class QVBankBrowser : public juce::Component
{
public:
    explicit QVBankBrowser (PluginProcessor& processor);
    ~QVBankBrowser() override;

    void setBrowserVisible (bool shouldShow);
    void stepToNeighbour (int direction);
    void setLoadedPresetName (const juce::String& name);
    const juce::String& getLoadedPresetName() const noexcept { return loadedPresetName; }
    // The save panel or the warning panel shows (the placeholder has neither).
    bool isInlinePanelVisible() const noexcept { return false; }

    std::function<void (const juce::String&)> onPresetLoaded;  // a preset was loaded or saved
    std::function<void (const juce::String&)> onPresetRenamed; // the loaded preset was renamed
    std::function<void (const juce::String&)> onStatus;        // a status sentence
    std::function<bool (const juce::String&)> fitsStatusStrip; // whether a sentence fits the message strip

private:
    PluginProcessor* processor;
    juce::String loadedPresetName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVBankBrowser)
};
