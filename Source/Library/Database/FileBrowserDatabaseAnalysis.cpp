// Analysis rows, favourites and recently used IRs.

#include "Common/ExternalText.h"
#include "Library/Database/FileBrowserDatabase.h"
#include "Library/Database/LibraryRows.h"

#include <algorithm>
#include <ctime>
#include <string>

namespace
{
// Used by the analysis lookups, the favourite key set and the digest lookup by normalized path;
// the two list queries pass titles of their own.
constexpr const char* analysisReadErrorTitle = "Could not read the IR library.";
// Once the table holds more rows than this, recordRecentlyUsed trims it. It is no hard limit,
// since rows tied on the cutoff second survive the trim.
constexpr int recentlyUsedKept = 50;
// Limits joined rows, not stored pairs: a pair whose file lies in two folders takes two of the 20
// places. It is lower than the kept number, so older pairs can move up when newer ones no longer
// match an IR file.
constexpr int recentlyUsedShown = 20;

// Stores a new analysis row, or fills in the spectrum data that an earlier row for the same content
// was stored without; the metadata and any blob already stored stay. A concurrent insert of the
// same content by another connection is not an error.
constexpr const char* upsertAnalysisText =
    "INSERT INTO analysis (contentHash, creator, collection, sampleRate, bitDepth, numChannels, "
    "lengthSamples,"
    " infoUrl, heatmapBaseDb, spectrumBaseDb) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
    " ON CONFLICT (contentHash) DO UPDATE SET"
    " heatmapBaseDb = CASE WHEN length(analysis.heatmapBaseDb) > 0 THEN analysis.heatmapBaseDb"
    " ELSE excluded.heatmapBaseDb END,"
    " spectrumBaseDb = CASE WHEN length(analysis.spectrumBaseDb) > 0 THEN analysis.spectrumBaseDb"
    " ELSE excluded.spectrumBaseDb END"
    " WHERE (IFNULL(length(analysis.heatmapBaseDb), 0) = 0 AND excluded.heatmapBaseDb IS NOT NULL)"
    " OR (IFNULL(length(analysis.spectrumBaseDb), 0) = 0 AND excluded.spectrumBaseDb IS NOT NULL)";

// SQLite keeps the message per connection and later calls may replace it, so call this before
// anything else runs on the handle. A null handle gets a fixed text, because SQLite has no
// connection to describe then.
juce::Result analysisSqliteError(sqlite3* db, const char* context)
{
    const auto* message = db != nullptr ? sqlite3_errmsg(db) : "database connection is not open";
    return juce::Result::fail(juce::String(context) + ": " + ExternalText::fromUTF8(message));
}

// Expects the content hash in column 0 and the file name in column 1. A row with "ab12" and
// "Room.wav" gives "ab12|Room.wav"; code that looks up a key in the set must build it in the same
// form.
std::string favouriteKey(const sqlpp_wrapper::Statement& row)
{
    return row.stdTextAt(0) + "|" + row.stdTextAt(1);
}
} // namespace

// ---- Analysis rows --------------------------------------------------------------------------------

bool FileBrowserDatabase::hasAnalysis(const juce::String& contentHash) const
{
    // An entry without a digest has no analysis to find, so the database is not asked and nothing
    // is reported.
    if (contentHash.isEmpty())
        return false;

    try
    {
        auto statement = sqlppConnection.prepare(
            "SELECT COUNT(analysis.contentHash) FROM analysis WHERE analysis.contentHash = ?1");
        statement.bind(1, contentHash);
        // COUNT without GROUP BY yields one row even when nothing matches, so the value decides
        // and not the presence of a row.
        return statement.step() && statement.int64At(0) > 0;
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(analysisReadErrorTitle, "hasAnalysis", e);
    }
    // A failed read ends here too; the caller sees the same false as for a missing row, and only
    // onError tells them apart.
    return false;
}

juce::Result FileBrowserDatabase::insertAnalysis(const juce::String& contentHash, const juce::String& creator,
                                                 const juce::String& collection, double sampleRate,
                                                 int bitDepth, int numChannels, juce::int64 lengthSamples,
                                                 const juce::String& infoUrl,
                                                 const IRAnalysis::IRAnalysisData* analysis)
{
    // An lvalue that outlives the call, so that both references below bind without copying a
    // vector, whether or not the caller passed an analysis.
    static const std::vector<float> none;
    const auto& heatmap = analysis != nullptr ? analysis->heatmapBaseDb : none;
    const auto& spectrum = analysis != nullptr ? analysis->spectrumBaseDb : none;

    // Nothing is written, and no vector copied, when the stored row has every blob that this call
    // could add.
    try
    {
        // IFNULL turns a NULL blob into length 0, so a missing and an empty blob both count as not
        // stored.
        auto existing = sqlppConnection.prepare("SELECT IFNULL(length(analysis.heatmapBaseDb), 0) > 0, "
                                                "IFNULL(length(analysis.spectrumBaseDb), 0) > 0"
                                                " FROM analysis WHERE analysis.contentHash = ?1");
        existing.bind(1, contentHash);
        if (existing.step())
        {
            const auto hasHeatmap = existing.int64At(0) != 0;
            const auto hasSpectrum = existing.int64At(1) != 0;
            // A blob is settled when it is stored or when this call brings none. With a stored
            // heatmap and no stored spectrum, a call carrying only a heatmap stops here, while one
            // carrying a spectrum goes on. With a null analysis any existing row stops here, and
            // the metadata passed in is dropped.
            if ((hasHeatmap || heatmap.empty()) && (hasSpectrum || spectrum.empty()))
                return juce::Result::ok();
        }
    }
    catch (const sqlpp::exception& e)
    {
        return writeFailure("insertAnalysis", e);
    }

    // Declared outside both try blocks so that the statement prepared in the first can be run in
    // the second; the split lets the error text name the step that failed.
    std::optional<sqlpp_wrapper::Statement> upsert;
    try
    {
        upsert.emplace(sqlppConnection.prepare(upsertAnalysisText));
    }
    catch (const sqlpp::exception&)
    {
        return analysisSqliteError(db, "insertAnalysis prepare");
    }

    try
    {
        upsert->bindAll(contentHash, creator, collection, sampleRate, bitDepth, numChannels, lengthSamples,
                        infoUrl);
        upsert->bind(9, sqlpp_wrapper::FloatBlob{heatmap});
        upsert->bind(10, sqlpp_wrapper::FloatBlob{spectrum});
        // The check above and this write share no transaction. Should another connection store the
        // row in between, the conflict branch of this one statement still keeps its blobs and
        // fills only the empty ones.
        upsert->run();
    }
    catch (const sqlpp::exception&)
    {
        return analysisSqliteError(db, "insertAnalysis step");
    }
    return juce::Result::ok();
}

std::optional<IRAnalysis::IRAnalysisData>
FileBrowserDatabase::queryAnalysisData(const juce::String& contentHash)
{
    try
    {
        auto statement = sqlppConnection.prepare("SELECT analysis.heatmapBaseDb, analysis.spectrumBaseDb "
                                                 "FROM analysis WHERE analysis.contentHash = ?1");
        statement.bind(1, contentHash);
        // The upsert's conflict clause requires contentHash to be unique, so the loop meets at
        // most one row.
        while (statement.step())
        {
            IRAnalysis::IRAnalysisData data;
            data.heatmapBaseDb = statement.floatsAt(0);
            data.spectrumBaseDb = statement.floatsAt(1);
            // A row stored with metadata only counts as no data, just like a missing row. One
            // vector of a returned result may still be empty, so callers must test each before
            // using it.
            if (!data.heatmapBaseDb.empty() || !data.spectrumBaseDb.empty())
                return data;
        }
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(analysisReadErrorTitle, "queryAnalysisData", e);
    }
    return std::nullopt;
}

// The outer join leaves files.id NULL only where no file carries the digest. With analyses A and B
// and two files holding A, the join gives A twice and B once without a file, and only B is
// returned. The list is a snapshot, which is why deleteAnalysis tests again.
std::vector<juce::String> FileBrowserDatabase::findOrphanAnalysis()
{
    std::vector<juce::String> orphans;
    try
    {
        auto statement =
            sqlppConnection.prepare("SELECT analysis.contentHash FROM analysis LEFT OUTER JOIN files"
                                    " ON files.contentHash = analysis.contentHash WHERE files.id IS NULL");
        while (statement.step())
            if (!statement.isNull(0))
                orphans.push_back(statement.textAt(0));
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(analysisReadErrorTitle, "findOrphanAnalysis", e);
    }
    return orphans;
}

// Succeeds as well when nothing was deleted, be it that the row is gone or that a file uses it;
// the caller cannot tell these cases apart.
juce::Result FileBrowserDatabase::deleteAnalysis(const juce::String& contentHash)
{
    try
    {
        // The test and the delete are one statement: an analysis that a file has taken on since the
        // orphans were listed stays.
        sqlppConnection.execute("DELETE FROM analysis WHERE analysis.contentHash = ?1"
                                " AND NOT EXISTS (SELECT 1 FROM files WHERE files.contentHash = ?1)",
                                contentHash);
    }
    catch (const sqlpp::exception& e)
    {
        return writeFailure("deleteAnalysis", e);
    }
    return juce::Result::ok();
}

// ---- Favourites -----------------------------------------------------------------------------------

juce::Result FileBrowserDatabase::addFavourite(const juce::String& contentHash, const juce::String& fileName)
{
    // Holds the lookup and the insert together. Any return before the commit lets the destructor
    // roll back.
    ScopedTransaction transaction(db);
    if (!transaction.hasBegun())
        return transaction.commit();

    try
    {
        // A stored pair needs no write, which lets a read-only connection confirm it.
        auto existing =
            sqlppConnection.prepare("SELECT favourites.contentHash FROM favourites"
                                    " WHERE favourites.contentHash = ?1 AND favourites.fileName = ?2");
        existing.bindAll(contentHash, fileName);
        // On a read-only connection a missing pair leads to an insert that SQLite refuses, so the
        // caller gets a failure instead of a favourite that was never stored.
        if (!existing.step())
            sqlppConnection.execute("INSERT INTO favourites (contentHash, fileName) VALUES (?1, ?2)"
                                    " ON CONFLICT (contentHash, fileName) DO NOTHING",
                                    contentHash, fileName);
    }
    catch (const sqlpp::exception& e)
    {
        return writeFailure("addFavourite", e);
    }
    return transaction.commit();
}

// One statement is atomic by itself, so no explicit transaction is opened. Removing a pair that is
// not stored succeeds.
juce::Result FileBrowserDatabase::removeFavourite(const juce::String& contentHash,
                                                  const juce::String& fileName)
{
    try
    {
        sqlppConnection.execute(
            "DELETE FROM favourites WHERE favourites.contentHash = ?1 AND favourites.fileName = ?2",
            contentHash, fileName);
    }
    catch (const sqlpp::exception& e)
    {
        return writeFailure("removeFavourite", e);
    }
    return juce::Result::ok();
}

std::unordered_set<std::string> FileBrowserDatabase::getAllFavouriteKeys() const
{
    std::unordered_set<std::string> keys;
    try
    {
        auto statement =
            sqlppConnection.prepare("SELECT favourites.contentHash, favourites.fileName FROM favourites");
        while (statement.step())
            keys.insert(favouriteKey(statement));
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(analysisReadErrorTitle, "getAllFavouriteKeys", e);
    }
    // After a failed read this holds the keys gathered so far, so a key missing from the set does
    // not prove that the pair is no favourite.
    return keys;
}

std::vector<IREntry> FileBrowserDatabase::queryFavourites()
{
    std::vector<IREntry> entries;
    try
    {
        // The inner join hides favourites whose file is not in the library, and lists a favourite
        // once for each file row with the same content and name. The outer join keeps files that
        // have no analysis yet.
        auto statement = sqlppConnection.prepare(
            "SELECT " + sqlpp_tables::joinedRowColumns +
            " FROM files INNER JOIN favourites"
            " ON files.contentHash = favourites.contentHash AND files.name = favourites.fileName"
            " LEFT OUTER JOIN analysis ON files.contentHash = analysis.contentHash"
            " WHERE " +
            sqlpp_tables::irFileCondition + " ORDER BY files.name ASC");
        while (statement.step())
            entries.push_back(sqlpp_tables::readJoinedRow(statement));
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError("Could not read favourites.", "queryFavourites", e);
    }
    return entries;
}

// ---- Recently used --------------------------------------------------------------------------------

juce::Result FileBrowserDatabase::recordRecentlyUsed(const juce::String& contentHash,
                                                     const juce::String& fileName)
{
    if (contentHash.isEmpty())
        return juce::Result::fail("recordRecentlyUsed: contentHash is empty");

    // Whole seconds: pairs used within the same second tie, and their order among themselves is
    // undefined.
    const auto now = static_cast<juce::int64>(std::time(nullptr));

    ScopedTransaction transaction(db);
    if (!transaction.hasBegun())
        return transaction.commit();

    try
    {
        // Using a pair again only renews its time, which moves it to the front of the list without
        // adding a row.
        sqlppConnection.execute(
            "INSERT INTO recently_used (contentHash, fileName, usedAt) VALUES (?1, ?2, ?3)"
            " ON CONFLICT (contentHash, fileName) DO UPDATE SET usedAt = excluded.usedAt",
            contentHash, fileName, now);

        auto count = sqlppConnection.prepare("SELECT COUNT(recently_used.contentHash) FROM recently_used");
        if (count.step() && count.int64At(0) > recentlyUsedKept)
        {
            // Trim by time, not by position: rows that share the 50th newest second all stay.
            auto cutoffQuery = sqlppConnection.prepare("SELECT recently_used.usedAt FROM recently_used ORDER "
                                                       "BY recently_used.usedAt DESC LIMIT 1 OFFSET ?1");
            // Skips the 49 newest rows and reads the 50th. With 53 rows whose 50th newest time is
            // 1000, rows older than 1000 go; if the 51st also has 1000, 51 rows remain.
            cutoffQuery.bind(1, recentlyUsedKept - 1);
            if (cutoffQuery.step())
            {
                const auto cutoff = cutoffQuery.int64At(0);
                // A cutoff of zero or less is no usable time, so the trim is skipped and the rows
                // stay.
                if (cutoff > 0)
                    sqlppConnection.execute("DELETE FROM recently_used WHERE recently_used.usedAt < ?1",
                                            cutoff);
            }
        }
    }
    catch (const sqlpp::exception& e)
    {
        // A failure while trimming also undoes the new entry, because the transaction is left
        // uncommitted.
        return writeFailure("recordRecentlyUsed", e);
    }
    return transaction.commit();
}

std::vector<IREntry> FileBrowserDatabase::queryRecentlyUsed()
{
    std::vector<IREntry> entries;
    try
    {
        // Both the digest and the name must match a file row, so a renamed file drops out of this
        // list until it is used again under its new name.
        auto statement = sqlppConnection.prepare(
            "SELECT " + sqlpp_tables::joinedRowColumns +
            " FROM recently_used INNER JOIN files"
            " ON files.contentHash = recently_used.contentHash AND files.name = recently_used.fileName"
            " LEFT OUTER JOIN analysis ON files.contentHash = analysis.contentHash"
            " WHERE " +
            sqlpp_tables::irFileCondition + " ORDER BY recently_used.usedAt DESC LIMIT ?1");
        statement.bind(1, recentlyUsedShown);
        while (statement.step())
            entries.push_back(sqlpp_tables::readJoinedRow(statement));
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError("Could not read recently used IRs.", "queryRecentlyUsed", e);
    }
    return entries;
}

// ---- Clean-up and variants ------------------------------------------------------------------------

juce::Result FileBrowserDatabase::cleanupOrphanedFavouritesAndRecentlyUsed()
{
    try
    {
        // Run this only when the files table is complete: a pair whose file row is absent at this
        // moment is deleted for good. A pair stays as long as one file anywhere in the library has
        // both its content and its name.
        const auto favourites = exec("DELETE FROM favourites WHERE NOT EXISTS (SELECT 1 FROM files"
                                     " WHERE files.contentHash = favourites.contentHash"
                                     " AND files.name = favourites.fileName)");
        if (favourites.failed())
            return favourites;

        // Reached only when the favourites were cleaned. No transaction is opened here to join the
        // two deletes, so a failure of this one need not undo the first; running the method again
        // finishes the job.
        return exec(
            "DELETE FROM recently_used WHERE NOT EXISTS (SELECT 1 FROM files"
            " WHERE files.contentHash = recently_used.contentHash AND files.name = recently_used.fileName)");
    }
    catch (const std::exception& e)
    {
        return writeFailure("cleanupOrphanedFavouritesAndRecentlyUsed", e);
    }
}

std::vector<juce::String>
FileBrowserDatabase::queryContentHashesByNormalizedPath(const juce::String& normalizedPath) const
{
    std::vector<juce::String> digests;
    try
    {
        // Several file rows may share a normalized path, each with its own content. Rows without a
        // digest are left out here, so the loop never reads a NULL.
        auto statement =
            sqlppConnection.prepare("SELECT files.contentHash FROM files WHERE files.normalizedPath = ?1"
                                    " AND files.isDir = 0 AND files.contentHash IS NOT NULL");
        statement.bind(1, normalizedPath);
        while (statement.step())
        {
            auto digest = statement.textAt(0);
            // Keeps the first of equal digests: rows a, b, a give a, b. The linear search suits
            // short lists; the order is whatever SQLite delivers, as the query sets none.
            if (std::find(digests.begin(), digests.end(), digest) == digests.end())
                digests.push_back(std::move(digest));
        }
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(analysisReadErrorTitle, "queryContentHashesByNormalizedPath", e);
    }
    return digests;
}
