/*
 * Spells out the column lists, join and conditions from which library SELECTs are put together,
 * and turns result rows back into IREntry values. Columns are read by position, so a list, the
 * offsets in its reader and the column count in the header have to change together. The joined
 * reader hands the front of its row to the file reader, which works because the joined list begins
 * with the file list.
 */
#include "Library/Database/LibraryRows.h"

namespace sqlpp_tables
{
const std::string fileRowColumns = "files.id, files.path, files.pathHash, files.name, files.parentDir, "
                                   "files.contentHash, files.isDir, files.isValidIR, files.lastModified, "
                                   "files.fileSize, files.normalizedPath, files.detectedSampleRate, "
                                   "files.detectedBitDepth";

// Has to stay below fileRowColumns: strings in one source file are initialized in the order of
// their definitions, and this one copies the other at start-up.
const std::string joinedRowColumns = fileRowColumns + ", analysis.creator, analysis.collection, "
                                                      "analysis.sampleRate, analysis.bitDepth, "
                                                      "analysis.numChannels, analysis.infoUrl";

const std::string joinedTables = "files LEFT OUTER JOIN analysis ON files.contentHash = analysis.contentHash";

const std::string irFileCondition = "files.isDir = 0 AND files.isValidIR = 1";

const std::string pathInFolderOrBelow = "(files.path = ?1 OR (files.path >= ?2 AND files.path < ?3))";

const std::string parentInFolderOrBelow =
    "(files.parentDir = ?1 OR (files.parentDir >= ?2 AND files.parentDir < ?3))";

IREntry readFilesRow(sqlpp_wrapper::Row row, int first)
{
    IREntry entry;
    entry.id = row.int64At(first + 0);
    entry.path = row.textAt(first + 1);
    entry.pathHash = row.textAt(first + 2);
    entry.name = row.textAt(first + 3);
    entry.parentDir = row.textAt(first + 4);
    entry.contentHash = row.textAt(first + 5);
    entry.isDir = row.int64At(first + 6, 0) != 0;
    entry.isValidIR = row.int64At(first + 7, 1) != 0;
    entry.lastModified = row.int64At(first + 8);
    entry.fileSize = row.int64At(first + 9);
    entry.normalizedPath = row.textAt(first + 10);
    entry.detectedSampleRate = row.textAt(first + 11);
    entry.detectedBitDepth = row.textAt(first + 12);
    return entry;
}

IREntry readJoinedRow(sqlpp_wrapper::Row row, int first)
{
    auto entry = readFilesRow(row, first);
    // Offsets 13 to 18 follow the file row's 0 to 12. With first = 0 the info link is column 18,
    // the last of the 19.
    entry.creator = row.textAt(first + 13);
    entry.collection = row.textAt(first + 14);
    entry.sampleRate = row.doubleAt(first + 15);
    entry.bitDepth = row.intAt(first + 16);
    entry.numChannels = row.intAt(first + 17);
    entry.infoUrl = row.textAt(first + 18);
    return entry;
}
} // namespace sqlpp_tables
