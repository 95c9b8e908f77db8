// Resident memory of the main panel's art: builds the panel's skinned controls, paints them so
// that they decode the strips their theme shows, and prints VmRSS with one panel, with four
// panels in one theme, with four panels in mixed themes, and, for comparison, with every strip of
// every theme decoded; then the same for whole editors of new instances, one and four.
//   build/z47_memory_bench            (panels, then editors)
//   build/z47_memory_bench editors    (editors alone, in a fresh process)
#include "gui/controls/BrickwallLimiterGRMeter.h"
#include "gui/controls/ButtonLAF.h"
#include "gui/controls/CircleLEDComponent.h"
#include "gui/controls/ClipMeter.h"
#include "gui/controls/EQLEDComponent.h"
#include "gui/controls/GRLimitLEDComponent.h"
#include "gui/controls/GainReductionMeter.h"
#include "gui/controls/IOMeter.h"
#include "gui/controls/LabelSliderLAF.h"
#include "gui/controls/SliderLAF.h"
#include "gui/editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "resources/ArtImages.h"
#include "resources/ArtTable.h"
#include "support/TestEnvironment.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Resident size in KiB as the kernel reports it for the whole process, so what a caller learns
// about one step is the difference from an earlier reading. A line "VmRSS:    2048 kB" gives 2048;
// a missing file or line gives -1.
long residentKiB()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::stol (line.substr (6));
    return -1;
}

// The skinned controls of one main panel, in the counts the panel has them, in one theme.
class PanelControls : public juce::Component
{
public:
    explicit PanelControls (int theme)
    {
        // The size sets the canvas of paintOnce. The controls are stacked at the origin instead of
        // laid out, since the measurement needs them painted at their size, not in their place.
        setSize (2334, 692);
        // The table makes 41 sliders: 30 knobs and faders and 11 switches. Each gets a skin of its
        // own, even where the style repeats, so art shared between equal styles shows up as memory
        // not spent twice.
        struct Knob { int style, count; bool isSwitch; };
        // Style-1 knobs (12 placed, 6 swap and AUTO knobs), EQ and gain faders, small knobs,
        // the link fader and the switches.
        for (const auto& k : { Knob { 1, 18, false }, Knob { 5, 5, false }, Knob { 4, 3, false }, Knob { 3, 3, false },
                               Knob { 18, 1, false }, Knob { 11, 1, true }, Knob { 7, 1, true }, Knob { 8, 1, true },
                               Knob { 9, 1, true }, Knob { 10, 1, true }, Knob { 12, 2, true }, Knob { 17, 2, true },
                               Knob { 16, 1, true }, Knob { 2, 1, true } })
            for (int i = 0; i < k.count; ++i)
            {
                // The reference is to the object on the heap, not to the vector's slot, so it
                // stays valid when later insertions move the vector's storage.
                auto& skin = *sliderSkins.emplace_back (std::make_unique<LAFs::SliderLAF> (k.style, k.isSwitch));
                skin.setTheme (theme);
                skin.setValueLabelEnabled (false);
                auto& slider = *sliders.emplace_back (std::make_unique<juce::Slider>());
                slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
                slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
                // The slider does not own its skin; sliderSkins does, and has to keep it alive for
                // as long as the slider uses it.
                slider.setLookAndFeel (&skin);
                addAndMakeVisible (slider);
                slider.setBounds (0, 0, 144, 170);
                skin.setGeometry (144.0f, 170.0f, 0, 0, 0, 0);
            }
        // Seven styles, 18 buttons in all.
        struct Key { int style, count; };
        for (const auto& k : { Key { 22, 10 }, Key { 5, 2 }, Key { 20, 2 }, Key { 23, 1 }, Key { 29, 1 }, Key { 32, 1 }, Key { 33, 1 } })
            for (int i = 0; i < k.count; ++i)
            {
                auto& skin = *buttonSkins.emplace_back (std::make_unique<LAFs::ButtonLAF> (k.style, false, false));
                skin.setTheme (theme);
                auto& button = *buttons.emplace_back (std::make_unique<juce::ToggleButton>());
                button.setLookAndFeel (&skin);
                // Alternates on and off, so a style with two or more buttons is painted in both
                // states; a style with a single button is painted on.
                button.setToggleState (i % 2 == 0, juce::dontSendNotification);
                addAndMakeVisible (button);
                button.setBounds (0, 0, 172, 155);
                skin.setGeometry (172.0f, 155.0f, 0, 0, 0, 0);
            }
        for (int colour : { 0, 1 })
        {
            // The level sources are constants, here and in the meters below, so each panel paints
            // the same state and no processor is needed.
            auto& ring = add (std::make_unique<CircleLEDComponent> ([] { return 0.5f; }, colour), 200, 180);
            ring.setTheme (theme);
            auto& lamp = add (std::make_unique<EQLEDComponent>(), 79, 79);
            lamp.setLed (theme, colour, 0);
        }
        for (int i = 0; i < 4; ++i)
            add (std::make_unique<meters::IOMeter> ([] { return -12.0f; }, [] { return -6.0f; }), 34, 455).setTheme (theme);
        // Theme 0 takes needle style 0; themes 1 and 2 share style 1.
        add (std::make_unique<meters::GainReductionMeter> ([] { return 3.0f; }), 260, 118).setNeedleStyle (theme == 0 ? 0 : 1);
        add (std::make_unique<meters::ClipMeter> ([] { return 1.0f; }, [] { return 0.0f; }, [] { return 0.0f; }), 315, 24)
            .setTheme (theme);
        add (std::make_unique<GRLimitLEDComponent> ([] { return 1.0f; }), 87, 87).setTheme (theme);
        add (std::make_unique<meters::BrickwallLimiterGRMeter> ([] { return 3.0f; }, [] { return 0.0f; }, [] { return 0.0f; }),
             104, 34)
            .setTheme (theme);
        for (const char* suffix : { " dB", " ms" })
        {
            // The size is read before the new skin is inserted, so the " dB" label gets 0 and the
            // " ms" label gets 1.
            auto& skin = *labelSkins.emplace_back (std::make_unique<LabelSliderLAF> (suffix, labelSkins.size() == 0 ? 0 : 1));
            skin.setTheme (theme);
            // Goes into the same list as the knobs, so the destructor detaches these two sliders
            // as well.
            auto& slider = *sliders.emplace_back (std::make_unique<juce::Slider>());
            slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            slider.setLookAndFeel (&skin);
            addAndMakeVisible (slider);
            slider.setBounds (0, 0, 104, 34);
        }
        // The theme is an index into this table and must be 0, 1 or 2; theme 1 loads
        // "vubox_bright_black".
        const char* themes[] = { "dark", "bright", "grey" };
        vuBox = art::loadImage (std::string ("vubox_") + themes[theme] + "_black");
    }

    // Takes the skins off the controls before any member is destroyed, because JUCE expects no
    // component to be using a look-and-feel when that object goes.
    ~PanelControls() override
    {
        for (auto& s : sliders)
            s->setLookAndFeel (nullptr);
        for (auto& b : buttons)
            b->setLookAndFeel (nullptr);
    }

    void paint (juce::Graphics& g) override { g.drawImageAt (vuBox, 0, 0); }

    // Paints everything once, as the first paint of an editor does.
    void paintOnce()
    {
        // The canvas takes 2334 x 692 x 4 bytes, about 6.2 MB, and is released on return, before
        // the caller reads the memory. What the painting made the controls load stays with them.
        juce::Image canvas (juce::Image::ARGB, getWidth(), getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (canvas);
        paintEntireComponent (g, false);
    }

private:
    template <typename C>
    C& add (std::unique_ptr<C> component, int w, int h)
    {
        // The reference is taken before ownership moves into the list. Moving the pointer leaves
        // the object where it is, so the caller can go on configuring the result.
        auto& c = *component;
        addAndMakeVisible (c);
        c.setBounds (0, 0, w, h);
        others.push_back (std::move (component));
        return c;
    }

    // Skins are declared before the controls that use them: members are destroyed in reverse
    // order, so the controls go first.
    std::vector<std::unique_ptr<LAFs::SliderLAF>> sliderSkins;
    std::vector<std::unique_ptr<LAFs::ButtonLAF>> buttonSkins;
    std::vector<std::unique_ptr<LabelSliderLAF>> labelSkins;
    std::vector<std::unique_ptr<juce::Slider>> sliders;
    std::vector<std::unique_ptr<juce::ToggleButton>> buttons;
    std::vector<std::unique_ptr<juce::Component>> others;
    juce::Image vuBox;
};

// Takes KiB and prints MB by dividing by 1024; the bracket shows the growth since the given base,
// which is negative if memory was returned.
void report (const char* what, long kib, long base)
{
    std::printf ("%-52s %8.1f MB  (+%.1f MB)\n", what, (double) kib / 1024.0, (double) (kib - base) / 1024.0);
}
} // namespace

int main (int argc, char** argv)
{
    testenv::installTemporaryHome();
    // Leaves out the panel section, so the editor figures start from a process that has not yet
    // decoded the panels' art.
    const bool editorsOnly = argc > 1 && std::string (argv[1]) == "editors";
    {
        juce::ScopedJuceInitialiser_GUI juce;
        if (! editorsOnly)
        {
        // Fonts and the framework's own first-use costs are paid before the baseline.
        { PanelControls warmUp (1); warmUp.paintOnce(); }
        // The warm-up panel is gone by now, so images that nothing but JUCE's cache still holds
        // can be dropped before the baseline is read.
        juce::ImageCache::releaseUnusedImages();
        const long base = residentKiB();
        report ("baseline (no panel)", base, base);

        // Panels stay in this list while the readings are taken, so each line is the total for the
        // panels alive at that moment and not the cost of the last one.
        std::vector<std::unique_ptr<PanelControls>> panels;
        panels.push_back (std::make_unique<PanelControls> (0));
        panels.back()->paintOnce();
        report ("one panel, dark theme", residentKiB(), base);
        for (int i = 0; i < 3; ++i)
        {
            panels.push_back (std::make_unique<PanelControls> (0));
            panels.back()->paintOnce();
        }
        report ("four panels, dark theme", residentKiB(), base);
        // Keeps the first two dark panels and destroys the other two; one panel of each other
        // theme then brings the count back to four. VmRSS need not fall by what was freed, as the
        // allocator can keep pages.
        panels.resize (2);
        for (int theme : { 1, 2 })
        {
            panels.push_back (std::make_unique<PanelControls> (theme));
            panels.back()->paintOnce();
        }
        report ("four panels: dark, dark, bright, grey", residentKiB(), base);

        // Holding the images keeps their pixels in memory until the reading. The four panels are
        // still alive, so the figure comes on top of theirs.
        std::vector<juce::Image> everything;
        for (const auto& strip : art::strips)
            everything.push_back (art::loadImage (strip.name));
        report ("plus every strip of every theme decoded", residentKiB(), base);
        everything.clear();
        // Panels and images must be gone before the cache is asked to release, since it keeps any
        // image that is still referenced elsewhere.
        panels.clear();
        juce::ImageCache::releaseUnusedImages();
        }

        // Whole editors, each of its own instance, painted once.
        const long editorBase = residentKiB();
        // A baseline of its own: after the panel section the process may still hold pages from it,
        // and the editors' growth is counted from here.
        report ("no editor", editorBase, editorBase);
        std::vector<std::unique_ptr<PluginProcessor>> processors;
        std::vector<std::unique_ptr<PluginEditor>> editors;
        for (int i = 0; i < 4; ++i)
        {
            processors.push_back (std::make_unique<PluginProcessor>());
            // The editor refers to its processor, which therefore has to be created first and
            // outlive it.
            editors.push_back (std::make_unique<PluginEditor> (*processors.back()));
            // The snapshot is thrown away; it is taken to make the editor paint all of itself
            // once.
            editors.back()->createComponentSnapshot (editors.back()->getLocalBounds());
            if (i == 0)
                report ("one editor (new instance, bright theme)", residentKiB(), editorBase);
        }
        report ("four editors (new instances, bright theme)", residentKiB(), editorBase);
        // Editors go before the processors they refer to.
        editors.clear();
        processors.clear();
    }
    testenv::removeTemporaryHome();
    return 0;
}
