#pragma once

#include <juce_graphics/juce_graphics.h>

// Loading the embedded images by the file names the views know.
namespace ImageUtils
{
// The embedded image of that file name, decoded afresh (nothing is cached); a null image for an
// unknown name or data that is no image.
juce::Image loadImageResource(const juce::String& fileName);

// The frames of an embedded film strip: frame k is the strip's rectangle (0, k * frameHeight, width,
// frameHeight), a view sharing the strip's pixels. The frames are filed in the framework's image
// cache under frameCacheKey(fileName, k), so later loads of the same strip cut nothing while the
// cache holds them. Unknown strips, and strips shorter than one frame, give no frames. Message thread
// only.
juce::Array<juce::Image> loadStrippedResourceCached(const juce::String& fileName, int frameHeight);

// The image-cache key of one frame: the framework's 64-bit hash of the file name directly followed by
// the frame index in decimal digits.
juce::int64 frameCacheKey(const juce::String& fileName, int frameIndex);

// An embedded SVG rendered once at twice its size onto transparent black; a null image for an unknown
// name or a document that does not parse.
juce::Image renderSvgResourceAtTwice(const char* fileName);
} // namespace ImageUtils
