// The row import of the MySQL family; see import.hpp.
#include "db/mysql_common/import.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/import_cells.hpp"
#include "db/insert_text.hpp"
#include "db/mysql_common/changes.hpp"
#include "db/mysql_common/literals.hpp"

namespace morvex::db::mysql_common {
namespace {

// A server takes at most this many placeholders in one prepared statement.
constexpr std::size_t max_placeholders = 65535;
// An execution's bytes besides its values (command, statement, flags, counts, the packet's header),
// with room to spare; each value adds its type, its share of the null bits and its length prefix.
constexpr std::size_t execute_packet_overhead = 1024;

std::size_t length_prefix_bytes(std::size_t length) {
    if (length < 251) return 1;
    if (length < (1u << 16)) return 3;
    if (length < (1u << 24)) return 4;
    return 9;
}

// A chunk of texts and nulls sent as one bulk execution of a one-row INSERT prepared with a
// placeholder per column, each bound to the chunk's values of its column (MariaDB's binary
// protocol), so that the server parses no literal. The server runs it as one statement of the
// chunk's rows: the same rows, row numbers and answers as the 500-row literal statement, which
// MariaDB's tests compare value by value and failure by failure. Only for MariaDB, whose answers
// those tests check, and only where no column writes a text by its type (BIT digits, binary and
// spatial "0x" cells) and the bound answers are the literal ones: a strict session on an InnoDB
// table (elsewhere the literal statement stores a NULL for NOT NULL as the implicit default, where
// the bound one refuses it) without an AUTO_INCREMENT column (whose values a bulk execution reserves
// as for an unknown row count, leaving a gap after each chunk). Any other chunk, and every chunk
// once the statement could not be prepared (too many statements on the server, an unknown column),
// goes as literals with the server's own answer.
class BoundChunkInsert {
public:
    BoundChunkInsert(const Connection &connection, const std::string &database, const std::string &table,
                     std::string into, std::size_t columns, const std::vector<std::optional<std::string>> &types)
        : database_(database), table_(table), into_(std::move(into)), columns_(columns) {
        usable_ = connection.server_version_text().find("MariaDB") != std::string_view::npos &&
                  connection.takes_bulk_executions() && columns > 0 && columns <= max_placeholders &&
                  std::none_of(types.begin(), types.end(), [](const std::optional<std::string> &type) {
                      return type && import_literal_follows_type(*type);
                  });
    }

    // Whether every value of the chunk is a text or a null, and both its execution and its literal
    // statement fit the server's packet limit (a larger execution would lose the session, where
    // the literal statement is refused with the server's own "Got a packet bigger than
    // 'max_allowed_packet' bytes"; a literal that does not fit is sent, to be refused so).
    bool takes(Connection &connection, const ImportCells &chunk) {
        if (!usable_) return false;
        const bool doubled_backslashes = backslashes_of(connection.server_status()) == Backslashes::escape;
        std::size_t packet = execute_packet_overhead;
        std::size_t literal = execute_packet_overhead + into_.size();
        for (std::size_t r = 0; r < chunk.row_count(); ++r) {
            if (chunk.width(r) != columns_) return false;
            literal += 2 * columns_ + 2;  // "(", ")" and a ", " after each value and tuple (at most)
            for (std::size_t k = 0; k < columns_; ++k) {
                const auto kind = chunk.kind(r, k);
                if (kind != ImportCellKind::text && kind != ImportCellKind::null) return false;
                const std::string_view text = chunk.text(r, k);
                packet += 3 + length_prefix_bytes(text.size()) + text.size();
                literal += kind == ImportCellKind::null ? 4 : string_literal_length(text, doubled_backslashes);
            }
        }
        if (!read_target(connection)) return false;
        return packet <= packet_limit_ && literal <= packet_limit_;
    }

    // The rows written, or none when the statement could not be prepared: the chunk then goes as
    // literals, and so does every later one.
    std::optional<Result<std::uint64_t>> insert(Connection &connection, const ImportCells &chunk) {
        if (!prepared(connection)) return std::nullopt;
        const std::size_t rows = chunk.row_count();
        texts_.resize(rows * columns_);
        lengths_.resize(rows * columns_);
        indicators_.resize(rows * columns_);
        for (std::size_t k = 0; k < columns_; ++k) {
            for (std::size_t r = 0; r < rows; ++r) {
                const std::size_t at = k * rows + r;
                const std::string_view text = chunk.text(r, k);
                texts_[at] = const_cast<char *>(text.data());
                lengths_[at] = text.size();
                indicators_[at] = chunk.kind(r, k) == ImportCellKind::null ? STMT_INDICATOR_NULL : STMT_INDICATOR_NONE;
            }
            binds_[k].buffer = &texts_[k * rows];
            binds_[k].length = &lengths_[k * rows];
            binds_[k].u.indicator = &indicators_[k * rows];
        }
        return connection.execute_prepared(*statement_, binds_, static_cast<unsigned>(rows));
    }

private:
    // The quotes, the text, each quote doubled and each backslash too when the session reads them
    // as escapes: mysql_string_literal's length.
    static std::size_t string_literal_length(std::string_view text, bool doubled_backslashes) {
        std::size_t length = text.size() + 2;
        for (const char c : text) length += c == '\'' || (c == '\\' && doubled_backslashes) ? 1 : 0;
        return length;
    }

    // Reads once the session's max_allowed_packet and sql_mode, the table's engine and whether it
    // has an AUTO_INCREMENT column; whether chunks may go bound (not when any cannot be read).
    bool read_target(Connection &connection) {
        if (target_read_) return usable_;
        target_read_ = true;
        const Backslashes backslashes = backslashes_of(connection.server_status());
        auto read = connection.query(fmt::format(
            "SELECT @@max_allowed_packet, @@sql_mode, (SELECT ENGINE FROM information_schema.TABLES "
            "WHERE TABLE_SCHEMA = {0} AND TABLE_NAME = {1}), EXISTS (SELECT 1 FROM information_schema.COLUMNS "
            "WHERE TABLE_SCHEMA = {0} AND TABLE_NAME = {1} AND EXTRA LIKE '%auto_increment%')",
            mysql_string_literal(database_, backslashes), mysql_string_literal(table_, backslashes)));
        if (!read || read->size() != 1) return usable_ = false;
        const auto text = [&read](std::size_t column) {
            const Rows::Value *value = read->raw(0, column);
            return value && *value ? **value : std::string();
        };
        const std::string sql_mode = text(1);
        const bool strict = sql_mode.find("STRICT_TRANS_TABLES") != std::string::npos ||
                            sql_mode.find("STRICT_ALL_TABLES") != std::string::npos;
        packet_limit_ = std::strtoull(text(0).c_str(), nullptr, 10);
        usable_ = strict && text(2) == "InnoDB" && text(3) == "0";
        return usable_;
    }

    bool prepared(Connection &connection) {
        if (statement_) return true;
        std::string sql = into_ + "(";
        for (std::size_t k = 0; k < columns_; ++k) sql += k == 0 ? "?" : ", ?";
        auto prepared = connection.prepare_statement(sql + ")");
        if (!prepared) {
            usable_ = false;
            return false;
        }
        statement_ = std::move(prepared).value();
        binds_.assign(columns_, MYSQL_BIND{});
        for (auto &bind : binds_) bind.buffer_type = MYSQL_TYPE_STRING;
        return true;
    }

    std::string database_;
    std::string table_;
    std::string into_;
    std::size_t columns_;
    bool usable_ = false;
    bool target_read_ = false;
    std::size_t packet_limit_ = 0;
    StatementHandle statement_;
    std::vector<MYSQL_BIND> binds_;  // one per column, each over that column's values of the chunk
    std::vector<char *> texts_;
    std::vector<unsigned long> lengths_;
    std::vector<char> indicators_;
};

// The chunk's values as literals, written on the worker just before its statement, for the
// backslash mode the session reports then.
Result<std::uint64_t> insert_literal_chunk(Connection &connection, const std::string &into,
                                           std::span<const std::vector<Json>> chunk,
                                           const std::vector<std::optional<std::string>> &types) {
    const Backslashes backslashes = backslashes_of(connection.server_status());
    std::string sql = into;
    std::optional<Error> refused;  // the chunk's first value no literal stands for
    db::append_value_tuples(sql, chunk, [backslashes, &types, &refused](std::size_t position, const Json &value) {
        const auto type = position < types.size() ? types[position] : std::nullopt;
        auto literal = mysql_import_literal(type, value, backslashes);
        if (literal) return std::move(literal).value();
        if (!refused) refused = std::move(literal).error();
        return std::string();
    });
    if (refused) return std::move(*refused);
    return affected_rows_of(connection, sql);
}

Result<std::uint64_t> insert_chunks(Connection &connection, const std::string &database, const std::string &table,
                                    const std::string &into, std::size_t columns, const records::ImportRows &rows,
                                    const std::vector<std::optional<std::string>> &types) {
    BoundChunkInsert bound(connection, database, table, into, columns, types);
    ImportCells cells;
    std::uint64_t written = 0;
    for (std::size_t first = 0; first < rows.size(); first += import_chunk_rows) {
        cells.read(rows, first, import_chunk_rows);
        std::optional<Result<std::uint64_t>> inserted;
        if (bound.takes(connection, cells)) inserted = bound.insert(connection, cells);
        if (!inserted) inserted = insert_literal_chunk(connection, into, rows.slice(first, import_chunk_rows), types);
        if (!*inserted) return std::move(*inserted).error();
        written += **inserted;
    }
    return written;
}

}  // namespace

boost::asio::awaitable<Result<std::uint64_t>> import_data(const Pool &pool, const std::string &database,
                                                          const std::string &, const std::string &table,
                                                          const std::vector<std::string> &columns,
                                                          const records::ImportRows &rows) {
    if (rows.empty()) co_return std::uint64_t{0};
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const auto &column : columns) names.push_back(quote_mysql_ident(column));
    const std::string into = fmt::format("INSERT INTO {}.{} ({}) VALUES ", quote_mysql_ident(database),
                                         quote_mysql_ident(table), fmt::join(names, ", "));
    // BIT, binary and spatial values are written by their column's type: quoted, a BIT's digits
    // would be stored as their bytes, and a binary or spatial cell ("0x00ff") as its text.
    auto fetching = fetch_column_types(pool, database, table);
    auto types = co_await std::move(fetching);
    if (!types) co_return std::move(types).error();
    std::vector<std::optional<std::string>> column_types;
    column_types.reserve(columns.size());
    for (const auto &column : columns) {
        const auto type = column_type(*types, column);
        column_types.push_back(type ? std::optional<std::string>(*type) : std::nullopt);
    }
    WriteBody body = [&database, &table, &into, &columns, &rows, &column_types](Connection &connection) {
        return insert_chunks(connection, database, table, into, columns.size(), rows, column_types);
    };
    auto writing = write_in_transaction(pool, std::move(body));
    co_return co_await std::move(writing);
}

}  // namespace morvex::db::mysql_common
