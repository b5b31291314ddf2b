// Content lookups, the enrichment queue, and the updates, deletions and relocation of file rows.

#include "Common/ExternalText.h"
#include "IR/ContentHash.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Library/Database/LibraryRows.h"
#include "Library/IRDuplicateDetection.h"

#include <string>

namespace
{
// Finds file rows by content digest, hands out the files that still wait for analysis, and
// updates, deletes or relocates rows of the files table. Single-row changes address a row by
// pathHash, the digest of its path, while contentHash ties the row to its analysis. Work on a
// whole folder takes its bounds from FolderRange. Changes that need several statements run inside
// a ScopedTransaction and last only if its commit is reached. After an error, reads fall back to
// the rows gathered so far or to zero, whereas writes return a failed juce::Result.
constexpr const char* contentReadErrorTitle = "Could not read the IR library.";

// Every valid IR file that still lacks a content digest, or whose digest has no analysis yet. Built
// on first use: the shared pieces are globals of another file.
const std::string& needsEnrichmentCondition()
{
    // The parentheses around the OR matter: without them the second half would also pick up rows
    // that fail irFileCondition.
    static const std::string condition =
        sqlpp_tables::irFileCondition +
        " AND (files.contentHash IS NULL"
        " OR NOT EXISTS (SELECT 1 FROM analysis WHERE analysis.contentHash = files.contentHash))";
    return condition;
}

using sqlpp_tables::FolderRange;

// The added slash keeps the match on whole folder names: root "/irs/a" covers "/irs/a/x.wav" but
// not "/irs/ab/x.wav". With no roots the answer is false.
bool isInsideAnyRoot(const juce::String& path, const std::vector<juce::String>& roots)
{
    for (const auto& root : roots)
        if (path == root || path.startsWith(root + "/"))
            return true;
    return false;
}

// sqlite3_errmsg describes the connection's latest failed call, so this must run before anything
// else uses db. The text is taken into the result before the caller's transaction guard rolls
// back.
juce::Result relocationFailure(sqlite3* db, const char* step)
{
    const auto* message = db != nullptr ? sqlite3_errmsg(db) : "database connection is not open";
    return juce::Result::fail(juce::String("updatePathPrefix: ") + step + ": " +
                              ExternalText::fromUTF8(message));
}

// What a relocation reads of each row before it writes any.
struct AffectedEntry
{
    // Relocation rewrites both path and pathHash, so id is the key that still finds the row for
    // the update.
    juce::int64 id = 0;
    juce::String pathHash;
    juce::String path;
    juce::String parentDir;
    bool isDir = false;
};
} // namespace

// ---- Content lookups and enrichment queue ---------------------------------------------------------

std::vector<IREntry> FileBrowserDatabase::queryByContentHash(const juce::String& contentHash) const
{
    std::vector<IREntry> entries;
    try
    {
        // Several paths can hold the same content, so this may return more than one row. In SQL a
        // NULL digest equals nothing, which keeps files without a digest out of the result.
        auto statement = sqlppConnection.prepare("SELECT " + sqlpp_tables::fileRowColumns +
                                                 " FROM files WHERE files.contentHash = ?1");
        statement.bind(1, contentHash);
        while (statement.step())
            entries.push_back(sqlpp_tables::readFilesRow(statement));
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(contentReadErrorTitle, "queryByContentHash", e);
    }
    return entries;
}

// There is no cursor: each call starts again at the lowest path. With three files waiting and a
// limit of 2, repeated calls return the same two until their digest and analysis are stored or
// they stop counting as valid IR files.
std::vector<IREntry> FileBrowserDatabase::queryFilesNeedingEnrichment(int limit) const
{
    std::vector<IREntry> entries;
    // The optional lets the statement be prepared in one try block and stepped in the next,
    // because a failed prepare is reported and a failed step is not.
    std::optional<sqlpp_wrapper::Statement> statement;
    try
    {
        statement.emplace(sqlppConnection.prepare("SELECT " + sqlpp_tables::fileRowColumns +
                                                  " FROM files WHERE " + needsEnrichmentCondition() +
                                                  " ORDER BY files.path ASC LIMIT ?1"));
    }
    catch (const sqlpp::exception&)
    {
        if (onError)
            onError(contentReadErrorTitle, "queryFilesNeedingEnrichment: prepare failed");
        return entries;
    }

    try
    {
        // A negative limit means no bound, as SQLite reads it.
        statement->bind(1, limit);
        while (statement->step())
            entries.push_back(sqlpp_tables::readFilesRow(*statement));
    }
    catch (const sqlpp::exception&)
    {
        // A failed step ends the batch with the rows read so far; the next batch asks again.
    }
    catch (const std::exception& e)
    {
        // Handlers are tried in order, so this one receives only exceptions that are not
        // sqlpp::exception, such as a failed allocation.
        reportReadError(contentReadErrorTitle, "queryFilesNeedingEnrichment", e);
    }
    return entries;
}

// Shares its condition with the queue query, so both agree on what is waiting. A result of 0 can
// also mean that the read failed.
int FileBrowserDatabase::countFilesNeedingEnrichment() const
{
    try
    {
        auto statement =
            sqlppConnection.prepare("SELECT COUNT(*) FROM files WHERE " + needsEnrichmentCondition());
        if (statement.step())
            return statement.intAt(0);
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(contentReadErrorTitle, "countFilesNeedingEnrichment", e);
    }
    return 0;
}

// ---- File row updates and deletions ---------------------------------------------------------------

juce::Result FileBrowserDatabase::setContentHash(const juce::String& pathHash,
                                                 const juce::String& contentHash)
{
    // Clearing the digest of a valid IR file puts it back into the enrichment queue, whose
    // condition accepts a NULL contentHash.
    try
    {
        auto statement = sqlppConnection.prepare("UPDATE files SET contentHash = ?1 WHERE pathHash = ?2");
        // No digest is stored as NULL, never as an empty text.
        if (contentHash.isEmpty())
            statement.bind(1, nullptr);
        else
            statement.bind(1, contentHash);
        statement.bind(2, pathHash);
        // SQLite treats an UPDATE that matches no row as a success, so an ok result does not prove
        // that pathHash exists.
        statement.run();
    }
    catch (const sqlpp::exception& e)
    {
        return writeFailure("setContentHash", e);
    }
    return juce::Result::ok();
}

juce::Result FileBrowserDatabase::setIsValidIR(const juce::String& pathHash, bool isValid)
{
    try
    {
        // Marking a file invalid takes it out of the enrichment queue, while its stored digest
        // stays as it is.
        sqlppConnection.execute("UPDATE files SET isValidIR = ?1 WHERE pathHash = ?2", isValid ? 1 : 0,
                                pathHash);
    }
    catch (const sqlpp::exception& e)
    {
        return writeFailure("setIsValidIR", e);
    }
    return juce::Result::ok();
}

// Matches one path digest only. For a folder, the rows below it are not matched;
// deleteFilesUnderDirInclusive covers those.
juce::Result FileBrowserDatabase::deleteFile(const juce::String& pathHash)
{
    try
    {
        sqlppConnection.execute("DELETE FROM files WHERE pathHash = ?1", pathHash);
    }
    catch (const sqlpp::exception& e)
    {
        return writeFailure("deleteFile", e);
    }
    return juce::Result::ok();
}

juce::Result FileBrowserDatabase::deleteFilesUnderDirInclusive(const juce::String& folder)
{
    const FolderRange range(folder);
    try
    {
        // A single statement is atomic in SQLite, so no explicit transaction is needed: a failure
        // leaves all the rows in place.
        sqlppConnection.execute("DELETE FROM files WHERE " + sqlpp_tables::pathInFolderOrBelow, range.folder,
                                range.lower, range.upper);
    }
    catch (const sqlpp::exception& e)
    {
        return writeFailure("deleteFilesUnderDirInclusive", e);
    }
    return juce::Result::ok();
}

// Collects the digests to remove first and deletes them afterwards, in one transaction. With
// folder "/a" and "/a/b" to keep, the rows "/a" and "/a/x.wav" go, while "/a/b" and "/a/b/y.wav"
// stay. An empty rootsToKeep removes the whole folder.
juce::Result FileBrowserDatabase::deleteFilesUnderDirExcept(const juce::String& folder,
                                                            const std::vector<juce::String>& rootsToKeep)
{
    const FolderRange range(folder);
    ScopedTransaction transaction(db);
    if (!transaction.hasBegun())
        return transaction.commit();

    try
    {
        std::vector<juce::String> doomed;
        {
            // The inner scope ends the SELECT before the first DELETE, so no row is removed from
            // the table while it is still being read.
            auto select = sqlppConnection.prepare("SELECT files.pathHash, files.path FROM files WHERE " +
                                                  sqlpp_tables::pathInFolderOrBelow);
            select.bindAll(range.folder, range.lower, range.upper);
            while (select.step())
                if (!isInsideAnyRoot(select.textAt(1), rootsToKeep))
                    doomed.push_back(select.textAt(0));
        }

        if (!doomed.empty())
        {
            auto remove = sqlppConnection.prepare("DELETE FROM files WHERE pathHash = ?1");
            for (const auto& pathHash : doomed)
            {
                remove.bind(1, pathHash);
                remove.run();
                // SQLite refuses new bindings on a statement that has been stepped until it is
                // reset.
                remove.reset();
            }
        }
    }
    catch (const sqlpp::exception& e)
    {
        // Leaving without commit makes the guard undo the rows already deleted.
        return writeFailure("deleteFilesUnderDirExcept", e);
    }
    return transaction.commit();
}

// ---- Relocation -----------------------------------------------------------------------------------

juce::Result FileBrowserDatabase::updatePathPrefix(const juce::String& oldPrefix,
                                                   const juce::String& newPrefix)
{
    if (oldPrefix == newPrefix)
        return juce::Result::ok();

    ScopedTransaction transaction(db);
    if (!transaction.hasBegun())
        return transaction.commit();

    // Every affected row is read before the first one is written.
    const FolderRange range(oldPrefix);
    // Writing while reading could bring moved rows back into the range: when "/a" moves to "/a/b",
    // the new paths still lie below "/a".
    std::vector<AffectedEntry> affected;
    {
        std::optional<sqlpp_wrapper::Statement> select;
        try
        {
            select.emplace(
                sqlppConnection.prepare(std::string("SELECT files.id, files.pathHash, files.path, "
                                                    "files.parentDir, files.isDir FROM files WHERE ") +
                                        sqlpp_tables::pathInFolderOrBelow));
        }
        catch (const sqlpp::exception&)
        {
            return relocationFailure(db, "prepare SELECT files");
        }

        try
        {
            select->bindAll(range.folder, range.lower, range.upper);
            while (select->step())
                affected.push_back({select->int64At(0), select->textAt(1), select->textAt(2),
                                    select->textAt(3), select->int64At(4) != 0});
        }
        catch (const sqlpp::exception&)
        {
            return relocationFailure(db, "step SELECT files");
        }
    }

    // A prefix that matches no row counts as success.
    if (affected.empty())
        return transaction.commit();

    std::optional<sqlpp_wrapper::Statement> update;
    try
    {
        update.emplace(sqlppConnection.prepare(
            "UPDATE files SET path = ?1, pathHash = ?2, parentDir = ?3, name = ?4, normalizedPath = ?5,"
            " detectedSampleRate = ?6, detectedBitDepth = ?7 WHERE id = ?8"));
    }
    catch (const sqlpp::exception&)
    {
        return relocationFailure(db, "prepare UPDATE files");
    }

    // With "/irs/old" moving to "/irs/new" the length is 8, so "/irs/old/cab/a.wav" leaves
    // "/cab/a.wav" and becomes "/irs/new/cab/a.wav". The remainder brings its own slash, so
    // neither prefix may end in one.
    const auto oldLength = oldPrefix.length();
    const auto oldFolderPrefix = oldPrefix + "/";
    const auto newName = newPrefix.fromLastOccurrenceOf("/", false, false);
    const auto newParent = newPrefix.upToLastOccurrenceOf("/", false, false);

    for (const auto& entry : affected)
    {
        const auto isMovedFolder = entry.path == oldPrefix;
        const auto newPath = isMovedFolder ? newPrefix : newPrefix + entry.path.substring(oldLength);

        // The moved folder's own row takes its new place: new name and new parent folder.
        juce::String parentDir = entry.parentDir;
        // For the same move, a file directly in the folder gets the parent "/irs/new", and one
        // whose parent is "/irs/old/cab" gets "/irs/new/cab".
        if (isMovedFolder)
            parentDir = newParent;
        else if (entry.parentDir == oldPrefix)
            parentDir = newPrefix;
        else if (entry.parentDir.startsWith(oldFolderPrefix))
            parentDir = newPrefix + entry.parentDir.substring(oldLength);

        const auto name = isMovedFolder ? newName : newPath.fromLastOccurrenceOf("/", false, false);

        // These values derive from the full path, so a move can change them even when the file
        // name stays the same. Folder rows get empty texts.
        juce::String normalizedPath, sampleRate, bitDepth;
        if (!entry.isDir)
        {
            normalizedPath = IRDuplicateDetection::getNormalizedPath(newPath);
            const auto pattern = IRDuplicateDetection::extractPatternFromPath(newPath, 3);
            sampleRate = pattern.sampleRatePattern;
            bitDepth = pattern.bitDepthPattern;
        }

        try
        {
            // The path digest must change together with the path, since the other methods look
            // rows up by it; digests that callers took before the move no longer match.
            // contentHash is left alone, so the link to the analysis survives. pathHash is unique,
            // so a row already stored at the destination makes the update fail.
            update->bindAll(newPath, ContentHash::hashPath(newPath), parentDir, name, normalizedPath,
                            sampleRate, bitDepth, entry.id);
            update->run();
            update->reset();
        }
        catch (const sqlpp::exception&)
        {
            // The guard rolls every row back: nothing has moved.
            return relocationFailure(db, "step UPDATE files");
        }
    }

    // This resets the optional and so destroys the statement before the commit, unlike
    // update->reset() in the loop, which readies it for the next row.
    update.reset();
    return transaction.commit();
}
