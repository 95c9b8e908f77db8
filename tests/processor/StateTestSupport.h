/*
 * Turns a processor's state into a chunk and back, and opens that chunk as XML so a test can edit
 * one entry between saving and restoring. The path is save, documentOf, paramEntry, chunkOf,
 * restore; values can also be set and read directly on the live processor.
 */
#pragma once

#include "processor/PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace statetest
{
inline juce::MemoryBlock save (PluginProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline void restore (PluginProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

inline std::unique_ptr<juce::XmlElement> documentOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline juce::MemoryBlock chunkOf (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

// Takes a plain value, such as 4.5, and converts it because the host call expects 0 to 1. The id
// must exist.
inline void setValue (PluginProcessor& p, const juce::String& id, float value)
{
    auto* parameter = p.valueTreeState.getParameter (id);
    jassert (parameter != nullptr);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline float valueOf (PluginProcessor& p, const juce::String& id)
{
    return p.valueTreeState.getRawParameterValue (id)->load();
}

// The result points into doc, which keeps ownership, so edits change doc itself. It is null when
// no PARAM child has the id.
inline juce::XmlElement* paramEntry (juce::XmlElement& doc, const juce::String& id)
{
    for (auto* child : doc.getChildWithTagNameIterator ("PARAM"))
        if (child->getStringAttribute ("id") == id)
            return child;
    return nullptr;
}

// The processor's values without the one every restore forces.
inline ParameterValueMap comparable (PluginProcessor& p)
{
    auto values = p.snapshotParameterValues();
    values.erase ("infoDump");
    return values;
}

// Counts the parameter gestures a processor sends.
struct GestureCounter : juce::AudioProcessorListener
{
    // Begins alone are counted, so one begin and end pair adds 1.
    int gestures = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
};
} // namespace statetest
