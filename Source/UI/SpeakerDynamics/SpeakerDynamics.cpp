#include "UI/SpeakerDynamics/SpeakerDynamics.h"

SpeakerDynamics::SpeakerDynamics(ApplicationState&)
    : ImagePanel("background_VARO_tech_panel.png")
{
    setName("SpeakerDynamics");
}

SpeakerDynamics::~SpeakerDynamics() = default;
