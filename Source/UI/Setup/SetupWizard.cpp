#include "UI/Setup/SetupWizard.h"

#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

SetupWizard::SetupWizard(ApplicationState&)
    : PopupCard("SetupWizard", "Welcome to VARO Studio", 480, 260)
{
    doneButton.setColour(juce::TextButton::buttonColourId, VAROStyle::PopupStyle::primaryButton);
    doneButton.setColour(juce::TextButton::buttonOnColourId, VAROStyle::PopupStyle::primaryButtonHover);
    doneButton.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    doneButton.setMouseCursor(juce::MouseCursor::PointingHandCursor);
    doneButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible(doneButton);
    resized();
}

SetupWizard::~SetupWizard() = default;

void SetupWizard::resized()
{
    PopupCard::resized();
    doneButton.setBounds(getWidth() / 2 - 60, getHeight() - 56, 120, 32);
}

void SetupWizard::paint(juce::Graphics& g)
{
    PopupCard::paint(g);
    g.setColour(VAROStyle::PopupStyle::bodyText);
    g.setFont(VARO::PanelArt::font(15.0f));
    g.drawFittedText(
        "Load IRs into the five slots of the pentagon, blend them by dragging the marker, and shape "
        "each slot in the inspector below.\n\nYour IR library starts with the folders you add to it.",
        32, 64, getWidth() - 64, 120, juce::Justification::centred, 6);
}
