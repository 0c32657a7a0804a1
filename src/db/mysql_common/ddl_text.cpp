#include "db/mysql_common/ddl_text.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "db/mysql_common/table_ddl.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mysql_common {
namespace {

struct ShowCreate {
    std::string_view statement;              // the SHOW CREATE form of the object type
    std::optional<std::string_view> column;  // the column holding the CREATE text; none: the second
};

ShowCreate show_create_of(const std::string &object_type) {
    const std::string type = util::sql::unicode_upper(object_type);
    if (type == "VIEW") return {"SHOW CREATE VIEW", std::nullopt};
    // SHOW CREATE TABLE refuses a routine; its text stands in the third column, not the second.
    if (type == "FUNCTION") return {"SHOW CREATE FUNCTION", "Create Function"};
    if (type == "PROCEDURE") return {"SHOW CREATE PROCEDURE", "Create Procedure"};
    return {"SHOW CREATE TABLE", std::nullopt};
}

}  // namespace

Task<std::string> get_ddl(const Pool &pool, const std::string &database, const std::string &object_name,
                          const std::string &object_type) {
    const ShowCreate show = show_create_of(object_type);
    auto querying = query_on(pool, fmt::format("{} {}", show.statement, table_reference(database, object_name)));
    auto rows = co_await std::move(querying);
    if (!rows) co_return std::move(rows).error();
    const std::size_t column = show.column ? rows->column_index(*show.column).value_or(rows->columns.size()) : 1;
    co_return first_row_text(*rows, column);
}

}  // namespace morvex::db::mysql_common
