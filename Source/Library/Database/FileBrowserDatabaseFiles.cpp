// File rows of the library database: the upsert, the IR lists, folder listings and counts, and
// both searches.

#include "Library/Database/FileBrowserDatabase.h"

#include "Common/ExternalText.h"
#include "Library/Database/LibraryRows.h"

#include <locale.h>
#include <wctype.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace
{
using sqlpp_wrapper::Statement;

constexpr const char* readTitle = "Could not read the IR library.";
constexpr const char* writeTitle = "Unable to update the IR library database.";
constexpr const char* searchTitle = "Search encountered a database error.";

// One statement stores a file row: a new path digest inserts the row, a known one updates every
// column but id and pathHash in place, so the row keeps its id. The files triggers keep the
// full-text entry in step either way.
const std::string upsertText =
    "INSERT INTO files (path, pathHash, name, parentDir, contentHash, isDir, isValidIR, "
    "lastModified, fileSize, normalizedPath, detectedSampleRate, detectedBitDepth) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
    "ON CONFLICT(pathHash) DO UPDATE SET path = excluded.path, name = excluded.name, "
    "parentDir = excluded.parentDir, contentHash = excluded.contentHash, "
    "isDir = excluded.isDir, isValidIR = excluded.isValidIR, "
    "lastModified = excluded.lastModified, fileSize = excluded.fileSize, "
    "normalizedPath = excluded.normalizedPath, "
    "detectedSampleRate = excluded.detectedSampleRate, "
    "detectedBitDepth = excluded.detectedBitDepth";

// Binds the entry's columns and runs the upsert once. The texts are not copied: the entry outlives
// the run, and the next row's reset lets go of them.
void runUpsert(Statement& upsert, const IREntry& entry)
{
    upsert.reset();
    upsert.bindUncopied(1, entry.path)
        .bindUncopied(2, entry.pathHash)
        .bindUncopied(3, entry.name)
        .bindUncopied(4, entry.parentDir);
    // A missing content digest is NULL, never '': the enrichment queue looks for NULL.
    if (entry.contentHash.isEmpty())
        upsert.bind(5, nullptr);
    else
        upsert.bindUncopied(5, entry.contentHash);
    upsert.bind(6, entry.isDir).bind(7, entry.isValidIR);
    upsert.bind(8, entry.lastModified).bind(9, entry.fileSize);
    upsert.bindUncopied(10, entry.normalizedPath)
        .bindUncopied(11, entry.detectedSampleRate)
        .bindUncopied(12, entry.detectedBitDepth);
    upsert.run();
    upsert.reset(); // lets go of the entry's texts
}

using sqlpp_tables::FolderRange;

void collectJoinedRows(Statement& statement, std::vector<IREntry>& into)
{
    while (statement.step())
        into.push_back(sqlpp_tables::readJoinedRow(statement));
}

void collectFileRows(Statement& statement, std::vector<IREntry>& into)
{
    while (statement.step())
        into.push_back(sqlpp_tables::readFilesRow(statement));
}

// Whether a character can be part of a search word. ASCII is classified directly; other
// characters by the Unicode tables of a UTF-8 locale, since the process's own locale is usually
// "C", in which no character beyond ASCII counts as a letter. Without such a locale every
// non-ASCII character counts: a word that the full-text tokenizer then finds empty is ignored by
// it, so keeping too much never hides a match.
bool isWordCharacter(juce::juce_wchar c)
{
    if (c < 0x80)
        return juce::CharacterFunctions::isLetterOrDigit(static_cast<char>(c));

    if (juce::CharacterFunctions::isLetterOrDigit(c))
        return true;

    static const locale_t unicodeLocale = []
    {
        for (const auto* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"})
            if (auto found = ::newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr)))
                return found;
        return static_cast<locale_t>(nullptr);
    }();

    if (unicodeLocale == nullptr)
        return true;
    return ::iswalnum_l(static_cast<wint_t>(c), unicodeLocale) != 0;
}

// A LIKE pattern that matches the term literally anywhere in the text, with "\" as escape.
std::string containsPattern(const juce::String& term)
{
    std::string pattern = "%";
    for (const char c : term.toStdString())
    {
        if (c == '%' || c == '_' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

} // namespace

//==============================================================================
juce::StringArray ftsSearchWords(const juce::String& term)
{
    juce::StringArray words;
    juce::String word;
    bool wordHasLetter = false;

    const auto endWord = [&]
    {
        if (wordHasLetter)
            words.add(word);
        word.clear();
        wordHasLetter = false;
    };

    for (auto p = term.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (juce::CharacterFunctions::isWhitespace(c))
        {
            endWord();
            continue;
        }
        word += c;
        wordHasLetter = wordHasLetter || isWordCharacter(c);
    }
    endWord();
    return words;
}

juce::String sanitizeFTSQuery(const juce::String& term)
{
    juce::StringArray quoted;
    for (const auto& word : ftsSearchWords(term))
        quoted.add("\"" + word.replace("\"", "\"\"") + "\"*");
    return quoted.joinIntoString(" ");
}

//==============================================================================
void FileBrowserDatabase::insertFile(const IREntry& entry)
{
    try
    {
        auto upsert = sqlppConnection.prepare(upsertText);
        runUpsert(upsert, entry);
    }
    catch (const sqlpp::exception& e)
    {
        if (onError)
            onError(writeTitle, "insertFile: " + ExternalText::fromUTF8(e.what()));
    }
}

const std::string& FileBrowserDatabase::fileUpsertSql()
{
    return upsertText;
}

juce::Result FileBrowserDatabase::insertFiles(const std::vector<IREntry>& entries)
{
    ScopedTransaction transaction(db);
    // Without a handle, or when BEGIN failed, no transaction is open: commit gives the guard's text.
    if (!transaction.hasBegun())
        return transaction.commit();

    size_t failed = 0;
    juce::String firstFailure;
    const auto noteFailure = [&](const sqlpp::exception& e)
    {
        const auto text = ExternalText::fromUTF8(e.what());
        if (failed++ == 0)
            firstFailure = text;
        if (onError)
            onError(writeTitle, "insertFile: " + text);
    };

    try
    {
        // One prepared statement serves the whole batch.
        auto upsert = sqlppConnection.prepare(upsertText);

        for (size_t i = 0; i < entries.size(); ++i)
        {
            try
            {
                runUpsert(upsert, entries[i]);
            }
            catch (const sqlpp::exception& e)
            {
                noteFailure(e);

                // Two failures end the batch, and the guard rolls back what it holds. Some errors (a
                // full disk, an I/O error) make SQLite roll the transaction back itself: going on
                // would store the remaining rows one autocommit at a time while the earlier ones
                // are lost. A lock that another connection held past the busy timeout would make
                // every remaining row wait out the timeout again.
                const auto code = sqlite3_errcode(db) & 0xff;
                const bool rolledBack = sqlite3_get_autocommit(db) != 0;
                if (rolledBack || code == SQLITE_BUSY || code == SQLITE_LOCKED)
                    return juce::Result::fail("insertFiles: stopped at row " +
                                              juce::String(static_cast<juce::int64>(i + 1)) + " of " +
                                              juce::String(static_cast<juce::int64>(entries.size())) +
                                              ", nothing was stored: " + ExternalText::fromUTF8(e.what()));
            }
        }
    }
    catch (const sqlpp::exception& e)
    {
        return writeFailure("insertFiles", e);
    }

    if (auto committed = transaction.commit(); committed.failed())
        return committed;

    if (failed > 0)
        return juce::Result::fail("insertFiles: " + juce::String(static_cast<juce::int64>(failed)) + " of " +
                                  juce::String(static_cast<juce::int64>(entries.size())) +
                                  " rows failed; first: " + firstFailure);
    return juce::Result::ok();
}

//==============================================================================
std::vector<IREntry> FileBrowserDatabase::queryAllIRFiles() const
{
    std::vector<IREntry> entries;
    if (db == nullptr)
        return entries;

    try
    {
        auto statement = sqlppConnection.prepare("SELECT " + sqlpp_tables::joinedRowColumns + " FROM " +
                                                 sqlpp_tables::joinedTables + " WHERE " +
                                                 sqlpp_tables::irFileCondition + " ORDER BY files.name ASC");
        collectJoinedRows(statement, entries);
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(readTitle, "queryAllIRFiles", e);
    }
    return entries;
}

std::vector<IREntry> FileBrowserDatabase::queryIRFilesRecursive(const juce::String& folder) const
{
    std::vector<IREntry> entries;
    try
    {
        const FolderRange range(folder);
        auto statement = sqlppConnection.prepare(
            "SELECT " + sqlpp_tables::joinedRowColumns + " FROM " + sqlpp_tables::joinedTables + " WHERE " +
            sqlpp_tables::irFileCondition + " AND " + sqlpp_tables::parentInFolderOrBelow +
            " ORDER BY files.name ASC");
        statement.bindAll(range.folder, range.lower, range.upper);
        collectJoinedRows(statement, entries);
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(readTitle, "queryIRFilesRecursive", e);
    }
    return entries;
}

std::vector<IREntry> FileBrowserDatabase::queryByPathHashes(const std::vector<juce::String>& pathHashes) const
{
    std::vector<IREntry> entries;
    if (pathHashes.empty() || db == nullptr)
        return entries;

    try
    {
        auto statement = sqlppConnection.prepare("SELECT " + sqlpp_tables::joinedRowColumns + " FROM " +
                                                 sqlpp_tables::joinedTables +
                                                 " WHERE files.isDir = 0 AND files.pathHash = ?1"
                                                 " ORDER BY files.name ASC");
        constexpr int numChannelsColumn = 17;

        std::set<juce::String> handled;
        for (const auto& pathHash : pathHashes)
        {
            if (!handled.insert(pathHash).second)
                continue;

            statement.reset();
            statement.bind(1, pathHash);
            while (statement.step())
            {
                auto entry = sqlpp_tables::readJoinedRow(statement);
                entry.hasAnalysis = !statement.isNull(numChannelsColumn);
                entries.push_back(std::move(entry));
            }
        }
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(readTitle, "queryByPathHashes", e);
    }
    return entries;
}

std::vector<IREntry> FileBrowserDatabase::queryAllEntriesUnderRoot(const juce::String& root) const
{
    std::vector<IREntry> entries;
    try
    {
        const FolderRange range(root);
        auto statement = sqlppConnection.prepare(
            "SELECT files.id, files.path, files.pathHash, files.name, files.parentDir, files.contentHash, "
            "files.isDir, files.lastModified, files.fileSize FROM files "
            "WHERE " +
            sqlpp_tables::parentInFolderOrBelow + " OR files.path = ?1");
        statement.bindAll(range.folder, range.lower, range.upper);

        while (statement.step())
        {
            IREntry entry;
            entry.id = statement.int64At(0);
            entry.path = statement.textAt(1);
            entry.pathHash = statement.textAt(2);
            entry.name = statement.textAt(3);
            entry.parentDir = statement.textAt(4);
            entry.contentHash = statement.textAt(5);
            entry.isDir = statement.int64At(6, 0) != 0;
            entry.lastModified = statement.int64At(7);
            entry.fileSize = statement.int64At(8);
            entries.push_back(std::move(entry));
        }
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError("Could not query entries under root.", "queryAllEntriesUnderRoot", e);
    }
    return entries;
}

//==============================================================================
std::vector<IREntry> FileBrowserDatabase::queryByParentDir(const juce::String& folder) const
{
    std::vector<IREntry> entries;
    try
    {
        auto statement = sqlppConnection.prepare("SELECT " + sqlpp_tables::fileRowColumns +
                                                 " FROM files WHERE files.parentDir = ?1"
                                                 " ORDER BY files.isDir DESC, files.name ASC");
        statement.bind(1, folder);
        collectFileRows(statement, entries);
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(readTitle, "queryByParentDir", e);
    }
    return entries;
}

std::vector<IREntry> FileBrowserDatabase::queryDirectories() const
{
    std::vector<IREntry> entries;
    try
    {
        auto statement = sqlppConnection.prepare("SELECT " + sqlpp_tables::fileRowColumns +
                                                 " FROM files WHERE files.isDir = 1 ORDER BY files.path ASC");
        collectFileRows(statement, entries);
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(readTitle, "queryDirectories", e);
    }
    return entries;
}

std::map<juce::String, int> FileBrowserDatabase::getFileCountsByParentDir() const
{
    std::map<juce::String, int> counts;
    try
    {
        auto statement =
            sqlppConnection.prepare("SELECT files.parentDir, COUNT(files.id) AS count_ FROM files "
                                    "WHERE files.isDir = 0 GROUP BY files.parentDir");
        while (statement.step())
        {
            if (statement.isNull(0))
                continue;
            counts[statement.textAt(0)] = statement.intAt(1);
        }
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(readTitle, "getFileCountsByParentDir", e);
    }
    return counts;
}

int FileBrowserDatabase::getFileCount() const
{
    try
    {
        auto statement = sqlppConnection.prepare("SELECT COUNT(files.id) AS count_ FROM files");
        if (statement.step())
            return statement.intAt(0);
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(readTitle, "getFileCount", e);
    }
    return 0;
}

//==============================================================================
std::vector<IREntry> FileBrowserDatabase::searchFullText(const juce::String& term)
{
    std::vector<IREntry> entries;
    const auto expression = sanitizeFTSQuery(term);
    if (expression.isEmpty() || searchFTS == nullptr)
        return entries;

    const auto utf8 = expression.toStdString();
    sqlite3_bind_text64(searchFTS, 1, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);

    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(searchFTS)) == SQLITE_ROW)
        entries.push_back(sqlpp_tables::readJoinedRow(searchFTS));

    // The expression is built so that full-text syntax can never fail; what is left (a lock held
    // past the busy timeout, a damaged index) is a database error and is reported like any read.
    const auto failure = rc != SQLITE_DONE ? ExternalText::fromUTF8(sqlite3_errmsg(db)) : juce::String();
    sqlite3_reset(searchFTS);

    if (failure.isNotEmpty() && onError)
        onError(searchTitle, "searchFullText: " + failure);
    return entries;
}

std::vector<IREntry> FileBrowserDatabase::searchByPath(const juce::String& term) const
{
    std::vector<IREntry> entries;
    if (term.isEmpty())
        return entries;

    try
    {
        auto statement = sqlppConnection.prepare(
            "SELECT " + sqlpp_tables::joinedRowColumns + " FROM " + sqlpp_tables::joinedTables + " WHERE " +
            sqlpp_tables::irFileCondition + " AND files.path LIKE ?1 ESCAPE '\\' ORDER BY files.name ASC");
        const auto pattern = containsPattern(term);
        statement.bind(1, std::string_view(pattern));
        collectJoinedRows(statement, entries);
    }
    catch (const sqlpp::exception& e)
    {
        reportReadError(searchTitle, "searchByPath", e);
    }
    return entries;
}
