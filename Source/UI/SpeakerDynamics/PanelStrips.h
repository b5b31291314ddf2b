#pragma once

// The film strips of the speaker-dynamics panel's displays, drawn at twice the size at which the
// panel shows them (the meter uses the big knob's scale strip, VARO::KnobStrips::bigScale). Frames
// are stacked from the top; the displays take their strip and frame height from here.
namespace VARO::PanelStrips
{
struct Strip
{
    const char* fileName;
    int frameWidth;  // pixels
    int frameHeight; // pixels
    int frameCount;  // strip height / frame height
};

// The amount 0 to 150 as a number, one frame per value; shown at 126 x 126.
inline constexpr Strip numbers{"numbers.png", 252, 252, 151};
// The loudspeaker from fully pulled in (frame 0) through rest (frame 11) to fully out (23); shown
// at 120 x 172.
inline constexpr Strip speaker{"speaker.png", 240, 344, 24};

inline constexpr Strip all[] = {numbers, speaker};

// The previews of the strips the displays resample in the background ("<name>_preview.png"): each
// frame Lanczos-scaled to a quarter of its size, drawn scaled up from the displays' first paint until
// their sharp frames are ready.
inline constexpr int previewDivisor = 4;
inline constexpr Strip previews[] = {
    {"numbers_preview.png", 252 / previewDivisor, 252 / previewDivisor, 151},
    {"speaker_preview.png", 240 / previewDivisor, 344 / previewDivisor, 24},
    {"knob_big_scale_preview.png", 292 / previewDivisor, 292 / previewDivisor, 151}};
} // namespace VARO::PanelStrips
