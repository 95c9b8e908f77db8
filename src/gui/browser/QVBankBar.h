#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class PluginProcessor;
class QVBankBrowser;

// The loaded-preset strip: the name between a left and a right arrow, a dot while the preset is
// changed, and the name in italics with " (deleted)" while its file is gone from the disk (the
// timer looks once a second). Message thread only.
class QVBankBar : public juce::Component,
                  public juce::Timer
{
public:
    static constexpr int pollIntervalMs = 1000;
    static constexpr float designHeight = 21.0f; // layout units down the bar

    QVBankBar (PluginProcessor& processor, QVBankBrowser* browser);
    ~QVBankBar() override;

    void setPresetName (const juce::String& name);
    const juce::String& getPresetName() const noexcept { return name; }

    std::function<void()> onToggleBrowser; // a click on the name
    std::function<void (int)> onStep;      // an arrow: -1 or +1

    // The changed mark beside the name.
    void setModified (bool shouldShow);
    bool isModified() const noexcept { return modified; }

    // The loaded file is gone from the disk (kept by the timer).
    bool isFileGone() const noexcept { return fileGone; }

    // The text the name box shows for a box of this width, with the deleted mark when gone.
    juce::String shownText (float boxWidth) const;

    juce::Rectangle<int> getLeftArrowArea() const noexcept { return leftArrowArea; }
    juce::Rectangle<int> getNameArea() const noexcept { return nameArea; }
    juce::Rectangle<int> getRightArrowArea() const noexcept { return rightArrowArea; }

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

private:
    juce::Font nameFont() const;

    PluginProcessor& processor;
    QVBankBrowser* browser;
    juce::String name { "INIT" };
    bool modified = false;
    bool fileGone = false;
    juce::Rectangle<int> leftArrowArea, nameArea, rightArrowArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QVBankBar)
};
