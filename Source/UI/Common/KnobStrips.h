#pragma once

// The film strips of the rotary knobs: one square frame per knob position, stacked from top
// (minimum) to bottom (maximum). Frames are drawn at twice the size at which the views show the
// knobs (85 units in the inspector, 146 in the speaker panel), so they stay sharp on 2x displays
// while the strips stay small. The knob styles take their strip and frame height from here.
namespace VARO::KnobStrips
{
struct Strip
{
    const char* fileName;
    int frameSize;  // width and height of one frame, in pixels
    int frameCount; // strip height / frame size
};

inline constexpr Strip midOn{"knob_mid_on.png", 170, 129};
inline constexpr Strip midOnBipolar{"knob_mid_on_bipolar.png", 170, 129};
inline constexpr Strip big{"knob_big.png", 292, 151};
inline constexpr Strip bigScale{"knob_big_scale.png", 292, 151};

inline constexpr Strip all[] = {midOn, midOnBipolar, big, bigScale};
} // namespace VARO::KnobStrips
