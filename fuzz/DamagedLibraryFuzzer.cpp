// The library file as the leader opens it for writing: any bytes (a damaged or foreign file, and
// with the first input byte odd a write-ahead log beside it made of the input's second half). The
// leader's open either takes the file, or refuses it as damaged, and then setting it aside and
// saving what can be read must leave a sound library that opens. A sound file must read without
// fault.

#include "FuzzSupport.h"

#include "Library/Database/FileBrowserDatabase.h"
#include "Library/Database/LibraryRecovery.h"

#include <sqlite3.h>

#include <cstdio>

namespace
{
// The first answer of a statement on a read-only connection of its own.
juce::String answerOf(const juce::String& path, const char* sql)
{
    sqlite3* raw = nullptr;
    juce::String verdict;
    if (sqlite3_open_v2(path.toRawUTF8(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK)
    {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(raw, sql, -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW)
            verdict = juce::String::fromUTF8(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)));
        sqlite3_finalize(check);
    }
    sqlite3_close(raw);
    return verdict;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VARO::Fuzz::initialiseProcess();

    const auto folder =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("DamagedLibrary");
    folder.deleteRecursively();
    folder.createDirectory();
    const auto path = folder.getChildFile(".ir_browser.db").getFullPathName();

    const bool withLog = size > 0 && (data[0] & 1) != 0;
    const auto* image = size > 0 ? data + 1 : data;
    const auto imageSize = size > 0 ? size - 1 : 0;
    const auto fileSize = withLog ? imageSize / 2 : imageSize;
    if (!juce::File(path).replaceWithData(image, fileSize))
        __builtin_trap();
    if (withLog && !juce::File(path + "-wal").replaceWithData(image + fileSize, imageSize - fileSize))
        __builtin_trap();

    {
        FileBrowserDatabase leader(path, false);
        if (leader.isOpen())
        {
            // Taken as sound: reading it may fail (a foreign schema), but never fault.
            leader.onError = [](const juce::String&, const juce::String&) {
            };
            (void)leader.queryAllIRFiles();
            (void)leader.getAllFavouriteKeys();
            (void)leader.queryRecentlyUsed();
            return 0;
        }
        if (!leader.wasFoundDamaged())
            return 0; // refused for another reason (a database of another schema)
    }

    const auto outcome = LibraryRecovery::replaceDamaged(path, juce::Time::getCurrentTime(), 1);
    if (!outcome.replaced || !juce::File(outcome.keptAs).existsAsFile())
    {
        std::fprintf(stderr, "not replaced: %s\n", outcome.problem.toRawUTF8());
        __builtin_trap();
    }

    FileBrowserDatabase fresh(path, false);
    if (!fresh.isOpen() || answerOf(path, "PRAGMA quick_check") != "ok" ||
        answerOf(path, "SELECT count(*) FROM favourites").getIntValue() != outcome.favouritesKept ||
        answerOf(path, "SELECT count(*) FROM recently_used").getIntValue() != outcome.recentKept)
    {
        std::fprintf(stderr, "the new library is not sound (%s)\n", outcome.problem.toRawUTF8());
        __builtin_trap();
    }
    return 0;
}
