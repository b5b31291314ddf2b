#pragma once

#include <juce_core/juce_core.h>

// Replaces a damaged library database with a new one. Only the leader does it, with every
// connection of its own to the file closed:
//  1. the file and its "-wal" and "-shm" are renamed to "<file>.damaged-<UTC time>" (plus "-wal",
//     "-shm"), so that no connection opened by path reaches them again while those still open on
//     them go on reading them (followers reopen when they see the file replaced);
//  2. the damaged copy is opened read-only and the favourites and recently used IRs whose rows can
//     still be read are copied, row by row, into a new database of the current schema built beside
//     it, which is then renamed into place whole;
//  3. only the newest copiesKept damaged copies are kept.
// A copy that cannot be read at all still yields a new, empty library. The library's rows come back
// with the next scan of its roots.
class LibraryRecovery
{
public:
    static constexpr const char* damagedInfix = ".damaged-";
    static constexpr const char* rebuildSuffix = ".rebuilding";
    static constexpr int defaultCopiesKept = 3;

    struct Outcome
    {
        // Whether the damaged file was set aside and a new library put in its place.
        bool replaced = false;
        // Where the damaged file is kept (empty when it could not be moved).
        juce::String keptAs;
        int favouritesKept = 0;
        int recentKept = 0;
        // Why the file could not be replaced, or what of the copy could not be read.
        juce::String problem;
    };

    // now: the time that names the damaged copy.
    static Outcome replaceDamaged(const juce::String& databasePath, juce::Time now,
                                  int copiesKept = defaultCopiesKept);

    // The name the damaged copy of databasePath takes at the given time, before any number is
    // added to make it unique.
    static juce::String damagedName(const juce::String& databasePath, juce::Time now);

    // The damaged copies kept beside databasePath (without their "-wal" and "-shm"), oldest first.
    static juce::StringArray keptCopies(const juce::String& databasePath);
};
