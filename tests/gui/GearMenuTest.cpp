// The gear menu: its pages, what each item changes and whom it tells, the menus the editor hosts,
// and folders and guides opened through the platform layer without a shell.
#include "GuiTestSupport.h"
#include "gui/editor/GearMenu.h"
#include "gui/editor/PluginEditor.h"
#include "gui/editor/ThemeOptions.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "presets/BankFolder.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace
{
const juce::String back = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb9")) + "  Back";

// Restores the per-user switches and theme a test changes.
struct SettingsGuard
{
    const int tooltips = tooltipSetting.load(), wheel = wheelSetting.load(), latency = trueLatencySetting.load();
    const juce::String theme = themeoptions::readGlobalTheme();
    ~SettingsGuard()
    {
        // The setters take a bool while the switches are held as integers, so a saved 1 comes back
        // as on and other values as off.
        setTooltipSetting (tooltips == 1);
        setWheelSetting (wheel == 1);
        setTrueLatencySetting (latency == 1);
        themeoptions::writeGlobalTheme (theme);
    }
};

// Collects the index of each parameter the processor announces to its listeners, the way a host
// would hear of it. The second callback has to exist but stays empty: state changes are checked
// through stateChangedMark instead.
struct ParameterChanges : juce::AudioProcessorListener
{
    juce::Array<int> indices;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { indices.add (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

struct GearMenu : ::testing::Test
{
    // The order of these members matters. The display is set up before the editor is built in the
    // constructor body, and destruction runs backwards, so the settings are put back after the
    // editor and the processor have gone.
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    SettingsGuard settings;
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;

    GearMenu() { editor = std::make_unique<PluginEditor> (processor); }
    // An editor must be deleted before the processor it was built on; the reset makes that order
    // explicit.
    ~GearMenu() override { editor.reset(); }

    // Reads the settings store rather than the switch in memory, so a test can tell the two apart.
    // The fallback of -1 keeps a missing key from passing for a stored 0.
    int storedInt (const char* key) { return openGlobalSettings()->getIntValue (key, -1); }
    juce::String storedText (const char* key) { return openGlobalSettings()->getValue (key); }
};

// Writes an executable stand-in for xdg-open that records how many arguments it got and each one.
struct StandInOpener
{
    // The initialisers depend on this order: folder takes its name from the holder, and record
    // takes its path from folder. savedPath is read before the constructor body changes PATH.
    juce::TemporaryFile folderHolder;
    juce::File folder = folderHolder.getFile();
    juce::File record = folder.getChildFile ("record.txt");
    juce::String savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});

    StandInOpener()
    {
        folder.createDirectory();
        const auto script = folder.getChildFile ("xdg-open");
        // The script writes to a .tmp name and then renames it, so a record that exists is
        // complete. The count comes first: a path with a space that was split in two would give 2
        // instead of 1. The explicit "\n" line ending is needed because JUCE writes "\r\n" by
        // default, and a carriage return after /bin/sh would break the first line.
        script.replaceWithText ("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \""
                                + record.getFullPathName() + ".tmp\" && mv \"" + record.getFullPathName() + ".tmp\" \""
                                + record.getFullPathName() + "\"\n",
                                false, false, "\n");
        // Without the execute bit, the search along PATH would pass over the script and go on to
        // an installed xdg-open. For the same reason the folder is put in front of the saved PATH,
        // not behind it.
        script.setExecutePermission (true);
        ::setenv ("PATH", (folder.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
    }
    ~StandInOpener()
    {
        ::setenv ("PATH", savedPath.toRawUTF8(), 1);
        // PATH is restored first, so no later launch searches a folder that has been removed.
        folder.deleteRecursively();
    }

    // The recorded lines once the stand-in has run (it is a separate process).
    juce::StringArray waitForRecord()
    {
        // Polls up to 1000 times at 10 ms, about ten seconds in all, and then goes on. If no
        // record appeared the list is empty, and the line count asserted by the callers fails.
        for (int i = 0; i < 1000 && ! record.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        juce::StringArray lines;
        lines.addLines (record.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }
};

// One expected menu row. Id 0 has two meanings: with an empty text the row is a separator, with a
// text it is a header. A row with another id must be enabled.
struct RowExpectation
{
    int id;
    const char* text;
    bool ticked;
    const char* help;
};

void expectRows (const InlineMenu::Page& page, std::initializer_list<RowExpectation> rows, const char* name)
{
    // A failed ASSERT_EQ leaves only this function. A wrong row count therefore stops the
    // comparison before page[i] can run past the end, while the calling test goes on with its next
    // page.
    ASSERT_EQ (page.size(), rows.size()) << name;
    size_t i = 0;
    for (const auto& r : rows)
    {
        // The index moves on here already, so the row numbers in the failure messages count from
        // 1.
        const auto& item = page[i++];
        if (r.id == 0 && juce::String (r.text).isEmpty())
        {
            EXPECT_TRUE (item.separator) << name << " row " << i;
            continue;
        }
        EXPECT_EQ (item.id, r.id) << name << " row " << i;
        EXPECT_EQ (item.text, juce::String (juce::CharPointer_UTF8 (r.text))) << name << " row " << i;
        EXPECT_EQ (item.ticked, r.ticked) << name << " row " << i;
        EXPECT_EQ (item.help, juce::String (r.help)) << name << " row " << i;
        if (r.id != 0)
            EXPECT_TRUE (item.enabled) << name << " row " << i;
        else
            EXPECT_TRUE (item.header) << name << " row " << i;
    }
}
} // namespace

TEST (GearMenuPages, EveryPageHoldsItsRowsTicksAndHelp)
{
    gearmenu::MenuState state;
    state.tooltipsOn = true;
    state.wheelOn = false;
    state.trueLatencyOn = true;
    state.mixingRule = 1.9f; // cut toward zero: Balanced
    state.globalTheme = "Dark";
    const auto pages = gearmenu::buildPages (state);
    // An assertion that ends the test, because the pages are indexed up to 6 below.
    ASSERT_EQ (pages.size(), 7u);

    // The three escaped bytes are the UTF-8 form of one angle quote, which expectRows() decodes
    // through CharPointer_UTF8. The space after the last escape also ends it; a hex digit there
    // would be read as part of the byte.
    const auto* backText = "\xe2\x80\xb9  Back";
    // The negative ids fit -100 minus the index of a page: -101 belongs to Manuals at pages[1] and
    // -106 to the themes at pages[6]. Back rows follow the same rule, with -100 for the first page
    // and -101 for Manuals. Positive ids are the items that handleGearMenuItem() acts on.
    expectRows (pages[0],
                { { 1, "About", false, "Shows the version of Z47 Vorlaine." },
                  { -101, "Manuals", false, "Lists the one-page summary and the guides." },
                  { 46, "Mod Keys", false, "Shows the key and click moves for the controls." },
                  { -105, "Mixing Rule", false, "Sets how MIX blends the dry and the wet signal." },
                  { -106, "Theme Settings", false, "" },
                  { 0, "", false, "" },
                  { 43, "Tooltip is ON", true, "Shows a help line for the part under the mouse." },
                  { 47, "Mouse Wheel is OFF", false, "Lets the mouse wheel turn the knobs and faders." },
                  { 45, "True Latency", true, "For live use: ECO reports its real delay." },
                  { 41, "Open Preset Folder", false, "Shows your saved files in the file browser." },
                  { 23, "Set Default Size", false, "New instances open at this size." } },
                "first page");
    expectRows (pages[1],
                { { -100, backText, false, "Shows the first page again." },
                  { 0, "Manuals", false, "" },
                  { 44, "Quick Guides", false, "Opens a one-page summary in your web browser." },
                  { 0, "", false, "" },
                  { -102, "User Guide - Print", false, "Lists the languages of this guide." },
                  { -103, "User Guide - Dark", false, "Lists the languages of this guide." } },
                "manuals");
    expectRows (pages[2],
                { { -101, backText, false, "Lists the one-page summary and the guides." },
                  { 0, "Print Mode", false, "" },
                  { 11, "English", false, "Opens the English user guide, for paper." },
                  { 12, "German", false, "Opens the German user guide, for paper." },
                  { 15, "Japanese", false, "Opens the Japanese user guide, for paper." } },
                "print guides");
    // Each screen guide has an id 7 below the paper guide in the same language: 4 and 11 for
    // English, 5 and 12 for German, 8 and 15 for Japanese.
    expectRows (pages[3],
                { { -101, backText, false, "Lists the one-page summary and the guides." },
                  { 0, "Dark Mode", false, "" },
                  { 4, "English", false, "Opens the English user guide, for the screen." },
                  { 5, "German", false, "Opens the German user guide, for the screen." },
                  { 8, "Japanese", false, "Opens the Japanese user guide, for the screen." } },
                "dark guides");
    // The empty page keeps its place, so that the mixing rules stay at index 5 for -105 and the
    // themes at index 6 for -106.
    EXPECT_TRUE (pages[4].empty());
    const auto* mixHelp = "Sets how MIX blends the dry and the wet signal.";
    expectRows (pages[5],
                { { -100, backText, false, "Shows the first page again." },
                  { 0, "Mixing Rule", false, "" },
                  { 28, "Linear", false, mixHelp },
                  { 29, "Balanced", true, mixHelp },
                  { 30, "Sin3dB", false, mixHelp },
                  { 31, "Sin6dB", false, mixHelp } },
                "mixing rule");
    expectRows (pages[6],
                { { -100, backText, false, "Shows the first page again." },
                  { 0, "Theme Settings", false, "" },
                  { 24, "Bright", false, "" },
                  { 25, "Dark", true, "" },
                  { 26, "Gray", false, "" },
                  { 27, "Preset", false, "" } },
                "theme");

    // The other state: texts and ticks follow.
    state = {};
    state.tooltipsOn = false;
    state.wheelOn = true;
    state.mixingRule = 3.0f;
    // Theme names match whatever their case: "Dark" above and "GREY" here, while the settings hold
    // "dark" and "grey". The row for "grey" is labelled Gray.
    state.globalTheme = "GREY";
    const auto other = gearmenu::buildPages (state);
    EXPECT_EQ (other[0][6].text, "Tooltip is OFF");
    EXPECT_FALSE (other[0][6].ticked);
    EXPECT_EQ (other[0][7].text, "Mouse Wheel is ON");
    EXPECT_TRUE (other[0][7].ticked);
    // trueLatencyOn is not set again after the state was reset, so this also pins its default of
    // false.
    EXPECT_FALSE (other[0][8].ticked);
    // The back row and the header come first, so the ticked row is the rule plus 2: rule 3 ticks
    // row 5, and the 1.9 above, cut to 1, ticked row 3.
    EXPECT_TRUE (other[5][5].ticked);
    EXPECT_TRUE (other[6][4].ticked);
}

TEST (GearMenuPages, GuidesLieInTheUserGuidesFolderOfTheDataFolder)
{
    const auto base = platform::productDocumentsFolder().getChildFile ("User Guides");
    // The endings with _D go with the ids of the Dark Mode page, the plain ones with those of the
    // Print Mode page.
    const std::pair<int, const char*> guides[] = { { 4, "EN_D.pdf" }, { 5, "DE_D.pdf" }, { 8, "JA_D.pdf" },
                                                   { 11, "EN.pdf" },  { 12, "DE.pdf" },  { 15, "JA.pdf" } };
    for (const auto& [id, ending] : guides)
    {
        EXPECT_EQ (gearmenu::guideFileEnding (id), ending);
        EXPECT_EQ (gearmenu::userGuidePath (ending),
                   base.getChildFile (juce::String ("Z47 Vorlaine User Guide-") + ending).getFullPathName());
    }
    // 9 falls in the gap between the two sets of ids, and an id without a guide gives -1.
    EXPECT_EQ (gearmenu::guideIndex (9), -1);
    EXPECT_TRUE (juce::String (gearmenu::quickGuideAddress).isEmpty());
}

TEST_F (GearMenu, OpeningShowsTheSettingsOfThatMomentAtTheGearButton)
{
    setTooltipSetting (true);
    editor->showGearMenu();
    auto& menu = editor->inlineMenu;
    ASSERT_TRUE (menu.isVisible());
    EXPECT_EQ (menu.getParentComponent(), editor.get());
    EXPECT_EQ (menu.getPage(), 0);

    // Hangs from the gear button's lower edge, in design units.
    const auto s = editor->scale;
    // The button's lower edge is found in the editor's pixels. The menu's own bounds are in design
    // units, before its scale is applied, hence the division by s below.
    const auto bottom = editor->getLocalPoint (&editor->gearButton, juce::Point<float> (0.0f, (float) editor->gearButton.getHeight()));
    // nearbyint() sends halves to the even number in the default rounding mode, where round()
    // sends them away from zero: 30.5 gives 30, not 31. Using the other one here could be off by
    // one at some scales.
    EXPECT_EQ (menu.getY(), (int) std::nearbyint (bottom.y / s));
    EXPECT_EQ (menu.getBackdrop().getBounds(), juce::Rectangle<int> (0, 0, 1167, editor->menuAreaHeight()));
    EXPECT_EQ (editor->menuAreaHeight(), 346);

    // Help of the hovered row reaches the strip.
    menu.mouseMove (guitest::mouseEvent (menu, { 20.0f, (float) InlineMenu::rowHeight / 2.0f + 4.0f }, {}));
    EXPECT_EQ (editor->helpText, "Shows the version of Z47 Vorlaine.");

    // Another editor turns help lines off: the next opening shows it.
    menu.dismiss();
    setTooltipSetting (false);
    editor->showGearMenu();
    EXPECT_TRUE (menu.isVisible());
    // A pick by keyboard: the first row is About.
    menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_FALSE (menu.isVisible());
    EXPECT_EQ (editor->aboutWindow.openFlag, 1);
}

TEST_F (GearMenu, TheGearButtonOpensTheMenuWhenItTurnsOn)
{
    // Without a notification the toggle does not call the listeners, so the click is handled once,
    // by the explicit call that follows.
    editor->gearButton.setToggleState (true, juce::dontSendNotification);
    editor->buttonClicked (&editor->gearButton);
    EXPECT_TRUE (editor->inlineMenu.isVisible());
    // The menu is closed by hand first, so the last check shows whether turning the button off
    // opens it again.
    editor->inlineMenu.dismiss();
    editor->gearButton.setToggleState (false, juce::dontSendNotification);
    editor->buttonClicked (&editor->gearButton);
    EXPECT_FALSE (editor->inlineMenu.isVisible());
}

// What each item changes: the settings file, an "EXTRA" entry, a parameter or a processor flag,
// and whether the host hears of it (state-changed mark or a parameter notification).
TEST_F (GearMenu, EachItemChangesWhatItShouldAndTellsTheHostOnlyWhereItShould)
{
    auto* mixParameter = processor.valueTreeState.getParameter ("mixingrule");
    ASSERT_NE (mixParameter, nullptr);
    const auto mixIndex = mixParameter->getParameterIndex();
    // The raw value is the rule's own number, 0 to 3, not the 0 to 1 form in which a host sees a
    // parameter.
    const auto rawMix = [this] { return processor.valueTreeState.getRawParameterValue ("mixingrule")->load(); };

    // One menu item with its surroundings. before() sets the starting point and may be empty;
    // check() looks at the result once the item has been handled. The last two fields say how the
    // host hears of the change, if it does.
    struct Case
    {
        int id;
        std::function<void()> before;
        std::function<void()> check;
        bool marksState;
        int parameterIndex; // -1: no parameter notification
    };
    // The cases run from top to bottom on one editor and one processor, so what one leaves behind
    // is where the next begins. The three switches set their own start and appear twice, once for
    // each direction.
    std::vector<Case> cases {
        { 43, [] { setTooltipSetting (false); },
          [&] { EXPECT_EQ (tooltipSetting.load(), 1); EXPECT_EQ (storedInt ("tooltip_on"), 1); }, false, -1 },
        { 43, [] { setTooltipSetting (true); },
          [&] { EXPECT_EQ (tooltipSetting.load(), 0); EXPECT_EQ (storedInt ("tooltip_on"), 0); }, false, -1 },
        { 47, [] { setWheelSetting (true); },
          [&] { EXPECT_EQ (wheelSetting.load(), 0); EXPECT_EQ (storedInt ("wheel_on"), 0); }, false, -1 },
        { 47, [] { setWheelSetting (false); },
          [&] { EXPECT_EQ (wheelSetting.load(), 1); EXPECT_EQ (storedInt ("wheel_on"), 1); }, false, -1 },
        { 45, [] { setTrueLatencySetting (false); },
          [&] { EXPECT_EQ (trueLatencySetting.load(), 1); EXPECT_EQ (storedInt ("true_latency"), 1); }, false, -1 },
        { 45, [] { setTrueLatencySetting (true); },
          [&] { EXPECT_EQ (trueLatencySetting.load(), 0); EXPECT_EQ (storedInt ("true_latency"), 0); }, false, -1 },
        { 25, {}, [&] {
              EXPECT_EQ (storedText ("qv_z47_globaltheme"), "dark");
              EXPECT_EQ (processor.getExtraValue ("qv_z47_globaltheme"), "dark");
              // The panel counts dark as 0, bright as 1 and grey as 2, which is not the order of
              // the rows in the menu.
              EXPECT_EQ (editor->mainPanel.themeIndex, 0);
          }, true, -1 },
        { 26, {}, [&] {
              EXPECT_EQ (storedText ("qv_z47_globaltheme"), "grey");
              EXPECT_EQ (processor.getExtraValue ("qv_z47_globaltheme"), "grey");
              EXPECT_EQ (editor->mainPanel.themeIndex, 2);
          }, true, -1 },
        { 24, {}, [&] {
              EXPECT_EQ (storedText ("qv_z47_globaltheme"), "bright");
              EXPECT_EQ (editor->mainPanel.themeIndex, 1);
          }, true, -1 },
        { 27, [&] { processor.setStateEntry ("grey", "qv_z47_theme", "EXTRA"); }, [&] {
              EXPECT_EQ (storedText ("qv_z47_globaltheme"), "preset");
              EXPECT_EQ (processor.getExtraValue ("qv_z47_globaltheme"), "preset");
              // The global choice is stored as "preset", while the colours come from the "grey"
              // that before() put into the instance. The case above left the panel at 1, so a 2
              // here must come from this item.
              EXPECT_EQ (editor->mainPanel.themeIndex, 2); // the instance's own theme
          }, true, -1 },
        { 30, {}, [&] { EXPECT_EQ (rawMix(), 2.0f); }, false, mixIndex },
        { 31, {}, [&] { EXPECT_EQ (rawMix(), 3.0f); }, false, mixIndex },
        { 28, {}, [&] { EXPECT_EQ (rawMix(), 0.0f); }, false, mixIndex },
        { 29, {}, [&] { EXPECT_EQ (rawMix(), 1.0f); }, false, mixIndex },
        { 23, [&] { editor->setEditorWidth (900); }, [&] {
              EXPECT_EQ (processor.getExtraValue ("qv_z47_width"), "900");
              // The width is read back from the default preset as well, since that is where new
              // instances get their size.
              EXPECT_EQ (readDefaultPresetWidth(), 900);
          }, true, -1 },
        { 1, {}, [&] { EXPECT_EQ (editor->aboutWindow.openFlag, 1); editor->aboutWindow.openFlag = 0; editor->timerCallback (0); },
          false, -1 },
        { 46, {}, [&] { EXPECT_TRUE (editor->modKeysCard.isVisible()); editor->modKeysCard.close(); }, false, -1 },
        { 44, {}, [] {}, false, -1 }, // no address: nothing
        { 0, {}, [] {}, false, -1 },
        { 99, {}, [] {}, false, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("item " + std::to_string (c.id));
        if (c.before)
            c.before();
        // Cleared after before(), so that a mark left by the preparation, such as the theme entry
        // written for item 27, is not put down to the item.
        processor.stateChangedMark.store (0);
        ParameterChanges changes;
        processor.addListener (&changes);
        editor->handleGearMenuItem (c.id);
        // Removed before check() runs, so changes made by the checks are not recorded. It also has
        // to go before this pass ends, because the processor would otherwise keep a pointer to a
        // dead local.
        processor.removeListener (&changes);

        c.check();
        // The mark is read after check(), so a check that itself marks the state would spoil the
        // result.
        EXPECT_EQ (processor.stateChangedMark.load() != 0, c.marksState);
        if (c.parameterIndex >= 0)
            EXPECT_TRUE (changes.indices.contains (c.parameterIndex));
        else
            EXPECT_FALSE (changes.indices.contains (mixIndex));
        EXPECT_FALSE (isMessageShowing (*editor));
    }
}

TEST_F (GearMenu, SettingTheDefaultSizeKeepsTheLoadedDefaultsIdentityCurrent)
{
    const auto defaultFile = getDefaultPresetFile();
    ASSERT_TRUE (defaultFile.existsAsFile());
    // A modification time of 1 cannot be the file's real one, so a match below means that the item
    // refreshed it.
    processor.setLoadedPreset (defaultFile, "Default", 1);
    // Storing the size rewrites the default preset, which moves its modification time. The loaded
    // identity is a path and a time, so it has to follow, or the loaded preset would look as if it
    // had been changed from outside.
    editor->handleGearMenuItem (23);
    EXPECT_EQ (processor.getLoadedPresetPath(), defaultFile);
    EXPECT_EQ (processor.getLoadedPresetMtime(), platform::modificationTimeMs (defaultFile));

    // Another preset loaded: its identity is left alone.
    const auto other = defaultFile.getSiblingFile ("Other.Vorlainepreset");
    processor.setLoadedPreset (other, "Other", 7);
    editor->handleGearMenuItem (23);
    EXPECT_EQ (processor.getLoadedPresetPath(), other);
    EXPECT_EQ (processor.getLoadedPresetMtime(), 7);
}

TEST_F (GearMenu, AFailedSettingsSaveSaysSoAndTheSwitchKeepsItsNewValue)
{
    // The wait is shared by the whole process, so it is kept here and put back at the end.
    const auto savedWait = settingsLockWaitMs.load();
    settingsLockWaitMs = 20;
    const auto file = globalSettingsFile();
    const auto kept = file.getSiblingFile ("kept.settings");
    // The settings file is moved aside, not deleted, so that its contents can return at the end.
    ASSERT_TRUE (file.moveFileTo (kept));
    ASSERT_TRUE (file.createDirectory()); // a folder in the file's place: nothing can be written

    const auto wheel = wheelSetting.load();
    editor->handleGearMenuItem (47);
    // The starting value is whatever was loaded, so the test expects its opposite. The switch in
    // memory flips although the save fails.
    EXPECT_EQ (wheelSetting.load(), wheel == 1 ? 0 : 1);
    EXPECT_TRUE (isMessageShowing (*editor));
    EXPECT_EQ (editor->messageText, gearmenu::settingsSaveFailure);

    // The first message is wiped, so the text checked next can only come from the theme item.
    editor->messageText.clear();
    editor->messageDeadline = 0;
    editor->handleGearMenuItem (25);
    EXPECT_EQ (editor->messageText, gearmenu::settingsSaveFailure);
    // The failed global save does not hold back the instance: its own entry still takes the new
    // theme.
    EXPECT_EQ (processor.getExtraValue ("qv_z47_globaltheme"), "dark");

    // The real file has to be back before the fixture ends, because SettingsGuard writes the
    // settings again in its destructor.
    file.deleteRecursively();
    kept.moveFileTo (file);
    settingsLockWaitMs = savedWait;
}

TEST_F (GearMenu, TheBrowsersMenusOpenAtTheirPointInDesignUnitsAtAnySize)
{
    // 1167 is the width of the menu's area in design units; 700 and 1750 are about 0.6 and 1.5
    // times that.
    for (const auto width : { 1167, 700, 1750 })
    {
        SCOPED_TRACE (width);
        editor->setEditorWidth (width);
        const auto s = editor->scale;
        // The callback refers to this local, so the pick has to happen before the pass ends.
        int picked = 0;
        InlineMenu::Page items { InlineMenu::makeItem (7, "Rename", true, false, {}) };

        // A point in the middle of the panel.
        editor->showInlineMenu (editor->mainPanel, { width / 3, width / 10 }, items, [&picked] (int id) { picked = id; });
        auto& menu = editor->inlineMenu;
        ASSERT_TRUE (menu.isVisible());
        // The transform does the scaling, so the bounds checked next are unscaled. At a scale of
        // 1.5, for example, a point 583 pixels across lies at about 388.7 units; the menu sits on
        // a whole unit, hence the tolerance of 1.
        EXPECT_EQ (menu.getTransform(), juce::AffineTransform::scale (s));
        EXPECT_NEAR (menu.getX(), (float) (width / 3) / s, 1.0f);
        EXPECT_NEAR (menu.getY(), (float) (width / 10) / s, 1.0f);

        // Near the bottom edge the anchor stays above the strip: the menu ends at the area's height.
        editor->showInlineMenu (editor->mainPanel, { width / 3, editor->getHeight() }, items, [&picked] (int id) { picked = id; });
        EXPECT_EQ (menu.getBottom(), editor->menuAreaHeight());
        EXPECT_LE (editor->menuAreaHeight(), 346);

        // The second call reopened the same menu object, so the reference still holds. Its only
        // row has id 7, and one down key reaches it.
        menu.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
        menu.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (picked, 7);
    }
}

TEST_F (GearMenu, TheBankFolderAndGuidesOpenThroughThePlatformLayer)
{
    {
        // Each block has its own opener and record, so the launch of one cannot be mistaken for
        // that of the other.
        StandInOpener opener;
        editor->handleGearMenuItem (41);
        const auto lines = opener.waitForRecord();
        ASSERT_EQ (lines.size(), 2);
        EXPECT_EQ (lines[0], "1");
        EXPECT_EQ (lines[1], getBankFolderPath());
    }
    {
        // A guide that exists opens as one argument; no warning window.
        const juce::File guide (editor->guidePaths[0]);
        ASSERT_TRUE (guide.getParentDirectory().createDirectory());
        // The opener only records the path and does not read the guide, so one line of content is
        // enough.
        ASSERT_TRUE (guide.replaceWithText ("%PDF-1.4\n"));
        StandInOpener opener;
        editor->handleGearMenuItem (4);
        const auto lines = opener.waitForRecord();
        ASSERT_EQ (lines.size(), 2);
        EXPECT_EQ (lines[1], guide.getFullPathName());
        EXPECT_EQ (editor->warningWindow.getComponent(), nullptr);
        // Removed again because the on-screen test asserts that the guide at this path does not
        // exist.
        guide.deleteFile();
    }
}

TEST (GearMenuOpening, AFolderNameWithShellSyntaxIsOneArgumentAndRunsNothing)
{
    juce::TemporaryFile scratchHolder;
    const auto scratch = scratchHolder.getFile();
    ASSERT_TRUE (scratch.createDirectory());
    // The name offers a shell three commands, through $(), backticks and a semicolon, and adds
    // both kinds of quotes and spaces. Run by a shell, they would create files named x, y and z.
    const auto folder = scratch.getChildFile ("Bank $(touch x) `touch y` \"q\" 'p' ; touch z");
    ASSERT_TRUE (folder.createDirectory());

    const auto previousCwd = juce::File::getCurrentWorkingDirectory();
    // The commands in the name use bare file names, so their files would land in the working
    // directory. Making that the scratch folder tells the checks at the end where to look.
    scratch.setAsCurrentWorkingDirectory();
    {
        StandInOpener opener;
        EXPECT_TRUE (gearmenu::openFolder (folder));
        const auto lines = opener.waitForRecord();
        ASSERT_EQ (lines.size(), 2);
        EXPECT_EQ (lines[0], "1");
        EXPECT_EQ (lines[1], folder.getFullPathName());

        // Only folders and documents: a missing path or a folder given as a document opens nothing.
        EXPECT_FALSE (gearmenu::openFolder (scratch.getChildFile ("missing")));
        EXPECT_FALSE (gearmenu::openDocument (folder));
        EXPECT_FALSE (gearmenu::openFolder (juce::File()));
    }
    // The working directory is left before the scratch folder is deleted.
    previousCwd.setAsCurrentWorkingDirectory();

    for (const auto* name : { "x", "y", "z" })
        EXPECT_FALSE (scratch.getChildFile (name).exists()) << name;
    // The folder itself is searched too, in case a command ran with it as its working directory.
    EXPECT_FALSE (folder.getChildFile ("x").exists());
    scratch.deleteRecursively();
}
