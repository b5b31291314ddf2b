#pragma once

#include "UI/Settings/SaveRecordingDialog.h"

#include <functional>
#include <memory>

class Footer;

// What happens to a take once the footer has stopped it (standalone application only): the
// save-recording dialog in the main view's overlay, then keeping the take under the chosen name,
// deleting it, or leaving it under its provisional name. Each dialog acts once: a second click after
// the first decision does nothing. The dialog is removed at once and deleted after the callback that
// closed it has returned. Message thread only.
class RecordingTakeFlow
{
public:
    // What the flow needs of the main view.
    struct Host
    {
        // Shows a component over the whole overlay; a click on the dark area runs onBackgroundClick.
        std::function<void(juce::Component&, std::function<void()> onBackgroundClick)> showFilling;
        // Takes a component out of the overlay.
        std::function<void(juce::Component*)> remove;
        // Shows an error dialog.
        std::function<void(const juce::String& title, const juce::String& message)> showError;
    };

    // Takes over the footer's onRecordingFinished and onRecordingError.
    RecordingTakeFlow(Footer& footer, Host host);
    ~RecordingTakeFlow();

    // A finished take: asks for its name (an empty or missing file is deleted and nothing shown).
    void show(const juce::File& take);

    SaveRecordingDialog* getDialog() const noexcept { return dialog.get(); }
    const juce::File& getTake() const noexcept { return take; }

    static inline const juce::String recordingErrorTitle{"Recording"};
    static inline const juce::String saveErrorTitle{"Could not save recording"};

private:
    void keep(const juce::String& name);
    void discard();
    void close();
    void post(std::function<void(RecordingTakeFlow&)> action);

    Footer& footer;
    Host host;
    std::unique_ptr<SaveRecordingDialog> dialog;
    juce::File take;
    std::shared_ptr<RecordingTakeFlow*> self;

    JUCE_DECLARE_NON_COPYABLE(RecordingTakeFlow)
};
