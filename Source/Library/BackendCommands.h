#pragma once

#include "Library/LibraryRecords.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <variant>
#include <vector>

// Requests that any thread may make of the library worker. They travel by value through the
// worker's queue and carry no reply: their effects come back through the next snapshots. The
// position of each record in BackendCommand is the command's number and must not change.

struct AddRootCmd
{
    juce::String path;
    // Only a folder that was a root before and was not removed since: the command is ignored
    // unless the library already holds rows directly below the folder.
    bool onlyWhenInLibrary = false;
};

struct RemoveRootCmd
{
    juce::String path;
};

// The folder shown by the IR list; empty for none.
struct SetViewPathCmd
{
    juce::String path;
};

struct SetSearchTermCmd
{
    juce::String term;
    bool includePaths = false;
};

struct SetSearchScopeCmd
{
    SearchScope scope{};
};

struct SetSearchActiveCmd
{
    bool active = false;
};

// 0 all IRs, 1 favourites, 2 recently used.
struct SetFilterCmd
{
    int filter = 0;
};

// direction: 0 ascending, 1 descending.
struct SetSortOrderCmd
{
    int column = 0;
    int direction = 0;
};

struct SetFavouriteCmd
{
    juce::String pathHash;
    bool favourite = false;
};

struct RecordRecentlyUsedCmd
{
    juce::String pathHash;
};

// The IR shown by the slot inspector; three empty texts for none.
struct SetInfoIRCmd
{
    juce::String pathHash;
    juce::String contentHash;
    juce::String fileName;
};

struct RefreshCmd
{
};

struct FileAddedCmd
{
    juce::String path;
};

struct FileDeletedCmd
{
    juce::String path;
};

struct FileModifiedCmd
{
    juce::String path;
};

struct FileMovedCmd
{
    juce::String oldPath;
    juce::String newPath;
};

// Path digests of the rows the IR list shows.
struct SetVisiblePathHashesCmd
{
    std::vector<juce::String> pathHashes;
};

struct QueryAnalysisDataCmd
{
    std::vector<juce::String> contentHashes;
};

struct SetDawSampleRateCmd
{
    double sampleRate = 0.0;
};

struct SetDuplicateVisibilityCmd
{
    DuplicateVisibility visibility{};
};

struct SetHideDemoPackCmd
{
    bool hide = false;
};

struct RelocateRootCmd
{
    juce::String oldPath;
    juce::String newPath;
};

// Every library file whose content digest is the given one (folders never match), in the database's
// order. The worker calls reply on its own thread, with an empty list when none match or the query
// fails; the caller carries the answer to where it is wanted.
struct FindByContentHashCmd
{
    juce::String contentHash;
    std::function<void(std::vector<IREntry>)> reply;
};

// A list is awaited: the worker publishes one after the commands sent before this one, even when
// they changed nothing, and the list carries the request's number (IRListSnapshot::request). Numbers
// come from FileBrowserBackend::newListRequest.
struct ListRequestCmd
{
    uint64_t request = 0;
};

using BackendCommand =
    std::variant<AddRootCmd, RemoveRootCmd, SetViewPathCmd, SetSearchTermCmd, SetSearchScopeCmd,
                 SetSearchActiveCmd, SetFilterCmd, SetSortOrderCmd, SetFavouriteCmd, RecordRecentlyUsedCmd,
                 SetInfoIRCmd, RefreshCmd, FileAddedCmd, FileDeletedCmd, FileModifiedCmd, FileMovedCmd,
                 SetVisiblePathHashesCmd, QueryAnalysisDataCmd, SetDawSampleRateCmd,
                 SetDuplicateVisibilityCmd, SetHideDemoPackCmd, RelocateRootCmd, FindByContentHashCmd,
                 ListRequestCmd>;
