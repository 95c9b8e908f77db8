#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The about panel: the maker's logo, the product name and version, the build date, the
// copyright line and the plug-in format and system, with a link to the maker's web site.
// A plain child component of the editor, which shows, hides and scales it.
class VersionWindowGui : public juce::Component
{
public:
    static constexpr int designWidth = 400, designHeight = 250;
    static constexpr const char* makerName = "Quelvar";
    static constexpr const char* makerUrl = "https://quelvar.invalid";

    // Opens its address with the desktop's default application (through the platform layer).
    class LinkButton : public juce::HyperlinkButton
    {
    public:
        std::function<bool (const juce::String&)> open;

    protected:
        void clicked() override;
    };

    // The two texts come from the processor and are read at every paint.
    VersionWindowGui (std::function<juce::String()> wrapperName, std::function<juce::String()> operatingSystemName);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::String getText() const;
    juce::Rectangle<float> logoArea() const;
    float textHeight() const;

    static juce::String buildDateOf (const char* compilerDate);

    LinkButton linkButton;
    const juce::String version;
    const juce::String buildDate;
    const juce::String year;
    juce::Image logo;

    // Read and written by the editor.
    int openFlag = 0;
    int lastApplied = -1;

private:
    std::function<juce::String()> wrapperName;
    std::function<juce::String()> operatingSystemName;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VersionWindowGui)
};
