/*
 * Brings work from any thread to the message thread and stops it when the instance closes. Work
 * queued by post goes through guarded, whose wrapper holds its own reference to the lifetime flag
 * and can therefore test it after the instance is gone. handOff keeps a change pending until it is
 * applied and compares pointers to see whether a newer one has taken its place; apply itself runs
 * outside sharedLock.
 */
#include "Common/InstanceBoundary.h"

#include "td_base/MessageThread.h"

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
    return td::isMessageThread();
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
    // Shared with the queued message, which may still come up after the caller has run the
    // function itself and returned.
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
        // The exchange lets one side win. If the message thread has already claimed the call, the
        // caller goes on waiting for done instead of running the function a second time.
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

void InstanceBoundary::publish(std::shared_ptr<const SavedState> state)
{
    const std::lock_guard<std::mutex> lock(sharedLock);
    // The old state leaves in the parameter, which outlives the lock, so freeing its trees does
    // not keep other threads waiting.
    std::swap(published, state);
}

std::shared_ptr<const InstanceBoundary::SavedState> InstanceBoundary::getPublished() const
{
    const std::lock_guard<std::mutex> lock(sharedLock);
    return published;
}

void InstanceBoundary::handOff(std::shared_ptr<const Pending> change, std::function<void()> apply)
{
    if (isMessageThread())
    {
        // Applied at once; whatever was still pending is replaced by it.
        {
            const std::lock_guard<std::mutex> lock(sharedLock);
            // Cleared before applying, so that a change queued earlier no longer finds itself
            // pending and is skipped.
            pending.reset();
        }
        apply();
        return;
    }

    {
        const std::lock_guard<std::mutex> lock(sharedLock);
        pending = change;
    }

    post(
        [this, change, apply = std::move(apply)]
        {
            // When A and then B are handed off, A's turn finds B pending and returns, and B's turn
            // applies.
            if (getPending() != change)
                return; // replaced by a later change, or applied at once meanwhile
            apply();
            const std::lock_guard<std::mutex> lock(sharedLock);
            // Compared again because another thread may have handed off a newer change during
            // apply, and that one must stay pending.
            if (pending == change)
                pending.reset();
        });
}

std::shared_ptr<const InstanceBoundary::Pending> InstanceBoundary::getPending() const
{
    const std::lock_guard<std::mutex> lock(sharedLock);
    return pending;
}

void InstanceBoundary::close()
{
    lifetime->open.store(false);
}

bool InstanceBoundary::isOpen() const noexcept
{
    return lifetime->open.load();
}
