#pragma once

#include "td_tooltips/LocalizationTree.h"

namespace VARO::TooltipTable
{
// Reads the embedded table "tooltips.xml" into the tree. A table that does not parse leaves the tree
// empty, and every tooltip blank.
void load(TarnelDigital::Tooltips::LocalizationTree& tree);
} // namespace VARO::TooltipTable
