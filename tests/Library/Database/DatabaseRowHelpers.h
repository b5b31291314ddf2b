#pragma once

#include "Library/Database/FileBrowserDatabase.h"
#include "Library/Database/LibraryRows.h"
#include "Library/Database/SqlStatement.h"

#include <map>
#include <string>
#include <vector>

// Plain-SQL access to a library database for tests, so that fixtures and checks do not depend on
// the operations under test.
namespace VARO::Test
{
// Stores file rows as the scanner would, in one transaction; a NULL digest for an empty one.
inline void storeRows(FileBrowserDatabase& database, const std::vector<IREntry>& entries)
{
    const auto& connection = database.sqlppConnection;
    connection.execute("BEGIN");
    auto insert = connection.prepare(
        "INSERT INTO files (path, pathHash, name, parentDir, contentHash, isDir, isValidIR, lastModified,"
        " fileSize, normalizedPath, detectedSampleRate, detectedBitDepth)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    for (const auto& entry : entries)
    {
        insert.bindAll(entry.path, entry.pathHash, entry.name, entry.parentDir, entry.contentHash,
                       entry.isDir, entry.isValidIR, entry.lastModified, entry.fileSize, entry.normalizedPath,
                       entry.detectedSampleRate, entry.detectedBitDepth);
        if (entry.contentHash.isEmpty())
            insert.bind(5, nullptr);
        insert.run();
        insert.reset();
    }
    connection.execute("COMMIT");
}

// A bare analysis row (no spectrum data) for a content digest.
inline void storeAnalysisRow(FileBrowserDatabase& database, const juce::String& contentHash,
                             const juce::String& creator = {}, const juce::String& collection = {})
{
    database.sqlppConnection.execute(
        "INSERT INTO analysis (contentHash, creator, collection) VALUES (?1, ?2, ?3)", contentHash, creator,
        collection);
}

// The first column of the first row of a query, as an integer (0 without a row).
template <typename... Values>
juce::int64 queryInteger(const FileBrowserDatabase& database, const std::string& sql, const Values&... values)
{
    auto statement = database.sqlppConnection.prepare(sql);
    statement.bindAll(values...);
    return statement.step() ? statement.int64At(0) : 0;
}

// The first column of every row of a query, as texts.
template <typename... Values>
std::vector<juce::String> queryTexts(const FileBrowserDatabase& database, const std::string& sql,
                                     const Values&... values)
{
    auto statement = database.sqlppConnection.prepare(sql);
    statement.bindAll(values...);
    std::vector<juce::String> texts;
    while (statement.step())
        texts.push_back(statement.textAt(0));
    return texts;
}

// Every files row, keyed by path.
inline std::map<juce::String, IREntry> allRowsByPath(const FileBrowserDatabase& database)
{
    auto statement =
        database.sqlppConnection.prepare("SELECT " + sqlpp_tables::fileRowColumns + " FROM files");
    std::map<juce::String, IREntry> rows;
    while (statement.step())
    {
        auto entry = sqlpp_tables::readFilesRow(statement);
        rows.emplace(entry.path, entry);
    }
    return rows;
}

inline std::vector<juce::String> pathsOf(const std::vector<IREntry>& entries)
{
    std::vector<juce::String> paths;
    for (const auto& entry : entries)
        paths.push_back(entry.path);
    return paths;
}

// The ids of the full-text entries that match a search word as a prefix.
inline std::vector<juce::String> fullTextMatches(const FileBrowserDatabase& database,
                                                 const juce::String& word)
{
    return queryTexts(database, "SELECT rowid FROM files_fts WHERE files_fts MATCH ?1", "\"" + word + "\"*");
}
} // namespace VARO::Test
