#include "State/Parameters.h"
#include "UI/Attachments/AttachmentHelpers.h"

#include <gtest/gtest.h>

namespace AttachmentHelpersTestsFile
{
namespace
{
TEST(AttachmentHelpersTest, NumbersAreWrittenAsAStreamWritesADouble)
{
    const std::pair<double, const char*> cases[] = {
        {3.5, "3.5"}, {1234.567, "1234.57"}, {20000.0, "20000"},   {0.00001, "1e-05"}, {-6.0, "-6"},
        {0.0, "0"},   {1.0e6, "1e+06"},      {123456.0, "123456"}, {0.1f, "0.1"}, // a float widened to double
                                                                                  // still shows as the user
                                                                                  // set it
    };

    for (const auto& [value, expected] : cases)
        EXPECT_EQ(VARO::formatUndoNumber(value), expected) << value;
}

TEST(AttachmentHelpersTest, SliderFollowsTheParameterRangeTextsAndDefault)
{
    auto delay = Parameters::makeDelayParam(juce::ParameterID{"ir1delay", 1});
    delay->setValueNotifyingHost(delay->convertTo0to1(7.0f));
    juce::Slider slider;

    VARO::setUpSliderForParameter(slider, *delay);

    EXPECT_EQ(slider.getMinimum(), 0.0);
    EXPECT_EQ(slider.getMaximum(), 10.0);
    // The delay's skew puts 2.3 ms at mid-travel, on the slider as on the parameter.
    EXPECT_NEAR(slider.valueToProportionOfLength(2.3), 0.5, 1.0e-6);
    EXPECT_EQ(slider.getTextFromValue(1.25), "1.25 ms");
    EXPECT_NEAR(slider.getValueFromText("4.5 ms"), 4.5, 1.0e-6);
    EXPECT_TRUE(slider.isDoubleClickReturnEnabled());
    EXPECT_EQ(slider.getDoubleClickReturnValue(), 0.0);

    // A stepped range snaps on the slider too.
    auto gain = makeGainParamWithRange(juce::ParameterID{"input", 1}, {-24.0f, 12.0f, 0.1f});
    VARO::setUpSliderForParameter(slider, *gain);
    EXPECT_EQ(slider.getInterval(), static_cast<double>(0.1f));
    slider.setValue(3.14);
    EXPECT_NEAR(slider.getValue(), 3.1, 1.0e-5);
}
} // namespace
} // namespace AttachmentHelpersTestsFile
