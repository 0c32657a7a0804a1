#include "db/sqlite/changes.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include "db/change_errors.hpp"
#include "db/change_order.hpp"
#include "db/import_cells.hpp"
#include "db/insert_text.hpp"
#include "db/sqlite/catalog.hpp"
#include "db/sqlite/lock_wait.hpp"
#include "db/sqlite/single_statement.hpp"
#include "db/sqlite/stored_keys.hpp"
#include "db/sqlite/values.hpp"

namespace morvex::db::sqlite {
namespace {

// The connection goes back to the pool afterwards: whatever ends the call before the commit
// rolls the transaction back here.
class Transaction {
public:
    // `begin` is "BEGIN" or "BEGIN IMMEDIATE".
    static Result<Transaction> begin(sqlite3 *db, std::string_view begin) {
        auto begun = run_statement(db, begin);
        if (!begun) return std::move(begun).error();
        return Transaction(db);
    }
    Transaction(Transaction &&other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
    Transaction &operator=(Transaction &&) = delete;
    // The engine, not a flag, says whether a transaction is still open: a failed COMMIT leaves it
    // open, and some errors have already rolled it back.
    ~Transaction() {
        if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0) (void)run_statement(db_, "ROLLBACK");
    }

    Result<void> commit() { return run_statement(db_, "COMMIT"); }

private:
    explicit Transaction(sqlite3 *db) : db_(db) {}
    sqlite3 *db_;
};

// One wait for other connections' locks for a whole save, counted from its start: each statement
// may wait only for what is left of it. The connection's own busy time-out is back afterwards.
class LockBudget {
public:
    explicit LockBudget(LockWait &wait)
        : wait_(wait), deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.budget_ms())) {}
    LockBudget(const LockBudget &) = delete;
    LockBudget &operator=(const LockBudget &) = delete;
    ~LockBudget() { wait_.limit(std::nullopt); }

    void before_statement() {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ -
                                                                                std::chrono::steady_clock::now());
        wait_.limit(static_cast<int>(std::max<std::int64_t>(0, left.count())));
    }

private:
    LockWait &wait_;
    std::chrono::steady_clock::time_point deadline_;
};

// Read inside the save's transaction, so that the types are those of the table being written; a
// failed listing fails the save rather than writing every value as plain text.
Result<ColumnTypes> column_types(sqlite3 *db, const std::string &table) {
    auto columns = list_columns(db, table);
    if (!columns) return std::move(columns).error();
    ColumnTypes types;
    for (auto &column : *columns) types.emplace(std::move(column.name), std::move(column.data_type));
    return types;
}

// What every row change of one save shares.
struct Save {
    sqlite3 *db;
    const std::string &table;
    ColumnTypes types;
    KeyLookup keys;
    LockBudget &budget;
};

Result<void> apply_update(Save &save, const records::CellChange &change) {
    auto value = sqlite_literal_for_column(save.types, change.column_name, change.new_value);
    if (!value) return std::move(value).error();
    save.budget.before_statement();
    auto key = save.keys.find("update", change.primary_key_values);
    if (!key) return std::move(key).error();
    // The SET target is an identifier, never an expression: an unknown name there already fails.
    auto changed = run_change_at_key(save.db,
                                     fmt::format("UPDATE {} SET {} = {} WHERE {}", quote_sqlite_ident(save.table),
                                                 quote_sqlite_ident(change.column_name), *value,
                                                 stored_key_condition(save.table, *key)),
                                     *key);
    if (!changed) return std::move(changed).error();
    return db::no_matching_row_error(*changed, "update", change.primary_key_values);
}

Result<void> apply_insert(Save &save, const records::NewRow &row) {
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const auto &[column, value] : row.values) {
        auto literal = sqlite_literal_for_column(save.types, column, value);
        if (!literal) return std::move(literal).error();
        names.push_back(quote_sqlite_ident(column));
        values.push_back(std::move(*literal));
    }
    save.budget.before_statement();
    return run_statement(save.db, db::insert_row_statement(quote_sqlite_ident(save.table), names, values));
}

Result<void> apply_delete(Save &save, const records::DeleteRow &row) {
    save.budget.before_statement();
    auto key = save.keys.find("delete", row.primary_key_values);
    if (!key) return std::move(key).error();
    auto changed = run_change_at_key(
        save.db,
        fmt::format("DELETE FROM {} WHERE {}", quote_sqlite_ident(save.table), stored_key_condition(save.table, *key)),
        *key);
    if (!changed) return std::move(changed).error();
    return db::no_matching_row_error(*changed, "delete", row.primary_key_values);
}

// One multi-row INSERT of the chunk's values written as literals.
Result<std::uint64_t> insert_literal_rows(sqlite3 *db, const std::string &table, const std::string &column_list,
                                          std::span<const std::vector<Json>> chunk) {
    std::string sql = fmt::format("INSERT INTO {} ({}) VALUES ", table, column_list);
    db::append_value_tuples(sql, chunk, &sqlite_literal);
    return run_change(db, sql);
}

// A value the engine stores alike whether bound or written as its sqlite_literal: a text (the
// literal is the same text, NUL characters included), null, and true or false (the integers 1 and
// 0). A number's literal is the engine's own reading of its text, which binding could differ from.
bool binds_as_literal(ImportCellKind kind) { return kind != ImportCellKind::other; }

// The import's one-row INSERT with a placeholder per column, compiled once on first use and run
// for each row. A chunk it cannot take goes as literals, which gives the engine's own answer to
// rows that do not match the column list.
class RowInsert {
public:
    RowInsert(sqlite3 *db, const std::string &table, const std::string &column_list, std::size_t columns)
        : db_(db),
          columns_(columns),
          sql_(fmt::format("INSERT INTO {} ({}) VALUES ({})", table, column_list,
                           fmt::join(std::vector<std::string_view>(columns, "?"), ", "))) {}

    bool takes(const ImportCells &chunk) const {
        if (columns_ == 0) return false;
        for (std::size_t r = 0; r < chunk.row_count(); ++r) {
            if (chunk.width(r) != columns_) return false;
            for (std::size_t k = 0; k < columns_; ++k) {
                if (!binds_as_literal(chunk.kind(r, k))) return false;
            }
        }
        return true;
    }

    // Answers the rows written; the first failing row ends the chunk with the engine's message.
    Result<std::uint64_t> insert(const ImportCells &chunk) {
        if (!statement_) {
            auto compiled = prepare(db_, sql_);
            if (!compiled) return std::move(compiled).error();
            statement_ = std::move(compiled).value();
        }
        std::uint64_t inserted = 0;
        for (std::size_t r = 0; r < chunk.row_count(); ++r) {
            auto written = insert_row(chunk, r);
            if (!written) return std::move(written).error();
            inserted += static_cast<std::uint64_t>(sqlite3_changes64(db_));
        }
        return inserted;
    }

private:
    Result<void> insert_row(const ImportCells &chunk, std::size_t row) {
        sqlite3_stmt *statement = statement_.get();
        sqlite3_reset(statement);
        for (std::size_t k = 0; k < columns_; ++k) {
            const int index = static_cast<int>(k) + 1;
            int rc = SQLITE_OK;
            switch (chunk.kind(row, k)) {
            case ImportCellKind::text: {
                const std::string_view text = chunk.text(row, k);
                rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
                break;
            }
            case ImportCellKind::boolean_true: rc = sqlite3_bind_int64(statement, index, 1); break;
            case ImportCellKind::boolean_false: rc = sqlite3_bind_int64(statement, index, 0); break;
            default: rc = sqlite3_bind_null(statement, index); break;
            }
            if (rc != SQLITE_OK) return make_error(last_error(db_));
        }
        auto stepped = visit_rows(db_, statement, [](sqlite3_stmt *) {});
        // The texts were bound without a copy: none may stay bound past this row.
        sqlite3_clear_bindings(statement);
        return stepped;
    }

    sqlite3 *db_;
    std::size_t columns_;
    std::string sql_;
    Statement statement_;
};

}  // namespace

Result<void> apply_changes(sqlite3 *db, LockWait &lock_wait, const records::DataChanges &changes) {
    LockBudget budget(lock_wait);
    budget.before_statement();
    // The write lock first: nothing below can then find the table changed by another writer.
    auto transaction = Transaction::begin(db, "BEGIN IMMEDIATE");
    if (!transaction) return std::move(transaction).error();
    budget.before_statement();
    auto types = column_types(db, changes.table);
    if (!types) return std::move(types).error();
    Save save{db, changes.table, std::move(types).value(), KeyLookup(db, changes.table), budget};

    auto applied = write_in_change_order(
        changes, [&](const records::CellChange &change) { return apply_update(save, change); },
        [&](const records::NewRow &row) { return apply_insert(save, row); },
        [&](const records::DeleteRow &row) { return apply_delete(save, row); });
    if (!applied) return applied;
    // A commit can still wait for other connections' readers.
    budget.before_statement();
    return transaction->commit();
}

Result<std::uint64_t> import_rows(sqlite3 *db, const std::string &table, const std::vector<std::string> &columns,
                                  const records::ImportRows &rows) {
    if (rows.empty()) return std::uint64_t{0};
    const std::string quoted_table = quote_sqlite_ident(table);
    const std::string column_list = fmt::format("{}", fmt::join(quote_sqlite_idents(columns), ", "));
    auto transaction = Transaction::begin(db, "BEGIN");
    if (!transaction) return std::move(transaction).error();

    RowInsert row_insert(db, quoted_table, column_list, columns.size());
    ImportCells cells;
    std::uint64_t inserted = 0;
    for (std::size_t first = 0; first < rows.size(); first += import_chunk_rows) {
        // Rows and literals for one chunk at a time: a large import is never held whole as documents
        // or as SQL text. The cells are read from the rows' text, without documents.
        cells.read(rows, first, import_chunk_rows);
        auto changed = row_insert.takes(cells)
                           ? row_insert.insert(cells)
                           : insert_literal_rows(db, quoted_table, column_list, rows.slice(first, import_chunk_rows));
        if (!changed) return std::move(changed).error();
        inserted += *changed;
    }
    auto committed = transaction->commit();
    if (!committed) return std::move(committed).error();
    return inserted;
}

}  // namespace morvex::db::sqlite
