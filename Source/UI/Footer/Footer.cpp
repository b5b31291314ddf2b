#include "UI/Footer/Footer.h"

#include "Common/E2E.h"
#include "Common/EmbeddedResources.h"
#include "Plugin/PluginProcessor.h"
#include "State/ApplicationState.h"
#include "State/ParamIds.h"
#include "UI/Attachments/ParameterSliderAttachment.h"
#include "UI/Attachments/SlotAwareAttachments.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/SingleImageResampler.h"
#include "UI/Common/VAROStyle.h"
#include "UI/Common/ValueLabelBinding.h"

#if JucePlugin_Build_Standalone
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>
#endif

namespace
{
// Rectangles in the main view's design coordinates; the footer stands at (0, 788).
const juce::Rectangle<int> inputSliderBounds{15, 788, 143, 40};
const juce::Rectangle<int> outputSliderBounds{1051, 788, 143, 40};
const juce::Rectangle<int> powerButtonBounds{1211, 790, 35, 35};
const juce::Rectangle<int> routingSelectorBounds{209, 783, 75, 50};
const juce::Rectangle<int> inputClipBounds{152, 801, 16, 16};
const juce::Rectangle<int> inputLabelBounds{157, 788, 63, 40};
const juce::Rectangle<int> routingDividerBounds{213, 795, 1, 27};
const juce::Rectangle<int> outputLabelBounds{995, 788, 65, 40};
const juce::Rectangle<int> outputClipBounds{1188, 801, 16, 16};
const juce::Rectangle<int> inputMuteBounds{516, 794, 280, 24};

Halcyra::SVGComponents::StaticImageComponent embeddedSvg(const char* fileName)
{
    const auto resource = VARO::EmbeddedResources::get(fileName);
    return {resource.data, resource.data != nullptr ? resource.size : 0};
}

Halcyra::SVGComponents::ButtonComponent powerSwitch()
{
    const auto off = VARO::EmbeddedResources::get("Button_power_off.svg");
    const auto on = VARO::EmbeddedResources::get("Button_power_on.svg");
    const auto hover = VARO::EmbeddedResources::get("Button_power_hover.svg");
    return Halcyra::SVGComponents::ButtonComponent("PowerButton", off.data, off.size, on.data, on.size)
        .withHoverImage(hover.data, hover.size);
}

void styleLabel(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setColour(juce::Label::textColourId, VAROStyle::footerLabelText);
    label.setFont(VARO::PanelArt::font(14.5f));
    label.setJustificationType(juce::Justification::centred);
    label.setInterceptsMouseClicks(false, false);
}
} // namespace

Footer::Footer(ApplicationState& stateToUse)
    : state(stateToUse)
    , backgroundImage(VARO::PanelArt::image("background_footer_bar.png"))
    , instanceIsStereo(state.getRuntime(), ApplicationState::InstanceIsStereoId, nullptr, false)
    , routingIsStereo(state.getRuntime(), ApplicationState::RoutingIsStereoId, nullptr, true)
    , outputIsStereo(state.getRuntime(), ApplicationState::OutputIsStereoId, nullptr, false)
    , powerButton(powerSwitch())
    , outputClipOff(embeddedSvg("Led_off.svg"))
    , outputClipOn(embeddedSvg("Led_red.svg"))
    , inputClipOff(embeddedSvg("Led_off.svg"))
    , inputClipOn(embeddedSvg("Led_red.svg"))
    , routingDivider(embeddedSvg("input_routing_divider.svg"))
    , routingDividerGreyed(embeddedSvg("input_routing_divider=greyed_out.svg"))
    , showSettingsPopup(state.getRuntime(), ApplicationState::ShowSettingsPopupId, nullptr, false)
{
    setName("Footer");
    setOpaque(false);

    // Gains: each drag is one undo step; a double or Alt-click returns to the default.
    inputAttachment =
        createGlobalSliderAttachment(state, inputMeter.getSlider(), ParamIds::input.getParamID());
    outputAttachment =
        createGlobalSliderAttachment(state, outputMeter.getSlider(), ParamIds::output.getParamID());

    // The power switch: on while the plug-in processes; each click is one undo step.
    VARO::E2E::setTestId(powerButton, "enabled");
    powerButton.setClickingTogglesState(true);
    if (auto* enabled = state.getParameterState().getParameter(ParamIds::enabled.getParamID()))
        powerAttachment = std::make_unique<SlotAwareButtonAttachment>(*enabled, powerButton,
                                                                      state.getUndoManager(), -1, nullptr);
    powerButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    powerButton.getProperties().set("Tooltip", "enabledPlugin");
    addAndMakeVisible(powerButton);

    styleLabel(inputLabel, "Input");
    addAndMakeVisible(inputLabel);
    for (auto [meter, label, name, tooltip] :
         {std::tuple{&inputMeter, &inputLabel, "Input", "inputLevelMeter"},
          std::tuple{&outputMeter, &outputLabel, "Output", "outputLevelMeter"}})
    {
        if (meter == &outputMeter)
        {
            styleLabel(outputLabel, "Output");
            addAndMakeVisible(outputLabel);
        }
        addAndMakeVisible(*meter);
        meter->getProperties().set("Tooltip", tooltip);
        meter->getSlider().getProperties().set("Tooltip", tooltip);
        meter->getSlider().setMouseCursor(juce::MouseCursor::PointingHandCursor);
        UI::Common::bindValueLabelToSlider(meter->getSlider(), *label, name);
    }

    // The input-mute pill opens the audio settings; it shows only in the standalone application.
    inputMuteIndicator.onClick = [this]
    {
        showSettingsPopup.setValue(true);
    };
    addChildComponent(inputMuteIndicator);
#if JucePlugin_Build_Standalone
    if (state.getInstance().getAudioProcessor().wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        if (auto* holder = juce::StandalonePluginHolder::getInstance())
            inputMuteIndicator.bindTo(holder->getMuteInputValue());
#endif

    for (auto* light : {&outputClipOff, &outputClipOn, &inputClipOff, &inputClipOn})
    {
        light->setInterceptsMouseClicks(false, false);
        addChildComponent(*light);
    }
    outputClipOff.setVisible(true);
    inputClipOff.setVisible(true);
    addAndMakeVisible(routingDivider);
    addChildComponent(routingDividerGreyed);

    routingSelector = std::make_unique<RoutingSelector>(state);
    addAndMakeVisible(*routingSelector);

    instanceIsStereo.onChange = [this]
    {
        onInstanceIsStereoChanged();
    };
    routingIsStereo.onChange = [this]
    {
        updateMeterWidths();
    };
    outputIsStereo.onChange = [this]
    {
        updateMeterWidths();
    };
    onInstanceIsStereoChanged();

    backgroundResampler = std::make_unique<VARO::Imaging::SingleImageResampler>(*this, backgroundImage);
}

Footer::~Footer()
{
    meterPoller.stopTimer();
    instanceIsStereo.onChange = nullptr;
    routingIsStereo.onChange = nullptr;
    outputIsStereo.onChange = nullptr;
    // The attachments go before the controls they listen to.
    powerAttachment.reset();
    outputAttachment.reset();
    inputAttachment.reset();
    backgroundResampler.reset();
}

void Footer::paint(juce::Graphics& g)
{
    if (backgroundResampler != nullptr)
        backgroundResampler->drawImage(g, 0);
}

void Footer::resized()
{
    // The rectangles are the main view's: take away where the footer stands in it.
    const auto origin = getPosition();
    const auto local = [origin](juce::Rectangle<int> designBounds)
    {
        return designBounds - origin;
    };
    inputMeter.setBounds(local(inputSliderBounds));
    outputMeter.setBounds(local(outputSliderBounds));
    powerButton.setBounds(local(powerButtonBounds));
    inputClipOff.setBounds(local(inputClipBounds));
    inputClipOn.setBounds(local(inputClipBounds));
    inputLabel.setBounds(local(inputLabelBounds));
    inputLabel.setJustificationType(juce::Justification::centred);
    routingDivider.setBounds(local(routingDividerBounds));
    routingDividerGreyed.setBounds(local(routingDividerBounds));
    outputLabel.setBounds(local(outputLabelBounds));
    outputClipOff.setBounds(local(outputClipBounds));
    outputClipOn.setBounds(local(outputClipBounds));
    if (routingSelector != nullptr)
        routingSelector->setBounds(local(routingSelectorBounds));
    inputMuteIndicator.setBounds(local(inputMuteBounds));
}

void Footer::parentHierarchyChanged()
{
    // Back in a window: resume polling (the poller stops itself while the footer is off screen).
    if (getPeer() != nullptr && meterSource && !meterPoller.isTimerRunning())
        meterPoller.startTimer(pollIntervalMs);
}

void Footer::MeterPoller::timerCallback()
{
    footer.pollMeters();
    if (footer.getPeer() == nullptr)
        stopTimer();
}

void Footer::pollMeters()
{
    const auto showing = isShowing();
    const auto cameBack = showing && !wasShowing;
    wasShowing = showing;
    if (!showing || !meterSource)
        return;

    auto reading = meterSource();
    if (cameBack)
        reading = {}; // what piled up while off screen is old news: start from silence

    ++numReadings;
    inputMeter.setGainLR(reading.inputLeft, reading.inputRight);
    outputMeter.setGainLR(reading.outputLeft, reading.outputRight);
    updateClipLight(reading.outputClipped, outputClipHold, outputClipOff, outputClipOn);
    updateClipLight(reading.inputClipped, inputClipHold, inputClipOff, inputClipOn);
}

void Footer::updateClipLight(bool clipped, int& hold, juce::Component& off, juce::Component& on)
{
    if (clipped)
    {
        hold = clipHoldPolls;
        off.setVisible(false);
        on.setVisible(true);
    }
    else if (hold > 0 && --hold == 0)
    {
        on.setVisible(false);
        off.setVisible(true);
    }
}

void Footer::onInstanceIsStereoChanged()
{
    if (routingSelector != nullptr && routingSelector->isInteractive() != instanceIsStereo.get())
        routingSelector->setInteractive(instanceIsStereo.get());
    routingDivider.setVisible(instanceIsStereo.get());
    routingDividerGreyed.setVisible(!instanceIsStereo.get());
    updateMeterWidths();
}

void Footer::updateMeterWidths()
{
    const auto inputStereo = instanceIsStereo.get() && routingIsStereo.get();
    const auto outputStereo = outputIsStereo.get() && (!instanceIsStereo.get() || routingIsStereo.get());
    for (auto [meter, stereo] : {std::pair{&inputMeter, inputStereo}, std::pair{&outputMeter, outputStereo}})
        if (meter->stereo != stereo)
        {
            meter->stereo = stereo;
            meter->repaint();
        }
}
