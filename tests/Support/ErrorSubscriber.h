#pragma once

#include "Support/TestSupport.h"
#include "TD_core/MessageBus.h"

namespace VARO::Test
{
// Every error an instance reports on its message bus, as the main view would show it.
struct ErrorSubscriber : TarnelDigital::Messages::MessageListener<TarnelDigital::Messages::ErrorMessage>
{
    explicit ErrorSubscriber(TarnelDigital::Messages::MessageBus& busToUse)
        : bus(busToUse)
    {
        bus.getListenersFor<TarnelDigital::Messages::ErrorMessage>().add(this);
    }
    ~ErrorSubscriber() override { bus.getListenersFor<TarnelDigital::Messages::ErrorMessage>().remove(this); }
    void handleMessage(const TarnelDigital::Messages::ErrorMessage& message) override
    {
        errors.add(message.message);
    }

    // The errors reported so far (posted ones delivered first), one per line; forgets them.
    juce::String next()
    {
        deliverPostedMessages();
        const auto all = errors.joinIntoString("\n");
        errors.clear();
        return all;
    }

    TarnelDigital::Messages::MessageBus& bus;
    juce::StringArray errors;
};
} // namespace VARO::Test
