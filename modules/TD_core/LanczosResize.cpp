/*
 * Resizes an image with a Lanczos-3 filter in two passes, first along x into a float buffer, then
 * along y into the result. Each axis gets a WeightTable built beforehand, so the passes themselves
 * only multiply and add. Channels are summed in the order they are stored and rounded to bytes
 * only at the end, so no rounding error builds up between the passes. A stop request, looked at
 * between rows, ends the call with a null image.
 */
#include "TD_core/LanczosResize.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace TarnelDigital::ImageResampler
{
// The product of sinc(t) and sinc(t / 3), zero from 3 outwards. It dips below zero between 1 and
// 2: t = 1.5 gives about -0.135.
double lanczos3(double t) noexcept
{
    constexpr double radius = 3.0;
    t = std::abs(t);
    // At zero the formula below would divide 0 by 0; its limit there is 1.
    if (t < 1.0e-9)
        return 1.0;
    if (t >= radius)
        return 0.0;

    const auto pt = juce::MathConstants<double>::pi * t;
    return radius * std::sin(pt) * std::sin(pt / radius) / (pt * pt);
}

namespace
{
// For every destination pixel along one axis: the source pixels it reads (edge-clamped) and their
// normalised weights, stored with a fixed number of taps per pixel (unused taps weigh 0).
struct WeightTable
{
    int taps = 0;
    std::vector<int> indices;
    std::vector<float> weights;

    WeightTable(int sourceSize, int targetSize)
    {
        const auto scale = static_cast<double>(sourceSize) / targetSize;
        // When shrinking, the filter widens with the scale so that no source pixel is skipped;
        // when enlarging it keeps its natural width.
        const auto filterScale = std::max(scale, 1.0);
        const auto support = 3.0 * filterScale;
        // 400 to 100 pixels: scale 4, support 12, 25 taps. 100 to 200 pixels: scale 0.5, support
        // 3, 7 taps.
        taps = static_cast<int>(std::ceil(support * 2.0)) + 1;
        indices.assign(static_cast<size_t>(targetSize * taps), 0);
        weights.assign(static_cast<size_t>(targetSize * taps), 0.0f);

        std::vector<double> raw(static_cast<size_t>(taps));
        for (int i = 0; i < targetSize; ++i)
        {
            // Maps pixel centres, not corners. At scale 4, destination pixel 0 lands on 1.5, the
            // middle of source pixels 0 to 3.
            const auto centre = (i + 0.5) * scale - 0.5;
            // The first whole position inside the support: centre 1.5 and support 12 give -10.
            const auto first = static_cast<int>(std::floor(centre - support)) + 1;
            double sum = 0.0;
            for (int k = 0; k < taps; ++k)
            {
                const auto w = lanczos3((first + k - centre) / filterScale);
                raw[static_cast<size_t>(k)] = w;
                sum += w;
            }

            const auto base = static_cast<size_t>(i * taps);
            for (int k = 0; k < taps; ++k)
            {
                // Positions outside the image read the nearest edge pixel, so -10 to -1 all read
                // pixel 0.
                indices[base + static_cast<size_t>(k)] = std::clamp(first + k, 0, sourceSize - 1);
                // Dividing by the sum makes the weights add up to 1, so an evenly coloured area
                // keeps its value.
                weights[base + static_cast<size_t>(k)] =
                    static_cast<float>(sum != 0.0 ? raw[static_cast<size_t>(k)] / sum : 0.0);
            }
        }
    }
};

// Returns 0 for a format that cannot be resized, which lanczosResize answers with a null image.
int channelsOf(juce::Image::PixelFormat format) noexcept
{
    switch (format)
    {
        case juce::Image::ARGB:
            return 4;
        case juce::Image::RGB:
            return 3;
        case juce::Image::SingleChannel:
            return 1;
        case juce::Image::UnknownFormat:
        default:
            return 0;
    }
}

// One row resized along x: the row is turned into floats once, then every destination pixel sums its
// taps.
template <int channels>
void resizeRow(const juce::uint8* line, int pixelStride, int sourceWidth, const WeightTable& columns,
               int width, std::vector<float>& row, float* out)
{
    // The caller passes the same vector for each row, so it allocates on the first one only.
    row.resize(static_cast<size_t>(sourceWidth * channels));
    // The stride can be larger than the channel count; the float row is packed without gaps.
    for (int x = 0; x < sourceWidth; ++x)
        for (int c = 0; c < channels; ++c)
            row[static_cast<size_t>(x * channels + c)] = static_cast<float>(line[x * pixelStride + c]);

    // Both pointers run straight through the tables, so each pixel must use up exactly its number
    // of taps, including those that weigh 0.
    const auto* indices = columns.indices.data();
    const auto* weights = columns.weights.data();
    for (int x = 0; x < width; ++x)
    {
        float sums[channels] = {};
        for (int k = 0; k < columns.taps; ++k)
        {
            const auto w = *weights++;
            const auto* pixel = row.data() + *indices++ * channels;
            for (int c = 0; c < channels; ++c)
                sums[c] += w * pixel[c];
        }
        for (int c = 0; c < channels; ++c)
            out[x * channels + c] = sums[c];
    }
}

// Negative weights can push a sum out of range: 260.4 becomes 255 and -3.2 becomes 0.
inline juce::uint8 toByte(float value) noexcept
{
    return static_cast<juce::uint8>(std::clamp(static_cast<int>(std::lround(value)), 0, 255));
}
} // namespace

juce::Image lanczosResize(const juce::Image& source, int width, int height,
                          const std::function<bool()>& shouldStop)
{
    if (!source.isValid() || width < 1 || height < 1)
        return {};

    const auto format = source.getFormat();
    const auto channels = channelsOf(format);
    if (channels == 0)
        return {};

    const auto stopRequested = [&shouldStop]
    {
        // An empty function means the resize cannot be stopped.
        return shouldStop && shouldStop();
    };

    const int sourceWidth = source.getWidth();
    const int sourceHeight = source.getHeight();
    const WeightTable columns(sourceWidth, width);
    const WeightTable rows(sourceHeight, height);

    // Pass 1: every source row, resized horizontally into floats.
    const auto rowLength = static_cast<size_t>(width * channels);
    // Holds target width times source height pixels, because only x has been resized at this
    // point.
    std::vector<float> horizontal(rowLength * static_cast<size_t>(sourceHeight));
    {
        const juce::Image::BitmapData in(source, juce::Image::BitmapData::readOnly);
        std::vector<float> row;
        for (int y = 0; y < sourceHeight; ++y)
        {
            if ((y & 15) == 0 && stopRequested())
                return {};

            auto* out = horizontal.data() + rowLength * static_cast<size_t>(y);
            switch (channels)
            {
                case 4:
                    resizeRow<4>(in.getLinePointer(y), in.pixelStride, sourceWidth, columns, width, row, out);
                    break;
                case 3:
                    resizeRow<3>(in.getLinePointer(y), in.pixelStride, sourceWidth, columns, width, row, out);
                    break;
                // Only one channel is left here, as 0 was turned away above.
                default:
                    resizeRow<1>(in.getLinePointer(y), in.pixelStride, sourceWidth, columns, width, row, out);
                    break;
            }
        }
    }

    // Pass 2: every destination row, summed from the resized source rows.
    juce::Image result(format, width, height, false, juce::SoftwareImageType());
    {
        juce::Image::BitmapData out(result, juce::Image::BitmapData::writeOnly);
        std::vector<float> accumulator(rowLength);
        const int alphaIndex = format == juce::Image::ARGB ? static_cast<int>(juce::PixelARGB::indexA) : -1;

        for (int y = 0; y < height; ++y)
        {
            if ((y & 15) == 0 && stopRequested())
                return {};

            // The sums build up in place, so each row has to start from zero.
            std::fill(accumulator.begin(), accumulator.end(), 0.0f);
            const auto base = static_cast<size_t>(y * rows.taps);
            for (int k = 0; k < rows.taps; ++k)
            {
                const auto w = rows.weights[base + static_cast<size_t>(k)];
                if (w == 0.0f)
                    continue;
                const auto* in = horizontal.data() +
                                 rowLength * static_cast<size_t>(rows.indices[base + static_cast<size_t>(k)]);
                // Adds whole rows at a time, which reads the buffer in memory order.
                for (size_t i = 0; i < rowLength; ++i)
                    accumulator[i] += w * in[i];
            }

            auto* line = out.getLinePointer(y);
            for (int x = 0; x < width; ++x)
            {
                auto* pixel = line + x * out.pixelStride;
                const auto* values = accumulator.data() + static_cast<size_t>(x * channels);
                // All channels are written first, because the limit below compares with the
                // finished alpha byte: colour 206 over alpha 200 becomes 200.
                for (int c = 0; c < channels; ++c)
                    pixel[c] = toByte(values[c]);

                // The filter's negative lobes may ring a colour above its alpha; keep the premultiplied
                // pixel valid.
                if (alphaIndex >= 0)
                    for (int c = 0; c < channels; ++c)
                        if (c != alphaIndex)
                            pixel[c] = std::min(pixel[c], pixel[alphaIndex]);
            }
        }
    }
    return result;
}
} // namespace TarnelDigital::ImageResampler
