#include "UI/Pentagram/PentagramHolder.h"

Pentagram::Pentagram(ApplicationState&)
    : body(VARO::PanelArt::svg("Pentagram.svg"))
{
    setName("Pentagram");
    if (body != nullptr)
        addAndMakeVisible(*body);
}

Pentagram::~Pentagram() = default;

void Pentagram::resized()
{
    if (body != nullptr)
        body->setBounds(getLocalBounds().withSizeKeepingCentre(306, 305));
}

PentagramHolder::PentagramHolder(ApplicationState& state)
    : ImagePanel("background_mixer_panel.png")
    , pentagram(state)
{
    setName("PentagramHolder");
    addAndMakeVisible(pentagram);
}

PentagramHolder::~PentagramHolder() = default;

void PentagramHolder::resized()
{
    pentagram.setBounds(getLocalBounds());
}
