// Prepared statements: the statements that bind catalog names as parameters, the column names of
// a statement that is prepared but never executed, and statements run again and again with values
// bound (the import's). Every value is fetched as text, so the rows read the same as those of a
// plain query, and a statement with parameters that the server refuses to prepare because it holds
// as many as it takes runs as that plain query, its texts written as literals. Invariant: a
// statement handle is closed before its connection takes another statement, and a value longer
// than its first buffer is fetched whole.
#include <fmt/format.h>

#include "db/client_errors.hpp"
#include "db/mysql_common/connection.hpp"
#include "db/mysql_common/errors.hpp"
#include "db/mysql_common/parameter_literals.hpp"

namespace morvex::db::mysql_common {
namespace {

// Most catalog values fit; a longer one is fetched again at its full length.
constexpr unsigned long first_buffer_size = 256;

// The server's refusal of one more prepared statement while all its sessions hold
// max_prepared_stmt_count of them (ER_MAX_PREPARED_STMT_COUNT_REACHED).
constexpr unsigned statement_limit_reached = 1461;

// A statement prepared, or the reason it is not; `at_limit` tells the refusal above.
struct Preparation {
    Result<StatementHandle> statement;
    bool at_limit = false;
};

Preparation prepare_on(MYSQL &handle, std::string_view sql) {
    StatementHandle statement(mysql_stmt_init(&handle));
    if (!statement) return {client_error(handle)};
    if (mysql_stmt_prepare(statement.get(), sql.data(), sql.size()) != 0)
        return {statement_error(*statement, handle), mysql_stmt_errno(statement.get()) == statement_limit_reached};
    return {std::move(statement)};
}

Result<StatementHandle> prepare(MYSQL &handle, std::string_view sql) { return prepare_on(handle, sql).statement; }

// The buffers one fetched row lands in.
struct RowBuffers {
    explicit RowBuffers(std::size_t width)
        : binds(width), data(width, std::string(first_buffer_size, '\0')), lengths(width), nulls(width), errors(width) {
        for (std::size_t i = 0; i < width; ++i) {
            binds[i].buffer_type = MYSQL_TYPE_STRING;
            binds[i].buffer = data[i].data();
            binds[i].buffer_length = first_buffer_size;
            binds[i].length = &lengths[i];
            binds[i].is_null = &nulls[i];
            binds[i].error = &errors[i];
        }
    }
    std::vector<MYSQL_BIND> binds;
    std::vector<std::string> data;
    std::vector<unsigned long> lengths;
    std::vector<my_bool> nulls;
    std::vector<my_bool> errors;
};

Result<std::vector<Rows::Value>> fetched_row(MYSQL &handle, MYSQL_STMT &statement, RowBuffers &buffers) {
    std::vector<Rows::Value> values;
    values.reserve(buffers.binds.size());
    for (std::size_t i = 0; i < buffers.binds.size(); ++i) {
        if (buffers.nulls[i]) {
            values.emplace_back();
            continue;
        }
        const unsigned long length = buffers.lengths[i];
        if (length <= first_buffer_size) {
            values.emplace_back(std::string(buffers.data[i].data(), length));
            continue;
        }
        std::string whole(length, '\0');
        MYSQL_BIND bind{};
        unsigned long fetched = 0;
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = whole.data();
        bind.buffer_length = length;
        bind.length = &fetched;
        if (mysql_stmt_fetch_column(&statement, &bind, static_cast<unsigned>(i), 0) != 0)
            return statement_error(statement, handle);
        values.emplace_back(std::move(whole));
    }
    return values;
}

}  // namespace

Result<Rows> Connection::query_prepared(std::string_view sql, const std::vector<std::string> &text_params) {
    auto [prepared, at_limit] = prepare_on(*handle_, sql);
    if (at_limit) {
        auto literal = with_parameter_literals(sql, text_params, backslashes_of(server_status()));
        if (!literal) return std::move(literal).error();
        return query(*literal);
    }
    if (!prepared) return std::move(prepared).error();
    MYSQL_STMT &statement = **prepared;
    if (mysql_stmt_param_count(&statement) != text_params.size())
        return configuration_error(fmt::format("the statement takes {} parameters, {} were given",
                                               mysql_stmt_param_count(&statement), text_params.size()));

    std::vector<MYSQL_BIND> params(text_params.size());
    std::vector<unsigned long> param_lengths(text_params.size());
    for (std::size_t i = 0; i < text_params.size(); ++i) {
        param_lengths[i] = text_params[i].size();
        params[i].buffer_type = MYSQL_TYPE_STRING;
        params[i].buffer = const_cast<char *>(text_params[i].data());
        params[i].buffer_length = param_lengths[i];
        params[i].length = &param_lengths[i];
    }
    if (mysql_stmt_bind_param(&statement, params.data()) != 0) return statement_error(statement, *handle_);
    if (mysql_stmt_execute(&statement) != 0) return statement_error(statement, *handle_);

    Rows rows;
    ResultHandle metadata(mysql_stmt_result_metadata(&statement));
    if (!metadata) return rows;
    rows.columns = result_columns(*metadata);
    RowBuffers buffers(rows.columns.size());
    if (mysql_stmt_bind_result(&statement, buffers.binds.data()) != 0) return statement_error(statement, *handle_);
    for (;;) {
        const int fetched = mysql_stmt_fetch(&statement);
        if (fetched == MYSQL_NO_DATA) break;
        if (fetched == 1) return statement_error(statement, *handle_);
        auto values = fetched_row(*handle_, statement, buffers);
        if (!values) return std::move(values).error();
        rows.values.push_back(std::move(values).value());
    }
    return rows;
}

Result<std::vector<std::string>> Connection::prepared_column_names(std::string_view sql) {
    auto prepared = prepare(*handle_, sql);
    if (!prepared) return std::move(prepared).error();
    std::vector<std::string> names;
    ResultHandle metadata(mysql_stmt_result_metadata(prepared->get()));
    if (!metadata) return names;
    for (auto &column : result_columns(*metadata)) names.push_back(std::move(column.name));
    return names;
}

Result<StatementHandle> Connection::prepare_statement(std::string_view sql) { return prepare(*handle_, sql); }

bool Connection::takes_bulk_executions() const {
    std::size_t capabilities = 0;  // the client writes a size_t there
    if (mariadb_get_infov(handle_.get(), MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &capabilities) != 0)
        return false;
    return (capabilities & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32)) != 0;
}

Result<std::uint64_t> Connection::execute_prepared(MYSQL_STMT &statement, std::span<MYSQL_BIND> params, unsigned rows) {
    if (mysql_stmt_attr_set(&statement, STMT_ATTR_ARRAY_SIZE, &rows) != 0) return statement_error(statement, *handle_);
    if (mysql_stmt_bind_param(&statement, params.data()) != 0) return statement_error(statement, *handle_);
    if (mysql_stmt_execute(&statement) != 0) return statement_error(statement, *handle_);
    return static_cast<std::uint64_t>(mysql_stmt_affected_rows(&statement));
}

}  // namespace morvex::db::mysql_common
