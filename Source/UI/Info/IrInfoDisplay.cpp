#include "UI/Info/IrInfoDisplay.h"

IrInfoDisplay::IrInfoDisplay(ApplicationState&)
    : PopupCard("IrInfoDisplay", "", 582, 362, "Info_popup_background_1x.png")
{
}

IrInfoDisplay::~IrInfoDisplay() = default;
