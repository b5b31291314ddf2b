/*
 * Turns amounts, levels and LFO readings into frame numbers and draws the matching picture of a
 * film strip. An update maps its values to a frame within the strip and passes it to showFrame,
 * which stores it and asks for a repaint on a change; paint later draws the stored frame through
 * the resampler. The meter also carries a smoothed level from one update to the next, so its fall
 * speed depends on how often it is updated.
 */
#include "UI/SpeakerDynamics/SpeakerDisplays.h"

#include "UI/Common/KnobStrips.h"
#include "UI/SpeakerDynamics/PanelStrips.h"

#include <algorithm>
#include <cmath>

namespace
{
// Truncates toward zero and limits to the frames of the strip (0 for a strip without frames).
int limitedFrame(double position, int numFrames) noexcept
{
    // Written as a negated comparison so that NaN, which fails every comparison, gives frame 0
    // too.
    if (numFrames < 1 || !(position > 0.0))
        return 0;
    // Limited before the cast, since converting a double too large for an int is undefined. With
    // 151 frames, 150.9 gives 150 and so does 400.
    return static_cast<int>(std::min(position, static_cast<double>(numFrames - 1)));
}
} // namespace

//==============================================================================
FilmStripDisplay::FilmStripDisplay(const juce::String& componentName, const char* stripFileName,
                                   int frameSize, int initialFrame)
    : resampler(std::make_unique<VARO::Imaging::FrameResampler>(*this, stripFileName, frameSize))
    , currentFrame(initialFrame)
{
    setName(componentName);
    setInterceptsMouseClicks(false, false);
}

FilmStripDisplay::~FilmStripDisplay() = default;

void FilmStripDisplay::showFrame(int frame)
{
    if (frame == currentFrame)
        return;
    currentFrame = frame;
    repaint();
}

void FilmStripDisplay::paint(juce::Graphics& g)
{
    resampler->drawFrame(g, currentFrame);
}

void FilmStripDisplay::resized()
{
    resampler->followSize();
}

//==============================================================================
VaroNumberDisplay::VaroNumberDisplay()
    : FilmStripDisplay("VaroNumberDisplay", VARO::PanelStrips::numbers.fileName,
                       VARO::PanelStrips::numbers.frameHeight, 0)
{
}

VaroNumberDisplay::~VaroNumberDisplay() = default;

int VaroNumberDisplay::frameFor(double value, int numFrames) noexcept
{
    return limitedFrame(value, numFrames);
}

void VaroNumberDisplay::update(double value)
{
    showFrame(frameFor(value, getNumFrames()));
}

//==============================================================================
VaroMeter::VaroMeter()
    : FilmStripDisplay("VaroMeter", VARO::KnobStrips::bigScale.fileName, VARO::KnobStrips::bigScale.frameSize,
                       0)
{
}

VaroMeter::~VaroMeter() = default;

float VaroMeter::targetFor(float level) noexcept
{
    // Zero, negative and NaN levels end here, before the logarithm.
    if (!(level > 0.0f))
        return 0.0f;
    const auto decibels = std::max(floorDb, 20.0f * std::log10(level));
    // A level of 1.0 is 0 dB, so (0 + 60) / 63 = 0.952, which update turns into frame 142 of a
    // 151-frame scale.
    return std::clamp((decibels - floorDb) / rangeDb, 0.0f, 1.0f);
}

void VaroMeter::update(float level)
{
    const auto target = targetFor(level);
    // A fall from full scale to nothing takes 189 updates; the target in the maximum keeps it from
    // dropping below the present level.
    if (target >= smoothedLevel)
        smoothedLevel = target;
    else
        smoothedLevel = std::max({smoothedLevel - releasePerUpdate, target, 0.0f});

    showFrame(limitedFrame(static_cast<double>(getNumFrames() - 1) * smoothedLevel, getNumFrames()));
}

void VaroMeter::paint(juce::Graphics& g)
{
    // The scale's first frame is all dark: the knob's own track shows through instead.
    if (getCurrentFrame() >= 1)
        FilmStripDisplay::paint(g);
}

//==============================================================================
SpeakerAnimation::SpeakerAnimation()
    : FilmStripDisplay("SpeakerAnimation", VARO::PanelStrips::speaker.fileName,
                       VARO::PanelStrips::speaker.frameHeight, 12)
{
}

SpeakerAnimation::~SpeakerAnimation() = default;

int SpeakerAnimation::frameFor(float peak, float lfo, float driveGain, float offset, int numFrames) noexcept
{
    static const auto lo = std::pow(10.0f, lowerLevelDb / 20.0f);
    static const auto hi = std::pow(10.0f, upperLevelDb / 20.0f);

    // Non-finite readings count as silence: the cone rests.
    const auto driven = peak * driveGain;
    const auto x = std::isfinite(driven) ? std::clamp(driven, lo, hi) : lo;
    // Linear in amplitude, not in decibels: lo is about 0.045 and hi about 0.501, so the clamped
    // peak lands between 0 and 1.
    const auto n = (x - lo) / (hi - lo);
    const auto v = (n + offset) * (std::isfinite(lfo) ? lfo : 0.0f) * sensitivity * outputGain;
    if (v < -1.0f)
        return 0;
    const auto last = numFrames - 1;
    // Maps -1 to 1 onto the strip. With 24 frames, v = 0 gives 11.5 and so frame 11, at rest; a
    // full peak with an LFO of 1 and no offset gives v = 0.324, position 15.2 and frame 15.
    return limitedFrame(static_cast<double>((std::min(v, 1.0f) + 1.0f) * static_cast<float>(last) * 0.5f),
                        numFrames);
}

void SpeakerAnimation::update(float peak, float lfo, float driveGain)
{
    showFrame(frameFor(peak, lfo, driveGain, modeOffset, getNumFrames()));
}
