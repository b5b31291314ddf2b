#include "UI/Info/Info.h"

Info::Info(ApplicationState&)
    : dropHint(VARO::PanelArt::svg("IR_drag_and_drop.svg"))
{
    setName("Info");
    if (dropHint != nullptr)
    {
        dropHint->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*dropHint);
    }
}

Info::~Info() = default;

void Info::resized()
{
    if (dropHint != nullptr)
        dropHint->setBounds(getLocalBounds());
}
