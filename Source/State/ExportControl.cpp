/*
 * Takes an export from request to written file through asynchronous steps. A request opens the
 * chooser, the chosen file goes to start, and start creates a renderer whose completion reports an
 * error or passes on the folder. The stage is not stored but derived from the chooser flag and the
 * renderer's busy state, which is what refuses overlapping requests. makeBouncer must be set
 * before a file is chosen.
 */
#include "State/ExportControl.h"

#include "Common/Directories.h"

namespace
{
const juce::String exportBusyMessage{"An export is still running. Wait for it to finish, then export again."};
}

ExportControl::ExportControl(std::function<juce::ValueTree()> settingsTree,
                             std::function<void(const juce::String&)> postErrorMessage,
                             std::function<void(const juce::File&)> onLanded)
    : settings(std::move(settingsTree))
    , postError(std::move(postErrorMessage))
    , landedIn(std::move(onLanded))
{
    chooseFile = [this](const juce::File& proposed, std::function<void(const juce::File&)> onChosen)
    {
        openChooser(proposed, std::move(onChosen));
    };
}

ExportControl::~ExportControl()
{
    // Ends the render while every member still exists, since its completion uses this object.
    bouncer.reset();
}

bool ExportControl::exportWav(const ExportSettings& exportSettings)
{
    if (getStage() != Stage::idle)
    {
        postError(exportBusyMessage);
        return false;
    }

    // Set before the call because a replaced chooseFile may answer at once; set afterwards, the
    // flag would stay true and block later exports.
    chooserOpen = true;
    chooseFile(getProposedFile(),
               [this, exportSettings](const juce::File& chosen)
               {
                   // Cleared for a cancelled choice too, so the stage can return to idle.
                   chooserOpen = false;
                   start(chosen, exportSettings);
               });
    return true;
}

juce::File ExportControl::getProposedFile() const
{
    // A folder that exists: the save chooser would otherwise propose a file it cannot write.
    const auto folder = Directories::rememberedFolderOr(settings()[LastExportDirectoryId].toString(),
                                                        Directories::getDesktopDir());
    return folder.getChildFile(fileName);
}

ExportControl::Stage ExportControl::getStage() const noexcept
{
    if (chooserOpen)
        return Stage::choosingFile;
    if (bouncer != nullptr && bouncer->isBusy())
        return Stage::rendering;
    return Stage::idle;
}

float ExportControl::getProgress() const noexcept
{
    // The rendering stage implies a non-null renderer, so no further check is needed.
    return getStage() == Stage::rendering ? bouncer->getProgress() : 0.0f;
}

void ExportControl::openChooser(const juce::File& proposed, std::function<void(const juce::File&)> onChosen)
{
    // Kept as a member because the chooser must outlive this function: launchAsync returns before
    // the user has answered.
    chooser = std::make_unique<juce::FileChooser>("Export As...", proposed, "*.wav", true, false);
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                             juce::FileBrowserComponent::warnAboutOverwriting,
                         [callback = std::move(onChosen)](const juce::FileChooser& used)
                         { callback(used.getResult()); });
}

void ExportControl::start(const juce::File& chosen, const ExportSettings& exportSettings)
{
    if (chosen == juce::File())
        return;
    // Written exactly where the chooser said (its overwrite warning was about this very file); the
    // renderer's temporary file stands beside it, in the same folder.
    const auto& target = chosen;

    // Another export may have started while the chooser was open.
    if (bouncer != nullptr && bouncer->isBusy())
    {
        postError(exportBusyMessage);
        return;
    }

    // The tree is a handle to shared data, so setting the property on this local copy changes the
    // settings themselves. The null undo manager keeps the folder out of the undo history. It is
    // stored before rendering, so a failed export is remembered as well.
    if (auto settingsTree = settings(); settingsTree.isValid())
        settingsTree.setProperty(LastExportDirectoryId, target.getParentDirectory().getFullPathName(),
                                 nullptr);

    // The previous renderer has finished (its completion has joined its thread).
    file = target;
    bouncer = makeBouncer();
    const auto started =
        bouncer->bounceAsync(target, exportSettings,
                             [this](const ExportJob::Outcome& outcome)
                             {
                                 if (!outcome.succeeded())
                                 {
                                     postError("The IR could not be exported to " +
                                               outcome.file.getFullPathName() + ".\n" + outcome.error);
                                     return;
                                 }
                                 landedIn(outcome.file.getParentDirectory());
                             });
    // A refused start never runs the completion, so the message has to come from here.
    if (!started)
        postError("The export to " + target.getFullPathName() + " could not be started.");
}
