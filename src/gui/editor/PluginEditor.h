#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class PluginProcessor;

// The editor window. Placeholder: a plain panel of the design size until the editor lands.
class PluginEditor : public juce::AudioProcessorEditor
{
public:
    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    void paint (juce::Graphics& g) override;

private:
    PluginProcessor& processor;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};
