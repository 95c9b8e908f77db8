#pragma once

#include <juce_graphics/juce_graphics.h>

// The blurred picture behind an overlay: a Gaussian blur of radius 3 over 7 x 7 taps, as the
// framework's convolution kernel gives it. The fast form blurs a copy at half size and scales it
// back up, so a large window blurs in a few milliseconds.
namespace overlayblur
{
// ARGB picture of the same size; invalid for an invalid or empty picture.
juce::Image blurredCopy (const juce::Image& picture);

// The same blur at full size through juce::ImageConvolutionKernel (slow; the look to match).
juce::Image referenceBlur (const juce::Image& picture);
} // namespace overlayblur
