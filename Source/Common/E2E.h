#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Test ids for end-to-end automation: the component property "test-id", by convention the
// parameter ID of a control's parameter, or a fixed name a view chooses for a panel.
namespace VARO::E2E
{
inline const juce::Identifier testIdProperty{"test-id"};

// Gives the component the test id unless it already has one (a test id is never replaced), and
// makes it the component ID too when that is still empty.
void setTestId(juce::Component& component, const juce::String& id);
} // namespace VARO::E2E
