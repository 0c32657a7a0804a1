/*
 * Writes the program's settings as a startup option string and recognises those same settings when
 * the server reports them.
 */
#include "db/pg_common/session_settings.hpp"

#include "util/ascii.hpp"

namespace morvex::db::pg_common {

std::string session_options() {
    std::string options;
    for (const auto &[name, value] : session_options_settings) {
        if (!options.empty()) options += ' ';
        options += "-c ";
        options += name;
        options += '=';
        for (char c : value) {
            if (c == ' ' || c == '\\') options += '\\';
            options += c;
        }
    }
    return options;
}

bool set_by_this_program(std::string_view name, std::string_view source) {
    if (source != "client" && !source.empty()) return false;
    if (util::ascii_iequals(name, session_client_encoding.name)) return true;
    for (const auto &setting : session_options_settings)
        if (util::ascii_iequals(name, setting.name)) return true;
    return false;
}

}  // namespace morvex::db::pg_common
