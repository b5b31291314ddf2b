#pragma once

#include "UI/Common/PanelArt.h"

class ApplicationState;

// The speaker-dynamics panel (329 x 264): the cabinet, its drive knob and the calibration.
class SpeakerDynamics : public ImagePanel
{
public:
    explicit SpeakerDynamics(ApplicationState& state);
    ~SpeakerDynamics() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpeakerDynamics)
};
