/*
 * Compiles, binds, steps and reads SQL through the sqlite3 C interface, turning failing result
 * codes on the way to a row into exceptions. A Statement compiles its text in the constructor,
 * takes values through bind, and is then driven by step or run; Row reads the columns while step
 * stands on a row. To run again, a statement must be reset first, which also drops its values.
 * Ownership lies with the handle alone, while the connection is borrowed and has to outlive the
 * statement.
 */
#include "Library/Database/SqlStatement.h"

#include "Common/ExternalText.h"

#include <cctype>
#include <cstring>
#include <iostream>

namespace sqlpp_wrapper
{
namespace
{
std::string messageOf(sqlite3* db)
{
    // sqlite3_errmsg answers "out of memory" for a null handle, which hides the real cause.
    if (db == nullptr)
        return "database connection is not open";
    return sqlite3_errmsg(db);
}

std::string_view trimEnd(const std::string& text)
{
    // An empty or all-blank text ends at 0 and gives an empty view. The view points into the
    // caller's string, so it is valid only as long as that string.
    auto end = text.size();
    while (end > 0 && std::isspace(static_cast<unsigned char>(text[end - 1])) != 0)
        --end;
    return std::string_view(text.data(), end);
}
} // namespace

namespace detail
{
prepared_statement_handle_t prepare_statement(sqlite3* db, const std::string& text, bool debug)
{
    if (debug)
        std::cerr << "Sqlite3 debug: Preparing: '" << text << "'" << std::endl;

    // Without the cut, a line break after the final semicolon would be left over by SQLite and
    // look like a second statement below.
    const auto trimmed = trimEnd(text);

    if (db == nullptr)
        throw sqlpp::exception("Sqlite3 error: Could not prepare statement: " + messageOf(db) +
                               " ,statement was >>" + text + "<<\n");

    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const auto rc = sqlite3_prepare_v2(db, trimmed.data(), static_cast<int>(trimmed.size()), &raw, &tail);
    // Owned before the result is looked at, so that each throw below finalizes whatever was
    // compiled.
    prepared_statement_handle_t handle(raw);

    if (rc != SQLITE_OK)
    {
        auto shown = text;
        // A statement refused for its size would fill the message, so only its first 128 bytes are
        // shown.
        if (rc == SQLITE_TOOBIG && shown.size() > 128)
            shown = shown.substr(0, 128) + "...";
        throw sqlpp::exception("Sqlite3 error: Could not prepare statement: " + messageOf(db) +
                               " ,statement was >>" + shown + "<<\n");
    }

    // SQLite compiles up to the first semicolon and leaves tail behind it. "SELECT 1;" leaves tail
    // at the end of the view; "SELECT 1; SELECT 2" leaves it before the second SELECT and is
    // refused.
    if (tail != nullptr && tail != trimmed.data() + trimmed.size())
        throw sqlpp::exception("Sqlite3 connector: Cannot execute multi-statements: >>" + text + "<<\n");

    // An empty text, or one holding just a comment, compiles with SQLITE_OK but gives no
    // statement.
    if (handle == nullptr)
        throw sqlpp::exception("Sqlite3 error: Could not prepare statement: empty statement >>" + text +
                               "<<\n");

    return handle;
}

bool execute_statement(sqlite3* db, prepared_statement_handle_t& handle, bool debug)
{
    const auto rc = sqlite3_step(handle.get());
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE || rc == SQLITE_OK)
        return false;

    if (debug)
        std::cerr << "Sqlite3 debug: sqlite3_step return code: " << rc << std::endl;
    throw sqlpp::exception("Sqlite3 error: Could not execute statement: " + messageOf(db));
}
} // namespace detail

Statement::Statement(sqlite3* connection, const std::string& text, bool debugOutput)
    : db(connection)
    , debug(debugOutput)
    , handle(detail::prepare_statement(connection, text, debugOutput))
{
}

// The message is read from the connection, so this has to follow the failed bind directly, before
// another call replaces it.
void Statement::check(int resultCode, const char* what) const
{
    if (resultCode != SQLITE_OK)
        throw sqlpp::exception(std::string("Sqlite3 error: Could not bind ") + what + ": " + messageOf(db));
}

Statement& Statement::bind(int index, std::nullptr_t)
{
    check(sqlite3_bind_null(handle.get(), index), "NULL");
    return *this;
}

Statement& Statement::bind(int index, int value)
{
    return bind(index, static_cast<juce::int64>(value));
}

Statement& Statement::bind(int index, bool value)
{
    return bind(index, static_cast<juce::int64>(value ? 1 : 0));
}

Statement& Statement::bind(int index, juce::int64 value)
{
    check(sqlite3_bind_int64(handle.get(), index, static_cast<sqlite3_int64>(value)), "integer");
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    check(sqlite3_bind_double(handle.get(), index, value), "real");
    return *this;
}

Statement& Statement::bind(int index, const juce::String& value)
{
    // Measured up to the terminating zero, which is not part of the bound text.
    const auto* utf8 = value.toRawUTF8();
    return bind(index, std::string_view(utf8, std::strlen(utf8)));
}

Statement& Statement::bind(int index, std::string_view value)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes before it returns. A view whose data pointer is
    // null binds NULL, not an empty text.
    check(sqlite3_bind_text64(handle.get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
          "text");
    return *this;
}

Statement& Statement::bindUncopied(int index, const juce::String& value)
{
    const auto bytes = static_cast<sqlite3_uint64>(value.getNumBytesAsUTF8());
    // SQLITE_STATIC makes SQLite keep the pointer itself, so changing or freeing the string before
    // the step would make it read other bytes.
    check(sqlite3_bind_text64(handle.get(), index, value.toRawUTF8(), bytes, SQLITE_STATIC, SQLITE_UTF8),
          "text");
    return *this;
}

Statement& Statement::bind(int index, FloatBlob blob)
{
    if (blob.values.empty())
        return bind(index, nullptr);

    const auto bytes = static_cast<sqlite3_uint64>(blob.values.size() * sizeof(float));
    check(sqlite3_bind_blob64(handle.get(), index, blob.values.data(), bytes, SQLITE_TRANSIENT), "blob");
    return *this;
}

bool Statement::step()
{
    return detail::execute_statement(db, handle, debug);
}

int Statement::run()
{
    // Rows that come up are passed over. The count is that of the connection's latest INSERT,
    // UPDATE or DELETE, so after another kind of statement it still tells of an earlier one.
    while (step())
    {
    }
    return sqlite3_changes(db);
}

void Statement::reset() noexcept
{
    // Resetting keeps the bound values in SQLite, hence the separate clearing; a parameter not
    // bound again then reads as NULL. The reset code only repeats the last step's failure, which
    // step has already raised.
    sqlite3_reset(handle.get());
    sqlite3_clear_bindings(handle.get());
}

bool Row::isNull(int column) const noexcept
{
    return sqlite3_column_type(stmt, column) == SQLITE_NULL;
}

juce::int64 Row::int64At(int column, juce::int64 ifNull) const noexcept
{
    if (isNull(column))
        return ifNull;
    return static_cast<juce::int64>(sqlite3_column_int64(stmt, column));
}

int Row::intAt(int column, int ifNull) const noexcept
{
    if (isNull(column))
        return ifNull;
    // Masking keeps the low half: 4294967297 (2^32 + 1) reads as 1, while a stored -1 stays -1.
    const auto wide = static_cast<juce::uint64>(sqlite3_column_int64(stmt, column));
    return static_cast<int>(static_cast<juce::uint32>(wide & 0xffffffffu));
}

double Row::doubleAt(int column, double ifNull) const noexcept
{
    if (isNull(column))
        return ifNull;
    return sqlite3_column_double(stmt, column);
}

juce::String Row::textAt(int column) const
{
    // The text is fetched before its length, because fetching may convert the value and the length
    // must be that of the converted bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr)
        return {};
    const auto bytes = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
    return ExternalText::fromUTF8(text, bytes);
}

std::string Row::stdTextAt(int column) const
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (text == nullptr)
        return {};
    // The length is passed on, so zero bytes inside the value are kept.
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column)));
}

std::vector<float> Row::floatsAt(int column) const
{
    const auto* data = sqlite3_column_blob(stmt, column);
    const auto bytes = static_cast<size_t>(sqlite3_column_bytes(stmt, column));
    // With 4-byte floats, 12 bytes give three values and 10 bytes give none. A blob of length zero
    // comes back as a null pointer and ends here too.
    if (data == nullptr || bytes % sizeof(float) != 0)
        return {};

    std::vector<float> values(bytes / sizeof(float));
    // Copied bytewise, since SQLite's buffer need not be aligned for floats.
    if (!values.empty())
        std::memcpy(values.data(), data, bytes);
    return values;
}

int Statement::columnCount() const noexcept
{
    return sqlite3_column_count(handle.get());
}
} // namespace sqlpp_wrapper
