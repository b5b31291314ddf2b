#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// What the fuzz targets share. Each target defines LLVMFuzzerTestOneInput; built with libFuzzer it
// is driven by the fuzzer, otherwise ReplayMain.cpp feeds it every file of the folders it is given.
namespace VARO::Fuzz
{
// Once per process: HOME and the XDG folders in a fresh temporary folder (nothing touches a real
// profile), and JUCE's message manager on the calling thread.
void initialiseProcess();

// The replay's end, on the message thread and before any static is destroyed: runs the releases
// (newest first), delivers what they posted, shuts JUCE down (its timer thread and message manager)
// and removes the temporary folder. Under libFuzzer the process ends without it.
void shutDownProcess();

// Run by shutDownProcess.
void releaseAtExit(std::function<void()> release);

// An object a target keeps for the whole process, as a host keeps its plug-in: deleted by
// shutDownProcess, so the threads it started are joined while JUCE still runs.
template <typename Object> Object* keepForProcess(std::unique_ptr<Object> object)
{
    auto* kept = object.release();
    releaseAtExit([kept] { delete kept; });
    return kept;
}

// Delivers the messages posted so far on the message thread, a bounded number of them.
void dispatchPendingMessages();

// Writes the input to a file with the given extension in the process's own temporary folder,
// replacing the previous one.
juce::File writeInputFile(const uint8_t* data, size_t size, const juce::String& extension);

// The extensions a file-reading target picks from with its first input byte.
const juce::StringArray& audioExtensions();
} // namespace VARO::Fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
