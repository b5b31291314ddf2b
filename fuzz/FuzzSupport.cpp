#include "FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace VARO::Fuzz
{
namespace
{
std::string& processFolder()
{
    static std::string folder;
    return folder;
}
} // namespace

void initialiseProcess()
{
    static std::once_flag done;
    std::call_once(done,
                   []
                   {
                       char pattern[] = "/tmp/varo-fuzz-XXXXXX";
                       if (::mkdtemp(pattern) == nullptr)
                           std::abort();

                       processFolder() = pattern;
                       ::setenv("HOME", pattern, 1);
                       ::setenv("XDG_CONFIG_HOME", (processFolder() + "/.config").c_str(), 1);
                       ::setenv("XDG_DATA_HOME", (processFolder() + "/.local/share").c_str(), 1);
                       ::setenv("XDG_DOCUMENTS_DIR", (processFolder() + "/Documents").c_str(), 1);

                       // Lives for the whole process: the targets keep JUCE objects in statics.
                       new juce::ScopedJuceInitialiser_GUI();
                       std::atexit([] { juce::File(processFolder()).deleteRecursively(); });
                   });
}

void dispatchPendingMessages()
{
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

juce::File writeInputFile(const uint8_t* data, size_t size, const juce::String& extension)
{
    const auto file = juce::File(processFolder()).getChildFile("input." + extension);
    file.replaceWithData(data, size);
    return file;
}

const juce::StringArray& audioExtensions()
{
    static const juce::StringArray extensions{"wav", "aiff", "flac", "ogg", "mp3", "aif", "wave", "txt"};
    return extensions;
}
} // namespace VARO::Fuzz
