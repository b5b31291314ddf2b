/*
 * Gives a fuzz process a throwaway home folder and a running JUCE, and takes both down again. The
 * folder, the release list and the JUCE lifetime are function-local statics, built on first use.
 * initialiseProcess has to run before writeInputFile, which builds its path from the folder.
 */
#include "FuzzSupport.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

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

std::vector<std::function<void()>>& releases()
{
    static std::vector<std::function<void()>> list;
    return list;
}

// Null until initialiseProcess has run. Being a plain pointer, it is not deleted by static
// destruction.
juce::ScopedJuceInitialiser_GUI*& juceLifetime()
{
    static juce::ScopedJuceInitialiser_GUI* initialiser = nullptr;
    return initialiser;
}

} // namespace

void dispatchPendingMessages()
{
    // The cap ends the loop even when handlers keep posting new messages.
    for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

void releaseAtExit(std::function<void()> release)
{
    releases().push_back(std::move(release));
}

void shutDownProcess()
{
    if (juceLifetime() == nullptr)
        return; // no input was given
    auto& list = releases();
    while (!list.empty())
    {
        // Taken off the list before it runs, so a release may register another, which then runs
        // next.
        auto release = std::move(list.back());
        list.pop_back();
        release();
    }
    dispatchPendingMessages();
    // Leaves null behind, so a second call returns at the top.
    delete std::exchange(juceLifetime(), nullptr);
    juce::File(processFolder()).deleteRecursively();
}

void initialiseProcess()
{
    static std::once_flag done;
    std::call_once(done,
                   []
                   {
                       // A writable array, because mkdtemp fills in the X's in place.
                       char pattern[] = "/tmp/varo-fuzz-XXXXXX";
                       if (::mkdtemp(pattern) == nullptr)
                           std::abort();

                       processFolder() = pattern;
                       ::setenv("HOME", pattern, 1);
                       ::setenv("XDG_CONFIG_HOME", (processFolder() + "/.config").c_str(), 1);
                       ::setenv("XDG_DATA_HOME", (processFolder() + "/.local/share").c_str(), 1);
                       ::setenv("XDG_DOCUMENTS_DIR", (processFolder() + "/Documents").c_str(), 1);

                       // Lives until shutDownProcess, or for the whole process under libFuzzer.
                       juceLifetime() = new juce::ScopedJuceInitialiser_GUI();
                       // Registered after the folder string was built, so the string still exists
                       // when this runs.
                       std::atexit([] { juce::File(processFolder()).deleteRecursively(); });
                   });
}

juce::File writeInputFile(const uint8_t* data, size_t size, const juce::String& extension)
{
    const auto file = juce::File(processFolder()).getChildFile("input." + extension);
    file.replaceWithData(data, size);
    return file;
}

const juce::StringArray& audioExtensions()
{
    // Order matters: a first byte of 9 picks 9 % 8 = 1, "aiff", so changing the list changes what
    // stored inputs exercise.
    static const juce::StringArray extensions{"wav", "aiff", "flac", "ogg", "mp3", "aif", "wave", "txt"};
    return extensions;
}
} // namespace VARO::Fuzz
