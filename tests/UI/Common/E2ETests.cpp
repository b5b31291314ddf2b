/*
 * Runs a table of cases through setTestId and checks both the test id property and the component
 * ID after each call. The rows pin three rules: a test id already present wins, a component ID
 * already present is kept, and an empty component ID is filled only together with a missing test
 * id.
 */
#include "Common/E2E.h"

#include <gtest/gtest.h>

namespace E2ETestsFile
{
namespace
{
juce::String testIdOf(const juce::Component& component)
{
    return component.getProperties()[VARO::E2E::testIdProperty].toString();
}

TEST(E2ETest, SetTestIdFillsOnlyWhatIsEmpty)
{
    struct Case
    {
        const char* existingTestId;
        const char* existingComponentId;
        const char* expectedTestId;
        const char* expectedComponentId;
    };
    const Case cases[] = {
        {"", "", "ir2delay", "ir2delay"},
        {"", "footerInput", "ir2delay", "footerInput"},
        {"ir1delay", "", "ir1delay", ""},
        {"ir1delay", "ir1delay", "ir1delay", "ir1delay"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.existingTestId) + " / " + c.existingComponentId);
        juce::Component component;
        // Empty text here leaves the property unset, so these rows cover an absent property, not
        // one holding empty text.
        if (*c.existingTestId != 0)
            component.getProperties().set(VARO::E2E::testIdProperty, c.existingTestId);
        component.setComponentID(c.existingComponentId);

        VARO::E2E::setTestId(component, "ir2delay");

        EXPECT_EQ(testIdOf(component), c.expectedTestId);
        EXPECT_EQ(component.getComponentID(), c.expectedComponentId);
    }
}
} // namespace
} // namespace E2ETestsFile
