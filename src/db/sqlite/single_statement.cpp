/*
 * Compiles, binds and steps SQL on a SQLite connection and copies text cells out of its rows. The
 * run functions reach the prepare and step functions through the header's row-visiting templates.
 * Failures take their message from the connection, so it is read right after the failing call.
 */
#include "db/sqlite/single_statement.hpp"

#include <sqlite3.h>

namespace morvex::db::sqlite {

Result<Statement> prepare_with_texts(sqlite3 *db, std::string_view sql, std::initializer_list<std::string_view> texts) {
    auto statement = prepare(db, sql);
    if (!statement || !*statement) return statement;
    int index = 0;
    for (const std::string_view text : texts) {
        // The engine copies the text while binding, because the statement is stepped after this
        // function returns, when the viewed characters may be gone.
        const int rc = sqlite3_bind_text64(statement->get(), ++index, text.data(), text.size(), SQLITE_TRANSIENT,
                                           SQLITE_UTF8);
        if (rc != SQLITE_OK) return make_error(last_error(db));
    }
    return statement;
}

Result<bool> next_row(sqlite3 *db, sqlite3_stmt *statement) {
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return make_error(last_error(db));
}

Result<void> run_statement(sqlite3 *db, std::string_view sql) {
    return for_each_row(db, sql, {}, [](sqlite3_stmt *) {});
}

Result<std::uint64_t> run_change(sqlite3 *db, std::string_view sql) {
    auto ran = run_statement(db, sql);
    if (!ran) return std::move(ran).error();
    return static_cast<std::uint64_t>(sqlite3_changes64(db));
}

std::string column_text(sqlite3_stmt *row, int index) {
    return column_optional_text(row, index).value_or(std::string());
}

std::optional<std::string> column_optional_text(sqlite3_stmt *row, int index) {
    if (sqlite3_column_type(row, index) == SQLITE_NULL) return std::nullopt;
    // Fetch the text before its byte count: this call may convert the cell to UTF-8, and the count
    // must describe the converted form. The explicit length also keeps embedded zero bytes.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, index));
    if (text == nullptr) return std::string();
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(row, index)));
}

}  // namespace morvex::db::sqlite
