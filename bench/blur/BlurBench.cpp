// Times the blurred picture behind the editor's overlays at a 2304-pixel-wide editor: the picture
// of the editor, the blur of it, and the framework's full-size 7 x 7 kernel for comparison.
//
//   z47_blur_bench [--runs N]
#include "gui/editor/OverlayBlur.h"
#include "gui/editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "support/TestEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{
// Runs the work, keeps each duration and returns the middle one after sorting, so a few slow runs
// barely move the result. An even count takes the upper middle: 30 runs give index 15, the
// sixteenth smallest. Needs runs >= 1, since an empty list has no element to return; the callers
// clamp for that.
template <typename Work>
double medianMs (int runs, Work&& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back (std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
    }
    std::sort (times.begin(), times.end());
    return times[times.size() / 2];
}
} // namespace

int main (int argc, char** argv)
{
    testenv::installTemporaryHome();
    int runs = 30;
    // Steps by one argument, not by pairs, so the option is found at any position that has a value
    // after it.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp (argv[i], "--runs") == 0)
            runs = std::max (1, std::atoi (argv[i + 1]));

    {
        juce::ScopedJuceInitialiser_GUI juce;
        // Declared before the editor and so destroyed after it. The area is 2560 wide, more than
        // the 2304 pixels asked for below.
        editorsize::ScopedTestDisplays displays { { { 0, 0, 2560, 1440 } } };
        PluginProcessor processor;
        PluginEditor editor (processor);
        editor.setEditorWidth (2304);
        std::printf ("editor %d x %d\n", editor.getWidth(), editor.getHeight());

        juce::Image picture;
        // Each run overwrites the picture; the last one stays as the common input of both blurs.
        const auto pictureMs = medianMs (runs, [&] { picture = editor.takeEditorPicture(); });
        juce::Image blurred, reference;
        const auto blurMs = medianMs (runs, [&] { blurred = overlayblur::blurredCopy (picture); });
        // The comparison kernel gets a tenth of the runs, at least one: 30 gives 3, and 5 gives 1.
        const auto referenceMs = medianMs (std::max (1, runs / 10), [&] { reference = overlayblur::referenceBlur (picture); });

        double difference = 0.0;
        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
            {
                // The channel values are bytes that promote to int before the subtraction, so 10 -
                // 12 is -2 and counts as 2.
                const auto p = blurred.getPixelAt (x, y), q = reference.getPixelAt (x, y);
                difference += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen())
                              + std::abs (p.getBlue() - q.getBlue());
            }
        // Three channels per pixel: a picture that is off by 3 in red alone gives a mean of 1.
        difference /= 3.0 * picture.getWidth() * picture.getHeight();

        std::printf ("picture of the editor      %8.2f ms (median of %d)\n", pictureMs, runs);
        std::printf ("blur (half size, scaled)   %8.2f ms (median of %d)\n", blurMs, runs);
        std::printf ("full-size 7 x 7 kernel     %8.2f ms (median of %d)\n", referenceMs, std::max (1, runs / 10));
        std::printf ("mean difference to the full-size kernel: %.2f of 255 per channel\n", difference);
    }
    testenv::removeTemporaryHome();
    return 0;
}
