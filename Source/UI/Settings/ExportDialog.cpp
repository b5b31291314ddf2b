#include "UI/Settings/ExportDialog.h"

ExportDialog::ExportDialog(ApplicationState&)
    : PopupCard("ExportDialog", "Export IR", 420, 348, "")
{
}

ExportDialog::~ExportDialog() = default;
