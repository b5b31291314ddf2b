#pragma once

#include "UI/Common/FolderAddHelper.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class ApplicationState;

// The first-run panel (480 x 260) that leads the user to the first IR library folder: "Browse"
// starts the add-folder flow, "Skip" closes it, and with "Don't show again" ticked Skip records
// that setup is complete, as adding a folder does, so that no later instance shows it again.
// Escape skips. The owner sets the three callbacks; onClose comes last in every action and the
// owner may destroy the wizard from it. Message thread only.
class SetupWizard : public juce::Component
{
public:
    explicit SetupWizard(ApplicationState& state);
    ~SetupWizard() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

    // Browse: hides the wizard and starts the add-folder flow.
    void browseForFolder();
    // Skip: records setup as complete when "Don't show again" is ticked, then closes.
    void skip();

    std::function<void()> onClose;
    std::function<void(juce::Component*)> onShowComponent;
    std::function<void()> onDialogClosed;

    juce::TextButton& getBrowseButton() noexcept { return browseButton; }
    juce::TextButton& getSkipButton() noexcept { return skipButton; }
    juce::ToggleButton& getDontShowAgainToggle() noexcept { return dontShowAgainToggle; }
    FolderAddHelper& getFolderAddHelper() noexcept { return folderAddHelper; }

private:
    ApplicationState& appState;
    FolderAddHelper folderAddHelper;
    juce::TextButton browseButton{"Browse"};
    juce::TextButton skipButton{"Skip"};
    juce::ToggleButton dontShowAgainToggle{"Don't show again"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SetupWizard)
};
