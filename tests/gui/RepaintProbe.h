#pragma once

#include "GuiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

namespace guitest
{
// Counts a component's repaint requests through its cached-image hook, which the component owns.
// The component must be visible and have a size, and outlive the probe.
struct RepaintProbe
{
    explicit RepaintProbe (juce::Component& c) : component (c)
    {
        component.setVisible (true);
        component.setCachedComponentImage (new Hook (*this));
        count = 0;
    }
    ~RepaintProbe() { component.setCachedComponentImage (nullptr); }

    struct Hook : juce::CachedComponentImage
    {
        explicit Hook (RepaintProbe& p) : probe (p) {}
        void paint (juce::Graphics& g) override { probe.component.paint (g); }
        bool invalidateAll() override { ++probe.count; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++probe.count; return true; }
        void releaseResources() override {}
        RepaintProbe& probe;
    };

    juce::Component& component;
    int count = 0;
};

// Writes a rendered image to $Z47_RENDER_DIR/<name>.png when that variable is set.
inline void saveRender (const juce::Image& image, const juce::String& name)
{
    const auto* dir = std::getenv ("Z47_RENDER_DIR");
    if (dir == nullptr || *dir == 0)
        return;
    const juce::File folder { juce::String (juce::CharPointer_UTF8 (dir)) };
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace guitest
