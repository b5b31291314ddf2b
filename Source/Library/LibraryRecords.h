#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// What happens to the non-preferred members of a duplicate group in the IR list. The senders use
// flagVariants (show every file) and hideVariants; the list builder treats any value other than
// untouched and hideVariants like flagVariants.
enum class DuplicateVisibility : int32_t
{
    untouched = 0,
    flagVariants = 1,
    hideVariants = 2
};

// What a search covers.
enum class SearchScope : int32_t
{
    currentFolder = 0,
    allIRs = 1
};

// One file or folder as the library knows it: a row of the files table, optionally joined with the
// analysis row of its content digest, plus the flags that only the IR list and the worker use.
// Copies share the strings' text, so entries are cheap to copy and each thread works on its own.
struct IREntry
{
    juce::int64 id = 0;
    juce::String name;
    juce::String path;
    juce::String pathHash;
    juce::String parentDir;
    juce::String contentHash;

    // Analysis of the IR's sound; defaults unless the row was read joined with its analysis.
    juce::String creator;
    juce::String collection;
    double sampleRate = 0.0;
    int bitDepth = 0;
    int numChannels = 0;
    juce::String infoUrl;

    bool favourite = false;
    bool isDir = false;
    bool isValidIR = true;
    juce::int64 lastModified = 0;
    juce::int64 fileSize = 0;
    juce::String normalizedPath;
    juce::String detectedSampleRate;
    juce::String detectedBitDepth;

    // List flags, never stored: the numerals of the slots holding this IR ("-1" for none), a
    // non-preferred duplicate, a file that cannot be reached.
    juce::String loadedSlot{"-1"};
    bool duplicateVariant = false;
    bool unavailable = false;

    // Whether the joined analysis row exists; set only when entries are read by path digests.
    bool hasAnalysis = false;
};

// The IR list as the worker publishes it. Shared by pointer; after delivery only the list view model
// rewrites the loadedSlot marks of its rows.
//
// A long list may go out first with only its leading rows (a few screens) in entries and complete
// false: the whole list follows as a later generation unless a newer list replaces it. listedCount
// is the number of rows of the whole list in either case.
struct IRListSnapshot
{
    std::vector<IREntry> entries;
    int listedCount = 0;
    bool complete = true;
    int totalFileCount = 0;
    bool scanning = false;
    int scanPhase = 0;
    int filesFound = 0;
    int filesScanned = 0;
    int filesEnriched = 0;
    int filesToEnrich = 0;
    uint64_t generation = 0;
    // The last list request the worker had taken when it built this list: the list answers that
    // request and every earlier one (0: none yet).
    uint64_t request = 0;
};

// One folder of the library tree; copying copies the whole subtree.
struct DirNode
{
    juce::String name;
    juce::String path;
    int irCount = 0;
    int subfolderCount = 0;
    bool scanning = false;
    bool missing = false;
    std::vector<DirNode> children;

    // Every field equal (texts case-sensitively) and the children equal pairwise, recursively.
    bool operator==(const DirNode& other) const;
};

// The folder tree as the worker publishes it; nobody changes it after delivery.
struct DirectorySnapshot
{
    std::vector<DirNode> roots;
    bool busy = false;
    uint64_t generation = 0;
};
