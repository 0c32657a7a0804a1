/*
 * Tells whether a variable name is one this program sets itself, by an ASCII case-blind comparison
 * with the header's fixed list.
 */
#include "db/mysql_common/session_settings.hpp"

#include "util/ascii.hpp"

namespace morvex::db::mysql_common {

bool set_by_this_program(std::string_view name) {
    for (const auto variable : session_character_set_variables)
        if (util::ascii_iequals(name, variable)) return true;
    return false;
}

}  // namespace morvex::db::mysql_common
