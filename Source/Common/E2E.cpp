/*
 * Tags a component through its own property set, so the id travels with it and the first one
 * stays.
 */
#include "Common/E2E.h"

namespace VARO::E2E
{
void setTestId(juce::Component& component, const juce::String& id)
{
    auto& properties = component.getProperties();
    if (properties[testIdProperty].toString().isNotEmpty())
        return;

    properties.set(testIdProperty, id);

    if (component.getComponentID().isEmpty())
        component.setComponentID(id);
}
} // namespace VARO::E2E
