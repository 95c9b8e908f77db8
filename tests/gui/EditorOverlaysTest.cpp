// The about window and the modifier-key card: the other children hidden and shown again, the
// blurred picture under the veil, the card's place, and the blur's look.
#include "GuiTestSupport.h"
#include "gui/editor/OverlayBlur.h"
#include "gui/editor/PluginEditor.h"
#include "presets/UserSettings.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct Overlays : ::testing::Test
{
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    PluginProcessor processor;
    std::unique_ptr<PluginEditor> editor;

    Overlays()
    {
        editor = std::make_unique<PluginEditor> (processor);
        editor->timerCallback (PluginEditor::pollTimerId);
    }

    void tick() { editor->timerCallback (PluginEditor::pollTimerId); }

    // Visible children other than the overlays and the resize corner.
    juce::Array<juce::Component*> visibleOthers()
    {
        juce::Array<juce::Component*> shown;
        for (auto* child : editor->getChildren())
            if (child->isVisible() && child != &editor->aboutWindow && child != &editor->modKeysCard
                && child != &editor->modKeysCard.getBackdrop() && child != editor->resizableCorner.get())
                shown.add (child);
        return shown;
    }

    void pressOn (juce::Component& c, juce::Point<float> at)
    {
        editor->mouseDown (guitest::mouseEvent (c, at));
        editor->mouseUp (guitest::mouseEvent (c, at));
    }
};

// Mean absolute difference per channel over the picture.
double meanDifference (const juce::Image& a, const juce::Image& b)
{
    double sum = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            sum += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                   + std::abs (p.getBlue() - q.getBlue()) + std::abs (p.getAlpha() - q.getAlpha());
        }
    return sum / (4.0 * a.getWidth() * a.getHeight());
}
} // namespace

TEST_F (Overlays, AboutHidesEveryOtherChildAndAPressBringsThemBackAsTheyWere)
{
    editor->bankBrowser->setBrowserVisible (true);
    const auto before = visibleOthers();
    ASSERT_TRUE (before.contains (editor->bankBrowser.get()));
    ASSERT_TRUE (before.contains (&editor->mainPanel));

    editor->showAbout();
    EXPECT_EQ (editor->aboutWindow.openFlag, 1);
    EXPECT_FALSE (editor->aboutWindow.isVisible()); // shown by the next tick
    ASSERT_TRUE (editor->blurredSnapshot.isValid());
    EXPECT_EQ (editor->blurredSnapshot.getBounds(), editor->getLocalBounds());

    tick();
    EXPECT_TRUE (editor->aboutWindow.isVisible());
    EXPECT_TRUE (visibleOthers().isEmpty());
    EXPECT_EQ (editor->hiddenForOverlay, before);

    // The editor paints only the blurred picture under the veil, then the about window.
    {
        juce::Image painted (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        juce::Graphics g (painted);
        editor->paint (g);
        const auto expected = editor->blurredSnapshot.getPixelAt (3, 3).overlaidWith (editor->veilColour.withAlpha (0.2f));
        const auto got = painted.getPixelAt (3, 3);
        EXPECT_NEAR (got.getRed(), expected.getRed(), 2);
        EXPECT_NEAR (got.getGreen(), expected.getGreen(), 2);
        EXPECT_NEAR (got.getBlue(), expected.getBlue(), 2);
    }

    // A press on the link keeps the window open.
    auto& link = editor->aboutWindow.linkButton;
    if (link.isVisible() && ! link.getBounds().isEmpty())
    {
        pressOn (link, link.getLocalBounds().getCentre().toFloat());
        EXPECT_EQ (editor->aboutWindow.openFlag, 1);
    }

    // A press anywhere else closes it on the next tick and brings the children back.
    pressOn (*editor, { 5.0f, 5.0f });
    EXPECT_EQ (editor->aboutWindow.openFlag, 0);
    tick();
    EXPECT_FALSE (editor->aboutWindow.isVisible());
    EXPECT_EQ (visibleOthers(), before);
    EXPECT_TRUE (editor->hiddenForOverlay.isEmpty());
    EXPECT_TRUE (editor->bankBrowser->isVisible());
}

TEST_F (Overlays, TheCardDismissesTheMenuStaysCentredWhenResizedAndItsBackdropClosesIt)
{
    const auto before = visibleOthers();
    editor->showGearMenu();
    ASSERT_TRUE (editor->inlineMenu.isVisible());

    editor->showModKeysCard();
    EXPECT_FALSE (editor->inlineMenu.isVisible());
    EXPECT_TRUE (editor->modKeysCard.isVisible());
    EXPECT_TRUE (editor->modKeysCard.getBackdrop().isVisible());
    EXPECT_TRUE (visibleOthers().isEmpty());
    EXPECT_TRUE (editor->blurredSnapshot.isValid());
    // The card and its backdrop are the topmost visible children (the resize corner aside).
    juce::Array<juce::Component*> shown;
    for (auto* child : editor->getChildren())
        if (child->isVisible() && child != editor->resizableCorner.get())
            shown.add (child);
    ASSERT_GE (shown.size(), 2);
    EXPECT_EQ (shown.getLast(), &editor->modKeysCard);
    EXPECT_EQ (shown[shown.size() - 2], &editor->modKeysCard.getBackdrop());

    for (const auto width : { 1167, 1750, 700 })
    {
        SCOPED_TRACE (width);
        editor->setEditorWidth (width);
        const auto s = (float) width / 1167.0f;
        auto& card = editor->modKeysCard;
        EXPECT_EQ (card.getTransform(), juce::AffineTransform::scale (s));
        EXPECT_EQ (card.getBackdrop().getTransform(), juce::AffineTransform::scale (s));
        EXPECT_EQ (card.getBackdrop().getBounds(), juce::Rectangle<int> (0, 0, 1167, 346));
        EXPECT_NEAR (card.getBounds().getCentreX(), 583, 1);
        EXPECT_NEAR (card.getBounds().getCentreY(), 173, 1);
    }

    // Opening the routing panel under the card keeps the view hidden until the card closes.
    editor->setRoutingOpen (true);
    EXPECT_FALSE (editor->routingView.isVisible());

    auto& backdrop = editor->modKeysCard.getBackdrop();
    backdrop.mouseDown (guitest::mouseEvent (backdrop, { 3.0f, 3.0f }));
    EXPECT_FALSE (editor->modKeysCard.isVisible());
    EXPECT_TRUE (editor->routingView.isVisible());
    auto after = before;
    after.addIfNotAlreadyThere (&editor->routingView);
    for (auto* child : after)
        EXPECT_TRUE (child->isVisible()) << child->getName();
    EXPECT_TRUE (editor->hiddenForOverlay.isEmpty());
}

TEST_F (Overlays, ChildrenStayHiddenWhileEitherOverlayIsOpen)
{
    editor->showAbout();
    tick();
    editor->showModKeysCard();
    EXPECT_TRUE (visibleOthers().isEmpty());
    editor->modKeysCard.close();
    EXPECT_TRUE (visibleOthers().isEmpty()) << "the about window is still open";
    editor->aboutWindow.openFlag = 0;
    tick();
    EXPECT_FALSE (visibleOthers().isEmpty());
}

TEST_F (Overlays, EveryEditorLeavesItsVersionInTheState)
{
    processor.setStateEntry ("1.0.0", "qv_z47_version", "EXTRA");
    editor.reset();
    editor = std::make_unique<PluginEditor> (processor);
    EXPECT_EQ (processor.getExtraValue ("qv_z47_version"), "3.1.7");
}

TEST (OverlayBlur, LooksLikeTheFullSizeSevenTapKernel)
{
    // A picture with edges, gradients and fine detail: the editor itself.
    editorsize::ScopedTestDisplays displays { { { 0, 0, 1920, 1080 } } };
    PluginProcessor processor;
    processor.valueTreeState.state.setProperty ("qv_z47_width", 1167, nullptr); // whatever the Default holds
    PluginEditor editor (processor);
    const auto picture = editor.takeEditorPicture();
    ASSERT_TRUE (picture.isValid());

    const auto fast = overlayblur::blurredCopy (picture);
    const auto reference = overlayblur::referenceBlur (picture);
    ASSERT_EQ (fast.getBounds(), picture.getBounds());
    ASSERT_EQ (reference.getBounds(), picture.getBounds());
    EXPECT_LT (meanDifference (fast, reference), 2.0);
    EXPECT_GT (meanDifference (picture, reference), 2.0 * meanDifference (fast, reference)) << "the blur does blur";

    // A flat picture stays flat away from the edges; odd sizes keep their size.
    juce::Image flat (juce::Image::ARGB, 101, 37, false, juce::SoftwareImageType());
    flat.clear (flat.getBounds(), juce::Colour (0xff336699));
    const auto blurredFlat = overlayblur::blurredCopy (flat);
    ASSERT_EQ (blurredFlat.getBounds(), flat.getBounds());
    EXPECT_EQ (blurredFlat.getPixelAt (50, 18).getARGB(), 0xff336699u);

    EXPECT_FALSE (overlayblur::blurredCopy (juce::Image()).isValid());
}
