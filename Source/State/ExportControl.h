#pragma once

#include "State/ExportJob.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// An instance's export of its blended IR, one at a time: asks where to save it ("Export As...",
// proposing "IR Export.wav" in the last export folder, else on the desktop, else in the home folder),
// remembers the folder in the settings and renders the file in the background. A request while one runs is
// refused with a message; a failed export is reported; an export that lands in the folder the IR list shows
// tells its owner so the list can be refreshed. Message thread.
class ExportControl
{
public:
    // settings: the tree that keeps "LastExportDirectory"; postError: shows a message to the user;
    // landedIn: called with the folder of each file written.
    ExportControl(std::function<juce::ValueTree()> settings,
                  std::function<void(const juce::String&)> postError,
                  std::function<void(const juce::File& folder)> landedIn);
    // An export still rendering stops and its thread is joined; its completion never runs.
    ~ExportControl();

    // False when the request was refused (an export is still choosing its file or rendering); the
    // message has then been posted.
    bool exportWav(const ExportSettings& settings);

    // The file the save chooser proposes: "IR Export.wav" in the last export folder when it still
    // exists, else in the desktop folder as the system names it, else in the home folder.
    juce::File getProposedFile() const;

    enum class Stage
    {
        idle,
        // The save chooser is open.
        choosingFile,
        // The renderer is at work; its completion has not run yet.
        rendering
    };
    Stage getStage() const noexcept;
    // The running render's progress from 0 to 1 (0 when none runs).
    float getProgress() const noexcept;
    // The file the running render writes (or the last one written).
    const juce::File& getFile() const noexcept { return file; }
    // The renderer of the last export (null before the first).
    ExportJob* getBouncer() const { return bouncer.get(); }
    // Stops a running render and joins its thread; its completion never runs.
    void stop() { bouncer.reset(); }

    // Shows the save chooser on the proposed file and calls back with the chosen file (an invalid
    // file when the user cancelled). Replaceable so that exports run without a display.
    std::function<void(const juce::File& proposed, std::function<void(const juce::File&)> onChosen)>
        chooseFile;
    // Makes the renderer of each export; the plug-in layer sets it (tests replace it).
    std::function<std::unique_ptr<ExportJob>()> makeBouncer;

    inline static const juce::Identifier LastExportDirectoryId{"LastExportDirectory"};
    inline static const juce::String fileName{"IR Export.wav"};

private:
    void openChooser(const juce::File& proposed, std::function<void(const juce::File&)> onChosen);
    void start(const juce::File& chosen, const ExportSettings& settings);

    std::function<juce::ValueTree()> settings;
    std::function<void(const juce::String&)> postError;
    std::function<void(const juce::File&)> landedIn;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<ExportJob> bouncer;
    bool chooserOpen = false;
    juce::File file;
};
