// Reading a plain text query's response: every result set with its column definitions and rows,
// and the affected-row count of every reply. Invariant: the response is always read to its end or
// to the first failure, so the session takes its next statement in a known state.
#include <limits>

#include "db/mysql_common/connection.hpp"
#include "db/mysql_common/errors.hpp"

namespace morvex::db::mysql_common {
namespace {

// Keeps the first result set whole.
class FirstResultSet final : public ResponseReader {
public:
    explicit FirstResultSet(Rows &rows) : rows_(rows) {}
    void result_set(std::span<const ResultColumn> columns) override {
        if (++sets_ == 1) rows_.columns.assign(columns.begin(), columns.end());
    }
    void row(const RowCells &cells) override {
        if (sets_ != 1) return;
        auto &values = rows_.values.emplace_back();
        values.reserve(cells.values.size());
        for (std::size_t i = 0; i < cells.values.size(); ++i) {
            if (cells.values[i] == nullptr) values.emplace_back();
            else values.emplace_back(std::string(cells.values[i], cells.lengths[i]));
        }
    }
    void end_of_result(std::uint64_t) override {}

private:
    Rows &rows_;
    int sets_ = 0;
};

}  // namespace

std::vector<ResultColumn> result_columns(MYSQL_RES &result) {
    const unsigned count = mysql_num_fields(&result);
    const MYSQL_FIELD *fields = mysql_fetch_fields(&result);
    std::vector<ResultColumn> columns;
    columns.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        const MYSQL_FIELD &field = fields[i];
        columns.push_back(
            {std::string(field.name, field.name_length),
             ColumnDefinition{static_cast<std::uint32_t>(field.type), field.flags, field.charsetnr, field.length}});
    }
    return columns;
}

Result<void> Connection::read_response(std::string_view sql, ResponseReader &reader) {
    MYSQL *handle = handle_.get();
    if (mysql_real_query(handle, sql.data(), sql.size()) != 0) return client_error(*handle);
    for (;;) {
        if (ResultHandle result(mysql_use_result(handle)); result) {
            const auto columns = result_columns(*result);
            reader.result_set(columns);
            const auto width = columns.size();
            while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
                const unsigned long *lengths = mysql_fetch_lengths(result.get());
                reader.row(RowCells{{row, width}, {lengths, width}});
            }
            if (mysql_errno(handle) != 0) return client_error(*handle);
            // After a result set the client reports all ones, not a count.
            reader.end_of_result(0);
        } else {
            if (mysql_field_count(handle) != 0) return client_error(*handle);
            const my_ulonglong affected = mysql_affected_rows(handle);
            reader.end_of_result(affected == static_cast<my_ulonglong>(-1) ? 0 : affected);
        }
        const int next = mysql_next_result(handle);
        if (next < 0) return {};
        if (next > 0) return client_error(*handle);
    }
}

Result<Rows> Connection::query(std::string_view sql, const std::vector<std::string> &text_params) {
    if (!text_params.empty()) return query_prepared(sql, text_params);
    Rows rows;
    FirstResultSet reader(rows);
    if (auto read = read_response(sql, reader); !read) return std::move(read).error();
    return rows;
}

}  // namespace morvex::db::mysql_common
