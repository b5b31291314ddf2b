/*
 * Parses the embedded tooltip XML into the caller's tree, which is left untouched when the
 * resource is missing, empty or does not parse.
 */
#include "UI/Common/TooltipTable.h"

#include <BinaryData.h>

namespace VARO::TooltipTable
{
void load(TarnelDigital::Tooltips::LocalizationTree& tree)
{
    int size = 0;
    const auto* data = BinaryData::getNamedResource("tooltips_xml", size);
    if (data == nullptr || size <= 0)
        return;
    if (const auto xml = juce::parseXML(juce::String::fromUTF8(data, size)))
        tree.deserialize(*xml);
}
} // namespace VARO::TooltipTable
