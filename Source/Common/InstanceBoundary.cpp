#include "Common/InstanceBoundary.h"

namespace
{
constexpr int handOffPollMs = 20;

bool messageLoopHasStopped()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->hasStopMessageBeenSent();
}
} // namespace

InstanceBoundary::InstanceBoundary() = default;

InstanceBoundary::~InstanceBoundary()
{
    lifetime->open.store(false);
}

bool InstanceBoundary::isMessageThread()
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager == nullptr || manager->isThisTheMessageThread() ||
           manager->currentThreadHasLockedMessageManager();
}

void InstanceBoundary::runOnMessageThread(std::function<void()> function)
{
    if (isMessageThread())
    {
        function();
        return;
    }

    // Whoever claims the call first runs it: normally the message thread; the calling thread only
    // when the message loop stops before taking it (the process is shutting down).
    struct Call
    {
        std::function<void()> function;
        std::atomic<bool> claimed{false};
        juce::WaitableEvent done{true};
    };
    auto call = std::make_shared<Call>();
    call->function = std::move(function);

    const auto posted = juce::MessageManager::callAsync(
        [call]
        {
            if (!call->claimed.exchange(true))
            {
                call->function();
                call->done.signal();
            }
        });

    if (!posted)
    {
        if (!call->claimed.exchange(true))
            call->function();
        return;
    }

    while (!call->done.wait(handOffPollMs))
    {
        if (messageLoopHasStopped() && !call->claimed.exchange(true))
        {
            call->function();
            return;
        }
    }
}

bool InstanceBoundary::post(std::function<void()> function) const
{
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;
    return juce::MessageManager::callAsync(guarded(std::move(function)));
}

std::function<void()> InstanceBoundary::guarded(std::function<void()> function) const
{
    return [life = std::shared_ptr<const Lifetime>(lifetime), function = std::move(function)]
    {
        if (life->open.load() && function)
            function();
    };
}

std::function<void(const juce::String&)>
InstanceBoundary::guarded(std::function<void(const juce::String&)> function) const
{
    return [life = std::shared_ptr<const Lifetime>(lifetime),
            function = std::move(function)](const juce::String& text)
    {
        if (life->open.load() && function)
            function(text);
    };
}

void InstanceBoundary::close()
{
    lifetime->open.store(false);
}

bool InstanceBoundary::isOpen() const noexcept
{
    return lifetime->open.load();
}
