#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

class ImpulseState;

// The pentagon blend: turns a marker in unit-square coordinates into one linear mixing gain per active
// slot, stored in the slot's normalisedBlendWeight for its audio engine. Owned by MixerState, which
// fills activeSlots and calls updateMarker and calcMix, always on one thread at a time.
class Mixer
{
public:
    // Active slots in ascending slot index (0 to 4); owned by the application state. Null entries take
    // no part in the blend.
    std::vector<ImpulseState*> activeSlots;

    // The effective marker: the requested one clamped into the polygon of the active slots, (0.5, 0.5)
    // with one active slot and (-1, -1) with none.
    juce::Point<float> marker;

    // The corners of the active slots, in the order of activeSlots.
    std::vector<juce::Point<float>> getRelativePoints() const;

    // Clamps the requested marker into the polygon of the active slots, stores it and recomputes the
    // weights. A request with a non-finite coordinate has no nearest point on the outline; it puts the
    // marker at the mean of the active corners.
    void updateMarker(juce::Point<float> requested);

    // Recomputes the weights of the active slots from marker and stores them; nothing is stored with no
    // active slot. A marker left outside the polygon by a change of activeSlots is clamped first, as
    // updateMarker would clamp it, so the stored gains always lie between 0 and 1
    // within rounding.
    void calcMix();
};
