#include "TD_core/Logger.h"

namespace td
{
void Logger::logMessage(const juce::String&) {}
} // namespace td
