#pragma once

#include <juce_core/juce_core.h>

// Recognises the parallel folder trees in which IR packs ship one IR per sample rate or bit depth
// (Cab A/44.1kHz/24bit/SM57.wav beside Cab A/96kHz/24bit/SM57.wav) from the folder names alone.
// No audio is read. Every function is pure and may run on any thread.
namespace IRDuplicateDetection
{
// The sample-rate and bit-depth patterns found in a folder name or a path. The texts are the
// matching entries of the pattern tables, exactly as written there; empty when nothing was found.
struct PathPattern
{
    juce::String sampleRatePattern;
    juce::String bitDepthPattern;
    bool hasSampleRate = false;
    bool hasBitDepth = false;
};

// The pattern tables, in the order they are tried: the first pattern a name contains wins.
const juce::StringArray& getFullHzPatterns();
const juce::StringArray& getShortSampleRatePatterns();
const juce::StringArray& getBitDepthPatterns();

// Whether the path names our own IR pack, whose folders state short rates without "Hz".
bool isPackPath(const juce::String& path);

// The patterns of one folder name (case is ignored). Short rates such as "44.1" count only when
// the name also holds "hz", or when packRule is on.
PathPattern analyzePathComponent(const juce::String& component, bool packRule);

// The patterns of the folders enclosing a file, nearest first, looking at most maxLevels folders
// up; the nearest folder wins for each property separately. The file name itself is never examined.
PathPattern extractPatternFromPath(const juce::String& path, int maxLevels);

// The grouping key of the rate and depth variants of one IR: the last ten path components (file
// name included) without the folders that state a rate or a depth, joined by "/" with their case
// kept. The file name is always kept.
juce::String getNormalizedPath(const juce::String& path);
} // namespace IRDuplicateDetection
