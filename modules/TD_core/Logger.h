#pragma once

#include <juce_core/juce_core.h>

namespace td
{
// The process logger our processors install: it swallows every message, so that nothing JUCE or a
// library writes through juce::Logger reaches the host's console or log files.
//
// juce::Logger's current logger is one pointer for the whole process, while every plug-in instance
// comes and goes on its own. So there is one logger, shared by all instances: the first instance to
// hold it makes it current and the last one to let go removes it again (unless another logger has
// been made current meanwhile). The logger itself lives as long as the library, so a message written
// on another thread while the last instance goes never reaches freed memory.
class Logger : public juce::Logger
{
public:
    void logMessage(const juce::String& message) override;

    // The one shared logger.
    static Logger& getShared();

    // Holds the shared logger current for as long as it exists.
    class Holder
    {
    public:
        Holder();
        ~Holder();

        Logger& get() const { return getShared(); }

    private:
        JUCE_DECLARE_NON_COPYABLE(Holder)
    };

    // How many holders exist now.
    static int getNumHolders();
};
} // namespace td
