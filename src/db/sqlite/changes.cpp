#include "db/sqlite/changes.hpp"

#include <algorithm>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sqlite3.h>

#include "db/change_order.hpp"
#include "db/import_cells.hpp"
#include "db/sqlite/catalog.hpp"
#include "db/sqlite/single_statement.hpp"
#include "db/sqlite/values.hpp"
#include "util/change_errors.hpp"
#include "util/insert_text.hpp"

namespace morvex::db::sqlite {
namespace {

// The connection goes back to the pool afterwards: whatever ends the call before the commit
// rolls the transaction back here.
class Transaction {
public:
    static Result<Transaction> begin(sqlite3 *db) {
        auto begun = run_statement(db, "BEGIN");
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

ColumnTypes column_types(sqlite3 *db, const std::string &table) {
    ColumnTypes types;
    // Without the listing every value is written with the plain literal.
    auto columns = list_columns(db, table);
    if (columns) {
        for (auto &column : *columns) types.emplace(std::move(column.name), std::move(column.data_type));
    }
    return types;
}

// "t"."a" = 1 AND "t"."b" = 'x': qualified, so that a key name that is no column fails the
// statement instead of comparing a string with itself, which holds for every row.
Result<std::string> key_condition(const ColumnTypes &types, const std::string &table,
                                  const std::vector<records::ColumnValue> &keys) {
    std::vector<std::string> terms;
    terms.reserve(keys.size());
    for (const auto &[column, value] : keys) {
        auto literal = sqlite_literal_for_column(types, column, value);
        if (!literal) return std::move(literal).error();
        terms.push_back(qualified_sqlite_column(table, column) + " = " + *literal);
    }
    return fmt::format("{}", fmt::join(terms, " AND "));
}

Result<void> apply_update(sqlite3 *db, const ColumnTypes &types, const std::string &table,
                          const records::CellChange &change) {
    auto value = sqlite_literal_for_column(types, change.column_name, change.new_value);
    if (!value) return std::move(value).error();
    auto where = key_condition(types, table, change.primary_key_values);
    if (!where) return std::move(where).error();
    // The SET target is an identifier, never an expression: an unknown name there already fails.
    auto changed = run_change(db, fmt::format("UPDATE {} SET {} = {} WHERE {}", quote_sqlite_ident(table),
                                              quote_sqlite_ident(change.column_name), *value, *where));
    if (!changed) return std::move(changed).error();
    return util::no_matching_row_error(*changed, "update", change.primary_key_values);
}

Result<void> apply_insert(sqlite3 *db, const ColumnTypes &types, const std::string &table, const records::NewRow &row) {
    std::vector<std::string> names;
    std::vector<std::string> values;
    for (const auto &[column, value] : row.values) {
        auto literal = sqlite_literal_for_column(types, column, value);
        if (!literal) return std::move(literal).error();
        names.push_back(quote_sqlite_ident(column));
        values.push_back(std::move(*literal));
    }
    return run_statement(db, util::insert_row_statement(quote_sqlite_ident(table), names, values));
}

Result<void> apply_delete(sqlite3 *db, const ColumnTypes &types, const std::string &table,
                          const records::DeleteRow &row) {
    auto where = key_condition(types, table, row.primary_key_values);
    if (!where) return std::move(where).error();
    auto changed = run_change(db, fmt::format("DELETE FROM {} WHERE {}", quote_sqlite_ident(table), *where));
    if (!changed) return std::move(changed).error();
    return util::no_matching_row_error(*changed, "delete", row.primary_key_values);
}

// One multi-row INSERT of the chunk's values written as literals.
Result<std::uint64_t> insert_literal_rows(sqlite3 *db, const std::string &table, const std::string &column_list,
                                          std::span<const std::vector<Json>> chunk) {
    std::string sql = fmt::format("INSERT INTO {} ({}) VALUES ", table, column_list);
    util::append_value_tuples(sql, chunk, &sqlite_literal);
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

Result<void> apply_changes(sqlite3 *db, const records::DataChanges &changes) {
    const ColumnTypes types = column_types(db, changes.table);
    const std::string &table = changes.table;
    auto transaction = Transaction::begin(db);
    if (!transaction) return std::move(transaction).error();

    auto applied = write_in_change_order(
        changes, [&](const records::CellChange &change) { return apply_update(db, types, table, change); },
        [&](const records::NewRow &row) { return apply_insert(db, types, table, row); },
        [&](const records::DeleteRow &row) { return apply_delete(db, types, table, row); });
    if (!applied) return applied;
    return transaction->commit();
}

Result<std::uint64_t> import_rows(sqlite3 *db, const std::string &table, const std::vector<std::string> &columns,
                                  const records::ImportRows &rows) {
    if (rows.empty()) return std::uint64_t{0};
    const std::string quoted_table = quote_sqlite_ident(table);
    const std::string column_list = fmt::format("{}", fmt::join(quote_sqlite_idents(columns), ", "));
    auto transaction = Transaction::begin(db);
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
