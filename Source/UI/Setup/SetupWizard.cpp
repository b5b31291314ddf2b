/*
 * Builds the first-run panel, lays it out by fixed coordinates and ends it through one of two
 * paths. Browsing hides the panel and hands over to the folder helper, which either finishes setup
 * through the first callback or brings the panel back through the second. Skipping, by button or
 * Escape, closes it and records setup as complete only when the toggle is ticked. The panel must
 * stay alive while hidden, because the helper is its member and both callbacks use it.
 */
#include "UI/Setup/SetupWizard.h"

#include "State/ApplicationState.h"
#include "UI/Common/PanelArt.h"
#include "UI/Common/VAROStyle.h"

SetupWizard::SetupWizard(ApplicationState& state)
    : appState(state)
    , folderAddHelper(state)
{
    setName("SetupWizard");
    // Escape reaches keyPressed() only while the panel or one of its children has keyboard focus.
    setWantsKeyboardFocus(true);

    browseButton.setColour(juce::TextButton::buttonColourId, VAROStyle::PopupStyle::primaryButton);
    browseButton.setColour(juce::TextButton::buttonOnColourId, VAROStyle::PopupStyle::primaryButtonHover);
    browseButton.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    browseButton.getProperties().set("Tooltip", "setupBrowse");
    browseButton.onClick = [this]
    {
        browseForFolder();
    };

    skipButton.setColour(juce::TextButton::buttonColourId, VAROStyle::PopupStyle::secondaryButton);
    skipButton.setColour(juce::TextButton::buttonOnColourId, VAROStyle::PopupStyle::secondaryButtonHover);
    skipButton.setColour(juce::TextButton::textColourOffId, VAROStyle::lightText);
    skipButton.getProperties().set("Tooltip", "setupSkip");
    skipButton.onClick = [this]
    {
        skip();
    };

    dontShowAgainToggle.setColour(juce::ToggleButton::textColourId, VAROStyle::PopupStyle::bodyText);
    dontShowAgainToggle.setColour(juce::ToggleButton::tickColourId, VAROStyle::PopupStyle::bodyText);
    dontShowAgainToggle.getProperties().set("Tooltip", "setupDontShowAgain");

    for (auto* child :
         std::initializer_list<juce::Component*>{&browseButton, &skipButton, &dontShowAgainToggle})
    {
        child->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        addAndMakeVisible(*child);
    }
    // setSize() calls resized() at once, which places the three children.
    setSize(480, 260);
}

SetupWizard::~SetupWizard() = default;

void SetupWizard::browseForFolder()
{
    setVisible(false);
    folderAddHelper.launch(
        onShowComponent, onDialogClosed,
        [this]
        {
            appState.markSetupCompleted();
            if (onClose)
                onClose();
        },
        [this]
        {
            setVisible(true);
            // Hiding the panel gave up its keyboard focus, so it is taken back here for Escape to
            // work again. JUCE expects a component to be showing when it grabs focus, hence the
            // test.
            if (isShowing())
                grabKeyboardFocus();
        });
}

void SetupWizard::skip()
{
    // The toggle is read before onClose, after which the wizard may no longer exist.
    if (dontShowAgainToggle.getToggleState())
        appState.markSetupCompleted();
    if (onClose)
        onClose();
}

bool SetupWizard::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        skip();
        return true;
    }
    // Returning false lets JUCE offer other keys to the parent components.
    return false;
}

void SetupWizard::resized()
{
    const int w = getWidth();
    dontShowAgainToggle.setBounds((w - 170) / 2 + 8, 162, 170, 20);
    // The 338 is two 160-wide buttons and an 18 gap. At width 480 Browse starts at 71 and ends at
    // 231, and Skip runs from 249 to 409.
    browseButton.setBounds((w - 338) / 2, 194, 160, 40);
    skipButton.setBounds((w - 338) / 2 + 178, 194, 160, 40);
}

void SetupWizard::paint(juce::Graphics& g)
{
    const int w = getWidth();
    const auto area = getLocalBounds().toFloat();
    g.setColour(VAROStyle::PopupStyle::background);
    g.fillRoundedRectangle(area, 8.0f);
    g.setColour(VAROStyle::PopupStyle::border);
    // The half-pixel inset keeps most of the 1.5-wide outline inside the bounds, where it is not
    // clipped.
    g.drawRoundedRectangle(0.5f, 0.5f, area.getWidth() - 1.0f, area.getHeight() - 1.0f, 8.0f, 1.5f);

    g.setColour(juce::Colours::white);
    g.setFont(VARO::PanelArt::font(22.0f));
    g.drawText("Welcome to VARO Studio", 28, 28, w - 56, 28, juce::Justification::centred, true);

    g.setColour(VAROStyle::PopupStyle::bodyText);
    g.setFont(VARO::PanelArt::font(17.0f));
    g.drawFittedText("Select your first IR folder. VARO Studio will\nscan all subfolders inside it.", 28, 72,
                     w - 56, 44, juce::Justification::centred, 2);

    g.setColour(VAROStyle::PopupStyle::hintText);
    g.drawText("We recommend choosing folders that contain only IR files.", 28, 126, w - 56, 22,
               juce::Justification::centred, true);
}
