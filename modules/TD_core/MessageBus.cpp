/*
 * Keeps the process-wide registry of live buses that posted messages consult at delivery time. A
 * bus enters it with a fresh serial on construction and leaves it on destruction. One lock guards
 * each access, and lists of buses are handed out as copies.
 */
#include "TD_core/MessageBus.h"

#include <atomic>

namespace TarnelDigital::Messages
{
namespace
{
struct Registry
{
    juce::CriticalSection lock;
    std::map<MessageBus*, std::uint64_t> buses; // bus -> its serial
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::uint64_t nextSerial()
{
    static std::atomic<std::uint64_t> counter{0};
    // The first serial is 1. The counter is atomic because a serial is drawn before the registry
    // lock is taken.
    return ++counter;
}
} // namespace

MessageBus::MessageBus()
    : serial(nextSerial())
{
    auto& r = registry();
    const juce::ScopedLock scope(r.lock);
    r.buses[this] = serial;
}

MessageBus::~MessageBus()
{
    unregisterInstance(this);
}

void MessageBus::unregisterInstance(MessageBus* bus)
{
    auto& r = registry();
    const juce::ScopedLock scope(r.lock);
    r.buses.erase(bus);
}

std::set<MessageBus*> MessageBus::getAllInstances()
{
    auto& r = registry();
    const juce::ScopedLock scope(r.lock);
    std::set<MessageBus*> buses;
    for (const auto& [bus, busSerial] : r.buses)
        buses.insert(bus);
    return buses;
}

std::vector<std::pair<MessageBus*, std::uint64_t>> MessageBus::registeredBuses()
{
    auto& r = registry();
    const juce::ScopedLock scope(r.lock);
    // Returning a copy lets delivery loop without the lock, so a listener may create or destroy
    // buses meanwhile.
    return {r.buses.begin(), r.buses.end()};
}

bool MessageBus::isRegistered(std::uint64_t busSerial)
{
    auto& r = registry();
    const juce::ScopedLock scope(r.lock);
    for (const auto& [bus, s] : r.buses)
        if (s == busSerial)
            return true;
    return false;
}
} // namespace TarnelDigital::Messages
