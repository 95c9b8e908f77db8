#pragma once

#include "gui/controls/InlineMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

// The gear menu's pages, the user-guide files and the opening of folders and documents with the
// desktop's default application. The editor's members that use them are in GearMenu.cpp.
namespace gearmenu
{
// What the rows show ticked or ON at the moment the menu opens.
struct MenuState
{
    bool tooltipsOn = false;
    bool wheelOn = true;
    bool trueLatencyOn = false;
    float mixingRule = 0.0f;
    juce::String globalTheme; // as stored, any case
};

// The seven pages (page 4 is empty and no link reaches it).
std::vector<InlineMenu::Page> buildPages (const MenuState& state);

// The item ids of the six guides, and the file-name ending of each ("EN_D.pdf" ...).
inline constexpr std::array<int, 6> guideItemIds { 4, 5, 8, 11, 12, 15 };
juce::String guideFileEnding (int itemId);
int guideIndex (int itemId); // index into guideItemIds, -1 for any other id

// "<documents>/Quelvar/Z47 Vorlaine/User Guides/Z47 Vorlaine User Guide-<ending>"; empty when
// there is no documents folder.
juce::String userGuidePath (const juce::String& ending);

// The one-page summary on the web. The project has no web site: empty, so the item does nothing.
inline constexpr const char* quickGuideAddress = "";

// Theme values of items 24 to 27.
juce::String themeValueFor (int itemId);

// The default application opens an existing folder, or an existing file that is not a folder.
// Nothing is executed and no shell sees the path. False when there is nothing to open or the
// opener could not be started.
bool openFolder (const juce::File& folder);
bool openDocument (const juce::File& file);

// The strip's sentence when a per-user setting could not be saved.
inline constexpr const char* settingsSaveFailure =
    "SETTINGS - could not save the settings file. The change holds only until the host closes.";
inline constexpr const char* defaultSizeFailure =
    "SIZE - could not write the Default preset. The default size was NOT changed.";
} // namespace gearmenu
