/*
 * Exercises message buses that queue a post and deliver it later on the message thread. A post
 * travels to listeners on its own bus, to those on all live buses, or along the buses until a
 * listener reports it handled. The tests post, pump the message loop until a marker comes through,
 * then inspect what each listener recorded. They also cover lifetimes: buses destroyed and
 * listeners removed while a message is still queued.
 */
#include "Support/TestSupport.h"
#include "TD_core/MessageBus.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace MessageBusTestsFile
{
using namespace TarnelDigital::Messages;

namespace
{
struct Note
{
    int number = 0;
};

// Subscribes to the message by value and has no say in whether delivery continues. It records the
// thread as well as the number, so a test can tell where the handler ran.
struct PlainListener : MessageListener<Note>
{
    void handleMessage(const Note& note) override
    {
        received.push_back(note.number);
        onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    }
    std::vector<int> received;
    bool onMessageThread = false;
};

// Subscribes under const Note&, which is a separate listener list from Note on the same bus. Its
// return value tells a first-handler delivery whether to stop.
struct HandlingListener : MessageListener<const Note&>
{
    explicit HandlingListener(bool handles)
        : handles(handles)
    {
    }
    bool handleMessage(const Note& note) override
    {
        received.push_back(note.number);
        return handles;
    }
    bool handles;
    std::vector<int> received;
};

// Posts a marker after the message and runs the loop until the marker arrives, so every earlier
// post has been delivered.
void deliverPending()
{
    // The marker relies on the message queue keeping its order. A failed wait ends only this
    // helper, so the calling test carries on to its own checks.
    std::atomic<bool> done{false};
    juce::MessageManager::callAsync([&done] { done = true; });
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([&done] { return done.load(); }));
}

// Two buses, each with a plain and a handling listener that does not handle the message.
struct TwoBuses : ::testing::Test
{
    TwoBuses()
    {
        for (auto* bus : {&first, &second})
        {
            const auto index = bus == &first ? 0 : 1;
            bus->getListenersFor<Note>().add(&plain[index]);
            bus->getListenersFor<const Note&>().add(&handling[index]);
        }
    }
    // The destructor body runs before any member is destroyed, so buses and listeners are all
    // still alive while they are separated.
    ~TwoBuses() override
    {
        for (auto* bus : {&first, &second})
        {
            const auto index = bus == &first ? 0 : 1;
            bus->getListenersFor<Note>().remove(&plain[index]);
            bus->getListenersFor<const Note&>().remove(&handling[index]);
        }
    }

    // The buses are declared first, so they are built before the listeners and destroyed after
    // them.
    MessageBus first, second;
    PlainListener plain[2];
    HandlingListener handling[2]{HandlingListener(false), HandlingListener(false)};
};
} // namespace

TEST_F(TwoBuses, EachDistributionReachesItsListeners)
{
    struct Row
    {
        MessageBus::DistributionType distribution;
        bool plainFirst, plainSecond, handlingFirst, handlingSecond;
    };
    // Plain listeners hear the first two distributions and handling listeners only the third. The
    // last row casts a number outside the named values used here and expects it to act like
    // ThisInstance.
    const Row rows[] = {
        {MessageBus::ThisInstance, true, false, false, false},
        {MessageBus::AllInstances, true, true, false, false},
        {MessageBus::FirstHandler, false, false, true, true},
        {static_cast<MessageBus::DistributionType>(7), true, false, false, false},
    };

    int number = 0;
    for (const auto& row : rows)
    {
        // Each row posts a different number, so a late message from an earlier row cannot pass for
        // the current one.
        ++number;
        SCOPED_TRACE(number);
        for (auto& l : plain)
            l.received.clear();
        for (auto& l : handling)
            l.received.clear();

        first.post(Note{number}, row.distribution);
        EXPECT_TRUE(plain[0].received.empty()) << "a post never delivers at once";
        deliverPending();

        // Both sides are booleans: the listener must hold exactly this one number when the row
        // says so, and must not otherwise.
        EXPECT_EQ(plain[0].received == std::vector<int>{number}, row.plainFirst);
        EXPECT_EQ(plain[1].received == std::vector<int>{number}, row.plainSecond);
        EXPECT_EQ(handling[0].received == std::vector<int>{number}, row.handlingFirst);
        EXPECT_EQ(handling[1].received == std::vector<int>{number}, row.handlingSecond);
        // The total catches what the comparisons above let through. A listener that should hear
        // nothing but got the message twice also differs from the one-element vector, and only the
        // count reveals it.
        EXPECT_EQ(
            plain[0].received.size() + plain[1].received.size() + handling[0].received.size() +
                handling[1].received.size(),
            static_cast<size_t>(row.plainFirst + row.plainSecond + row.handlingFirst + row.handlingSecond));
    }
}

TEST_F(TwoBuses, FirstHandlerStopsAtTheFirstListenerThatHandlesIt)
{
    HandlingListener handler(true), later(false);
    // The fixture's listener is already on this bus, so the order becomes handling[0], handler,
    // later. Putting later on both buses shows whether the walk goes on past the handler.
    first.getListenersFor<const Note&>().add(&handler);
    first.getListenersFor<const Note&>().add(&later);
    second.getListenersFor<const Note&>().add(&later);

    // The post goes through the second bus although the handler sits on the first, so the walk has
    // to cover buses other than the sender.
    second.post(Note{5}, MessageBus::FirstHandler);
    deliverPending();

    // Buses are visited in registry order; the walk ends at the handler wherever it is.
    const bool firstVisitedFirst = std::less<MessageBus*>()(&first, &second);
    EXPECT_EQ(handler.received, std::vector<int>{5});
    EXPECT_EQ(handling[0].received, std::vector<int>{5}); // before the handler on its bus
    // Member order normally puts first at the lower address, but the test accepts either order. If
    // first leads, handling[0] declines, handler accepts, and the second bus is never visited.
    if (firstVisitedFirst)
    {
        EXPECT_TRUE(later.received.empty());
        EXPECT_TRUE(handling[1].received.empty());
    }
    else
    {
        // Here the second bus goes first and both its listeners decline. The walk then reaches
        // handler on the first bus and stops before the copy of later registered there.
        EXPECT_EQ(handling[1].received, std::vector<int>{5});
        EXPECT_EQ(later.received, std::vector<int>{5}); // once, on the second bus
    }

    // These listeners are locals and die before the fixture's destructor runs, so they must leave
    // the buses here.
    first.getListenersFor<const Note&>().remove(&handler);
    first.getListenersFor<const Note&>().remove(&later);
    second.getListenersFor<const Note&>().remove(&later);
}

TEST_F(TwoBuses, APostFromAWorkerThreadIsDeliveredOnTheMessageThread)
{
    std::thread worker([this] { first.post(Note{9}, MessageBus::ThisInstance); });
    // Joining before the loop runs works because posting only queues and does not wait for
    // delivery. The listener's vector is then filled and read on this one thread.
    worker.join();
    ASSERT_TRUE(VARO::Test::runMessageLoopUntil([this] { return !plain[0].received.empty(); }));
    EXPECT_EQ(plain[0].received, std::vector<int>{9});
    EXPECT_TRUE(plain[0].onMessageThread);
}

TEST(MessageBus, AMessageToABusDestroyedBeforeDeliveryIsDropped)
{
    PlainListener listener;
    {
        auto bus = std::make_unique<MessageBus>();
        bus->getListenersFor<Note>().add(&listener);
        bus->post(Note{1}, MessageBus::ThisInstance);
        // With the listener gone, only the queued message outlives the bus. The checks below then
        // tell whether it finds its way to another bus.
        bus->getListenersFor<Note>().remove(&listener);
    }
    // A new bus may take the old one's address; it must not receive the old one's message, and it
    // starts without the old one's listeners.
    PlainListener newcomer;
    MessageBus replacement;
    replacement.getListenersFor<Note>().add(&newcomer);
    EXPECT_EQ(replacement.getListenersFor<Note>().size(), 1);
    deliverPending();
    EXPECT_TRUE(listener.received.empty());
    EXPECT_TRUE(newcomer.received.empty());
    replacement.getListenersFor<Note>().remove(&newcomer);

    // The same with the bus's listener still subscribed when the bus goes.
    PlainListener stale;
    {
        MessageBus bus;
        bus.getListenersFor<Note>().add(&stale);
        bus.post(Note{2}, MessageBus::ThisInstance);
    }
    deliverPending();
    EXPECT_TRUE(stale.received.empty());
}

TEST(MessageBus, RegistryListsLiveBusesOnly)
{
    // This is a copy of the registry, so buses that already exist elsewhere do not disturb the
    // comparisons.
    const auto before = MessageBus::getAllInstances();
    auto bus = std::make_unique<MessageBus>();
    auto* address = bus.get();
    EXPECT_EQ(MessageBus::getAllInstances().count(address), 1u);

    // The made-up address serves only as a key to look up and must never be dereferenced.
    MessageBus::unregisterInstance(reinterpret_cast<MessageBus*>(0x10)); // not registered: nothing changes
    EXPECT_EQ(MessageBus::getAllInstances().size(), before.size() + 1);

    bus.reset();
    EXPECT_EQ(MessageBus::getAllInstances(), before);
}

TEST(MessageBus, ListenersRemovedBeforeDeliveryHearNothing)
{
    MessageBus bus;
    PlainListener listener;
    bus.getListenersFor<Note>().add(&listener);
    bus.getListenersFor<Note>().add(&listener); // added once only
    EXPECT_EQ(bus.getListenersFor<Note>().size(), 1);
    bus.post(Note{3}, MessageBus::AllInstances);
    // Removal happens after the post but before delivery. Hearing nothing shows that listeners are
    // looked up at delivery time, not captured when posting.
    bus.getListenersFor<Note>().remove(&listener);
    deliverPending();
    EXPECT_TRUE(listener.received.empty());

    ErrorMessage error{"Could not load the preset.", {}};
    // There is no result to compare here; the test passes if delivery to an empty listener list
    // completes normally.
    bus.post(std::move(error), MessageBus::ThisInstance); // nobody listens: dropped quietly
    deliverPending();
}
} // namespace MessageBusTestsFile
