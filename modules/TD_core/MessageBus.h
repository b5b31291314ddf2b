#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <variant>
#include <vector>

namespace TarnelDigital::Messages
{
// A listener of one message type. The plain kind (MessageListener<Message>) hears posts to its own
// instance and posts to all instances; the handling kind (MessageListener<const Message&>) hears
// only posts to the first handler and says whether it handled the message.
template <typename MessageType> class MessageListener
{
public:
    virtual ~MessageListener() = default;
    virtual void handleMessage(const MessageType& message) = 0;
};

template <typename MessageType> class MessageListener<const MessageType&>
{
public:
    virtual ~MessageListener() = default;
    virtual bool handleMessage(const MessageType& message) = 0;
};

// An error report with an optional payload.
template <typename Payload> struct GenericErrorMessage
{
    juce::String message;
    Payload payload{};
};

// An in-process publish-and-subscribe channel; every plug-in instance owns one. Every bus alive in
// the process is listed in one registry, so a message can go to one instance's listeners or to
// every instance's. A post never delivers at once: the message travels in a call queued on the
// message thread and is delivered there.
//
// Buses may be made, destroyed and posted to on any thread; subscribing and delivery belong to the
// message thread. Listener lists are keyed by a serial number that no later bus reuses, so a
// message addressed to a bus that is gone by delivery time is dropped, and a new bus that happens to
// get the old one's address never sees the old one's messages or listeners.
class MessageBus
{
public:
    enum DistributionType : int
    {
        ThisInstance = 0, // the posting bus's plain listeners
        AllInstances = 1, // the plain listeners of every bus
        FirstHandler = 2  // the handling listeners of every bus, until one has handled it
    };

    MessageBus();
    ~MessageBus();

    static void unregisterInstance(MessageBus* bus);
    static std::set<MessageBus*> getAllInstances();

    // This bus's list of listeners for that type (for a const reference type: the handling kind).
    // Message thread only.
    template <typename MessageType> juce::ListenerList<MessageListener<MessageType>>& getListenersFor()
    {
        return listenersFor<MessageType>(serial);
    }

    // Calls every plain listener of this bus for that type, in list order.
    template <typename MessageType> void notifyListeners(const MessageType& message)
    {
        notifySerial(serial, message);
    }

    template <typename MessageType> void post(MessageType message, DistributionType distribution)
    {
        auto owned = std::make_shared<MessageType>(std::move(message));
        const auto sender = serial;
        juce::MessageManager::callAsync(
            [owned, sender, distribution]
            {
                if (distribution == AllInstances)
                {
                    for (const auto& [bus, busSerial] : registeredBuses())
                        notifySerial(busSerial, *owned);
                }
                else if (distribution == FirstHandler)
                {
                    for (const auto& [bus, busSerial] : registeredBuses())
                    {
                        bool handled = false;
                        forEachInOrder(listenersFor<const MessageType&>(busSerial),
                                       [&handled, &owned](MessageListener<const MessageType&>& listener)
                                       {
                                           handled = listener.handleMessage(*owned);
                                           return !handled;
                                       });
                        if (handled)
                            break;
                    }
                }
                else if (isRegistered(sender))
                {
                    notifySerial(sender, *owned);
                }
            });
    }

private:
    // Calls the listeners from the first added to the last, skipping any that a listener removed on
    // the way, until the callback returns false. (juce::ListenerList::call walks from the last.)
    template <typename ListenerType, typename Callback>
    static void forEachInOrder(juce::ListenerList<ListenerType>& list, Callback&& callback)
    {
        const auto snapshot = list.getListeners();
        for (auto* listener : snapshot)
            if (list.contains(listener) && !callback(*listener))
                return;
    }

    // The registry as (bus, serial) pairs, ordered by bus address, copied under the registry lock.
    static std::vector<std::pair<MessageBus*, std::uint64_t>> registeredBuses();
    static bool isRegistered(std::uint64_t busSerial);

    template <typename MessageType>
    static juce::ListenerList<MessageListener<MessageType>>& listenersFor(std::uint64_t busSerial)
    {
        static std::map<std::uint64_t, juce::ListenerList<MessageListener<MessageType>>> lists;
        return lists[busSerial];
    }

    template <typename MessageType>
    static void notifySerial(std::uint64_t busSerial, const MessageType& message)
    {
        forEachInOrder(listenersFor<MessageType>(busSerial),
                       [&message](MessageListener<MessageType>& listener)
                       {
                           listener.handleMessage(message);
                           return true;
                       });
    }

    const std::uint64_t serial;

    JUCE_DECLARE_NON_COPYABLE(MessageBus)
};

using ErrorMessage = GenericErrorMessage<std::monostate>;
} // namespace TarnelDigital::Messages
