/*
 * Translates between a parameter's normalised 0 to 1 value and the plain value that sliders and
 * undo names show. Slider set-up installs functions that convert in both directions, and recording
 * converts the slider's plain value back before comparing it with the parameter. The naming
 * functions read the parameter at the moment of the call, so the caller decides whether a name
 * shows the value before or after a change.
 */
#include "UI/Attachments/AttachmentHelpers.h"

#include "State/ParameterActions.h"
#include "td_base/FloatCompare.h"

#include <limits>
#include <locale>
#include <sstream>

namespace VARO
{
juce::String formatUndoNumber(double value)
{
    std::ostringstream stream;
    // The classic locale keeps a changed global locale from adding a decimal comma or digit
    // grouping.
    stream.imbue(std::locale::classic());
    stream << value;
    return juce::String(stream.str());
}

juce::String currentPlainValueText(const juce::RangedAudioParameter& parameter)
{
    return formatUndoNumber(static_cast<double>(parameter.convertFrom0to1(parameter.getValue())));
}

juce::String setTransactionName(const juce::RangedAudioParameter& parameter)
{
    // The largest int as the length limit keeps the parameter's name from being cut short.
    return "Set " + parameter.getName(std::numeric_limits<int>::max()) + " to " +
           currentPlainValueText(parameter);
}

void setUpSliderForParameter(juce::Slider& slider, juce::RangedAudioParameter& parameter)
{
    slider.valueFromTextFunction = [&parameter](const juce::String& text)
    {
        return static_cast<double>(parameter.convertFrom0to1(parameter.getValueForText(text)));
    };
    slider.textFromValueFunction = [&parameter](double value)
    {
        return parameter.getText(parameter.convertTo0to1(static_cast<float>(value)), 0);
    };
    // The slider wants a plain value here, while getDefaultValue() is normalised.
    slider.setDoubleClickReturnValue(true, parameter.convertFrom0to1(parameter.getDefaultValue()));

    // The slider works in double precision but maps through a copy of the parameter's own range
    // (with the slider's current ends), so it follows the parameter's skew and step exactly.
    auto range = parameter.getNormalisableRange();

    // Each function captures its own copy of the range and is mutable because it overwrites that
    // copy's ends on every call. The parameter's own range is never changed.
    auto fromZeroToOne = [range](double start, double end, double proportion) mutable
    {
        range.start = static_cast<float>(start);
        range.end = static_cast<float>(end);
        return static_cast<double>(range.convertFrom0to1(static_cast<float>(proportion)));
    };
    auto toZeroToOne = [range](double start, double end, double value) mutable
    {
        range.start = static_cast<float>(start);
        range.end = static_cast<float>(end);
        return static_cast<double>(range.convertTo0to1(static_cast<float>(value)));
    };
    auto snap = [range](double start, double end, double value) mutable
    {
        range.start = static_cast<float>(start);
        range.end = static_cast<float>(end);
        return static_cast<double>(range.snapToLegalValue(static_cast<float>(value)));
    };

    juce::NormalisableRange<double> sliderRange{static_cast<double>(range.start),
                                                static_cast<double>(range.end), std::move(fromZeroToOne),
                                                std::move(toZeroToOne), std::move(snap)};
    // With conversion functions present the range maps through them and not through these fields.
    // They are copied for code that reads them directly, such as the slider working out its
    // decimal places from the interval.
    sliderRange.interval = range.interval;
    sliderRange.skew = range.skew;
    sliderRange.symmetricSkew = range.symmetricSkew;
    slider.setNormalisableRange(sliderRange);
}

bool recordSliderValue(juce::RangedAudioParameter& parameter, double sliderValue,
                       juce::UndoManager& undoManager, int slot, const std::function<void(int)>& selectSlot)
{
    // Both sides of the comparison are normalised: with a linear range of 0 to 10, a slider value
    // of 2.5 is compared as 0.25.
    const auto newValue = parameter.convertTo0to1(static_cast<float>(sliderValue));
    const auto oldValue = parameter.getValue();
    if (approximatelyEqual(newValue, oldValue))
        return false;

    // The undo manager runs the action at once and takes ownership of it. If the action fails it
    // is not kept, and the result is false.
    return undoManager.perform(new SetParamAction(&parameter, newValue, oldValue, slot, selectSlot));
}
} // namespace VARO
