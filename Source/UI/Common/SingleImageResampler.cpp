/*
 * Hands a valid image to the deferred resampler as its only source, copying JUCE's
 * reference-counted image handle and not the pixels.
 */
#include "UI/Common/SingleImageResampler.h"

namespace VARO::Imaging
{
SingleImageResampler::SingleImageResampler(juce::Component& component, const juce::Image& image,
                                           juce::Image mask)
    : DeferredImageResampler(component, std::move(mask))
{
    if (image.isValid())
        sourceImages.add(new juce::Image(image));
}

SingleImageResampler::~SingleImageResampler() = default;
} // namespace VARO::Imaging
