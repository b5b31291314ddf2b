/*
 * Leads a stopped take from the footer to one of three ends. The footer's callback runs show,
 * which closes any dialog still open and wires a new one to keep, discard and close. keep and
 * discard copy the take first and then go through close, which clears it, detaches the dialog and
 * leaves the deletion to the message loop. Work posted for later reaches the flow through self,
 * which the destructor sets to null.
 */
#include "UI/Settings/RecordingTakeFlow.h"

#include "Common/RecordingNames.h"
#include "UI/Footer/Footer.h"

RecordingTakeFlow::RecordingTakeFlow(Footer& footerToUse, Host hostToUse)
    : footer(footerToUse)
    , host(std::move(hostToUse))
    , self(std::make_shared<RecordingTakeFlow*>(this))
{
    footer.onRecordingFinished = [this](const juce::File& file)
    {
        show(file);
    };
    footer.onRecordingError = [this](const juce::String& text)
    {
        if (host.showError)
            host.showError(recordingErrorTitle, text);
    };
}

RecordingTakeFlow::~RecordingTakeFlow()
{
    *self = nullptr;
    // Both lambdas capture this and would dangle in the footer.
    footer.onRecordingFinished = nullptr;
    footer.onRecordingError = nullptr;
    if (dialog != nullptr && host.remove)
        host.remove(dialog.get());
}

// The queued message holds only a weak pointer to self, so an action still waiting when the flow
// is destroyed is dropped.
void RecordingTakeFlow::post(std::function<void(RecordingTakeFlow&)> action)
{
    juce::MessageManager::callAsync(
        [weak = std::weak_ptr<RecordingTakeFlow*>(self), action = std::move(action)]
        {
            if (const auto strong = weak.lock(); strong != nullptr && *strong != nullptr)
                action(**strong);
        });
}

void RecordingTakeFlow::show(const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() == 0)
    {
        if (file.existsAsFile())
            file.deleteFile();
        return;
    }

    close(); // an earlier dialog's take stays under its provisional name
    take = file;
    dialog =
        std::make_unique<SaveRecordingDialog>(RecordingNames::proposedName(juce::Time::getCurrentTime()));
    dialog->onSave = [this](const juce::String& name)
    {
        keep(name);
    };
    dialog->onDiscard = [this]
    {
        discard();
    };
    dialog->onDismiss = [this]
    {
        close();
    };
    if (host.showFilling)
        host.showFilling(*dialog, [this] { close(); });
}

void RecordingTakeFlow::keep(const juce::String& name)
{
    // A copy, because close resets take before the error text needs the file's name.
    const auto recorded = take;
    const auto kept = RecordingNames::keepTake(recorded, name);
    close();
    if (kept != juce::File())
    {
        footer.flashFolderButton();
        return;
    }
    // After the closing, so the error stays once the naming dialog has gone.
    post(
        [recorded](RecordingTakeFlow& flow)
        {
            if (flow.host.showError)
                flow.host.showError(saveErrorTitle,
                                    "The take is still on disk as \"" + recorded.getFileName() + "\".");
        });
}

void RecordingTakeFlow::discard()
{
    const auto recorded = take;
    close();
    recorded.deleteFile();
}

void RecordingTakeFlow::close()
{
    take = juce::File();
    if (dialog == nullptr)
        return;
    // Acts once: a second click before the deletion below runs finds no callback.
    dialog->onSave = nullptr;
    dialog->onDiscard = nullptr;
    dialog->onDismiss = nullptr;
    // Must come before release, which empties the pointer.
    if (host.remove)
        host.remove(dialog.get());
    // Deleted after the callback that closed it has returned.
    std::shared_ptr<SaveRecordingDialog> retired(dialog.release());
    // The capture keeps the dialog alive until this empty callback has run; std::function needs a
    // copyable capture, hence the shared_ptr.
    juce::MessageManager::callAsync([retired] {});
}
