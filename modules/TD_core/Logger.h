#pragma once

#include <juce_core/juce_core.h>

namespace td
{
// The process logger our processors install: it swallows every message, so that nothing JUCE or a
// library writes through juce::Logger reaches the host's console or log files.
class Logger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override;
};
} // namespace td
