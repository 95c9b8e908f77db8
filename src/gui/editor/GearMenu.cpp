/*
 * Builds the gear menu's pages from a snapshot of the settings, shows them inside the editor and
 * carries out the item picked. Item ids tie the steps together: one number selects the row, its
 * help sentence, its guide file or theme value and its branch in the handler, so a changed id must
 * change in all of them. A pick comes back through a callback to the handler, which tries the
 * guides first and then its switch. The guide paths are filled by a separate call that has to come
 * before a guide is picked.
 */
#include "gui/editor/GearMenu.h"

#include "gui/editor/HelpTexts.h"
#include "gui/editor/PluginEditor.h"
#include "gui/editor/ThemeOptions.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Shell.h"
#include "presets/BankFolder.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace gearmenu
{
namespace
{
const juce::String backText = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb9")) + "  Back";

InlineMenu::Item row (int id, const juce::String& text, bool ticked = false)
{
    return InlineMenu::makeItem (id, text, true, ticked, helptexts::gearItemHelp (id));
}

// The target page is packed into a negative id, page 0 as -100 and page 5 as -105, so it cannot
// collide with the positive ids of the rows.
InlineMenu::Item link (int page, const juce::String& text)
{
    return InlineMenu::makeItem (-100 - page, text, true, false, helptexts::gearPageHelp (page));
}

// The Back row leads to page 1, the list of manuals, because both language pages are reached from
// there.
InlineMenu::Page languagePage (const char* header, int english, int german, int japanese)
{
    return { link (1, backText), InlineMenu::makeHeader (header), row (english, "English"), row (german, "German"),
             row (japanese, "Japanese") };
}
} // namespace

// A page's place in the vector is the number that link() points to, so moving a page means
// changing its links too.
std::vector<InlineMenu::Page> buildPages (const MenuState& state)
{
    std::vector<InlineMenu::Page> pages (7);

    pages[0] = { row (1, "About"),
                 link (1, "Manuals"),
                 row (46, "Mod Keys"),
                 link (5, "Mixing Rule"),
                 link (6, "Theme Settings"),
                 InlineMenu::makeSeparator(),
                 row (43, state.tooltipsOn ? "Tooltip is ON" : "Tooltip is OFF", state.tooltipsOn),
                 row (47, state.wheelOn ? "Mouse Wheel is ON" : "Mouse Wheel is OFF", state.wheelOn),
                 row (45, "True Latency", state.trueLatencyOn),
                 row (41, "Open Preset Folder"),
                 row (23, "Set Default Size") };

    pages[1] = { link (0, backText), InlineMenu::makeHeader ("Manuals"), row (44, "Quick Guides"),
                 InlineMenu::makeSeparator(), link (2, "User Guide - Print"), link (3, "User Guide - Dark") };

    pages[2] = languagePage ("Print Mode", 11, 12, 15);
    pages[3] = languagePage ("Dark Mode", 4, 5, 8);

    // A value of 2.9 ticks rule 2. A value outside the four rules leaves every row without a tick.
    const auto rule = (int) state.mixingRule; // cut toward zero
    pages[5] = { link (0, backText), InlineMenu::makeHeader ("Mixing Rule") };
    const char* rules[] = { "Linear", "Balanced", "Sin3dB", "Sin6dB" };
    // Ids 28 to 31 follow the order of the names; the handler subtracts 28 to get the rule back.
    for (int r = 0; r < 4; ++r)
        pages[5].push_back (row (28 + r, rules[r], r == rule));

    pages[6] = { link (0, backText), InlineMenu::makeHeader ("Theme Settings") };
    const char* themes[] = { "Bright", "Dark", "Gray", "Preset" };
    // The tick compares the stored value and not the label: the row "Gray" is ticked for "grey".
    for (int t = 0; t < 4; ++t)
        pages[6].push_back (InlineMenu::makeItem (24 + t, themes[t], true,
                                                  state.globalTheme.equalsIgnoreCase (themeValueFor (24 + t)), {}));
    return pages;
}

// The result also indexes guidePaths, which userGuidePaths fills in the same order.
int guideIndex (int itemId)
{
    for (size_t i = 0; i < guideItemIds.size(); ++i)
        if (guideItemIds[i] == itemId)
            return (int) i;
    return -1;
}

juce::String guideFileEnding (int itemId)
{
    switch (itemId)
    {
        case 4: return "EN_D.pdf";
        case 5: return "DE_D.pdf";
        case 8: return "JA_D.pdf";
        case 11: return "EN.pdf";
        case 12: return "DE.pdf";
        case 15: return "JA.pdf";
        default: return {};
    }
}

// The empty result makes openUserGuide show its missing-file window.
juce::String userGuidePath (const juce::String& ending)
{
    if (platform::sharedDocumentsFolder() == juce::File())
        return {};
    return platform::productDocumentsFolder()
        .getChildFile ("User Guides")
        .getChildFile ("Z47 Vorlaine User Guide-" + ending)
        .getFullPathName();
}

// Used both for the tick in the menu and for the value written on a pick, so the two cannot drift
// apart.
juce::String themeValueFor (int itemId)
{
    switch (itemId)
    {
        case 24: return "bright";
        case 25: return "dark";
        case 26: return "grey";
        case 27: return "preset";
        default: return {};
    }
}

bool openFolder (const juce::File& folder)
{
    if (folder == juce::File() || platform::entryKind (folder) != platform::EntryKind::folder)
        return false;
    return platform::openWithDefaultApplication (folder.getFullPathName());
}

bool openDocument (const juce::File& file)
{
    if (file == juce::File() || platform::entryKind (file) != platform::EntryKind::file)
        return false;
    return platform::openWithDefaultApplication (file.getFullPathName());
}
} // namespace gearmenu

//==================================================================================================
void PluginEditor::showGearMenu()
{
    // Settings are read each time the menu opens. The ON and OFF labels are built from this copy
    // and do not follow a change made while it is open.
    gearmenu::MenuState state;
    state.tooltipsOn = tooltipSetting.load() == 1;
    state.wheelOn = wheelSetting.load() == 1;
    state.trueLatencyOn = trueLatencySetting.load() == 1;
    // Without the parameter the state keeps 0, which ticks "Linear".
    if (auto* rule = processor.valueTreeState.getRawParameterValue ("mixingrule"))
        state.mixingRule = rule->load();
    state.globalTheme = themeoptions::readGlobalTheme();

    // The callback holds a SafePointer because a pick may arrive after the editor has been
    // deleted; it is then dropped.
    showInlineMenuAt (gearButton, { 0, gearButton.getHeight() }, gearmenu::buildPages (state),
                      [safe = juce::Component::SafePointer<PluginEditor> (this)] (int id) {
                          if (safe != nullptr)
                              safe->handleGearMenuItem (id);
                      });
}

void PluginEditor::handleGearMenuItem (int id)
{
    if (gearmenu::guideIndex (id) >= 0)
    {
        openUserGuide (guidePaths[(size_t) gearmenu::guideIndex (id)], "File does not exist!");
        return;
    }

    switch (id)
    {
        case 1: showAbout(); break;
        case 23: setDefaultSize(); break;
        case 24: case 25: case 26: case 27:
        {
            const auto value = gearmenu::themeValueFor (id);
            // A failed save only shows a message. The theme still goes into the plug-in's state
            // and is applied.
            noteSettingsSaved (themeoptions::writeGlobalTheme (value));
            processor.setStateEntry (value, "qv_z47_globaltheme", "EXTRA");
            applyThemeAndMeterOptions();
            processor.stateChangedMark.store (1);
            break;
        }
        case 28: case 29: case 30: case 31:
            // Item 30 gives 2.0. The synchronous notification runs the slider's listeners before
            // setValue returns.
            mainPanel.mixingrule.slider.setValue ((double) (id - 28), juce::sendNotificationSync);
            break;
        case 41: gearmenu::openFolder (juce::File (getBankFolderPath())); break;
        case 43: toggleTooltips(); break;
        case 44:
            if (juce::String (gearmenu::quickGuideAddress).isNotEmpty())
                platform::openWithDefaultApplication (gearmenu::quickGuideAddress);
            break;
        case 45: noteSettingsSaved (setTrueLatencySetting (trueLatencySetting.load() != 1)); break;
        case 46: showModKeysCard(); break;
        case 47: noteSettingsSaved (setWheelSetting (wheelSetting.load() != 1)); break;
        default: break;
    }
}

void PluginEditor::noteSettingsSaved (bool saved)
{
    if (! saved)
        showMessage (gearmenu::settingsSaveFailure, 4000);
}

// Keeps the current width in two places: the stored editor width and the Default preset.
void PluginEditor::setDefaultSize()
{
    const auto width = getWidth();
    setStoredEditorWidth (width);
    const auto ok = writeDefaultPresetWidth (width);
    if (ok)
    {
        // The lock covers both the comparison and the update, so code that takes the same lock
        // cannot change the loaded preset in between. Because the Default file has just been
        // rewritten, it is registered again when it is the loaded one.
        const juce::ScopedLock sl (processor.stateLock);
        const auto defaultFile = getDefaultPresetFile();
        // File names compare as this platform's do (case-sensitive here).
        if (defaultFile != juce::File() && defaultFile == processor.getLoadedPresetPath())
            processor.setLoadedPresetFromFile (defaultFile, processor.getLoadedPresetName());
    }
    if (! ok)
        showMessage (gearmenu::defaultSizeFailure, 4000);
    else if (bankBrowser != nullptr && bankBrowser->isVisible() && ! bankBrowser->isInlinePanelVisible())
        bankBrowser->refreshBank();
    // Set even when the preset could not be written, since the stored editor width was updated
    // before that.
    processor.stateChangedMark.store (1);
}

void PluginEditor::userGuidePaths()
{
    for (size_t i = 0; i < guidePaths.size(); ++i)
        guidePaths[i] = gearmenu::userGuidePath (gearmenu::guideFileEnding (gearmenu::guideItemIds[i]));
}

void PluginEditor::openUserGuide (const juce::String& path, const juce::String& missingText)
{
    // The absolute-path test comes before a juce::File is built, because JUCE asserts on relative
    // paths.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path)
        && platform::entryKind (juce::File (path)) == platform::EntryKind::file)
    {
        gearmenu::openDocument (juce::File (path)); // a failure to open is not reported
        return;
    }

    auto* label = new juce::Label ({}, missingText);
    label->setSize (300, 200);
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, juce::Colour (0xfff5f5f5));

    juce::DialogWindow::LaunchOptions options;
    // The options take ownership of the label, so it is not deleted here.
    options.content.setOwned (label);
    options.dialogTitle = "WARNING";
    options.dialogBackgroundColour = juce::Colour (0xff555555);
    options.useNativeTitleBar = true;
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = true;
    // Returns at once without waiting for the window to close. The handle kept here lets
    // closeWarningWindow find the window later.
    warningWindow = options.launchAsync();
}

void PluginEditor::closeWarningWindow()
{
    // The pointer is null once the window is gone, so calling this after the user closed it does
    // nothing.
    if (auto* window = warningWindow.getComponent())
        delete window;
}

// Height free above the help strip, in design units. With scale 1.5 and the strip at 500 it is
// 333.3, cut to 333. The lower limit of 1 keeps the menu area from being empty, and a scale not
// yet set counts as 1.
int PluginEditor::menuAreaHeight() const
{
    const auto s = scale > 0.0f ? scale : 1.0f;
    const auto top = stripArea().getSmallestIntegerContainer().getY();
    return juce::jlimit (1, editorsize::panelHeight, (int) std::floor ((float) top / s));
}

void PluginEditor::showInlineMenuAt (juce::Component& anchor, juce::Point<int> point, std::vector<InlineMenu::Page> pages,
                                     std::function<void (int)> onPick)
{
    const auto s = scale > 0.0f ? scale : 1.0f;
    const auto at = getLocalPoint (&anchor, point.toFloat());
    // The menu is laid out in design units and scaled back by its transform: pixel 300 at scale
    // 1.5 becomes 200. Without the division the scale would count twice.
    juce::Point<int> designAnchor ((int) std::nearbyint (at.x / s), (int) std::nearbyint (at.y / s));

    inlineMenu.setTransform (juce::AffineTransform::scale (s));
    inlineMenu.getBackdrop().setTransform (juce::AffineTransform::scale (s));

    const auto h = menuAreaHeight();
    // An anchor below the menu area, such as one on the strip, is moved up to its lower edge.
    designAnchor.y = juce::jmin (designAnchor.y, h);

    inlineMenu.onHelp = [this] (const juce::String& text) { showMenuHelp (text); };
    inlineMenu.show (this, designAnchor, { 0, 0, editorsize::designWidth, h }, std::move (pages), std::move (onPick));
}

void PluginEditor::showInlineMenu (juce::Component& anchor, juce::Point<int> point, InlineMenu::Page items,
                                   std::function<void (int)> onPick)
{
    std::vector<InlineMenu::Page> pages;
    pages.push_back (std::move (items));
    showInlineMenuAt (anchor, point, std::move (pages), std::move (onPick));
}
