#pragma once

#include "State/ValueWrapper.h"
#include "UI/Common/MeteringSlider.h"
#include "UI/Footer/InputMuteIndicator.h"
#include "UI/Footer/RoutingSelector.h"
#include "halcyra_ui/SVGComponents.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ApplicationState;
class ParameterSliderAttachment;
class SlotAwareButtonAttachment;
namespace VARO::Imaging
{
class SingleImageResampler;
}

// The bar across the bottom of the main view (1260 x 40): input gain with its meter and clip light,
// the "Input" label, the routing divider and mono/stereo selector, the input-mute pill, the "Output"
// label, output gain with its meter and clip light, and the power switch. It follows the runtime
// flags InstanceIsStereo, RoutingIsStereo and OutputIsStereo, which the processor writes only on the
// message thread, and polls the processor's meters through meterSource while it is on screen.
class Footer : public juce::Component
{
public:
    // One reading of the meters: linear peaks since the previous reading and the clip flags.
    struct MeterData
    {
        float inputLeft = 0.0f;
        float inputRight = 0.0f;
        float outputLeft = 0.0f;
        float outputRight = 0.0f;
        bool inputClipped = false;
        bool outputClipped = false;
    };

    // Reads the meters every pollIntervalMs while the footer is showing; it stops itself when the
    // footer has left its window and the footer starts it again when it is back in one.
    class MeterPoller : public juce::Timer
    {
    public:
        explicit MeterPoller(Footer& owner)
            : footer(owner)
        {
        }
        void timerCallback() override;

    private:
        Footer& footer;
    };

    static constexpr int height = 40;
    static constexpr int pollIntervalMs = 16;
    // Polls a clip light stays red after the last clipped reading.
    static constexpr int clipHoldPolls = 120;

    explicit Footer(ApplicationState& state);
    ~Footer() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    std::function<MeterData()> meterSource;
    MeterPoller meterPoller{*this};

    // One poll, as the timer runs it: takes a reading and passes it to the meters and clip lights.
    // Does nothing while the footer is not showing or there is no source.
    void pollMeters();

    MeteringSlider& getInputMeter() noexcept { return inputMeter; }
    MeteringSlider& getOutputMeter() noexcept { return outputMeter; }
    juce::Button& getPowerButton() noexcept { return powerButton; }
    RoutingSelector& getRoutingSelector() noexcept { return *routingSelector; }
    InputMuteIndicator& getInputMuteIndicator() noexcept { return inputMuteIndicator; }
    juce::Label& getInputLabel() noexcept { return inputLabel; }
    juce::Label& getOutputLabel() noexcept { return outputLabel; }
    bool isInputClipLit() const noexcept { return inputClipOn.isVisible(); }
    bool isOutputClipLit() const noexcept { return outputClipOn.isVisible(); }
    bool isRoutingDividerGreyed() const noexcept { return routingDividerGreyed.isVisible(); }
    // Polls the footer has passed readings to the meters (skipped polls not counted).
    int getNumReadings() const noexcept { return numReadings; }

private:
    void parentHierarchyChanged() override;
    void onInstanceIsStereoChanged();
    void updateMeterWidths();
    static void updateClipLight(bool clipped, int& hold, juce::Component& off, juce::Component& on);

    ApplicationState& state;
    juce::Image backgroundImage;
    std::unique_ptr<VARO::Imaging::SingleImageResampler> backgroundResampler;
    ValueWrapper<bool> instanceIsStereo;
    ValueWrapper<bool> routingIsStereo;
    ValueWrapper<bool> outputIsStereo;
    juce::Label inputLabel, outputLabel;
    MeteringSlider inputMeter, outputMeter;
    Halcyra::SVGComponents::ButtonComponent powerButton;
    Halcyra::SVGComponents::StaticImageComponent outputClipOff, outputClipOn;
    int outputClipHold = 0;
    Halcyra::SVGComponents::StaticImageComponent inputClipOff, inputClipOn;
    int inputClipHold = 0;
    Halcyra::SVGComponents::StaticImageComponent routingDivider, routingDividerGreyed;
    std::unique_ptr<RoutingSelector> routingSelector;
    InputMuteIndicator inputMuteIndicator;
    ValueWrapper<bool> showSettingsPopup;
    std::unique_ptr<ParameterSliderAttachment> inputAttachment, outputAttachment;
    std::unique_ptr<SlotAwareButtonAttachment> powerAttachment;
    bool wasShowing = false;
    int numReadings = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Footer)
};
