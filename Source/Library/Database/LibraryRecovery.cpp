#include "Library/Database/LibraryRecovery.h"

#include "Common/ExternalText.h"
#include "Library/Database/FileBrowserDatabase.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

namespace
{
void logRecovery(const juce::String& text)
{
    juce::Logger::writeToLog("[LibraryRecovery] " + text);
}

bool recoveryPathExists(const juce::String& path)
{
    struct stat status
    {
    };
    return ::lstat(path.toRawUTF8(), &status) == 0;
}

juce::String recoverySystemError()
{
    return ExternalText::fromUTF8(std::strerror(errno));
}

bool renameRecoveryPath(const juce::String& from, const juce::String& to)
{
    return std::rename(from.toRawUTF8(), to.toRawUTF8()) == 0;
}

// Removes a file (a link itself, never what it points to); true when nothing is left there.
bool removeRecoveryPath(const juce::String& path)
{
    return ::unlink(path.toRawUTF8()) == 0 || errno == ENOENT;
}

constexpr const char* recoveryCompanionSuffixes[] = {"-wal", "-shm"};

using SalvagedMarkKey = std::pair<juce::String, juce::String>; // content digest, file name

// What could still be read of the damaged copy's favourites and recently used IRs.
struct SalvagedMarks
{
    std::map<SalvagedMarkKey, bool> favourites;
    std::map<SalvagedMarkKey, sqlite3_int64> recent; // with when it was used
    juce::StringArray problems;
};

juce::String salvagedTextColumn(sqlite3_stmt* statement, int column, bool& isText)
{
    isText = sqlite3_column_type(statement, column) == SQLITE_TEXT;
    if (!isText)
        return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return ExternalText::fromUTF8(text, static_cast<size_t>(sqlite3_column_bytes(statement, column)));
}

// Runs one select over the damaged copy and hands each row to take; a damaged page ends the
// statement, and what was read before it is kept.
template <typename Take>
void readSalvageRows(sqlite3* damaged, const char* sql, SalvagedMarks& salvage, Take&& take)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(damaged, sql, -1, &statement, nullptr) != SQLITE_OK)
    {
        salvage.problems.add(ExternalText::fromUTF8(sqlite3_errmsg(damaged)));
        sqlite3_finalize(statement);
        return;
    }
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        take(statement);
    if (rc != SQLITE_DONE)
        salvage.problems.add(ExternalText::fromUTF8(sqlite3_errmsg(damaged)));
    sqlite3_finalize(statement);
}

SalvagedMarks salvageDamagedMarks(const juce::String& damagedPath)
{
    SalvagedMarks salvage;
    sqlite3* damaged = nullptr;
    if (sqlite3_open_v2(damagedPath.toRawUTF8(), &damaged, SQLITE_OPEN_READONLY,
                        FileBrowserDatabase::vfsName) != SQLITE_OK)
    {
        salvage.problems.add(damaged != nullptr ? ExternalText::fromUTF8(sqlite3_errmsg(damaged))
                                                : juce::String("cannot open"));
        sqlite3_close(damaged);
        return salvage;
    }
    sqlite3_db_config(damaged, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(damaged, FileBrowserDatabase::briefBusyTimeoutMs);
    // Reads a file cut short up to where it ends, instead of refusing it whole (nothing is written
    // through this connection).
    sqlite3_exec(damaged, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);

    const auto takeFavourite = [&salvage](sqlite3_stmt* row)
    {
        bool hashIsText = false, nameIsText = false;
        const auto hash = salvagedTextColumn(row, 0, hashIsText);
        const auto name = salvagedTextColumn(row, 1, nameIsText);
        if (hashIsText && nameIsText && hash.isNotEmpty())
            salvage.favourites[{hash, name}] = true;
    };
    const auto takeRecent = [&salvage](sqlite3_stmt* row)
    {
        bool hashIsText = false, nameIsText = false;
        const auto hash = salvagedTextColumn(row, 0, hashIsText);
        const auto name = salvagedTextColumn(row, 1, nameIsText);
        if (hashIsText && nameIsText && hash.isNotEmpty() && sqlite3_column_type(row, 2) == SQLITE_INTEGER)
            salvage.recent[{hash, name}] = sqlite3_column_int64(row, 2);
    };

    // Each table is read twice: in the order of its rows and in the order of its key, which comes
    // from the key's index where SQLite chooses it; a damaged page of one leaves the other.
    readSalvageRows(damaged, "SELECT contentHash, fileName FROM favourites", salvage, takeFavourite);
    readSalvageRows(damaged, "SELECT contentHash, fileName FROM favourites ORDER BY contentHash, fileName",
                    salvage, takeFavourite);
    readSalvageRows(damaged, "SELECT contentHash, fileName, usedAt FROM recently_used", salvage, takeRecent);
    readSalvageRows(damaged,
                    "SELECT contentHash, fileName, usedAt FROM recently_used ORDER BY contentHash, fileName",
                    salvage, takeRecent);
    sqlite3_close(damaged);
    return salvage;
}

void removeRebuildLeftovers(const juce::String& path)
{
    removeRecoveryPath(path);
    removeRecoveryPath(path + "-journal");
    for (const auto* suffix : recoveryCompanionSuffixes)
        removeRecoveryPath(path + suffix);
}

// Writes the marks into the new database; returns how many of each it holds.
std::pair<int, int> storeSalvagedMarks(FileBrowserDatabase& fresh, const SalvagedMarks& salvage,
                                       juce::String& problem)
{
    auto* handle = fresh.getHandle();
    ScopedTransaction transaction(handle);
    if (!transaction.hasBegun())
    {
        problem = transaction.getError();
        return {0, 0};
    }

    int favourites = 0, recent = 0;
    sqlite3_stmt* insertFavourite = nullptr;
    sqlite3_stmt* insertRecent = nullptr;
    sqlite3_prepare_v2(handle, "INSERT OR IGNORE INTO favourites (contentHash, fileName) VALUES (?1, ?2)", -1,
                       &insertFavourite, nullptr);
    sqlite3_prepare_v2(
        handle, "INSERT OR IGNORE INTO recently_used (contentHash, fileName, usedAt) VALUES (?1, ?2, ?3)", -1,
        &insertRecent, nullptr);
    if (insertFavourite != nullptr)
        for (const auto& [key, unused] : salvage.favourites)
        {
            sqlite3_bind_text(insertFavourite, 1, key.first.toRawUTF8(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insertFavourite, 2, key.second.toRawUTF8(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(insertFavourite) == SQLITE_DONE)
                favourites += sqlite3_changes(handle);
            sqlite3_reset(insertFavourite);
        }
    if (insertRecent != nullptr)
        for (const auto& [key, usedAt] : salvage.recent)
        {
            sqlite3_bind_text(insertRecent, 1, key.first.toRawUTF8(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insertRecent, 2, key.second.toRawUTF8(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insertRecent, 3, usedAt);
            if (sqlite3_step(insertRecent) == SQLITE_DONE)
                recent += sqlite3_changes(handle);
            sqlite3_reset(insertRecent);
        }
    if (insertFavourite == nullptr || insertRecent == nullptr)
        problem = ExternalText::fromUTF8(sqlite3_errmsg(handle));
    sqlite3_finalize(insertFavourite);
    sqlite3_finalize(insertRecent);

    if (const auto committed = transaction.commit(); committed.failed())
    {
        problem = committed.getErrorMessage();
        return {0, 0};
    }
    return {favourites, recent};
}
} // namespace

juce::String LibraryRecovery::damagedName(const juce::String& databasePath, juce::Time now)
{
    const auto seconds = static_cast<std::time_t>(now.toMilliseconds() / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return databasePath + juce::String(damagedInfix) + juce::String(stamp);
}

namespace
{
// A kept copy's age, from its name: the time stamp, then the number that made it unique (none
// counts as 0). Numbers are compared as numbers, so "-10" is newer than "-9".
std::pair<juce::String, int> ageOfCopy(const juce::String& path, const juce::String& databasePath)
{
    const auto rest =
        juce::File(path).getFileName().substring(juce::File(databasePath).getFileName().length() +
                                                 juce::String(LibraryRecovery::damagedInfix).length());
    const auto dash = rest.indexOfChar('-');
    if (dash < 0)
        return {rest, 0};
    return {rest.substring(0, dash), rest.substring(dash + 1).getIntValue()};
}
} // namespace

juce::StringArray LibraryRecovery::keptCopies(const juce::String& databasePath)
{
    const juce::File database(databasePath);
    const auto prefix = database.getFileName() + damagedInfix;
    juce::StringArray copies;
    for (const auto& child : database.getParentDirectory().findChildFiles(juce::File::findFiles, false, "*",
                                                                          juce::File::FollowSymlinks::no))
    {
        const auto name = child.getFileName();
        if (name.startsWith(prefix) && !name.endsWith("-wal") && !name.endsWith("-shm"))
            copies.add(child.getFullPathName());
    }
    std::sort(copies.begin(), copies.end(),
              [&databasePath](const juce::String& a, const juce::String& b)
              { return ageOfCopy(a, databasePath) < ageOfCopy(b, databasePath); });
    return copies;
}

LibraryRecovery::Outcome LibraryRecovery::replaceDamaged(const juce::String& databasePath, juce::Time now,
                                                         int copiesKept)
{
    Outcome outcome;
    if (!juce::File::isAbsolutePath(databasePath))
    {
        outcome.problem = "not a library file: " + databasePath;
        return outcome;
    }

    // 1. Set the damaged file aside, its log and shared-memory file with it.
    // A copy made in the same second takes a number above every other of that second, never a name
    // freed by an older copy's removal, so that its name still tells it is the newest.
    const auto base = damagedName(databasePath, now);
    const auto stamp = ageOfCopy(base, databasePath).first;
    int number = 0;
    for (const auto& copy : keptCopies(databasePath))
        if (const auto [copyStamp, copyNumber] = ageOfCopy(copy, databasePath); copyStamp == stamp)
            number = juce::jmax(number, copyNumber + 1);
    const auto nameWith = [&base](int n)
    {
        return n == 0 ? base : base + "-" + juce::String(n);
    };
    auto keptAs = nameWith(number);
    while (recoveryPathExists(keptAs) || recoveryPathExists(keptAs + "-wal") ||
           recoveryPathExists(keptAs + "-shm"))
        keptAs = nameWith(++number);

    if (!renameRecoveryPath(databasePath, keptAs))
    {
        outcome.problem = "could not move " + databasePath + " aside: " + recoverySystemError();
        logRecovery(outcome.problem);
        return outcome;
    }
    for (const auto* suffix : recoveryCompanionSuffixes)
    {
        const auto companion = databasePath + suffix;
        if (recoveryPathExists(companion) && !renameRecoveryPath(companion, keptAs + suffix) &&
            !removeRecoveryPath(companion))
        {
            // A log left at the path would be read into the new file: the damaged one goes back.
            outcome.problem = "could not move " + companion + " aside: " + recoverySystemError();
            logRecovery(outcome.problem);
            renameRecoveryPath(keptAs, databasePath);
            for (const auto* moved : recoveryCompanionSuffixes)
                if (recoveryPathExists(keptAs + moved))
                    renameRecoveryPath(keptAs + moved, databasePath + moved);
            return outcome;
        }
    }
    outcome.keptAs = keptAs;
    logRecovery("Damaged library file kept as " + keptAs);

    // 2. Save what can still be read into a new library built beside it, then put it in place.
    const auto salvage = salvageDamagedMarks(keptAs);
    if (!salvage.problems.isEmpty())
        outcome.problem = salvage.problems.joinIntoString("; ");

    const auto rebuilt = databasePath + rebuildSuffix;
    removeRebuildLeftovers(rebuilt);
    {
        FileBrowserDatabase fresh(rebuilt, false);
        if (fresh.isOpen())
        {
            juce::String problem;
            const auto [favourites, recent] = storeSalvagedMarks(fresh, salvage, problem);
            outcome.favouritesKept = favourites;
            outcome.recentKept = recent;
            if (problem.isNotEmpty())
                outcome.problem << (outcome.problem.isEmpty() ? "" : "; ") << problem;
        }
        else
            outcome.problem << (outcome.problem.isEmpty() ? "" : "; ") << "could not build the new library";
    } // closed: the log is copied into the file and removed
    if (recoveryPathExists(rebuilt + "-wal") || !renameRecoveryPath(rebuilt, databasePath))
    {
        // The leader's open makes an empty library instead.
        outcome.favouritesKept = outcome.recentKept = 0;
        outcome.problem << (outcome.problem.isEmpty() ? "" : "; ")
                        << "could not put the new library in place";
    }
    removeRebuildLeftovers(rebuilt);
    outcome.replaced = true;
    logRecovery("New library made with " + juce::String(outcome.favouritesKept) + " favourites and " +
                juce::String(outcome.recentKept) + " recently used IRs" +
                (outcome.problem.isNotEmpty() ? " (" + outcome.problem + ")" : juce::String()));

    // 3. Keep only the newest copies.
    auto copies = keptCopies(databasePath);
    for (int i = 0; i < copies.size() - juce::jmax(1, copiesKept); ++i)
    {
        if (copies[i] == keptAs)
            continue;
        removeRecoveryPath(copies[i]);
        for (const auto* suffix : recoveryCompanionSuffixes)
            removeRecoveryPath(copies[i] + suffix);
    }
    return outcome;
}
