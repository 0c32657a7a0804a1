#include "db/mysql_common/catalog.hpp"

#include <algorithm>
#include <array>

namespace morvex::db::mysql_common {

std::vector<records::SchemaInfo> list_schemas(const std::string &database) { return {records::SchemaInfo{database}}; }

bool is_auto_generated_extra(std::string_view extra) {
    constexpr std::array<std::string_view, 3> markers{"auto_increment", "VIRTUAL GENERATED", "STORED GENERATED"};
    return std::any_of(markers.begin(), markers.end(),
                       [extra](std::string_view marker) { return extra.find(marker) != std::string_view::npos; });
}

}  // namespace morvex::db::mysql_common
