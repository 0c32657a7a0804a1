// The change set and the row import of the PostgreSQL family; see changes.hpp.
#include "db/pg_common/changes.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/change_errors.hpp"
#include "db/change_order.hpp"
#include "db/insert_text.hpp"
#include "db/pg_common/identifiers.hpp"
#include "db/pg_common/import_copy.hpp"
#include "db/pg_common/literals.hpp"
#include "db/pg_common/values.hpp"
#include "runtime/all_or_first_failure.hpp"
#include "runtime/spawn_blocking.hpp"
#include "util/ascii.hpp"

namespace morvex::db::pg_common {
namespace {

namespace asio = boost::asio;
using KeyPairs = std::vector<records::ColumnValue>;

// The name as a message can carry it: each U+0000 written as \0.
std::string shown_name(std::string_view name) {
    std::string shown;
    for (const char c : name) {
        if (c == '\0') shown += "\\0";
        else shown += c;
    }
    return shown;
}

Error nul_in_name(std::string_view what, std::string_view name) {
    return make_error(
        fmt::format("The {} name '{}' holds the character U+0000, which PostgreSQL does not accept; nothing was saved.",
                    what, shown_name(name)));
}

// `which` says what the value is to the user, e.g. "value for column 'c'".
Error nul_in_value(std::string_view which) {
    return make_error(
        fmt::format("The {} holds the character U+0000, which PostgreSQL does not accept; nothing was saved.", which));
}

Result<void> refuse_nul_in_table(const std::string &schema, const std::string &table) {
    if (util::holds_nul(schema)) return nul_in_name("schema", schema);
    if (util::holds_nul(table)) return nul_in_name("table", table);
    return runtime::ok();
}

Result<void> refuse_nul_in_column(const std::string &column, const Json &value, std::string_view kind) {
    if (util::holds_nul(column)) return nul_in_name("column", column);
    if (literal_holds_nul(value)) return nul_in_value(fmt::format("{} for column '{}'", kind, column));
    return runtime::ok();
}

// `kind` names the pairs' values to the user: "value" or "key value".
Result<void> refuse_nul_in_pairs(const KeyPairs &pairs, std::string_view kind) {
    for (const auto &[column, value] : pairs) {
        auto checked = refuse_nul_in_column(column, value, kind);
        if (!checked) return checked;
    }
    return runtime::ok();
}

// The whole change set is looked at before anything is sent: a refusal halfway would cost a
// round trip and leave the user guessing which statements had run.
Result<void> refuse_nul(const records::DataChanges &changes) {
    auto checked = refuse_nul_in_table(changes.schema, changes.table);
    for (const auto &change : changes.updates) {
        if (checked) checked = refuse_nul_in_column(change.column_name, change.new_value, "value");
        if (checked) checked = refuse_nul_in_pairs(change.primary_key_values, "key value");
    }
    for (const auto &row : changes.inserts) {
        if (checked) checked = refuse_nul_in_pairs(row.values, "value");
    }
    for (const auto &row : changes.deletes) {
        if (checked) checked = refuse_nul_in_pairs(row.primary_key_values, "key value");
    }
    return checked;
}

Result<void> refuse_nul_in_import_names(const std::string &schema, const std::string &table,
                                        const std::vector<std::string> &columns) {
    auto checked = refuse_nul_in_table(schema, table);
    if (!checked) return checked;
    for (const auto &column : columns) {
        if (util::holds_nul(column)) return nul_in_name("column", column);
    }
    return runtime::ok();
}

// `rows` are the import's rows from number first + 1 on.
Result<void> refuse_nul_in_import_rows(const std::vector<std::string> &columns, std::span<const Row> rows,
                                       std::size_t first) {
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t k = 0; k < rows[r].size(); ++k) {
            if (!literal_holds_nul(rows[r][k])) continue;
            const std::size_t number = first + r + 1;
            // A row longer than the column list has values that no column names.
            if (k < columns.size())
                return nul_in_value(fmt::format("value for column '{}' in row {}", columns[k], number));
            return nul_in_value(fmt::format("value {} in row {}", k + 1, number));
        }
    }
    return runtime::ok();
}

std::string table_reference(const std::string &schema, const std::string &table) {
    return fmt::format("{}.{}", quote_pg_ident(schema), quote_pg_ident(table));
}

// Column name to type, for the columns whose values are written by their type; most change sets
// need none, and a column not in it is written as pg_literal writes any value.
using ColumnTypes = std::unordered_map<std::string, Oid>;

Oid type_of(const ColumnTypes &types, const std::string &column) {
    const auto found = types.find(column);
    return found == types.end() ? InvalidOid : found->second;
}

std::string column_literal(const ColumnTypes &types, const std::string &column, const Json &value) {
    return pg_literal(value_for_column_type(value, type_of(types, column)));
}

// "id" = '7' AND "b" = 'x', in pair order.
std::string key_condition(const KeyPairs &keys, const ColumnTypes &types) {
    std::vector<std::string> terms;
    terms.reserve(keys.size());
    for (const auto &[column, value] : keys) {
        const Json typed = value_for_column_type(value, type_of(types, column));
        terms.push_back(quote_pg_ident(column) + " = " + pg_key_literal(typed));
    }
    return fmt::format("{}", fmt::join(terms, " AND "));
}

// The columns of `pairs` whose values are written by their column's type, added to `columns` once each.
void add_typed_columns(const KeyPairs &pairs, std::vector<std::string> &columns) {
    for (const auto &[column, value] : pairs) {
        const bool listed = std::find(columns.begin(), columns.end(), column) != columns.end();
        if (!listed && literal_depends_on_column_type(value)) columns.push_back(column);
    }
}

std::vector<std::string> typed_columns(const records::DataChanges &changes) {
    std::vector<std::string> columns;
    for (const auto &change : changes.updates) {
        add_typed_columns({{change.column_name, change.new_value}}, columns);
        add_typed_columns(change.primary_key_values, columns);
    }
    for (const auto &row : changes.inserts) add_typed_columns(row.values, columns);
    for (const auto &row : changes.deletes) add_typed_columns(row.primary_key_values, columns);
    return columns;
}

// The major version at the start of a server_version text ("15.14 (Debian ...)", "9.6.24"); 0 for none.
int server_major_version(const std::optional<std::string> &version) {
    int major = 0;
    if (version) std::from_chars(version->data(), version->data() + version->size(), major);
    return major;
}

// The connection of one write. Until the write is settled (committed, or rolled back with the
// session seen outside a transaction again), its session may hold the transaction and its row
// locks: dropped unsettled (a failed rollback, or the caller gave the call up), the connection is
// closed, which makes the server roll back, instead of going back to the pool. So is one whose
// settings a trigger changed for good: later users of the pool rely on those it was opened with.
class WriteTransaction {
public:
    explicit WriteTransaction(PooledConnection connection) : connection_(std::move(connection)) {}
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;
    ~WriteTransaction() {
        if (!settled_ || connection_->reported_settings_changed()) connection_.mark_for_close();
    }

    // BEGIN or a statement of literals. Every statement of a write goes over the extended
    // protocol, one statement per message, so no value can carry a second statement; these go only
    // while the session still reads quotes as the literals were written, since a trigger fired by
    // an earlier statement may have switched that setting. Answers the affected rows.
    asio::awaitable<Result<std::uint64_t>> execute(std::string sql) {
        auto safe = require_standard_conforming_strings(*connection_);
        if (!safe) co_return std::move(safe).error();
        auto sending = send(std::move(sql));
        co_return co_await std::move(sending);
    }

    // The types of `columns` of `table` (quoted) as the server describes a result of them, a domain
    // as its base type, in order; no row is read.
    asio::awaitable<Result<std::vector<Oid>>> column_types(const std::string &table,
                                                           const std::vector<std::string> &columns) {
        std::vector<std::string> names;
        names.reserve(columns.size());
        for (const auto &column : columns) names.push_back(quote_pg_ident(column));
        settled_ = false;
        auto describing = connection_->query(fmt::format("SELECT {} FROM {} LIMIT 0", fmt::join(names, ", "), table));
        auto described = co_await std::move(describing);
        if (!described) co_return std::move(described).error();
        std::vector<Oid> types;
        for (int column = 0; column < PQnfields(&described->reply()); ++column)
            types.push_back(PQftype(&described->reply(), column));
        co_return types;
    }

    // Whether COPY into `table` (quoted) fills it as an INSERT of `columns` does. The question
    // needs PostgreSQL 12 (pg_partition_tree); before it, and on servers that report no version,
    // the answer is no, since a failed question would end the transaction.
    asio::awaitable<Result<bool>> copy_fills_as_insert(const std::string &table,
                                                       const std::vector<std::string> &columns) {
        if (server_major_version(connection_->parameter_status("server_version")) < 12) co_return false;
        settled_ = false;
        const std::string names = Json(columns).dump(-1, ' ', false, Json::error_handler_t::replace);
        auto asking = connection_->query(copy_fills_as_insert_query, {table, names});
        auto answer = co_await std::move(asking);
        if (!answer) co_return std::move(answer).error();
        co_return answer->get<bool>(0, "same");
    }

    // COPY ... FROM STDIN of the data `next` gives; answers the rows copied, and fills `refusal`
    // when the server refused. Its data holds no literal, so no session setting changes how it reads.
    asio::awaitable<Result<std::uint64_t>> copy_in(std::string sql, CopySource next,
                                                   std::optional<StatementRefusal> &refusal) {
        settled_ = false;
        auto copying = connection_->copy_in(sql, std::move(next), &refusal);
        co_return co_await std::move(copying);
    }

    // COMMIT holds no literal: the statements before it were all read as written.
    asio::awaitable<Result<void>> commit() {
        auto committing = send("COMMIT");
        auto committed = co_await std::move(committing);
        if (!committed) co_return std::move(committed).error();
        settled_ = true;
        co_return runtime::ok();
    }

    // Rolls back at once rather than leaving it to the pool: its liveness check would only run
    // when the idle connection is next handed out, and until then the rows stay locked.
    asio::awaitable<void> roll_back() {
        if (connection_->usable() && connection_->transaction_status() != PQTRANS_IDLE) {
            auto rolling = connection_->query("ROLLBACK");
            (void)co_await std::move(rolling);
        }
        settled_ = connection_->usable() && connection_->transaction_status() == PQTRANS_IDLE;
    }

private:
    asio::awaitable<Result<std::uint64_t>> send(std::string sql) {
        settled_ = false;
        auto running = connection_->query(sql);
        auto rows = co_await std::move(running);
        if (!rows) co_return std::move(rows).error();
        co_return rows->affected_rows();
    }

    PooledConnection connection_;
    bool settled_ = true;
};

using WriteBody = std::function<asio::awaitable<Result<std::uint64_t>>(WriteTransaction &)>;

// BEGIN, `body`, COMMIT on one connection of `pool`; the first failure rolls back all that ran.
asio::awaitable<Result<std::uint64_t>> write_in_transaction(const Pool &pool, WriteBody body) {
    auto acquiring = pool.acquire();
    auto lease = co_await std::move(acquiring);
    if (!lease) co_return std::move(lease).error();
    WriteTransaction transaction(std::move(lease).value());

    auto beginning = transaction.execute("BEGIN");
    Result<std::uint64_t> written = co_await std::move(beginning);
    if (written) {
        auto writing = body(transaction);
        written = co_await std::move(writing);
    }
    if (written) {
        auto committing = transaction.commit();
        auto committed = co_await std::move(committing);
        if (committed) co_return written;
        written = std::move(committed).error();
    }
    co_await transaction.roll_back();
    co_return written;
}

// The types of the change set's columns whose values are written by their type, read only when
// some value is.
asio::awaitable<Result<ColumnTypes>> read_column_types(WriteTransaction &transaction, const std::string &table,
                                                       const records::DataChanges &changes) {
    const auto columns = typed_columns(changes);
    ColumnTypes types;
    if (columns.empty()) co_return types;
    auto reading = transaction.column_types(table, columns);
    auto read = co_await std::move(reading);
    if (!read) co_return std::move(read).error();
    for (std::size_t k = 0; k < columns.size() && k < read->size(); ++k) types.emplace(columns[k], (*read)[k]);
    co_return types;
}

// An update or delete of `keys` that matched no row fails. With a floating-point key column (by the
// table's description of them) the key may not find its row exactly, and the message says so
// rather than blame a concurrent change.
asio::awaitable<Result<void>> require_matched_row(WriteTransaction &transaction, const std::string &table,
                                                  std::uint64_t matched, std::string_view operation,
                                                  const KeyPairs &keys) {
    if (matched != 0) co_return runtime::ok();
    std::vector<std::string> columns;
    for (const auto &[column, value] : keys) columns.push_back(column);
    auto reading = transaction.column_types(table, columns);
    auto types = co_await std::move(reading);
    std::vector<std::string> approximate;
    for (std::size_t k = 0; types && k < columns.size() && k < types->size(); ++k) {
        if ((*types)[k] == float4_oid || (*types)[k] == float8_oid) approximate.push_back(columns[k]);
    }
    if (!approximate.empty()) co_return db::inexact_key_error(operation, keys, approximate);
    co_return db::no_matching_row_error(0, operation, keys);
}

asio::awaitable<Result<void>> update_row(WriteTransaction &transaction, const std::string &table,
                                         const ColumnTypes &types, const records::CellChange &change) {
    auto updating = transaction.execute(fmt::format(
        "UPDATE {} SET {} = {} WHERE {}", table, quote_pg_ident(change.column_name),
        column_literal(types, change.column_name, change.new_value), key_condition(change.primary_key_values, types)));
    auto updated = co_await std::move(updating);
    if (!updated) co_return std::move(updated).error();
    auto matching = require_matched_row(transaction, table, *updated, "update", change.primary_key_values);
    co_return co_await std::move(matching);
}

asio::awaitable<Result<void>> insert_row(WriteTransaction &transaction, const std::string &table,
                                         const ColumnTypes &types, const records::NewRow &row) {
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const auto &[column, value] : row.values) {
        names.push_back(quote_pg_ident(column));
        values.push_back(column_literal(types, column, value));
    }
    auto inserting = transaction.execute(db::insert_row_statement(table, names, values));
    auto inserted = co_await std::move(inserting);
    if (!inserted) co_return std::move(inserted).error();
    co_return runtime::ok();
}

asio::awaitable<Result<void>> delete_row(WriteTransaction &transaction, const std::string &table,
                                         const ColumnTypes &types, const records::DeleteRow &row) {
    const auto condition = key_condition(row.primary_key_values, types);
    auto deleting = transaction.execute(fmt::format("DELETE FROM {} WHERE {}", table, condition));
    auto deleted = co_await std::move(deleting);
    if (!deleted) co_return std::move(deleted).error();
    auto matching = require_matched_row(transaction, table, *deleted, "delete", row.primary_key_values);
    co_return co_await std::move(matching);
}

asio::awaitable<Result<std::uint64_t>> write_change_set(WriteTransaction &transaction,
                                                        const records::DataChanges &changes) {
    const std::string table = table_reference(changes.schema, changes.table);
    auto typing = read_column_types(transaction, table, changes);
    auto types = co_await std::move(typing);
    if (!types) co_return std::move(types).error();
    auto writing = co_write_in_change_order(
        changes, [&](const records::CellChange &change) { return update_row(transaction, table, *types, change); },
        [&](const records::NewRow &row) { return insert_row(transaction, table, *types, row); },
        [&](const records::DeleteRow &row) { return delete_row(transaction, table, *types, row); });
    if (auto written = co_await std::move(writing); !written) co_return std::move(written).error();
    co_return std::uint64_t{0};
}

// The rows' values as their columns (of `types`, by position) read them back.
std::vector<Row> values_for_column_types(std::span<const Row> rows, const std::vector<Oid> &types) {
    std::vector<Row> typed(rows.begin(), rows.end());
    for (auto &row : typed) {
        for (std::size_t k = 0; k < row.size() && k < types.size(); ++k)
            row[k] = value_for_column_type(row[k], types[k]);
    }
    return typed;
}

bool any_literal_depends_on_column_type(std::span<const Row> rows) {
    return std::any_of(rows.begin(), rows.end(), [](const Row &row) {
        return std::any_of(row.begin(), row.end(), &literal_depends_on_column_type);
    });
}

// The statement of an import up to VALUES; each chunk's tuples follow it.
struct ImportInto {
    std::string table;
    std::vector<std::string> columns;
    std::string statement;
    bool needs_column_types = false;  // some value is written by its column's type
    std::string copy_statement;       // COPY of the same columns from the client, in text format
};

// Whether a row's JSON text may hold a text with U+0000 or one that starts with "+" (a long year):
// the one can stand there only as the escape \u0000, the other only as "+ or an escape of the sign
// (\u002b). A row without them holds neither, and its chunk need not be parsed to be passed.
bool may_need_a_look(std::string_view row_text) {
    return row_text.find("\\u0000") != std::string_view::npos || row_text.find("\"+") != std::string_view::npos ||
           row_text.find("\\u002") != std::string_view::npos;
}

bool needs_a_look(const records::ImportRows &rows, std::size_t first) {
    for (std::size_t r = first; r < std::min(rows.size(), first + import_chunk_rows); ++r) {
        const auto text = rows.row_text(r);
        if (!text || may_need_a_look(*text)) return true;
    }
    return false;
}

// One pass over the rows before anything is sent: a NUL anywhere refuses the import whole, and
// finding no value that depends on its column's type spares reading the types.
Result<bool> scan_import_rows(const std::vector<std::string> &columns, const records::ImportRows &rows) {
    bool needs_column_types = false;
    for (std::size_t first = 0; first < rows.size(); first += import_chunk_rows) {
        if (!needs_a_look(rows, first)) continue;
        const auto chunk = rows.slice(first, import_chunk_rows);
        auto refused = refuse_nul_in_import_rows(columns, chunk, first);
        if (!refused) return std::move(refused).error();
        needs_column_types = needs_column_types || any_literal_depends_on_column_type(chunk);
    }
    return needs_column_types;
}

// The INSERT of the chunk of rows from `first` on: its rows and literals alone, so a large import is
// never held whole as documents or as SQL text.
std::string chunk_statement(const ImportInto &into, const records::ImportRows &rows,
                            const std::optional<std::vector<Oid>> &types, std::size_t first) {
    const auto chunk_rows = rows.slice(first, import_chunk_rows);
    std::string sql = into.statement;
    if (types) db::append_value_tuples(sql, values_for_column_types(chunk_rows, *types), &pg_literal);
    else db::append_value_tuples(sql, chunk_rows, &pg_literal);
    return sql;
}

// The chunks from `first` on, each by its INSERT.
asio::awaitable<Result<std::uint64_t>> insert_chunks(WriteTransaction &transaction, const ImportInto &into,
                                                     const records::ImportRows &rows,
                                                     const std::optional<std::vector<Oid>> &types, std::size_t first) {
    std::uint64_t inserted = 0;
    std::string sql = chunk_statement(into, rows, types, first);
    for (std::size_t next = first + import_chunk_rows;; next += import_chunk_rows) {
        if (next >= rows.size()) {
            auto inserting = transaction.execute(std::move(sql));
            auto chunk = co_await std::move(inserting);
            if (!chunk) co_return std::move(chunk).error();
            co_return inserted + *chunk;
        }
        // The next statement is built on another thread while the server runs this one: the two
        // would otherwise take turns. The chunks still go one after the other, in order.
        auto build = [&into, &rows, &types, next] { return chunk_statement(into, rows, types, next); };
        auto building = runtime::spawn_blocking(std::move(build));
        auto both = runtime::all_or_first_failure(transaction.execute(std::move(sql)), std::move(building));
        auto done = co_await std::move(both);
        if (!done) co_return std::move(done).error();
        inserted += std::get<0>(*done);
        sql = std::move(std::get<1>(*done));
    }
}

// The COPY text of the chunk of rows from `first` on, the values as the chunk's INSERT would write
// them; none when some row cannot go by COPY.
std::optional<std::string> chunk_copy_text(const ImportInto &into, const records::ImportRows &rows,
                                           const std::optional<std::vector<Oid>> &types, std::size_t first) {
    std::string text;
    const std::size_t end = std::min(rows.size(), first + import_chunk_rows);
    if (!types && rows.row_text(first)) {
        for (std::size_t r = first; r < end; ++r) {
            if (!append_copy_line(text, *rows.row_text(r), into.columns.size())) return std::nullopt;
        }
        return text;
    }
    const auto chunk_rows = rows.slice(first, import_chunk_rows);
    const bool copied = types
                            ? append_copy_lines(text, values_for_column_types(chunk_rows, *types), into.columns.size())
                            : append_copy_lines(text, chunk_rows, into.columns.size());
    if (!copied) return std::nullopt;
    return text;
}

// The import's rows: from the first on, the chunks that can go by COPY, where the table takes COPY
// as it takes INSERT, as one COPY; the rest each by its INSERT. `copy_refused` is set when the server
// refused the COPY for what it writes: its error speaks of COPY, and its first fault need not be the
// INSERTs' first. Any other failure of the COPY is the import's answer.
asio::awaitable<Result<std::uint64_t>> write_import(WriteTransaction &transaction, const ImportInto &into,
                                                    const records::ImportRows &rows, ImportWay way,
                                                    bool &copy_refused) {
    // The column types are read only for an import that holds a value written by its type.
    std::optional<std::vector<Oid>> types;
    if (into.needs_column_types) {
        auto reading = transaction.column_types(into.table, into.columns);
        auto read = co_await std::move(reading);
        if (!read) co_return std::move(read).error();
        types = std::move(read).value();
    }
    std::size_t first = 0;
    std::uint64_t copied = 0;
    auto first_text = way == ImportWay::copy_where_same && names_kept_whole(into.columns)
                          ? chunk_copy_text(into, rows, types, 0)
                          : std::nullopt;
    if (first_text) {
        auto asking = transaction.copy_fills_as_insert(into.table, into.columns);
        auto same = co_await std::move(asking);
        if (!same) co_return std::move(same).error();
        if (*same) {
            // Each chunk's text is made as the one before has gone, so one chunk is held at a time.
            auto next = [&, pending = std::move(first_text)]() mutable -> std::optional<std::string> {
                if (pending) {
                    auto piece = std::exchange(pending, std::nullopt);
                    first += import_chunk_rows;
                    return piece;
                }
                if (first >= rows.size()) return std::nullopt;
                auto piece = chunk_copy_text(into, rows, types, first);
                if (piece) first += import_chunk_rows;
                return piece;
            };
            std::optional<StatementRefusal> refusal;
            auto copying = transaction.copy_in(into.copy_statement, std::move(next), refusal);
            auto done = co_await std::move(copying);
            if (!done) {
                copy_refused = refusal && refused_for_what_it_writes(refusal->sqlstate);
                co_return std::move(done).error();
            }
            copied = *done;
        }
    }
    if (first >= rows.size()) co_return copied;
    auto inserting = insert_chunks(transaction, into, rows, types, first);
    auto inserted = co_await std::move(inserting);
    if (!inserted) co_return std::move(inserted).error();
    co_return copied + *inserted;
}

}  // namespace

asio::awaitable<Result<void>> apply_changes(const Pool &pool, const records::DataChanges &changes) {
    auto refused = refuse_nul(changes);
    if (!refused) co_return refused;
    auto writing = write_in_transaction(
        pool, [&changes](WriteTransaction &transaction) { return write_change_set(transaction, changes); });
    auto written = co_await std::move(writing);
    if (!written) co_return std::move(written).error();
    co_return runtime::ok();
}

asio::awaitable<Result<std::uint64_t>> import_data(const Pool &pool, const std::string &schema,
                                                   const std::string &table, const std::vector<std::string> &columns,
                                                   const records::ImportRows &rows, ImportWay way) {
    if (rows.empty()) co_return std::uint64_t{0};
    auto refused = refuse_nul_in_import_names(schema, table, columns);
    if (!refused) co_return std::move(refused).error();
    auto scanned = scan_import_rows(columns, rows);
    if (!scanned) co_return std::move(scanned).error();
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const auto &column : columns) names.push_back(quote_pg_ident(column));
    ImportInto into{table_reference(schema, table), columns, "", *scanned, ""};
    into.statement = fmt::format("INSERT INTO {} ({}) VALUES ", into.table, fmt::join(names, ", "));
    into.copy_statement = fmt::format("COPY {} ({}) FROM STDIN", into.table, fmt::join(names, ", "));
    bool copy_refused = false;
    auto writing = write_in_transaction(
        pool, [&](WriteTransaction &transaction) { return write_import(transaction, into, rows, way, copy_refused); });
    auto written = co_await std::move(writing);
    if (written || !copy_refused) co_return written;
    // Nothing of the COPY stayed: the INSERTs alone, from the first row in a new transaction, give
    // the answer they always give, their own first error or the rows.
    auto inserting = write_in_transaction(pool, [&](WriteTransaction &transaction) {
        return write_import(transaction, into, rows, ImportWay::literal_inserts, copy_refused);
    });
    co_return co_await std::move(inserting);
}

}  // namespace morvex::db::pg_common
