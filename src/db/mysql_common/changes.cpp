// The change set of the MySQL family and the transaction its writes run in; see changes.hpp.
// Invariant: statements of a write run one after another on the worker of the one session that
// holds the transaction, and the checks of one change come in a fixed order: key pairs, the
// assigned literal, the key literals, the rows a FLOAT key is shown like, the statement, the
// affected-row count.
#include "db/mysql_common/changes.hpp"

#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/alter_progress.hpp"
#include "db/change_errors.hpp"
#include "db/change_order.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mysql_common {
namespace {

namespace asio = boost::asio;

constexpr const char *column_types_sql =
    "SELECT CAST(COLUMN_NAME AS CHAR) AS n, CAST(COLUMN_TYPE AS CHAR) AS t FROM information_schema.COLUMNS "
    "WHERE TABLE_SCHEMA = ? AND TABLE_NAME = ?";

// Sums the affected rows of every reply of one statement.
class AffectedRows final : public ResponseReader {
public:
    void result_set(std::span<const ResultColumn>) override {}
    void row(const RowCells &) override {}
    void end_of_result(std::uint64_t affected_rows) override { total += affected_rows; }

    std::uint64_t total = 0;
};

// The name of a column type without its size and attributes, in lower case: "float" for
// "float(7,3) unsigned".
std::string base_type_name(std::string_view column_type) {
    const std::string_view type = util::sql::trim(column_type);
    return util::ascii_lower(type.substr(0, type.find_first_of("( ")));
}

// A FLOAT holds single precision, while a number literal it is compared with is a double: for most
// FLOATs (0.1 among them) another number, so a FLOAT key is compared as a FLOAT.
bool is_single_precision(const ColumnTypes &types, const std::string &column) {
    const auto type = column_type(types, column);
    return type && base_type_name(*type) == "float";
}

std::vector<std::string> floating_point_columns(const db::KeyPairs &keys, const ColumnTypes &types) {
    std::vector<std::string> columns;
    for (const auto &[column, value] : keys) {
        const auto type = column_type(types, column);
        if (type && (base_type_name(*type) == "float" || base_type_name(*type) == "double")) columns.push_back(column);
    }
    return columns;
}

std::string compared_as_column(const ColumnTypes &types, const std::string &column, const std::string &literal) {
    return is_single_precision(types, column) ? fmt::format("CAST({} AS FLOAT)", literal) : literal;
}

// The literal of each pair's value for its column, shaped by `shape` (the pair's column and literal).
template <class Shape>
Result<std::vector<std::string>> typed_literals(const db::KeyPairs &pairs, const ColumnTypes &types,
                                                Backslashes backslashes, Shape shape) {
    std::vector<std::string> items;
    items.reserve(pairs.size());
    for (const auto &[column, value] : pairs) {
        auto literal = mysql_literal_for_column(column_type(types, column), value, backslashes);
        if (!literal) return std::move(literal).error();
        items.push_back(shape(column, std::move(literal).value()));
    }
    return items;
}

// The session reads quotes and backslashes by its mode after its last reply: read it afresh for
// every statement, so a literal always matches what the server will make of it.
Backslashes session_backslashes(const Connection &connection) { return backslashes_of(connection.server_status()); }

Result<std::string> key_condition(const db::KeyPairs &pairs, const ColumnTypes &types, Backslashes backslashes) {
    auto terms = key_conditions(pairs, types, backslashes);
    if (!terms) return std::move(terms).error();
    return fmt::format("{}", fmt::join(*terms, " AND "));
}

// The server shows a FLOAT with fewer digits than it stores (1.2345678 as 1.23457), so a key as
// shown may have been taken from another row than the one holding exactly its value, which the
// statement would change. Whether some row is shown like `keys` without being that row; no
// statement unless the key has a FLOAT column.
Result<bool> key_shown_like_other_rows(Connection &connection, const std::string &table, const db::KeyPairs &keys,
                                       const ColumnTypes &types) {
    auto literals = insert_value_literals(keys, types, session_backslashes(connection));
    if (!literals) return std::move(literals).error();
    std::vector<std::string> shown_like;
    std::vector<std::string> exactly;
    for (std::size_t k = 0; k < keys.size(); ++k) {
        const std::string name = quote_mysql_ident(keys[k].first);
        const std::string &literal = (*literals)[k];
        if (!is_single_precision(types, keys[k].first)) {
            shown_like.push_back(fmt::format("{} = {}", name, literal));
            continue;
        }
        shown_like.push_back(fmt::format("CAST(CAST({} AS CHAR) AS DOUBLE) = {}", name, literal));
        exactly.push_back(fmt::format("{} = CAST({} AS FLOAT)", name, literal));
    }
    if (exactly.empty()) return false;
    auto found = connection.query_value(fmt::format("SELECT EXISTS (SELECT 1 FROM {} WHERE {} AND NOT ({}))", table,
                                                    fmt::join(shown_like, " AND "), fmt::join(exactly, " AND ")));
    if (!found) return std::move(found).error();
    return found->value_or("0") != "0";
}

// Runs an UPDATE or DELETE of the row `keys` name in `table` and fails when it matched no row, or
// when a FLOAT key is shown like other rows than the one it would change. A key with a
// floating-point column is not taken for a concurrent change by its message.
Result<void> change_matching_rows(Connection &connection, const std::string &table, const ColumnTypes &types,
                                  const std::string &sql, std::string_view operation, const db::KeyPairs &keys) {
    const auto approximate = floating_point_columns(keys, types);
    auto ambiguous = key_shown_like_other_rows(connection, table, keys, types);
    if (!ambiguous) return std::move(ambiguous).error();
    if (*ambiguous) return db::inexact_key_error(operation, keys, approximate);
    auto affected = affected_rows_of(connection, sql);
    if (!affected) return std::move(affected).error();
    if (*affected == 0 && !approximate.empty()) return db::inexact_key_error(operation, keys, approximate);
    return db::no_matching_row_error(*affected, operation, keys);
}

Result<void> apply_update(Connection &connection, const std::string &table, const ColumnTypes &types,
                          const records::CellChange &change) {
    const Backslashes backslashes = session_backslashes(connection);
    auto assigned = mysql_literal_for_column(column_type(types, change.column_name), change.new_value, backslashes);
    if (!assigned) return std::move(assigned).error();
    auto condition = key_condition(change.primary_key_values, types, backslashes);
    if (!condition) return std::move(condition).error();
    const std::string sql = fmt::format("UPDATE {} SET {} = {} WHERE {}", table, quote_mysql_ident(change.column_name),
                                        *assigned, *condition);
    return change_matching_rows(connection, table, types, sql, "update", change.primary_key_values);
}

Result<void> apply_insert(Connection &connection, const std::string &table, const ColumnTypes &types,
                          const records::NewRow &row) {
    auto values = insert_value_literals(row.values, types, session_backslashes(connection));
    if (!values) return std::move(values).error();
    std::vector<std::string> names;
    names.reserve(row.values.size());
    for (const auto &[column, value] : row.values) names.push_back(quote_mysql_ident(column));
    // A row without values is "() VALUES ()": the server fills every column with its default.
    const std::string sql = fmt::format("INSERT INTO {} ({}) VALUES ({})", table, fmt::join(names, ", "),
                                        fmt::join(*values, ", "));
    auto inserted = affected_rows_of(connection, sql);
    if (!inserted) return std::move(inserted).error();
    return runtime::ok();
}

Result<void> apply_delete(Connection &connection, const std::string &table, const ColumnTypes &types,
                          const records::DeleteRow &row) {
    auto condition = key_condition(row.primary_key_values, types, session_backslashes(connection));
    if (!condition) return std::move(condition).error();
    return change_matching_rows(connection, table, types, fmt::format("DELETE FROM {} WHERE {}", table, *condition),
                                "delete", row.primary_key_values);
}

Result<std::uint64_t> write_change_set(Connection &connection, const records::DataChanges &changes,
                                       const ColumnTypes &types) {
    const std::string table = fmt::format("{}.{}", quote_mysql_ident(changes.database),
                                          quote_mysql_ident(changes.table));
    auto done = write_in_change_order(
        changes, [&](const records::CellChange &change) { return apply_update(connection, table, types, change); },
        [&](const records::NewRow &row) { return apply_insert(connection, table, types, row); },
        [&](const records::DeleteRow &row) { return apply_delete(connection, table, types, row); });
    if (!done) return std::move(done).error();
    return std::uint64_t{0};
}

// A ROLLBACK cannot undo what the transaction wrote to a table whose engine has no transactions
// (MyISAM, Aria, MEMORY): the server warns with this code (ER_WARNING_NOT_COMPLETE_ROLLBACK).
constexpr std::string_view incomplete_rollback_code = "1196";

bool rollback_left_changes(Connection &connection) {
    auto count = connection.query_value("SHOW COUNT(*) WARNINGS");
    if (!count || count->value_or("0") == "0") return false;
    auto warnings = connection.query("SHOW WARNINGS");
    if (!warnings) return false;
    // A server whose max_error_count is 0 counts its warnings but lists none; a ROLLBACK warns of
    // nothing else, so its warning is taken for this one.
    if (warnings->empty()) return true;
    const auto code = warnings->column_index("Code");
    if (!code) return false;
    for (std::size_t row = 0; row < warnings->size(); ++row) {
        const auto *listed = warnings->raw(row, *code);  // an unsigned integer, in the text protocol's digits
        if (listed != nullptr && *listed == incomplete_rollback_code) return true;
    }
    return false;
}

// The failure without its promise that nothing was saved, and what stayed.
Error failed_after_kept_changes(Error failure) {
    constexpr std::string_view nothing_saved = " No changes were saved.";
    if (failure.message.ends_with(nothing_saved)) failure.message.resize(failure.message.size() - nothing_saved.size());
    return followed_by_sentence(std::move(failure),
                                "Some changes stayed saved: they went to a table without transactions, which the "
                                "server could not roll back.");
}

// BEGIN, the body and COMMIT, or ROLLBACK after the first failure, all on the worker.
Result<std::uint64_t> run_transaction(Connection &connection, const WriteBody &body) {
    if (auto begun = connection.execute("START TRANSACTION"); !begun) return std::move(begun).error();
    auto written = body(connection);
    if (written) {
        auto committed = connection.execute("COMMIT");
        if (committed) return written;
        written = std::move(committed).error();
    }
    // A rollback that fails leaves the session inside the transaction, and the pool closes it.
    (void)connection.execute("ROLLBACK");
    return written;
}

// Runs `work` on the worker of one session of the pool.
asio::awaitable<Result<std::uint64_t>> run_on_session(const Pool &pool, WriteBody work) {
    auto acquiring = pool.acquire();
    auto lease = co_await std::move(acquiring);
    if (!lease) co_return std::move(lease).error();
    auto session = std::move(lease).value();
    co_return co_await session->run(std::move(work));
}

}  // namespace

std::optional<std::string_view> column_type(const ColumnTypes &types, std::string_view column) {
    const auto found = types.find(util::ascii_lower(column));
    if (found == types.end()) return std::nullopt;
    return found->second;
}

ColumnTypes column_types_from_rows(const Rows &rows) {
    ColumnTypes types;
    const auto name_column = rows.column_index("n");
    const auto type_column = rows.column_index("t");
    if (!name_column || !type_column) return types;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        auto name = rows.text(r, *name_column);
        auto type = rows.text(r, *type_column);
        if (name && type) types.insert_or_assign(util::ascii_lower(*name), std::move(*type));
    }
    return types;
}

asio::awaitable<Result<ColumnTypes>> fetch_column_types(const Pool &pool, std::string database, std::string table) {
    std::vector<std::string> params{std::move(database), std::move(table)};
    auto querying = query_on(pool, column_types_sql, std::move(params));
    auto rows = co_await std::move(querying);
    if (!rows) co_return std::move(rows).error();
    co_return column_types_from_rows(*rows);
}

Result<std::vector<std::string>> key_conditions(const db::KeyPairs &pairs, const ColumnTypes &types,
                                                Backslashes backslashes) {
    return typed_literals(pairs, types, backslashes, [&types](const std::string &column, const std::string &literal) {
        return fmt::format("{} = {}", quote_mysql_ident(column), compared_as_column(types, column, literal));
    });
}

Result<std::vector<std::string>> insert_value_literals(const db::KeyPairs &pairs, const ColumnTypes &types,
                                                       Backslashes backslashes) {
    return typed_literals(pairs, types, backslashes, [](const std::string &, std::string literal) { return literal; });
}

Result<std::uint64_t> affected_rows_of(Connection &connection, std::string_view sql) {
    AffectedRows reader;
    if (auto read = connection.read_response(sql, reader); !read) return std::move(read).error();
    return reader.total;
}

asio::awaitable<Result<std::uint64_t>> write_in_transaction(const Pool &pool, WriteBody body) {
    auto running = run_on_session(
        pool, [body = std::move(body)](Connection &connection) { return run_transaction(connection, body); });
    co_return co_await std::move(running);
}

asio::awaitable<Result<void>> apply_changes(const Pool &pool, const records::DataChanges &changes) {
    // Without its column types a key written as text would compare as text (a binary key as its
    // hexadecimal digits) and match nothing, or the wrong rows: the change set fails instead.
    auto fetching = fetch_column_types(pool, changes.database, changes.table);
    auto types = co_await std::move(fetching);
    if (!types) co_return std::move(types).error();
    WriteBody body = [&changes, &types](Connection &connection) {
        return write_change_set(connection, changes, *types);
    };
    // The grid's failure texts promise that nothing was saved, which a table without transactions
    // breaks: the answer says so instead.
    auto writing = run_on_session(pool, [&body](Connection &connection) -> Result<std::uint64_t> {
        auto written = run_transaction(connection, body);
        if (!written && rollback_left_changes(connection)) return failed_after_kept_changes(std::move(written).error());
        return written;
    });
    auto written = co_await std::move(writing);
    if (!written) co_return std::move(written).error();
    co_return runtime::ok();
}

}  // namespace morvex::db::mysql_common
