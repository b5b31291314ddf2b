#pragma once

#include <juce_core/juce_core.h>

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A thin typed layer over the sqlite3 C interface: one RAII statement that binds its values as
// parameters (never as text inside the SQL), steps, and reads columns with fixed NULL defaults.
// Every failure on that road is raised as sqlpp::exception carrying SQLite's own message.
namespace sqlpp
{
class exception : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};
} // namespace sqlpp

namespace sqlpp_wrapper
{
namespace detail
{
struct StatementFinalizer
{
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};

// Owns one prepared statement; destroying it finalizes the statement.
using prepared_statement_handle_t = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// Prepares one statement. Trailing white space is cut; a text holding a second statement, a
// refused text and a closed connection (null handle) all raise sqlpp::exception.
prepared_statement_handle_t prepare_statement(sqlite3* db, const std::string& text, bool debug);

// Takes one step. Returns true when the step stands on a row, false when the statement is done;
// any other outcome raises sqlpp::exception.
bool execute_statement(sqlite3* db, prepared_statement_handle_t& handle, bool debug);
} // namespace detail

// A blob of packed 32-bit floats, as the analysis columns hold them. An empty vector binds NULL:
// "no data yet", which a later write with data can fill in.
struct FloatBlob
{
    const std::vector<float>& values;
};

class Statement;

// The current row of a prepared statement, read with fixed NULL defaults. Columns count from 0.
// Does not own the statement; valid while the statement stands on the row.
class Row
{
public:
    Row(sqlite3_stmt* statement) noexcept
        : stmt(statement)
    {
    }
    Row(const Statement& statement) noexcept;

    bool isNull(int column) const noexcept;
    juce::int64 int64At(int column, juce::int64 ifNull = 0) const noexcept;
    // The stored integer narrowed to its low 32 bits.
    int intAt(int column, int ifNull = 0) const noexcept;
    double doubleAt(int column, double ifNull = 0.0) const noexcept;
    juce::String textAt(int column) const;
    std::string stdTextAt(int column) const;
    // A blob of packed floats; NULL, empty and ragged blobs (a length that is not a whole number of
    // floats: not ours) read as empty.
    std::vector<float> floatsAt(int column) const;

private:
    sqlite3_stmt* stmt = nullptr;
};

// One prepared statement with its parameters and current row. Parameters count from 1, columns
// from 0, as SQLite counts them. A statement belongs to the thread that uses its connection.
class Statement
{
public:
    Statement(sqlite3* db, const std::string& text, bool debug = false);

    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;

    // Binding. Texts and blobs are copied by SQLite, so the arguments may go away afterwards.
    Statement& bind(int index, std::nullptr_t);
    Statement& bind(int index, int value);
    Statement& bind(int index, juce::int64 value);
    Statement& bind(int index, bool value);
    Statement& bind(int index, double value);
    Statement& bind(int index, const juce::String& value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, FloatBlob blob);
    // Binds a text without copying it: the string must stay alive and unchanged until the statement
    // has been reset or destroyed (for a statement run once per row of a batch the caller holds).
    Statement& bindUncopied(int index, const juce::String& value);

    // Binds the arguments to parameters 1, 2, ... in order.
    template <typename... Values> Statement& bindAll(const Values&... values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Steps once: true while a row stands, false at the end; a failure raises sqlpp::exception.
    bool step();

    // Runs a statement that returns no rows to its end and gives the number of rows it changed.
    int run();

    // Makes the statement ready to run again; bindings are cleared.
    void reset() noexcept;

    // Column readers of the current row (see Row).
    bool isNull(int column) const noexcept { return Row(*this).isNull(column); }
    juce::int64 int64At(int column, juce::int64 ifNull = 0) const noexcept
    {
        return Row(*this).int64At(column, ifNull);
    }
    int intAt(int column, int ifNull = 0) const noexcept { return Row(*this).intAt(column, ifNull); }
    double doubleAt(int column, double ifNull = 0.0) const noexcept
    {
        return Row(*this).doubleAt(column, ifNull);
    }
    juce::String textAt(int column) const { return Row(*this).textAt(column); }
    std::string stdTextAt(int column) const { return Row(*this).stdTextAt(column); }
    std::vector<float> floatsAt(int column) const { return Row(*this).floatsAt(column); }

    int columnCount() const noexcept;
    sqlite3_stmt* get() const noexcept { return handle.get(); }

private:
    void check(int resultCode, const char* what) const;

    sqlite3* db = nullptr;
    bool debug = false;
    detail::prepared_statement_handle_t handle;
};

inline Row::Row(const Statement& statement) noexcept
    : stmt(statement.get())
{
}

// The connection object statements run on: the database's raw handle, null while it is closed.
struct SqlppConnection
{
    sqlite3* handle = nullptr;
    bool debug = false;

    Statement prepare(const std::string& text) const { return Statement(handle, text, debug); }

    // Prepares, binds and runs a statement that returns no rows; gives the rows it changed.
    template <typename... Values> int execute(const std::string& text, const Values&... values) const
    {
        auto statement = prepare(text);
        statement.bindAll(values...);
        return statement.run();
    }
};
} // namespace sqlpp_wrapper
