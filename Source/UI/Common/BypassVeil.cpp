/*
 * Shows or hides a dimming overlay to follow the "enabled" parameter. A parameter callback raises
 * an atomic flag, and a 30 Hz timer clears it and calls update, so a change shows after about a
 * thirtieth of a second at most when the message thread is free.
 */
#include "UI/Common/BypassVeil.h"

#include "State/ApplicationState.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

namespace
{
const juce::String enabledId{"enabled"};
}

BypassVeil::BypassVeil(ApplicationState& state)
    : appState(state)
{
    setName("BypassVeil");
    enabledParameter =
        dynamic_cast<juce::AudioParameterBool*>(appState.getParameterState().getParameter(enabledId));
    setInterceptsMouseClicks(true, false);
    // When the ID gives no bool parameter, the visibility is left as it is.
    if (enabledParameter != nullptr)
        setVisible(enabledParameter->get() == false);
    appState.getParameterState().addParameterListener(enabledId, this);
    startTimerHz(30);
}

BypassVeil::~BypassVeil()
{
    appState.getParameterState().removeParameterListener(enabledId, this);
}

void BypassVeil::parameterChanged(const juce::String& parameterID, float)
{
    if (parameterID == enabledId)
        changed.store(true);
}

void BypassVeil::timerCallback()
{
    // The flag is cleared before the parameter is read, so a change that arrives during update
    // raises it again for the next tick.
    if (changed.exchange(false))
        update();
}

void BypassVeil::update()
{
    if (enabledParameter != nullptr)
        setVisible(static_cast<juce::AudioProcessorParameter*>(enabledParameter)->getValue() < 0.5f);
}

void BypassVeil::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0x99000000u));
    g.setColour(VAROStyle::footerLabelText);
    g.setFont(VARO::PanelArt::font(48.0f, "Medium"));
    g.drawText("Bypassed", getLocalBounds().toFloat(), juce::Justification::centred, false);
}
