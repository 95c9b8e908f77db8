#include "gui/editor/Z47GUI.h"

#include "gui/controls/Palette.h"
#include "processor/PluginProcessor.h"

Z47GUI::Z47GUI (PluginProcessor& p) : processor (p)
{
    setSize (designWidth, designHeight);

    const auto theme = processor.getStateEntry ("qv_z47_theme", "EXTRA").toString();
    themeIndex = theme.equalsIgnoreCase ("dark") ? 0 : (theme.equalsIgnoreCase ("grey") ? 2 : 1);

    limiterThreshold.setName ("brickthreshold");
    limiterRelease.setName ("qv_z47_lmtrls_sldr");
    limiterMeter.setName ("tt_lmtrmeter");
    limiterSwitch.setName ("brickbtn");
    limiterSkin.label = "LMTR";

    for (auto* slider : { &limiterThreshold, &limiterRelease })
        slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag), slider->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    limiterThreshold.setLookAndFeel (&thresholdSkin);
    limiterRelease.setLookAndFeel (&releaseSkin);
    limiterSwitch.setLookAndFeel (&limiterSkin);

    for (auto* c : std::initializer_list<juce::Component*> { &limiterThreshold, &limiterRelease, &limiterMeter, &limiterSwitch })
        addAndMakeVisible (c);
}

Z47GUI::~Z47GUI()
{
    limiterThreshold.setLookAndFeel (nullptr);
    limiterRelease.setLookAndFeel (nullptr);
    limiterSwitch.setLookAndFeel (nullptr);
}

void Z47GUI::paint (juce::Graphics& g)
{
    g.fillAll (paletteForTheme (themeIndex)[paletteIndex::panelFill]);
}

void Z47GUI::placeKnob (float x, float y, float w, float h, juce::Slider& slider, LAFs::SliderLAF& skin)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const int iw = (int) (w * 0.5f * W / 1167.0f), ih = (int) (h * 0.5f * H / 346.0f);
    slider.setBounds ((int) (W * x * 0.5f / 1167.0f), (int) (H * y * 0.5f / 346.0f), iw, ih);
    skin.setGeometry ((float) iw, (float) ih, (float) iw, (float) ih, (float) iw / 2.0f, (float) ih / 2.0f);
    slider.setMouseDragSensitivity (juce::jmax (1, (int) (W * w * 0.5f / 1167.0f)));
}

void Z47GUI::placeButton (int x, int y, int w, int h, juce::Button& button, LAFs::ButtonLAF& skin, float a, float b,
                          float c, float d)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    button.setBounds ((int) (W * (float) x * 0.5f / 1167.0f), (int) (H * (float) y * 0.5f / 346.0f),
                      (int) ((float) w * 0.5f * W / 1167.0f), (int) ((float) h * 0.5f * H / 346.0f));
    skin.setGeometry ((float) button.getWidth(), (float) button.getHeight(), W * a / 1167.0f, H * b / 346.0f,
                      W * c / 1167.0f, H * d / 346.0f);
}

void Z47GUI::placeCentred (float cx, float cy, float w, float h, juce::Component& component)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const int gw = (int) (W * w / 1167.0f), gh = (int) (H * h / 346.0f);
    component.setBounds ((int) (W * cx / 1167.0f) - gw / 2, (int) (H * cy / 346.0f) - gh / 2, gw, gh);
}
