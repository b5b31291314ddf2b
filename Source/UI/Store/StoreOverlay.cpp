#include "UI/Store/StoreOverlay.h"

StoreOverlay::StoreOverlay(ApplicationState&)
    : PopupCard("StoreOverlay", "", 1079, 745, "background_store_window.png")
{
}

StoreOverlay::~StoreOverlay() = default;
