#pragma once

#include "Library/Database/SqlStatement.h"
#include "Library/LibraryRecords.h"

#include <string>

// The two result-row shapes of the library database and their readers, kept side by side so that
// a column list and the code that reads it cannot drift apart.
//
// File row: the 13 columns of `files`. Joined IR row: those, then six columns of the content's
// analysis row through a LEFT OUTER JOIN, which are all NULL while the content has no analysis.
namespace sqlpp_tables
{
inline constexpr int fileRowColumnCount = 13;
inline constexpr int joinedRowColumnCount = 19;

// "files.id, files.path, ..., files.detectedBitDepth"
extern const std::string fileRowColumns;
// fileRowColumns, then "analysis.creator, ..., analysis.infoUrl"
extern const std::string joinedRowColumns;
// "files LEFT OUTER JOIN analysis ON files.contentHash = analysis.contentHash"
extern const std::string joinedTables;
// Rows that are usable IR files: "files.isDir = 0 AND files.isValidIR = 1"
extern const std::string irFileCondition;

// A folder and the bounds of everything below it as a byte range: every path that begins with
// folder + "/" lies in [folder + "/", folder + "0"), since "0" is the byte after "/". Exact and
// case-sensitive, unlike LIKE; "%", "_" and "\" are ordinary characters, and a sibling such as
// folder + "2" lies outside. Bound as ?1 folder, ?2 lower, ?3 upper.
struct FolderRange
{
    explicit FolderRange(const juce::String& path)
        : folder(path)
        , lower(path + "/")
        , upper(path + "0")
    {
    }

    juce::String folder;
    juce::String lower;
    juce::String upper;
};

// The folder's own row or any row below it, by path (?1 folder, ?2 lower, ?3 upper).
extern const std::string pathInFolderOrBelow;
// Rows whose parent folder is the folder or lies below it (?1 folder, ?2 lower, ?3 upper).
extern const std::string parentInFolderOrBelow;

// Reads a file row standing at the given first column of the statement's current row. NULL texts
// read as empty, NULL numbers as 0, a NULL isDir as a file and a NULL isValidIR as valid.
IREntry readFilesRow(sqlpp_wrapper::Row row, int firstColumn = 0);

// Reads a joined IR row: the file row, then creator, collection, sample rate, bit depth, channel
// count and info link (empty or 0 when the content has no analysis row).
IREntry readJoinedRow(sqlpp_wrapper::Row row, int firstColumn = 0);
} // namespace sqlpp_tables
