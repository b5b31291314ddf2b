#pragma once

#include "Dsp/Export/ExportRenderer.h"
#include "Dsp/Export/ExportSettings.h"
#include "State/ExportJob.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

class ApplicationState;

// The export renderer of one application state: renders and writes one export at a time on a thread
// of its own and reports the outcome on the message thread.
//
// What it renders is copied from the state when the export starts (on the message thread); its
// thread reads only that copy. A Bouncer is never destroyed while its thread runs: its destructor
// asks the render to stop and joins the thread. Its completion is posted under the instance's
// lifetime guard and does nothing once the Bouncer is gone.
class Bouncer : public ExportJob
{
public:
    using Outcome = ExportJob::Outcome;

    explicit Bouncer(ApplicationState& state);
    ~Bouncer() override;

    // Message thread. Starts rendering to the file and returns at once; onComplete is called on the
    // message thread once the render thread has ended and been joined. False, with nothing started,
    // while an export is still running.
    bool bounceAsync(const juce::File& file, const ExportSettings& settings,
                     std::function<void(const Outcome&)> onComplete) override;

    // Whether an export has been started and its completion has not run yet.
    bool isBusy() const noexcept override { return worker != nullptr; }
    float getProgress() const noexcept override { return progress->load(); }

    // For tests: what builds the offline mix, and how long its IRs may take.
    ExportRenderer::MixFactory mixFactory = ExportRenderer::makeOfflineMix;
    int installTimeoutMs = ExportRenderer::defaultInstallTimeoutMs;

private:
    // What the posted completion finds (or, once the Bouncer is gone, does not).
    struct Link
    {
        Bouncer* owner = nullptr;
    };

    void complete(const Outcome& outcome);
    void joinWorker();

    ApplicationState& appState;
    std::function<void(const Outcome&)> onComplete;
    std::unique_ptr<std::thread> worker;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<float>> progress = std::make_shared<std::atomic<float>>(0.0f);
    std::shared_ptr<Link> link = std::make_shared<Link>(Link{this});

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Bouncer)
};
