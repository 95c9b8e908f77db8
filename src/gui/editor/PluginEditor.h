#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "gui/browser/QVBankBar.h"
#include "gui/browser/QVBankBrowser.h"
#include "gui/controls/ButtonLAF.h"
#include "gui/controls/InlineMenu.h"
#include "gui/controls/ModKeysCard.h"
#include "gui/controls/SliderLAF.h"
#include "gui/controls/VersionWindowGui.h"
#include "gui/controls/WheelSlider.h"
#include "gui/editor/EditorSize.h"
#include "gui/editor/Z47FontLookAndFeel.h"
#include "gui/editor/Z47GUI.h"
#include "gui/routing/BottomBand.h"
#include "gui/routing/ControlGlow.h"
#include "gui/routing/RoutingTab.h"
#include "gui/routing/RoutingView.h"
#include "presets/LoadedPresetRecord.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PluginProcessor;

// The plug-in window: the main panel, the bottom band with the limiter controls and the ROUTING
// tab, the routing panel, the top-bar buttons, the bank bar and browser and the overlays. The
// window scales as a whole with its width. Message thread only.
class PluginEditor : public juce::AudioProcessorEditor,
                     public juce::Button::Listener,
                     public juce::Slider::Listener,
                     public juce::MultiTimer,
                     public juce::KeyListener
{
public:
    static constexpr int pollTimerId = 0, sizeTimerId = 13, helpFadeTimerId = 14;

    explicit PluginEditor (PluginProcessor& processor);
    ~PluginEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void moved() override;
    void buttonClicked (juce::Button*) override;
    void sliderValueChanged (juce::Slider*) override {}
    void timerCallback (int timerId) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override {}
    void paintOverChildren (juce::Graphics&) override;
    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    int getControlParameterIndex (juce::Component& component) override;

    // Size and display fitting.
    int maxEditorWidthForScreen (const std::optional<juce::Rectangle<int>>& displayArea) const;
    int clampEditorWidth (int width) const;
    int storedEditorWidth() const;
    void setStoredEditorWidth (int width);
    void setEditorWidth (int width);
    void setupEditorSize();
    void refitToDisplay();
    void setRoutingOpen (bool open);
    // Makes the visible controls tied to a routing stage glow.
    void glowControlsForStage (int stage);
    // Closes the routing panel when less than half of it would show.
    void closeRoutingIfTooShort();
    // True when the display under the window is no longer the watched one.
    bool displayChanged() const;

    // Help strip and message strip.
    void showMessage (const juce::String& text, int milliseconds);
    juce::String helpKeyForComponent (juce::Component* component);
    void setHelpLine (const juce::String& key);
    void showHelpFor (const juce::String& key);
    void showMenuHelp (const juce::String& text);
    void refreshHelpStrip();
    void resetHelpStrip();
    void helpLineFade();
    void toggleTooltips();
    void checkTooltipsFlag();
    void updateMonoTrackControls();
    juce::Rectangle<float> stripArea() const;
    static juce::Rectangle<float> stripTextBox (float s);

    bool fitsStatusStrip (const juce::String& sentence) const;
    void presetLoaded (const juce::String& name);

    // A/B slots and the modified mark of the bank bar.
    void updateABButtons();
    void switchABSlot (int target);
    void copyABSlot();
    void updateModifiedFlag();
    static bool baselinesDiffer (const ParameterValueMap& a, const ParameterValueMap& b);

    // Gear menu and the in-window menu the browser uses (GearMenu.cpp).
    void showGearMenu();
    void handleGearMenuItem (int id);
    // Shows pages of the in-window menu at a point in the anchor's coordinates.
    void showInlineMenuAt (juce::Component& anchor, juce::Point<int> point, std::vector<InlineMenu::Page> pages,
                           std::function<void (int)> onPick);
    void showInlineMenu (juce::Component& anchor, juce::Point<int> point, InlineMenu::Page items,
                         std::function<void (int)> onPick);
    void userGuidePaths();
    void openUserGuide (const juce::String& path, const juce::String& missingText);
    int menuAreaHeight() const;
    void setDefaultSize();
    // Shows the strip's sentence when a per-user setting could not be saved.
    void noteSettingsSaved (bool saved);
    void closeWarningWindow();
    std::array<juce::String, 6> guidePaths;
    juce::Component::SafePointer<juce::DialogWindow> warningWindow;

    // Overlays (EditorOverlays.cpp).
    void showAbout();
    void showModKeysCard();
    void hideChildrenForOverlay();
    void restoreHiddenChildren();
    void placeModKeysCard();
    void applyAboutFlag();
    void showAboutAsFlagged();
    juce::Image takeEditorPicture();

    // Steps of the timers (EditorTimers.cpp).
    void followSampleRate();
    void holdStageOff (juce::Component& a, juce::Component& b);
    void releaseStageHold (juce::Component& a, juce::Component& b);
    void followStageHolds();
    void applyHostRestore();
    bool sizeMatches (juce::Rectangle<int> size) const;
    void applyRestoredWidth();
    juce::Component* componentUnderMouse();
    void followHelpLine();
    void followRoutingView();
    void watchSize();
    void repairHostSize();

    PluginProcessor& processor;
    juce::StringArray stripTexts;
    float stripFontHeight = 16.0f;
    bool freshInstance = false;
    std::shared_ptr<Z47FontLookAndFeel> fontLookAndFeel;
    Z47GUI mainPanel;
    LAFs::ButtonLAF gearSkin { 13, false, true };
    juce::ToggleButton gearButton;
    juce::Image blurredSnapshot;
    juce::Colour veilColour { 0xff232323 };
    juce::Array<juce::Component*> hiddenForOverlay;
    VersionWindowGui aboutWindow;
    ModKeysCard modKeysCard;
    LAFs::ButtonLAF abSkin { 38, false, false };
    LAFs::ButtonLAF abCopySkin { 37, false, true };
    juce::ToggleButton abButton, abCopyButton;
    LAFs::ButtonLAF osSkin { 35, false, false };
    LAFs::SliderLAF osTypeSkin { 15, true };
    juce::ToggleButton osButton;
    WheelSlider osTypeWheel { juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox };
    std::unique_ptr<QVBankBrowser> bankBrowser;
    std::unique_ptr<QVBankBar> bankBar;
    InlineMenu inlineMenu;
    ParameterValueMap baseline;
    float scale = 1.0f;
    juce::String messageText;
    uint32_t messageDeadline = 0; // millisecond counter; 0 when no message shows
    juce::String helpText;
    juce::String hoveredHelpKey;
    int lastTooltipsFlag = -1;
    uint32_t lastStripClickMs = 0;
    juce::String shownHelpText, targetHelpText;
    float helpFade = 1.0f;
    bool helpFadingOut = false;
    bool helpStripActive = false;
    int monoTrackState = -1;
    BottomBand bottomBand;
    bool routingOpen = false;
    int wideWidth = 0, narrowWidth = 0;
    bool suppressWidthStore = false;
    RoutingTab routingTab;
    RoutingView routingView;
    ControlGlow controlGlow;
    int lastRestoreCount = 0;
    int lastTheme = -1;
    int notifiedWidth = 0, lastTickWidth = 0;
    bool hostStepDone = false;
    int watchedDisplay[4] {}; // x, y, width, height of the display's user area
    HostWidthConstrainer constrainer;
    struct HostMismatch
    {
        juce::Rectangle<int> ownSize, hostArea;
        bool seen = false;
        int nudges = 0;
    } hostMismatch;
    juce::Rectangle<int> lastSetSize;
    uint32_t lastSetSizeMs = 0;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> osButtonAttachment;
    std::unique_ptr<juce::SliderParameterAttachment> osTypeAttachment;

private:
    void layoutBottomBand();
    void repaintStrip();
    bool isMonoTrack() const;
    bool isMenuShowing() const;
    void captureBaseline();
    void applyThemeColours();
    // The theme and meter options of the instance's entries, then the colours taken from the
    // background picture.
    void applyThemeAndMeterOptions();
    void sampleRoutingColours();
    void sampleBandColour();
    // What a preset load or a host restore re-applies.
    void refreshAfterLoad();
    void resyncPanelSwaps();
    // Records the version of the editor that last showed the state.
    void stampVersion();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginEditor)
};

// A message shown in the editor's message strip is still showing.
bool isMessageShowing (const PluginEditor& editor);

// The editor that painted or changed its theme last (none when it was destroyed).
