#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstddef>

namespace VARO::UntrustedImage
{
// Decodes a PNG or JPEG picture that came from outside (a file's artwork, the network) with the
// system's libpng and libjpeg, each with error handling of its own: a damaged picture gives an
// invalid image, never a jump into a finished stack frame. JUCE's own loaders are not used for such
// data: built against the system libraries, their error handlers return where the libraries expect
// them not to. Pictures wider or taller than maxSide pixels give an invalid image before any pixel
// is decoded. Any thread.
juce::Image decode(const void* data, std::size_t size, int maxSide);
} // namespace VARO::UntrustedImage
