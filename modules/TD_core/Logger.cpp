/*
 * Counts holders under one mutex: the step from 0 to 1 installs the shared logger and the step
 * from 1 to 0 takes it out, so holders created or destroyed on different threads cannot interleave
 * count and switch.
 */
#include "TD_core/Logger.h"

#include <mutex>

namespace td
{
namespace
{
std::mutex holdersLock;
int numHolders = 0;
} // namespace

void Logger::logMessage(const juce::String&) {}

Logger& Logger::getShared()
{
    static Logger shared;
    return shared;
}

Logger::Holder::Holder()
{
    const std::lock_guard<std::mutex> lock(holdersLock);
    if (numHolders++ == 0)
        juce::Logger::setCurrentLogger(&getShared());
}

Logger::Holder::~Holder()
{
    const std::lock_guard<std::mutex> lock(holdersLock);
    if (--numHolders == 0 && juce::Logger::getCurrentLogger() == &getShared())
        juce::Logger::setCurrentLogger(nullptr);
}

int Logger::getNumHolders()
{
    const std::lock_guard<std::mutex> lock(holdersLock);
    return numHolders;
}
} // namespace td
