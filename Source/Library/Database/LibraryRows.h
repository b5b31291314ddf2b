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

// Reads a file row standing at the given first column of the statement's current row. NULL texts
// read as empty, NULL numbers as 0, a NULL isDir as a file and a NULL isValidIR as valid.
IREntry readFilesRow(sqlpp_wrapper::Row row, int firstColumn = 0);

// Reads a joined IR row: the file row, then creator, collection, sample rate, bit depth, channel
// count and info link (empty or 0 when the content has no analysis row).
IREntry readJoinedRow(sqlpp_wrapper::Row row, int firstColumn = 0);
} // namespace sqlpp_tables
