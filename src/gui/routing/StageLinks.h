#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

// Ties a panel control (by component name) to the stage it belongs to and up to two more it shapes.
struct StageLink
{
    juce::String id;
    int stage = -1;
    int extra1 = -1, extra2 = -1;
};

namespace routing
{
using StageTriple = std::array<int, 3>; // stage, extra1, extra2; -1 for none

std::vector<StageLink> buildLinkTable();

// The stages of a control; the EQ route switch and its shelf/bell controls follow "schsw".
StageTriple stagesForControl (const std::vector<StageLink>& links, const juce::String& id, bool eqRoutedToInput);

// True when some row names the stage as its stage or an extra stage.
bool isLinkedStage (const std::vector<StageLink>& links, int stageIndex);
} // namespace routing
