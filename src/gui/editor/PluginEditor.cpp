#include "gui/editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

PluginEditor::PluginEditor (PluginProcessor& p) : juce::AudioProcessorEditor (p), processor (p)
{
    setSize (1167, 346 + 27);
}

PluginEditor::~PluginEditor() = default;

void PluginEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1f24));
    g.setColour (juce::Colour (0xffd8dde6));
    g.setFont (20.0f);
    g.drawText (processor.getName(), getLocalBounds(), juce::Justification::centred);
}
