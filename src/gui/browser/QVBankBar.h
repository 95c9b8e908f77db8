#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;
class QVBankBrowser;

// The loaded-preset strip with its two arrows. Placeholder until the bar lands: it holds the
// shown name and the modified mark, and has the callbacks the editor fills.
class QVBankBar : public juce::Component
{
public:
    QVBankBar (PluginProcessor& processor, QVBankBrowser* browser);
    ~QVBankBar() override;

    void setPresetName (const juce::String& name);
    const juce::String& getPresetName() const noexcept { return presetName; }

    std::function<void()> onToggleBrowser; // a click on the name
    std::function<void (int)> onStep;      // an arrow: -1 or +1

    // The changed mark beside the name.
    void setModified (bool shouldShow);
    bool isModified() const noexcept { return modified; }

private:
    bool modified = false;
    PluginProcessor& processor;
    QVBankBrowser* browser;
    juce::String presetName { "INIT" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVBankBar)
};
