#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// What the fuzz targets share. Each target defines LLVMFuzzerTestOneInput; built with libFuzzer it
// is driven by the fuzzer, otherwise ReplayMain.cpp feeds it every file of the folders it is given.
namespace VARO::Fuzz
{
// Once per process: HOME and the XDG folders in a fresh temporary folder (nothing touches a real
// profile), and JUCE's message manager on the calling thread.
void initialiseProcess();

// Delivers the messages posted so far on the message thread, a bounded number of them.
void dispatchPendingMessages();

// Writes the input to a file with the given extension in the process's own temporary folder,
// replacing the previous one.
juce::File writeInputFile(const uint8_t* data, size_t size, const juce::String& extension);

// The extensions a file-reading target picks from with its first input byte.
const juce::StringArray& audioExtensions();
} // namespace VARO::Fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
