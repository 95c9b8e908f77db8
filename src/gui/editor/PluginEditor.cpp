/*
 * Runs the plug-in's main window: it builds the child components, lays them out from one scale
 * factor and keeps them in step with the processor. The height is a panel, a bottom band and a
 * routing view that can be opened, so the routing state feeds every size calculation. Two
 * repeating timers drive it, one for display and size changes, one that polls processor state.
 * Help sentences and timed messages share one strip drawn over the children. A baseline of
 * parameter values, kept here and in the A/B slots, decides whether the preset counts as modified.
 */
#include "gui/editor/PluginEditor.h"

#include "gui/controls/Palette.h"
#include "gui/controls/PillToggleLAF.h"
#include "gui/controls/ValueLabelSkin.h"
#include "gui/editor/HelpTexts.h"
#include "gui/editor/TextHelpers.h"
#include "gui/editor/ThemeOptions.h"
#include "gui/routing/GlowTargets.h"
#include "gui/routing/RoutingColours.h"
#include "platform/Clock.h"
#include "presets/BankFolder.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"

#include <cmath>

namespace
{
// Searches depth first: a child's whole subtree is tried before its next sibling, and the first
// match wins. The parent itself is not tested, and no match gives nullptr, so callers check the
// result.
juce::Component* findNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getName() == name)
            return child;
        if (auto* found = findNamed (*child, name))
            return found;
    }
    return nullptr;
}

// Reaches the components that are children at the moment of the call. A button added later keeps
// its own focus settings, which is why the constructor calls this last.
void keepButtonsOffKeyboardFocus (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child))
        {
            button->setWantsKeyboardFocus (false);
            button->setMouseClickGrabsKeyboardFocus (false);
        }
        keepButtonsOffKeyboardFocus (*child);
    }
}

// The limiter components of the main panel, in the order they join the bottom band.
constexpr const char* limiterPartNames[] = { "brickthreshold", "qv_z47_lmtrls_sldr", "tt_lmtrmeter", "brickbtn" };

// The four controls that do nothing on one channel.
constexpr const char* monoDimmedNames[] = { "msbtn", "solomidsidebtn", "link", "qv_z47_linkper" };

// A component counts as being within itself. Null on either side gives false, so callers can pass
// a bank bar or browser pointer that is not set yet.
bool isWithin (const juce::Component* component, const juce::Component* parent)
{
    return component != nullptr && parent != nullptr && (component == parent || parent->isParentOf (component));
}

// Asks the mouse source for its present state rather than an event, so enter and exit handlers can
// tell a drag across the controls from plain hovering.
bool mouseButtonHeld()
{
    return juce::Desktop::getInstance().getMainMouseSource().getCurrentModifiers().isAnyMouseButtonDown();
}

juce::StringArray parameterIdsOf (juce::AudioProcessor& processor)
{
    juce::StringArray ids;
    // Parameters without a string ID are skipped, so the list can be shorter than the processor's
    // own.
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            ids.add (withId->paramID);
    return ids;
}
} // namespace

bool isMessageShowing (const PluginEditor& editor)
{
    // Compares against the same millisecond clock that showMessage builds the deadline from; the
    // two must stay on one clock.
    return messageDeadlineAhead (editor.messageDeadline, platform::millisecondCounter());
}

//==================================================================================================
PluginEditor::PluginEditor (PluginProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      freshInstance (p.isFreshInstance()),
      fontLookAndFeel (sharedFontLookAndFeel()),
      mainPanel (p),
      aboutWindow ([this] { return processor.wrapperName; }, [this] { return processor.getOperatingSystemName(); }),
      routingView (&p)
{
    // Without the parameter no attachment is made and the button stays a plain toggle. The same
    // goes for the wheel below.
    if (auto* parameter = processor.valueTreeState.getParameter ("osbtn"); parameter != nullptr)
        osButtonAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            processor.valueTreeState, "osbtn", osButton);
    if (auto* parameter = processor.valueTreeState.getParameter ("oversampletype"))
        osTypeAttachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, osTypeWheel,
                                                                               &processor.undoManager);

    // Under AAX the Default is loaded by the first editor of a new instance.
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_AAX && freshInstance)
        processor.loadDefaultPresetOnce();

    if (&juce::LookAndFeel::getDefaultLookAndFeel() != fontLookAndFeel.get())
        juce::LookAndFeel::setDefaultLookAndFeel (fontLookAndFeel.get());
    juce::Typeface::clearTypefaceCache();

    // The mouse listener also covers nested children, so the mouse handlers below receive events
    // from the whole tree and must look at eventComponent to learn where one came from.
    addKeyListener (this);
    addMouseListener (this, true);

    stripTexts = helptexts::collectHelpTexts (parameterIdsOf (processor));
    // The box is in unscaled design units and has the width and height of stripTextBox at scale 1.
    // The resulting font height is also unscaled and is multiplied by the scale when text is drawn
    // or measured.
    stripFontHeight = fitStripFontHeight ({ 0.0f, 0.0f, 780.0f, 16.0f }, stripTexts, juce::Font());

    // Must be known before setupEditorSize, because the window height, the aspect ratio and the
    // largest width all depend on it.
    routingOpen = processor.getExtraValue ("qv_z47_routing_open") == "1";

    // This sets the bounds and so runs resized before the bank bar and browser exist, which is why
    // the layout code tests both for null.
    setupEditorSize();
    userGuidePaths();

    addAndMakeVisible (mainPanel);
    addAndMakeVisible (bottomBand);
    // Adding a part to the band takes it away from the panel, since a component has one parent.
    // From here on these parts are found among the band's children and no longer by searching the
    // panel.
    for (const auto* name : limiterPartNames)
        if (auto* part = findNamed (mainPanel, name))
            bottomBand.addAndMakeVisible (part);

    routingTab.setName ("tt_routing");
    if (routingTab.open != routingOpen)
    {
        routingTab.open = routingOpen;
        routingTab.repaint();
    }
    routingTab.onClick = [this] { setRoutingOpen (! routingOpen); };
    bottomBand.addAndMakeVisible (routingTab);

    addChildComponent (routingView);
    routingView.setVisible (routingOpen);
    addChildComponent (controlGlow);
    routingView.onStageClicked = [this] (int stage) { glowControlsForStage (stage); };
    mainPanel.onThemeChanged = [this] {
        sampleRoutingColours();
        sampleBandColour();
    };

    gearButton.setClickingTogglesState (true);
    gearButton.setLookAndFeel (&gearSkin);
    gearButton.addListener (this);
    addAndMakeVisible (gearButton);

    // The lambda captures nothing, so it does not depend on this editor and stays valid after the
    // window closes.
    tooltipsEnabledQuery() = [] { return tooltipSetting.load() == 1; };

    bankBrowser = std::make_unique<QVBankBrowser> (processor);
    addChildComponent (*bankBrowser);
    bankBar = std::make_unique<QVBankBar> (processor, bankBrowser.get());
    addAndMakeVisible (*bankBar);

    // The active slot's name comes first because the destructor stores the displayed name there; a
    // reopened window then shows it again. The processor's loaded preset name is the fallback for
    // an unnamed slot.
    auto firstName = processor.abSlots.slots[(size_t) processor.abSlots.activeIndex()].name;
    if (firstName.isEmpty())
        firstName = processor.getLoadedPresetName();
    if (firstName.isNotEmpty())
    {
        bankBar->setPresetName (firstName);
        bankBrowser->setLoadedPresetName (firstName);
    }

    bankBar->onToggleBrowser = [this] { bankBrowser->setBrowserVisible (! bankBrowser->isVisible()); };
    bankBar->onStep = [this] (int direction) { bankBrowser->stepToNeighbour (direction); };
    bankBrowser->onPresetLoaded = [this] (const juce::String& name) { presetLoaded (name); };
    bankBrowser->onPresetRenamed = [this] (const juce::String& name) {
        bankBar->setPresetName (name);
        bankBrowser->setLoadedPresetName (name);
    };
    bankBrowser->onStatus = [this] (const juce::String& sentence) { showMessage (sentence, 4000); };
    bankBrowser->fitsStatusStrip = [this] (const juce::String& sentence) { return fitsStatusStrip (sentence); };
    // The layout during setupEditorSize ran before the bar and browser were created, so it is
    // repeated now to give them their bounds.
    resized();

    addAndMakeVisible (aboutWindow);
    aboutWindow.setVisible (false);

    for (auto* button : { &abButton, &abCopyButton })
    {
        button->setClickingTogglesState (true);
        button->setLookAndFeel (button == &abButton ? &abSkin : &abCopySkin);
        button->addListener (this);
        addAndMakeVisible (button);
    }
    updateABButtons();

    osTypeWheel.setLookAndFeel (&osTypeSkin);
    // No modifier click resets the wheel.
    osTypeWheel.setDoubleClickReturnValue (osTypeWheel.isDoubleClickReturnEnabled(),
                                           osTypeWheel.getDoubleClickReturnValue(), juce::ModifierKeys());
    addAndMakeVisible (osTypeWheel);
    osButton.setClickingTogglesState (true);
    osButton.setLookAndFeel (&osSkin);
    osButton.addListener (this);
    addAndMakeVisible (osButton);
    osTypeWheel.setVisible (false);
    osButton.setVisible (false);

    updateMonoTrackControls();

    startTimer (pollTimerId, 100);

    stampVersion();

    processor.setStateEntry (themeoptions::readGlobalTheme(), "qv_z47_globaltheme", "EXTRA");
    applyThemeAndMeterOptions();
    if (processor.wrapperType == juce::AudioProcessor::wrapperType_AAX && freshInstance)
        resyncPanelSwaps();

    themeoptions::registerPaletteOwnerFor (this);
    applyThemeColours();

    {
        // The pending text is taken and cleared under the lock, so it is shown once. The lock is
        // released before showMessage, which needs only editor state.
        juce::String pending;
        {
            const juce::ScopedLock sl (processor.stateLock);
            pending = processor.pendingMessage;
            processor.pendingMessage.clear();
        }
        if (pending.isNotEmpty())
            showMessage (pending, 8000);
    }

    // Recorded before the first updateModifiedFlag, which passes this count to the processor
    // together with the baseline.
    lastRestoreCount = processor.restoreCount.load();

    // Three sources in turn: the processor's baseline, the active slot's, and last the present
    // values. With the last one the preset starts out as unmodified, because it is compared with
    // itself.
    baseline = processor.copyPresetBaseline();
    if (baseline.empty())
        baseline = processor.abSlots.slots[(size_t) processor.abSlots.activeIndex()].baseline;
    if (baseline.empty())
        captureBaseline();
    updateModifiedFlag();

    // These names are working keys: helpKeyForComponent looks up help by them, and
    // getControlParameterIndex matches them to parameter IDs, as with "osbtn" and
    // "oversampletype". Renaming one breaks those lookups.
    gearButton.setName ("tt_menu");
    abButton.setName ("tt_ab");
    abCopyButton.setName ("tt_abcopy");
    osButton.setName ("osbtn");
    osTypeWheel.setName ("oversampletype");
    routingTab.setName ("tt_routing");

    checkTooltipsFlag();

    // The backdrop is added before the card so that it lies beneath it; later children are drawn
    // on top.
    addChildComponent (modKeysCard.getBackdrop());
    addChildComponent (modKeysCard);
    modKeysCard.setContent (buildModKeysContent());
    modKeysCard.onClose = [this] {
        restoreHiddenChildren();
        repaint();
    };
    placeModKeysCard();

    keepButtonsOffKeyboardFocus (*this);
}

PluginEditor::~PluginEditor()
{
    // Takes this editor out of the shared palette list before its memory goes. Pruning follows
    // only if an entry was really removed.
    auto& owners = paletteOwners();
    const auto before = owners.size();
    owners.erase (std::remove_if (owners.begin(), owners.end(), [this] (const PaletteOwner& o) { return o.component == this; }),
                  owners.end());
    if (owners.size() != before)
        prunePaletteOwners();

    closeWarningWindow();
    inlineMenu.dismiss();
    themeoptions::forgetEditor (this);

    // Keeps the displayed name in the slot for the next editor, whose constructor reads it back.
    if (bankBar != nullptr)
        processor.abSlots.slots[(size_t) processor.abSlots.activeIndex()].name = bankBar->getPresetName();

    stopTimer (pollTimerId);
    stopTimer (sizeTimerId);
    stopTimer (helpFadeTimerId);
    // The skins are members of this editor, so the controls must let go of them before either is
    // destroyed; a component must not outlive the look-and-feel it uses.
    for (auto* button : { &gearButton, &abButton, &abCopyButton, &osButton })
        button->setLookAndFeel (nullptr);
    osTypeWheel.setLookAndFeel (nullptr);
    removeKeyListener (this);

    // The attachments listen to the wheel and the button, so they are released while both controls
    // still exist.
    osTypeAttachment.reset();
    osButtonAttachment.reset();
}

//==================================================================================================
void PluginEditor::paint (juce::Graphics& g)
{
    // Several editors can share the palette, so each paint first reports this editor as the last
    // one painted and brings the palette to its theme before drawing.
    themeoptions::setLastPainted (this, &mainPanel);
    themeoptions::syncPaletteToTheme (mainPanel.themeIndex);

    // While the about window or the card is up, the stored blurred picture and a 20 percent veil
    // replace the normal background.
    if (aboutWindow.openFlag != 0 || modKeysCard.isVisible())
    {
        if (blurredSnapshot.isValid() && ! g.getClipBounds().isEmpty())
            g.drawImage (blurredSnapshot, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);
        g.fillAll (veilColour.withAlpha (0.2f));
        return;
    }

    // The picture covers the panel's height only, capped at the window height, so it is not
    // stretched over the band and the routing view.
    if (mainPanel.backgroundImage.isValid() && ! g.getClipBounds().isEmpty())
        g.drawImage (mainPanel.backgroundImage,
                     juce::Rectangle<int> (0, 0, getWidth(),
                                           juce::jmin (editorsize::heightForWidth (getWidth(), editorsize::panelHeight), getHeight()))
                         .toFloat(),
                     juce::RectanglePlacement::stretchToFit);
}

void PluginEditor::applyThemeColours()
{
    // The poll timer calls this on each tick, so an unchanged theme must return at once. A changed
    // one updates the shared palette first, because the repaints below use it.
    if (mainPanel.themeIndex == lastTheme)
        return;
    lastTheme = mainPanel.themeIndex;
    themeoptions::syncPaletteToTheme (lastTheme);
    themeoptions::setLastPainted (this, &mainPanel);
    if (bankBar != nullptr)
        bankBar->repaint();
    if (bankBrowser != nullptr)
        bankBrowser->refreshColours();
    repaint();
}

void PluginEditor::applyThemeAndMeterOptions()
{
    // The colour sampling below reads the panel's background picture, so the theme has to be
    // applied before it.
    themeoptions::applyThemeAndMeterOptions (mainPanel); // lays the panel out and repaints it
    sampleRoutingColours();
    sampleBandColour();
    repaint();
    applyThemeColours();
}

void PluginEditor::refreshAfterLoad()
{
    // After a load the swaps are brought in line first. The global theme is then written into the
    // state before the options are applied, so the theme entry a preset brought along does not
    // stand.
    resyncPanelSwaps();
    processor.setStateEntry (themeoptions::readGlobalTheme(), "qv_z47_globaltheme", "EXTRA");
    applyThemeAndMeterOptions();
    stampVersion();
}

// Runs the reactions whose swaps follow values that changed without the panel.
void PluginEditor::resyncPanelSwaps()
{
    mainPanel.instantSwaps = true;
    // The handlers are called directly because a load or slot switch changes values without a
    // click or a drag on the panel.
    mainPanel.buttonClicked (&mainPanel.autoat.button);
    mainPanel.buttonClicked (&mainPanel.autorl.button);
    mainPanel.sliderValueChanged (&mainPanel.schsw.slider);
}

void PluginEditor::stampVersion()
{
#ifdef JucePlugin_VersionString
    processor.setStateEntry (JucePlugin_VersionString, "qv_z47_version", "EXTRA");
#else
    processor.setStateEntry ("3.1.7", "qv_z47_version", "EXTRA");
#endif
}

void PluginEditor::sampleRoutingColours()
{
    const auto& picture = mainPanel.backgroundImage;
    const auto face = themeoptions::routingFaceColour (picture);
    const auto backdrop = themeoptions::routingBackdropColour (picture);
    // All three inputs are compared first, so repeated calls with the same theme and picture cost
    // no repaint. derivedColours needs no test of its own because it follows from the theme index.
    if (routingView.themeIndex == mainPanel.themeIndex && routingView.faceColour == face
        && routingView.backdropColour == backdrop)
        return;
    routingView.themeIndex = mainPanel.themeIndex;
    routingView.faceColour = face;
    routingView.backdropColour = backdrop;
    routingView.derivedColours = mainPanel.themeIndex == 1;
    routingView.repaint();
}

void PluginEditor::glowControlsForStage (int stage)
{
    std::vector<juce::Rectangle<float>> rects;
    // A control is tied when the routing view lists the stage under the control's name. Unnamed
    // components and a negative stage tie nothing.
    const auto isTied = [this, stage] (const juce::Component& c) {
        const auto stages = routingView.stagesForControl (c.getName());
        return stage >= 0 && c.getName().isNotEmpty() && std::find (stages.begin(), stages.end(), stage) != stages.end();
    };
    // The routing view, the glow layer and the tab are passed as exceptions, so the click's own
    // surroundings do not light up.
    glowtargets::findTiedControls (*this, isTied, { &routingView, &controlGlow, &routingTab }, controlGlow, rects);
    controlGlow.startGlow (std::move (rects), routing::amberFor (routingView.derivedColours));
}

void PluginEditor::sampleBandColour()
{
    const auto colour = themeoptions::bandColour (mainPanel.backgroundImage);
    // Without a sampled colour the band keeps its previous one.
    if (colour.has_value() && *colour != bottomBand.colour)
    {
        bottomBand.colour = *colour;
        bottomBand.repaint();
    }
}

void PluginEditor::resized()
{
    const auto width = getWidth(), height = getHeight();
    // The one scale factor for the band, the strip and its text. It must be set before anything
    // below is placed, and it depends on the width alone.
    scale = (float) width / (float) editorsize::designWidth;
    const auto s = scale;

    if (inlineMenu.isVisible())
    {
        inlineMenu.setTransform (juce::AffineTransform::scale (s));
        inlineMenu.getBackdrop().setTransform (juce::AffineTransform::scale (s));
    }
    placeModKeysCard();

    // wideWidth is the width before opening the routing view forced the window narrower, and
    // narrowWidth the width it was forced to. While the window stays at that forced width nothing
    // is stored. With 1600 and 1200, a layout at 1200 leaves the stored 1600 alone, but a resize
    // to 1100 forgets both and stores 1100.
    if (! suppressWidthStore && (! routingOpen || wideWidth <= 0 || width != narrowWidth))
    {
        wideWidth = narrowWidth = 0;
        setStoredEditorWidth (width);
    }

    // The height is shared out from the top: panel, band, routing view. If the width gives a panel
    // of 600 and a strip of 50, a window 900 high leaves 250 for the routing view when open. When
    // closed, the band takes all that remains, which absorbs rounding.
    const auto fullPanel = editorsize::heightForWidth (width, editorsize::panelHeight);
    const auto m = juce::jmin (fullPanel, height);
    mainPanel.setBounds (0, 0, width, m);

    const auto r = juce::jmax (0, height - m);
    const auto c = editorsize::heightForWidth (width, editorsize::stripHeight);
    const auto b = routingOpen && c < r ? c : r;
    bottomBand.setBounds (0, m, width, b);
    layoutBottomBand();

    routingView.setBounds (0, m + b, width, juce::jmax (0, height - m - b));
    controlGlow.setBounds (0, 0, width, m + b);

    // Closing the view changes the bounds and would re-enter this method, so the check waits for
    // the message loop. The safe pointer covers an editor deleted in the meantime.
    if (routingOpen)
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<PluginEditor> (this)] {
            if (safe != nullptr)
                safe->closeRoutingIfTooShort();
        });

    {
        // The about window takes 60 percent of the width and 80 percent of the height, centred: a
        // 1000 by 500 window gives 600 by 400 at 200, 50.
        const auto w = (int) (width * 0.6), h = (int) (height * 0.8);
        aboutWindow.setBounds ((int) (width * 0.5) - w / 2, (int) (height * 0.5) - h / 2, w, h);
    }

    mainPanel.placeButton (2266, 6, 62, 38, gearButton, gearSkin);
    mainPanel.placeButton (1504, 6, 96, 38, abButton, abSkin);
    mainPanel.placeButton (1605, 6, 64, 38, abCopyButton, abCopySkin);
    mainPanel.placeButton (448, 6, 60, 38, osButton, osSkin);
    mainPanel.placeKnob (512.0f, 6.0f, 46.0f, 38.0f, osTypeWheel, osTypeSkin);
    if (bankBar != nullptr)
        mainPanel.placeCentred (580.0f, 12.0f, 315.0f, 19.0f, *bankBar);

    if (bankBrowser != nullptr)
    {
        // The browser keeps fixed proportions of the panel. On a panel of 1167 by 346 it is 651 by
        // 332, centred at 712, 172; the casts drop fractions.
        const auto W = mainPanel.getWidth(), H = mainPanel.getHeight();
        const auto bw = (int) (W * 651.4286 / 1167.0), bh = (int) (H * 332.9524 / 346.0);
        bankBrowser->setSize (bw, bh);
        bankBrowser->setCentrePosition ((int) (W * 712.0 / 1167.0), (int) (H * 172.0 / 346.0));
    }
}

void PluginEditor::layoutBottomBand()
{
    const auto s = scale;
    const auto width = (float) getWidth();
    // Parts are placed from right to left, and x holds the left edge of the last one placed. The
    // right margin scales but is at least 20 pixels: 20 at scale 0.5, 40 at scale 2.
    auto x = width - juce::jmax (20.0f, 20.0f * s);

    const auto place = [] (juce::Component* c, float px, float py, float pw, float ph) {
        if (c != nullptr)
            c->setBounds (juce::roundToInt (px), juce::roundToInt (py), juce::roundToInt (pw), juce::roundToInt (ph));
    };
    const auto part = [this] (const char* name) -> juce::Component* {
        // Looks at direct children only, which is enough because the constructor moved the parts
        // straight into the band.
        for (auto* child : bottomBand.getChildren())
            if (child->getName() == name)
                return child;
        return nullptr;
    };
    const auto placeSlider = [&] (juce::Component* c, float px) {
        // The skin holds its own width and height, which must match the bounds set below. A slider
        // with another look-and-feel is still placed, just without this step.
        if (auto* slider = dynamic_cast<juce::Slider*> (c))
            if (auto* skin = dynamic_cast<ValueLabelSkin*> (&slider->getLookAndFeel()))
            {
                skin->width = juce::roundToInt (52.0f * s);
                skin->height = juce::roundToInt (17.0f * s);
            }
        place (c, px, 5.0f * s, 52.0f * s, 17.0f * s);
    };

    // Widths are measured at the unscaled height of 19 and scaled afterwards, so the proportions
    // stay the same at every window size.
    const auto p = routingTab.routingPillSpec().preferredWidth (19.0f);
    x -= p * s;
    place (&routingTab, x, 4.0f * s, p * s, 19.0f * s);

    x -= 5.0f * s;
    auto* limiterSwitch = part ("brickbtn");
    PillSpec switchSpec;
    // The default label serves when the switch is missing or has another skin. Space is then still
    // reserved, and the parts to its left do not shift.
    switchSpec.label = "LMTR";
    if (limiterSwitch != nullptr)
        if (auto* skin = dynamic_cast<PillToggleLAF*> (&limiterSwitch->getLookAndFeel()))
            switchSpec.label = skin->label;
    // A label measuring 30.2 is rounded up to 31, then 1 and 0.6 times 19 are added, giving 43.4
    // units. At scale 2 that is 86.8, placed as 87 pixels.
    const auto q = std::ceil (measurePillLabel (switchSpec, 19.0f, 1.0f)) + 1.0f + (0.3f + 0.3f) * 19.0f;
    x -= q * s;
    place (limiterSwitch, x, 4.0f * s, q * s, 19.0f * s);

    // The gap and the part's own width come off together, so x is again a left edge. The
    // subtraction happens even when a part is not found.
    x -= 5.0f * s + 54.5f * s;
    place (part ("tt_lmtrmeter"), x, 5.0f * s, 54.5f * s, 17.0f * s);

    x -= 3.5f * s + 52.0f * s;
    placeSlider (part ("qv_z47_lmtrls_sldr"), x);

    x -= 3.5f * s + 52.0f * s;
    placeSlider (part ("brickthreshold"), x);
}

void PluginEditor::moved()
{
    // Covers a window dragged to another display; the size timer catches display changes that
    // happen while the window stays still.
    if (displayChanged())
        refitToDisplay();
}

bool PluginEditor::displayChanged() const
{
    const auto area = editorsize::displayAreaFor (*this);
    // An unknown display counts as unchanged, so the last limits stay in force until one is found
    // again.
    if (! area.has_value())
        return false;
    return area->getX() != watchedDisplay[0] || area->getY() != watchedDisplay[1]
           || area->getWidth() != watchedDisplay[2] || area->getHeight() != watchedDisplay[3];
}

void PluginEditor::timerCallback (int timerId)
{
    // The refit comes before watchSize, so that the watcher sees the size after the limits were
    // applied.
    if (timerId == sizeTimerId && displayChanged())
        refitToDisplay();
    if (timerId == sizeTimerId)
        watchSize();
    if (timerId == helpFadeTimerId)
        helpLineFade();
    if (timerId == pollTimerId)
    {
        updateMonoTrackControls();
        followSampleRate();
        applyAboutFlag();
        followStageHolds();
        applyHostRestore();
        updateModifiedFlag();
        // An expired message is cleared here, ahead of refreshHelpStrip below, which then falls
        // back to the help text.
        if (messageText.isNotEmpty() && ! isMessageShowing (*this))
        {
            messageText.clear();
            messageDeadline = 0;
            repaintStrip();
        }
        applyThemeColours();
        checkTooltipsFlag();
        followHelpLine();
        refreshHelpStrip();
        followRoutingView();
    }
}

void PluginEditor::buttonClicked (juce::Button* button)
{
    // The button has already flipped when this runs, so its new state names the wanted slot: on is
    // 1, off is 0.
    if (button == &abButton)
        switchABSlot (abButton.getToggleState() ? 1 : 0);
    else if (button == &abCopyButton && bankBar != nullptr)
        copyABSlot();
    else if (button == &gearButton && gearButton.getToggleState())
        showGearMenu();
}

int PluginEditor::getControlParameterIndex (juce::Component& component)
{
    // Control names double as parameter IDs and must match exactly. An unnamed or unmatched
    // component gives -1.
    const auto name = component.getName();
    if (name.isEmpty())
        return -1;
    for (auto* parameter : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->paramID == name)
                return parameter->getParameterIndex();
    return -1;
}

//==================================================================================================
int PluginEditor::maxEditorWidthForScreen (const std::optional<juce::Rectangle<int>>& displayArea) const
{
    // With no known display, the area of all displays together sets the limit. The result also
    // depends on routingOpen, since an open view needs more height for the same width.
    return editorsize::maxWidthForArea (displayArea.has_value() ? *displayArea : editorsize::allDisplaysArea(), routingOpen);
}

int PluginEditor::clampEditorWidth (int width) const
{
    return editorsize::clampWidth (width, maxEditorWidthForScreen (editorsize::displayAreaFor (*this)));
}

int PluginEditor::storedEditorWidth() const
{
    // Sources are tried in order until one is positive: the live state property, the saved entry,
    // the default preset, and the design width. The result is then clamped to the display, so it
    // can differ from the stored number and change with routingOpen.
    int width = 0;
    {
        const juce::ScopedLock sl (processor.stateLock);
        width = (int) processor.valueTreeState.state.getProperty ("qv_z47_width", 0);
    }
    if (width <= 0)
        width = processor.getExtraValue ("qv_z47_width").getIntValue();
    if (width <= 0)
        width = readDefaultPresetWidth();
    if (width <= 0)
        width = editorsize::designWidth;
    return clampEditorWidth (width);
}

void PluginEditor::setStoredEditorWidth (int width)
{
    // The property and the saved entries are written under one lock so they agree. The stored
    // height is the panel's, which does not vary with the routing view. The null undo manager
    // keeps resizing out of the undo history.
    const juce::ScopedLock sl (processor.stateLock);
    processor.valueTreeState.state.setProperty ("qv_z47_width", width, nullptr);
    processor.setStateEntry (juce::String (width), "qv_z47_width", "EXTRA");
    processor.setStateEntry (juce::String (editorsize::heightForWidth (width, editorsize::panelHeight)), "qv_z47_height",
                             "EXTRA");
}

void PluginEditor::setEditorWidth (int width)
{
    // The height follows from the width and routingOpen, so routingOpen has to be updated before
    // this is called.
    setBounds (getX(), getY(), width, editorsize::heightForWidth (width, editorsize::windowHeightUnits (routingOpen)));
}

void PluginEditor::refitToDisplay()
{
    const auto area = editorsize::displayAreaFor (*this);
    // The display is recorded before anything can return early. A missing one is stored as zeros,
    // so the next real display counts as a change.
    const auto watched = area.value_or (juce::Rectangle<int>());
    watchedDisplay[0] = watched.getX();
    watchedDisplay[1] = watched.getY();
    watchedDisplay[2] = watched.getWidth();
    watchedDisplay[3] = watched.getHeight();

    const auto m = maxEditorWidthForScreen (area);
    if (m <= 0)
        return; // no display: the limits stay open and the window keeps its size

    const auto heightUnits = editorsize::windowHeightUnits (routingOpen);
    // On a display too small for the usual minimum, the minimum falls to what fits, and the upper
    // limits are kept at or above the lower ones. The constrainer needs each minimum to be no
    // larger than its maximum.
    const auto minWidth = juce::jmin (m, editorsize::minimumWidth);
    const auto e = editorsize::heightForWidth (m, heightUnits);
    const auto minHeight = juce::jmax (0, juce::jmin (editorsize::heightForWidth (minWidth, editorsize::closedHeight), e));
    constrainer.setSizeLimits (minWidth, minHeight, juce::jmax (minWidth, m), juce::jmax (minHeight, e));
    // Reapplies the present bounds so that a window already outside the new limits is brought
    // inside them.
    setBoundsConstrained (getBounds());
}

void PluginEditor::setupEditorSize()
{
    setConstrainer (&constrainer);
    setResizable (true, true);
    constrainer.setFixedAspectRatio ((double) editorsize::designWidth / editorsize::windowHeightUnits (routingOpen));

    const auto w = storedEditorWidth();
    // The width is worked out a second time with the flag briefly off, because the clamp reads it.
    // If 1600 is stored and the display allows 1200 with the view open but 1600 without, both are
    // remembered, and closing the view can return to 1600.
    if (routingOpen)
    {
        routingOpen = false;
        const auto closedWidth = storedEditorWidth();
        routingOpen = true;
        if (closedWidth > w)
        {
            wideWidth = closedWidth;
            narrowWidth = w;
        }
    }

    const auto heightUnits = editorsize::windowHeightUnits (routingOpen);
    {
        // Storing is suppressed when a wider width is remembered, so that the forced narrow one
        // does not overwrite it.
        const juce::ScopedValueSetter<bool> suppress (suppressWidthStore, wideWidth > 0);
        setBounds (getX(), getY(), w, editorsize::heightForWidth (w, heightUnits));
        refitToDisplay();
        setBounds (getX(), getY(), getWidth() + 1, getHeight() + 1);
        // The exact size has to come last: when storing is allowed, each size change stores its
        // width, and this call leaves w in place of w plus one.
        setBounds (getX(), getY(), w, editorsize::heightForWidth (w, heightUnits));
    }

    notifiedWidth = lastTickWidth = getWidth();
    lastSetSize = { 0, 0, getWidth(), getHeight() };
    lastSetSizeMs = platform::millisecondCounter();
    startTimer (sizeTimerId, 500);
}

void PluginEditor::setRoutingOpen (bool open)
{
    // Written before the early return, so the entry is brought up to date even when the view is
    // already in the requested state.
    processor.setStateEntry (open ? "1" : "0", "qv_z47_routing_open", "EXTRA");
    processor.stateChangedMark.store (1);
    if (open == routingOpen)
        return;

    const auto c = getWidth();
    const auto oldSize = getLocalBounds();
    routingOpen = open;
    if (routingTab.open != open)
    {
        routingTab.open = open;
        routingTab.repaint();
    }

    // While children are hidden for an overlay, the view must not appear over it. Its place in the
    // list is changed instead, and it is shown directly only when that list is empty.
    if (! hiddenForOverlay.isEmpty())
    {
        if (open)
            hiddenForOverlay.addIfNotAlreadyThere (&routingView);
        else
            hiddenForOverlay.removeFirstMatchingValue (&routingView);
    }
    else
    {
        routingView.setVisible (open);
    }
    if (open)
    {
        routingView.resetState();
        routingView.refreshRouting ({}, false);
    }

    // The ratio must change before refitToDisplay, which applies the constrainer to the current
    // bounds.
    constrainer.setFixedAspectRatio ((double) editorsize::designWidth / editorsize::windowHeightUnits (open));

    auto d = c;
    if (! open)
    {
        // Closing returns to the remembered width as far as the display allows. With 1600
        // remembered and a limit of 1500 the window becomes 1500; with nothing remembered it keeps
        // its present width.
        if (wideWidth >= 1)
        {
            const auto m = maxEditorWidthForScreen (editorsize::displayAreaFor (*this));
            d = m > 0 ? juce::jmin (m, wideWidth) : wideWidth;
        }
        wideWidth = narrowWidth = 0;
    }
    else
    {
        // Opening needs more height, so the display may force a smaller width. From 1600 with a
        // limit of 1200, 1600 is kept as wide and 1200 as narrow; with a limit of 1700 nothing is
        // remembered.
        d = maxEditorWidthForScreen (editorsize::displayAreaFor (*this));
        if (d > 0 && d < c) // without a display (0) the width stays
        {
            wideWidth = c;
            narrowWidth = d;
        }
        else
        {
            d = c;
        }
    }

    {
        // The intermediate sizes must not be stored. The final width is stored below, and only if
        // no wider one is waiting to be restored.
        const juce::ScopedValueSetter<bool> suppress (suppressWidthStore, true);
        refitToDisplay();
        setEditorWidth (d);
    }
    if (wideWidth == 0)
        setStoredEditorWidth (getWidth());
    // Unchanged bounds cause no resized call, yet the split between band and routing view has
    // changed, so the layout is run by hand.
    if (getLocalBounds() == oldSize)
        resized();

    notifiedWidth = lastTickWidth = getWidth();
    repaint();
}

// Runs later than the resize that asked for it, so it checks the flag again and measures the
// present size.
void PluginEditor::closeRoutingIfTooShort()
{
    if (! routingOpen)
        return;
    const auto w = getWidth(), h = getHeight();
    const auto mainH = juce::jmin (editorsize::heightForWidth (w, editorsize::panelHeight), h);
    const auto band = juce::jmin (editorsize::heightForWidth (w, editorsize::stripHeight), juce::jmax (0, h - mainH));
    const auto left = h - mainH - band;
    // The view closes when less than half its full height is left. With a full height of 300, 149
    // pixels close it and 150 keep it open.
    if (left < editorsize::heightForWidth (w, editorsize::routingHeight) / 2)
    {
        // Forgetting the remembered width first makes the window close at its present width and
        // not jump back to the earlier one.
        wideWidth = narrowWidth = 0;
        setRoutingOpen (false);
    }
}

//==================================================================================================
juce::Rectangle<float> PluginEditor::stripArea() const
{
    const auto s = scale;
    // The left part of the band, used both as the repaint area and as the click area that toggles
    // the tooltips. It must enclose stripTextBox, which spans 11 to 791 across and 351.5 to 367.5
    // down in the same units.
    return { 0.0f, 346.0f * s, 795.0f * s, 27.0f * s };
}

juce::Rectangle<float> PluginEditor::stripTextBox (float s)
{
    return { 11.0f * s, 351.5f * s, 780.0f * s, 16.0f * s };
}

void PluginEditor::repaintStrip()
{
    repaint (stripArea().getSmallestIntegerContainer());
}

bool PluginEditor::isMonoTrack() const
{
    // A processor without a main input bus counts as not mono.
    const auto* mainInput = processor.getBus (true, 0);
    return mainInput != nullptr && mainInput->getNumberOfChannels() == 1;
}

bool PluginEditor::isMenuShowing() const
{
    return inlineMenu.isVisible() && inlineMenu.getParentComponent() != nullptr;
}

void PluginEditor::showMessage (const juce::String& text, int milliseconds)
{
    messageText = text;
    // A negative duration is treated as zero, so such a message has no time ahead of it.
    messageDeadline = platform::millisecondCounter() + (uint32_t) juce::jmax (0, milliseconds);
    // Zero is the value the timer writes when no message is left, so a deadline that wraps round
    // to exactly zero is moved to 1.
    if (messageDeadline == 0)
        messageDeadline = 1;
    repaintStrip();
    refreshHelpStrip();
}

juce::String PluginEditor::helpKeyForComponent (juce::Component* component)
{
    if (component == nullptr)
        return {};
    // These tests come before the name search because all parts of the bar share one key, whatever
    // their own names are.
    if (isWithin (component, bankBar.get()))
        return "tt_preset";
    if (isWithin (component, bankBrowser.get()))
        return {}; // the browser shows its own status line
    if (isWithin (component, &inlineMenu) || component == &inlineMenu.getBackdrop())
        return "tt_menu";
    if (component == &routingView)
        return routingView.hoverHelpKey;
    // Climbs to the nearest named ancestor, so an unnamed inner part answers with its control's
    // key. The editor itself is left out, and without a named component the key is empty.
    for (auto* c = component; c != nullptr && c != this; c = c->getParentComponent())
        if (c->getName().isNotEmpty())
            return c->getName();
    return {};
}

void PluginEditor::setHelpLine (const juce::String& key)
{
    // The processor answers the mono-track sentences itself.
    const auto sentence = key.isEmpty() ? juce::String() : processor.getHelpText (key);
    if (sentence != helpText)
    {
        helpText = sentence;
        repaintStrip();
    }
    refreshHelpStrip();
}

void PluginEditor::showHelpFor (const juce::String& key)
{
    // An open menu keeps the strip for its own sentences, so hovering elsewhere does not replace
    // them. The routing view is still told the key, even with tooltips off.
    if (tooltipSetting.load() == 1 && ! isMenuShowing())
    {
        hoveredHelpKey = key;
        setHelpLine (hoveredHelpKey);
    }
    if (routingOpen)
        routingView.refreshRouting (key, false);
}

void PluginEditor::showMenuHelp (const juce::String& text)
{
    if (tooltipSetting.load() != 1)
        return;
    if (text != helpText)
    {
        helpText = text;
        repaintStrip();
    }
    refreshHelpStrip();
}

void PluginEditor::refreshHelpStrip()
{
    const auto messageShowing = isMessageShowing (*this);
    // A live message takes precedence over help, and the help text stays stored behind it, ready
    // to return.
    const auto& source = messageShowing ? messageText : helpText;

    // Uses the state left by the previous call. A strip that was inactive takes its text at once,
    // and only later changes fade.
    if (helpStripActive)
    {
        if (source != targetHelpText)
        {
            targetHelpText = source;
            // Sentences that differ only in their digits are swapped without a fade, so a running
            // value does not flicker: "Gain 3 dB" and "Gain 12 dB" both reduce to the same text.
            const auto withoutDigits = [] (const juce::String& t) { return t.removeCharacters ("0123456789"); };
            // During a fade-out only the target changes, and helpLineFade picks up the latest one
            // at the bottom. If the target is again the text on screen, the fade turns round.
            if (helpFadingOut)
            {
                if (source == shownHelpText)
                    helpFadingOut = false; // fade back in to the shown text
            }
            else if (! messageShowing && source.isNotEmpty() && source != shownHelpText
                     && withoutDigits (source) == withoutDigits (shownHelpText))
            {
                shownHelpText = source;
                repaintStrip();
            }
            else
            {
                // The fade starts from the present level, so a change during a fade-in does not
                // jump to full brightness first.
                helpFadingOut = true;
                startTimer (helpFadeTimerId, 10);
            }
        }
    }
    else
    {
        if (source != shownHelpText)
            repaintStrip();
        shownHelpText = targetHelpText = source;
        helpFade = 1.0f;
        helpFadingOut = false;
        stopTimer (helpFadeTimerId);
    }

    // Updated last, because the branches above need the previous state.
    helpStripActive = messageShowing || tooltipSetting.load() == 1;
}

void PluginEditor::resetHelpStrip()
{
    // A live message survives the reset and stands at full strength; otherwise all texts are
    // emptied.
    if (isMessageShowing (*this))
    {
        shownHelpText = targetHelpText = messageText;
    }
    else
    {
        helpText.clear();
        shownHelpText.clear();
        targetHelpText.clear();
    }
    helpFade = 1.0f;
    helpFadingOut = false;
    stopTimer (helpFadeTimerId);
    helpStripActive = isMessageShowing (*this) || tooltipSetting.load() == 1;
    repaintStrip();
}

void PluginEditor::helpLineFade()
{
    if (helpFadingOut)
    {
        // At 10 ms a tick, fading out takes about 100 ms in steps of 0.1 and fading in about 180
        // ms in steps of one eighteenth. The text changes at zero, where nothing of it is visible.
        helpFade -= 0.1f;
        if (helpFade <= 0.0f)
        {
            helpFade = 0.0f;
            shownHelpText = targetHelpText;
            helpFadingOut = false;
        }
    }
    else
    {
        helpFade += 1.0f / 18.0f;
        if (helpFade >= 1.0f)
        {
            helpFade = 1.0f;
            stopTimer (helpFadeTimerId);
        }
    }
    repaintStrip();
}

void PluginEditor::toggleTooltips()
{
    const auto wasOn = tooltipSetting.load() == 1;
    noteSettingsSaved (setTooltipSetting (! wasOn)); // the switch keeps its value either way
    // Clears the sentence when help goes off, so it does not reappear when help is switched on
    // again.
    if (wasOn)
        helpText.clear();
    checkTooltipsFlag();
}

void PluginEditor::checkTooltipsFlag()
{
    // The setting is shared rather than owned by this editor, so the poll timer compares it with
    // the last value seen to notice a change made elsewhere.
    const auto flag = tooltipSetting.load();
    if (flag != lastTooltipsFlag)
    {
        lastTooltipsFlag = flag;
        repaintStrip();
    }
}

void PluginEditor::updateMonoTrackControls()
{
    const auto mono = isMonoTrack() ? 1 : 0;
    // Runs on each poll tick, so the name searches below happen only when the channel layout has
    // changed. The controls are dimmed, not disabled.
    if (mono == monoTrackState)
        return;
    monoTrackState = mono;
    const auto alpha = mono == 1 ? 0.4f : 1.0f;
    for (const auto* name : monoDimmedNames)
        if (auto* control = findNamed (mainPanel, name))
            if (control->getAlpha() != alpha)
                control->setAlpha (alpha);
}

void PluginEditor::paintOverChildren (juce::Graphics& g)
{
    if (aboutWindow.openFlag != 0 || modKeysCard.isVisible())
        return;

    juce::String source;
    if (isMessageShowing (*this))
        source = messageText;
    else if (tooltipSetting.load() != 1)
        return;
    else
        source = helpText;

    auto colour = paletteForTheme (mainPanel.themeIndex)[27];
    auto text = source;
    if (helpStripActive)
    {
        text = shownHelpText;
        const auto f = helpFade;
        // The linear fade level is turned into a smooth curve. For an opaque colour, a level of
        // 0.25 gives about 0.156 of full strength, an alpha of 40, and 0.5 gives half.
        const auto alpha = juce::jmin (255, juce::roundToInt ((float) colour.getAlpha() * (3.0f - 2.0f * f) * f * f));
        colour = colour.withAlpha ((juce::uint8) alpha);
    }
    if (text.isEmpty())
        return;
    drawTextWithEllipsis (g, text, juce::Font (stripFontHeight * scale), stripTextBox (scale), colour,
                          juce::Justification::topLeft);
}

void PluginEditor::mouseEnter (const juce::MouseEvent& e)
{
    // During a drag the strip keeps the text of the control being dragged, even when the pointer
    // crosses others. mouseUp shows help again from hoveredHelpKey.
    if (mouseButtonHeld())
        return;
    showHelpFor (helpKeyForComponent (e.eventComponent));
}

void PluginEditor::mouseExit (const juce::MouseEvent&)
{
    if (mouseButtonHeld())
        return;
    if (tooltipSetting.load() == 1 && ! isMenuShowing())
    {
        hoveredHelpKey.clear();
        setHelpLine ({});
    }
    if (routingOpen)
        routingView.refreshRouting ({}, false);
}

void PluginEditor::mouseUp (const juce::MouseEvent&)
{
    showHelpFor (hoveredHelpKey);
}

void PluginEditor::mouseDown (const juce::MouseEvent& e)
{
    const auto now = platform::millisecondCounter();
    auto* pressed = e.eventComponent;
    // The event carries coordinates of the pressed component, while the strip and link tests need
    // the editor's.
    const auto pressAt = pressed != nullptr ? getLocalPoint (pressed, e.getPosition()) : e.getPosition();

    // What was open is noted before this handler closes it. The strip test below uses these notes,
    // so a click that closes something does not also toggle the tooltips.
    const auto aboutWasOpen = aboutWindow.openFlag != 0;
    if (aboutWasOpen)
    {
        auto& link = aboutWindow.linkButton;
        const auto overLink = link.isVisible() && link.getLocalBounds().contains (link.getLocalPoint (this, pressAt));
        if (! overLink)
        {
            aboutWindow.openFlag = 0; // the timer hides the window
            lastStripClickMs = now;
        }
    }

    const auto browserWasShowing = bankBrowser != nullptr && bankBrowser->isVisible();
    // Presses on the bank bar are left out because its own toggle would find the browser closed
    // and open it again. Presses in the menu, or while an inline panel is visible, leave it open
    // too.
    if (browserWasShowing && ! bankBrowser->isInlinePanelVisible() && ! isWithin (pressed, bankBrowser.get())
        && ! isWithin (pressed, bankBar.get()) && ! isWithin (pressed, &inlineMenu) && pressed != &inlineMenu.getBackdrop())
    {
        bankBrowser->setBrowserVisible (false);
        lastStripClickMs = now;
    }

    if (isMenuShowing() && isWithin (pressed, &bottomBand))
    {
        inlineMenu.dismiss();
        lastStripClickMs = now;
    }

    const auto current = juce::ModifierKeys::currentModifiers;
    const auto otherButton = e.mods.isRightButtonDown() || e.mods.isMiddleButtonDown() || current.isRightButtonDown()
                             || current.isMiddleButtonDown();
    const auto ctrl = e.mods.isCtrlDown() || current.isCtrlDown();
    const auto onStripOwner = pressed == this || pressed == &mainPanel || pressed == &bottomBand;
    // The 60 ms gap keeps a press that has just closed something from counting as a strip click.
    // The unsigned subtraction stays correct when the clock wraps.
    if (! otherButton && ! ctrl && onStripOwner && ! browserWasShowing && ! isMenuShowing() && ! aboutWasOpen
        && now - lastStripClickMs > 60u && stripArea().getSmallestIntegerContainer().contains (pressAt))
    {
        // A first click toggles. A repeated click does so only 800 ms or more after the last:
        // toggled at 1000, a second click at 1300 is merely noted.
        if (e.getNumberOfClicks() == 1 || now - lastStripClickMs >= 800u)
        {
            lastStripClickMs = now;
            toggleTooltips();
        }
        else
        {
            lastStripClickMs = now; // the second click of a double click
        }
        return;
    }

    // Only remembers the key; the release that follows shows it.
    if (pressed != nullptr)
        hoveredHelpKey = helpKeyForComponent (pressed);
}

bool PluginEditor::fitsStatusStrip (const juce::String& sentence) const
{
    const auto s = (float) getWidth() / (float) editorsize::designWidth;
    // Measures with the same font height and box width that paintOverChildren uses, so a sentence
    // accepted here is not shortened there. The 0.01 margins absorb float rounding.
    const auto laid = layoutText (sentence, juce::Font (s * stripFontHeight), s * 780.0f, juce::Colours::white,
                                  juce::Justification::topLeft);
    return laid.height <= s * 16.0f + 0.01f && laid.width <= s * 780.0f + 0.01f;
}

void PluginEditor::presetLoaded (const juce::String& name)
{
    if (bankBar != nullptr)
        bankBar->setPresetName (name);
    if (bankBrowser != nullptr)
        bankBrowser->setLoadedPresetName (name);
    // The panel reactions run before the baseline is taken, so any values they change belong to
    // the preset and do not mark it modified. The slot then gets its own copy for later switches.
    refreshAfterLoad();
    captureBaseline();
    processor.abSlots.slots[(size_t) processor.abSlots.activeIndex()].baseline = baseline;
    if (bankBar != nullptr)
        bankBar->setModified (false);
}

void PluginEditor::captureBaseline()
{
    baseline = processor.snapshotParameterValues();
    processor.updatePresetBaseline (baseline, lastRestoreCount);
}

//==================================================================================================
void PluginEditor::updateABButtons()
{
    const bool onB = processor.abSlots.activeIndex() != 0;
    // Sent without notification, because a click callback would come back through buttonClicked
    // into switchABSlot.
    abButton.setToggleState (onB, juce::dontSendNotification);
    abCopySkin.setAlternateFrames (onB);
    abButton.repaint();
    abCopyButton.repaint();
}

void PluginEditor::switchABSlot (int target)
{
    auto& slots = processor.abSlots;
    if (bankBar == nullptr || target == slots.activeIndex() || (target != 0 && target != 1))
    {
        // The click has already flipped the button, so a refused switch must set it back to the
        // slot that is really active.
        updateABButtons();
        return;
    }

    // The name and baseline live in the editor while a slot is active, so they are stored before
    // activeIndex changes.
    auto& leaving = slots.slots[(size_t) slots.activeIndex()];
    leaving.name = bankBar->getPresetName();
    leaving.baseline = baseline;

    // Only the result 2 brings in the name and baseline of the target slot; otherwise the
    // displayed ones stay.
    if (slots.switchToSlot (target) == 2)
    {
        const auto& arrived = slots.slots[(size_t) target];
        bankBar->setPresetName (arrived.name);
        if (bankBrowser != nullptr)
        {
            bankBrowser->setLoadedPresetName (arrived.name);
            bankBrowser->hideSavePanel();
        }
        baseline = arrived.baseline;
        // Slots keep no bypass: the mark must not light for it.
        if (auto* bypass = processor.valueTreeState.getRawParameterValue ("bypss"))
            if (auto it = baseline.find ("bypss"); it != baseline.end())
                it->second = bypass->load();
    }

    resyncPanelSwaps();
    updateABButtons();
    updateModifiedFlag();
}

void PluginEditor::copyABSlot()
{
    if (bankBar == nullptr)
        return;
    auto& slots = processor.abSlots;
    auto& active = slots.slots[(size_t) slots.activeIndex()];
    // The slot's own name and baseline can be out of date, so they are refreshed before the copy
    // is taken.
    active.name = bankBar->getPresetName();
    active.baseline = baseline;
    slots.copyActiveToOther();
}

bool PluginEditor::baselinesDiffer (const ParameterValueMap& a, const ParameterValueMap& b)
{
    // Equal sizes allow both maps to be walked in step, with keys compared position by position.
    // NaN counts as different, so a map holding one differs even from itself.
    if (a.size() != b.size())
        return true;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
        if (x->first != y->first || std::isnan (x->second) || std::isnan (y->second) || x->second != y->second)
            return true;
    return false;
}

void PluginEditor::updateModifiedFlag()
{
    processor.updatePresetBaseline (baseline, lastRestoreCount);
    // Without a baseline there is nothing to compare, and the mark stays as it is.
    if (bankBar == nullptr || baseline.empty())
        return;

    bool modified = false;
    for (const auto& [id, value] : baseline)
    {
        // Internal parameters and IDs unknown to the state do not count as changes by the user.
        // The rest are compared exactly, without a tolerance, and NaN on either side counts as
        // modified.
        if (PluginProcessor::isInternalParameterId (id))
            continue;
        const auto* raw = processor.valueTreeState.getRawParameterValue (id);
        if (raw == nullptr)
            continue;
        const auto now = raw->load();
        if (std::isnan (now) || std::isnan (value) || now != value)
        {
            modified = true;
            break;
        }
    }
    // The bar is told only of a change, since this runs on each poll tick.
    if (modified != bankBar->isModified())
        bankBar->setModified (modified);
}
