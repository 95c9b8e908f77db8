#include "gui/editor/OverlayBlur.h"

#include <cmath>
#include <vector>

namespace overlayblur
{
namespace
{
constexpr float radius = 3.0f; // at full size
constexpr int factor = 2;      // the blur runs at 1 / factor of the size
constexpr int taps = 2;        // each side, at the reduced size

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
// kernel does, so the edges darken the same way.
void blurLine (const float* in, float* out, int count, int stride, const std::vector<float>& w)
{
    for (int i = 0; i < count; ++i)
    {
        float acc[4] {};
        const auto first = juce::jmax (-taps, -i), last = juce::jmin (taps, count - 1 - i);
        for (int d = first; d <= last; ++d)
        {
            const auto* p = in + (size_t) (i + d) * (size_t) stride;
            const auto k = w[(size_t) (d + taps)];
            acc[0] += k * p[0];
            acc[1] += k * p[1];
            acc[2] += k * p[2];
            acc[3] += k * p[3];
        }
        auto* q = out + (size_t) i * (size_t) stride;
        q[0] = acc[0];
        q[1] = acc[1];
        q[2] = acc[2];
        q[3] = acc[3];
    }
}
} // namespace

juce::Image blurredCopy (const juce::Image& source)
{
    if (! source.isValid() || source.getWidth() <= 0 || source.getHeight() <= 0)
        return {};

    const auto picture = source.getFormat() == juce::Image::ARGB ? source : source.convertedToFormat (juce::Image::ARGB);
    const int W = picture.getWidth(), H = picture.getHeight();
    const int w = (W + factor - 1) / factor, h = (H + factor - 1) / factor;

    // Box-averaged copy at the reduced size, four channels of floats per pixel.
    std::vector<float> small ((size_t) w * (size_t) h * 4);
    {
        const juce::Image::BitmapData in (picture, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                float acc[4] {};
                int n = 0;
                for (int yy = y * factor; yy < juce::jmin (H, (y + 1) * factor); ++yy)
                    for (int xx = x * factor; xx < juce::jmin (W, (x + 1) * factor); ++xx, ++n)
                    {
                        const auto* p = in.getPixelPointer (xx, yy);
                        acc[0] += p[0];
                        acc[1] += p[1];
                        acc[2] += p[2];
                        acc[3] += p[3];
                    }
                auto* q = small.data() + ((size_t) y * (size_t) w + (size_t) x) * 4;
                for (int c = 0; c < 4; ++c)
                    q[c] = acc[c] / (float) n;
            }
    }

    // Separable Gaussian: rows, then columns.
    const auto weights = kernelWeights();
    std::vector<float> rows (small.size());
    for (int y = 0; y < h; ++y)
        blurLine (small.data() + (size_t) y * (size_t) w * 4, rows.data() + (size_t) y * (size_t) w * 4, w, 4, weights);
    for (int x = 0; x < w; ++x)
        blurLine (rows.data() + (size_t) x * 4, small.data() + (size_t) x * 4, h, w * 4, weights);

    // Bilinear scaling back to the full size.
    std::vector<int> x0 ((size_t) W), x1 ((size_t) W);
    std::vector<float> fx ((size_t) W);
    for (int x = 0; x < W; ++x)
    {
        const auto sx = juce::jlimit (0.0f, (float) (w - 1), ((float) x + 0.5f) / (float) factor - 0.5f);
        x0[(size_t) x] = (int) sx;
        x1[(size_t) x] = juce::jmin (w - 1, x0[(size_t) x] + 1);
        fx[(size_t) x] = sx - (float) x0[(size_t) x];
    }

    juce::Image result (juce::Image::ARGB, W, H, false, juce::SoftwareImageType());
    const juce::Image::BitmapData out (result, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < H; ++y)
    {
        const auto sy = juce::jlimit (0.0f, (float) (h - 1), ((float) y + 0.5f) / (float) factor - 0.5f);
        const auto y0 = (int) sy, y1 = juce::jmin (h - 1, y0 + 1);
        const auto fy = sy - (float) y0;
        const auto* r0 = small.data() + (size_t) y0 * (size_t) w * 4;
        const auto* r1 = small.data() + (size_t) y1 * (size_t) w * 4;
        auto* line = out.getLinePointer (y);
        for (int x = 0; x < W; ++x)
        {
            const auto a = (size_t) x0[(size_t) x] * 4, b = (size_t) x1[(size_t) x] * 4;
            const auto f = fx[(size_t) x];
            auto* q = line + (size_t) x * (size_t) out.pixelStride;
            for (int c = 0; c < 4; ++c)
            {
                const auto top = r0[a + (size_t) c] + f * (r0[b + (size_t) c] - r0[a + (size_t) c]);
                const auto bottom = r1[a + (size_t) c] + f * (r1[b + (size_t) c] - r1[a + (size_t) c]);
                q[c] = (juce::uint8) juce::jlimit (0, 255, (int) (top + fy * (bottom - top) + 0.5f));
            }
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
