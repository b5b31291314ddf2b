#pragma once

#include "TD_core/DeferredImageResampler.h"

namespace VARO::Imaging
{
// A resampler of one image (index 0), for the views that draw one background.
class SingleImageResampler : public TarnelDigital::ImageResampler::DeferredImageResampler
{
public:
    // A null image adds no source image; drawImage then shows "Invalid Image Index".
    SingleImageResampler(juce::Component& component, const juce::Image& image, juce::Image mask = {});
    ~SingleImageResampler() override;
};
} // namespace VARO::Imaging
