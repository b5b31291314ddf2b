#pragma once

#include "Dsp/Export/ExportSettings.h"

#include <juce_core/juce_core.h>

#include <functional>

// One export in the background, as the application state starts and watches it. The plug-in layer
// provides the renderer.
class ExportJob
{
public:
    struct Outcome
    {
        juce::File file;
        juce::String error; // empty when the file was written

        bool succeeded() const { return error.isEmpty(); }
    };

    virtual ~ExportJob() = default;

    // Message thread. Starts rendering to the file and returns at once; onComplete is called on the
    // message thread once the render has ended. False, with nothing started, while an export is
    // still running.
    virtual bool bounceAsync(const juce::File& file, const ExportSettings& settings,
                             std::function<void(const Outcome&)> onComplete) = 0;

    // Whether an export has been started and its completion has not run yet.
    virtual bool isBusy() const noexcept = 0;

    // How far the running export has come, from 0 to 1. Any thread.
    virtual float getProgress() const noexcept { return 0.0f; }
};
