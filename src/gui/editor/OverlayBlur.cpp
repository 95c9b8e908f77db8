#include "gui/editor/OverlayBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace overlayblur
{
namespace
{
constexpr float radius = 3.0f; // at full size
constexpr int factor = 2;      // the blur runs at 1 / factor of the size
constexpr int taps = 2;        // each side, at the reduced size (blurRow unrolls five)

// Weights of the separable kernel at the reduced size: the full-size Gaussian's spread.
std::vector<float> kernelWeights()
{
    const auto sigma = radius / (float) factor;
    std::vector<float> w ((size_t) (2 * taps + 1));
    float sum = 0.0f;
    for (int d = -taps; d <= taps; ++d)
        sum += w[(size_t) (d + taps)] = std::exp (-(float) (d * d) / (2.0f * sigma * sigma));
    for (auto& v : w)
        v /= sum;
    return w;
}

// Taps that fall outside the picture are left out without renormalising, as the framework's
// kernel does, so the edges darken the same way. Rows of four floats per pixel.
void blurRow (const float* in, float* out, int count, const std::vector<float>& w)
{
    const auto edge = [&] (int i) {
        float acc[4] {};
        for (int d = juce::jmax (-taps, -i); d <= juce::jmin (taps, count - 1 - i); ++d)
            for (int c = 0; c < 4; ++c)
                acc[c] += w[(size_t) (d + taps)] * in[(size_t) (i + d) * 4 + (size_t) c];
        for (int c = 0; c < 4; ++c)
            out[(size_t) i * 4 + (size_t) c] = acc[c];
    };

    const auto inner = juce::jmax (taps, count - taps);
    for (int i = 0; i < juce::jmin (taps, count); ++i)
        edge (i);
    // Inside the row every tap exists: one pass over the floats.
    const auto k0 = w[0], k1 = w[1], k2 = w[2], k3 = w[3], k4 = w[4];
    for (size_t i = (size_t) taps * 4; i < (size_t) inner * 4; ++i)
        out[i] = k0 * in[i - 8] + k1 * in[i - 4] + k2 * in[i] + k3 * in[i + 4] + k4 * in[i + 8];
    for (int i = juce::jmax (taps, inner); i < count; ++i)
        edge (i);
}
} // namespace

juce::Image blurredCopy (const juce::Image& source)
{
    if (! source.isValid() || source.getWidth() <= 0 || source.getHeight() <= 0)
        return {};

    const auto picture = source.getFormat() == juce::Image::ARGB ? source : source.convertedToFormat (juce::Image::ARGB);
    const int W = picture.getWidth(), H = picture.getHeight();
    const int w = (W + factor - 1) / factor, h = (H + factor - 1) / factor;
    const auto rowLength = (size_t) w * 4;

    // 2 x 2 averages at the reduced size, four channels of floats per pixel.
    std::vector<float> small (rowLength * (size_t) h);
    {
        const juce::Image::BitmapData in (picture, juce::Image::BitmapData::readOnly);
        const auto stride = (size_t) in.pixelStride;
        for (int y = 0; y < h; ++y)
        {
            const auto* a = in.getLinePointer (y * 2);
            const auto* b = in.getLinePointer (juce::jmin (H - 1, y * 2 + 1));
            auto* q = small.data() + (size_t) y * rowLength;
            for (int x = 0; x < w; ++x)
            {
                const auto x0 = (size_t) x * 2 * stride, x1 = (size_t) juce::jmin (W - 1, x * 2 + 1) * stride;
                for (int c = 0; c < 4; ++c)
                    q[(size_t) x * 4 + (size_t) c] = 0.25f * (float) (a[x0 + (size_t) c] + a[x1 + (size_t) c]
                                                                      + b[x0 + (size_t) c] + b[x1 + (size_t) c]);
            }
        }
    }

    // Separable Gaussian: each row, then down the columns a whole row at a time.
    const auto weights = kernelWeights();
    std::vector<float> rows (small.size());
    for (int y = 0; y < h; ++y)
        blurRow (small.data() + (size_t) y * rowLength, rows.data() + (size_t) y * rowLength, w, weights);
    for (int y = 0; y < h; ++y)
    {
        auto* out = small.data() + (size_t) y * rowLength;
        std::fill (out, out + rowLength, 0.0f);
        for (int d = juce::jmax (-taps, -y); d <= juce::jmin (taps, h - 1 - y); ++d)
        {
            const auto* in = rows.data() + (size_t) (y + d) * rowLength;
            const auto k = weights[(size_t) (d + taps)];
            for (size_t i = 0; i < rowLength; ++i)
                out[i] += k * in[i];
        }
    }

    // Bilinear scaling back to the full size: down the columns into one row, then along it.
    std::vector<int> x0 ((size_t) W), x1 ((size_t) W);
    std::vector<float> fx ((size_t) W);
    for (int x = 0; x < W; ++x)
    {
        const auto sx = juce::jlimit (0.0f, (float) (w - 1), ((float) x + 0.5f) / (float) factor - 0.5f);
        x0[(size_t) x] = (int) sx * 4;
        x1[(size_t) x] = juce::jmin (w - 1, (int) sx + 1) * 4;
        fx[(size_t) x] = sx - (float) (int) sx;
    }

    juce::Image result (juce::Image::ARGB, W, H, false, juce::SoftwareImageType());
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    std::vector<float> line (rowLength);
    for (int y = 0; y < H; ++y)
    {
        const auto sy = juce::jlimit (0.0f, (float) (h - 1), ((float) y + 0.5f) / (float) factor - 0.5f);
        const auto y0 = (int) sy, y1 = juce::jmin (h - 1, y0 + 1);
        const auto fy = sy - (float) y0;
        const auto* r0 = small.data() + (size_t) y0 * rowLength;
        const auto* r1 = small.data() + (size_t) y1 * rowLength;
        for (size_t i = 0; i < rowLength; ++i)
            line[i] = r0[i] + fy * (r1[i] - r0[i]);

        auto* pixel = out.getLinePointer (y);
        const auto stride = (size_t) out.pixelStride;
        for (int x = 0; x < W; ++x, pixel += stride)
        {
            const auto* a = line.data() + x0[(size_t) x];
            const auto* b = line.data() + x1[(size_t) x];
            const auto f = fx[(size_t) x];
            for (int c = 0; c < 4; ++c)
                pixel[c] = (juce::uint8) (a[c] + f * (b[c] - a[c]) + 0.5f);
        }
    }
    return result;
}

juce::Image referenceBlur (const juce::Image& source)
{
    if (! source.isValid() || source.getWidth() <= 0 || source.getHeight() <= 0)
        return {};
    auto picture = source.convertedToFormat (juce::Image::ARGB);
    picture.duplicateIfShared();
    juce::ImageConvolutionKernel kernel (7);
    kernel.createGaussianBlur (radius);
    kernel.applyToImage (picture, picture, picture.getBounds());
    return picture;
}
} // namespace overlayblur
