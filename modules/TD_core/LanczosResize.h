#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace TarnelDigital::ImageResampler
{
// The Lanczos-3 kernel: sinc(t) * sinc(t / 3) for |t| < 3, else 0.
double lanczos3(double t) noexcept;

// Resizes an image with a separable Lanczos-3 filter. Returns a new image of exactly width by height
// pixels in the source's pixel format (ARGB stays premultiplied and valid, RGB and single-channel stay
// what they are). When shrinking, the kernel is widened by the shrink factor so that the result is
// free of aliasing. Pixels outside the source repeat its edge.
//
// Destination pixel i samples the source at (i + 0.5) * sourceSize / targetSize - 0.5; the weights of
// each destination pixel are normalised, so a flat image stays flat.
//
// shouldStop, when given, is asked every few rows; once it answers true the resize gives up and
// returns a null image. A null source or a size below 1 also gives a null image.
juce::Image lanczosResize(const juce::Image& source, int width, int height,
                          const std::function<bool()>& shouldStop = {});
} // namespace TarnelDigital::ImageResampler
