#pragma once

#include "UI/Common/PopupCard.h"

class ApplicationState;

// The first-run wizard (480 x 260): welcomes the user and points to where the IR library starts.
class SetupWizard : public PopupCard
{
public:
    explicit SetupWizard(ApplicationState& state);
    ~SetupWizard() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextButton& getDoneButton() noexcept { return doneButton; }

private:
    juce::TextButton doneButton{"Got it"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SetupWizard)
};
