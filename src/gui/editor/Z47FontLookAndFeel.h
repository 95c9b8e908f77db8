#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The look-and-feel every window of the process shares: italic text in the default sans-serif
// family is drawn in the embedded Inter SemiBold Italic, everything else as the framework draws it.
class Z47FontLookAndFeel : public juce::LookAndFeel_V4
{
public:
    Z47FontLookAndFeel();
    ~Z47FontLookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    const juce::Typeface::Ptr& getEmbeddedTypeface() const noexcept { return embeddedTypeface; }

private:
    juce::Typeface::Ptr embeddedTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Z47FontLookAndFeel)
};

// The one shared instance while anyone holds it; a new one after every holder let go.
std::shared_ptr<Z47FontLookAndFeel> sharedFontLookAndFeel();

// Whether help texts are on; filled by the editor, asked by the bank browser. Empty until then.
std::function<bool()>& tooltipsEnabledQuery();
