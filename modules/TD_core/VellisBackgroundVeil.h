#pragma once

#include "TD_core/FloatPrecisionComponents.h"

#include <functional>

// The dimming layer of the maker's kit: translucent black over its local float area, square or with
// rounded corners, that reports presses on itself.
class VellisBackgroundVeil : public FloatPrecisionComponent
{
public:
    VellisBackgroundVeil() = default;
    ~VellisBackgroundVeil() override = default;

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

    // The alpha byte painted for an opacity: 0 and below transparent, 1 and above opaque.
    static juce::uint8 alphaForOpacity(float opacity) noexcept;

    std::function<void()> callbackOnMouseDown = [] {
    };
    bool rounded = false;
    bool fixedCornerSize = false;  // take cornerSize as given instead of computing it
    float cornerProportion = 0.0f; // corner size as a share of the smaller side
    float cornerSize = 1.0f;       // the corner size in use
    float opacity = 0.8f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VellisBackgroundVeil)
};
