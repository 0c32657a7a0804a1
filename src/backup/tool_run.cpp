// Tool runs; see tool_run.hpp.
#include "backup/tool_run.hpp"

namespace morvex::backup {

Task<ToolTarget> resolve_tool_target(const records::ConnectionConfig &) { co_return make_error("not built yet"); }
std::string pg_dbname_argument(std::string_view) { return {}; }
std::vector<std::string> pg_connection_arguments(const ToolTarget &, std::string_view, std::string_view) { return {}; }
std::vector<EnvironmentVariable> pg_tls_environment(const records::ConnectionConfig &) { return {}; }
std::vector<EnvironmentVariable> pg_tool_environment(const records::ConnectionConfig &) { return {}; }
std::vector<std::string> mysql_connection_arguments(const ToolTarget &, const records::ConnectionConfig &) { return {}; }
std::vector<EnvironmentVariable> mysql_tool_environment(const records::ConnectionConfig &) { return {}; }
void emit_tool_log(const app::EventEmitter &, std::string_view) {}
boost::asio::awaitable<std::vector<std::string>> pump_tool_log(const app::EventEmitter &, platform::ChildProcess &) {
    co_return std::vector<std::string>{};
}
Task<ToolRunOutput> run_pg_restore(PgRestoreRun) { co_return make_error("not built yet"); }
std::string pick_error_line(const std::vector<std::string> &) { return {}; }
RestoreOutcome summarize_pg_restore(std::optional<std::int32_t>, const std::vector<std::string> &) {
    return outcome::Succeeded{};
}
std::string summarize_psql_failure(std::optional<std::int32_t>, std::string_view) { return {}; }

}  // namespace morvex::backup
