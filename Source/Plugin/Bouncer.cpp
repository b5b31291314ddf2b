#include "Plugin/Bouncer.h"

#include "State/ApplicationState.h"

Bouncer::Bouncer(ApplicationState& state)
    : appState(state)
{
}

Bouncer::~Bouncer()
{
    // A render in progress stops at its next block; the thread is joined before anything it uses goes,
    // and a completion still queued finds no Bouncer.
    cancelled->store(true);
    joinWorker();
    link->owner = nullptr;
}

void Bouncer::joinWorker()
{
    if (worker != nullptr && worker->joinable())
        worker->join();
    worker.reset();
}

bool Bouncer::bounceAsync(const juce::File& file, const ExportSettings& settings,
                          std::function<void(const Outcome&)> completion)
{
    if (isBusy())
        return false;

    auto& instance = appState.getInstance();
    auto source = ExportSource::capture(appState, instance.getIRCache());
    onComplete = std::move(completion);
    cancelled->store(false);
    progress->store(0.0f);

    auto& boundary = instance.getInstanceBoundary();
    auto post = [&boundary, weakLink = std::weak_ptr<Link>(link)](Outcome outcome)
    {
        // The boundary drops it once the instance has closed; the link once this Bouncer has gone.
        boundary.post(
            [weakLink, outcome]
            {
                if (const auto alive = weakLink.lock(); alive != nullptr && alive->owner != nullptr)
                    alive->owner->complete(outcome);
            });
    };

    try
    {
        worker = std::make_unique<std::thread>(
            [file, settings, source, post, factory = mixFactory, timeout = installTimeoutMs, stop = cancelled,
             done = progress]
            {
                juce::Thread::setCurrentThreadName("VARO export");
                Outcome outcome{file, {}};
                try
                {
                    const auto result = ExportRenderer::exportTo(file, *source, settings, *stop, factory,
                                                                 timeout, done.get());
                    if (result.failed())
                        outcome.error = result.getErrorMessage();
                }
                catch (const std::exception& exception)
                {
                    outcome.error = juce::String("The export failed: ") + exception.what();
                }
                // The last step: the completion only waits for this thread to return.
                post(outcome);
            });
    }
    catch (const std::system_error& error)
    {
        worker.reset();
        onComplete = nullptr;
        juce::ignoreUnused(error);
        return false;
    }
    return true;
}

void Bouncer::complete(const Outcome& outcome)
{
    joinWorker();
    if (auto callback = std::move(onComplete))
    {
        onComplete = nullptr;
        callback(outcome);
    }
}
