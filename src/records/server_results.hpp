// The records with which the monitoring views, statistics, the role list and the process's own
// resource usage are answered. A database kind without a source leaves members at their neutral
// initial values; none is ever left out: json_fields() order is the wire order, every member is
// written, absent optionals and non-finite floats as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/enums.hpp"
#include "records/json_read.hpp"

namespace morvex::records {

// One table, or a partitioned table with all its partitions; sizes are human-readable texts.
struct TableStats {
    std::string table_name{};
    std::int64_t row_count = 0;  // an estimate where the database keeps one
    std::string total_size{};
    std::string index_size{};
    std::string data_size{};
    std::optional<std::string> last_vacuum{};
    std::optional<std::string> last_analyze{};
    std::optional<std::int64_t> dead_tuples{};
    std::optional<std::int64_t> live_tuples{};

    static constexpr std::string_view json_name = "TableStats";
    static constexpr auto json_fields() {
        return std::tuple{
            field("table_name", &TableStats::table_name),     field("row_count", &TableStats::row_count),
            field("total_size", &TableStats::total_size),     field("index_size", &TableStats::index_size),
            field("data_size", &TableStats::data_size),       field("last_vacuum", &TableStats::last_vacuum),
            field("last_analyze", &TableStats::last_analyze), field("dead_tuples", &TableStats::dead_tuples),
            field("live_tuples", &TableStats::live_tuples)};
    }
};

// One sample of the server's session counts and cumulative counters.
struct DatabaseStats {
    std::int64_t active_connections = 0;
    std::int64_t idle_connections = 0;
    std::int64_t idle_in_transaction = 0;
    std::int64_t total_connections = 0;
    std::int64_t xact_commit = 0;
    std::int64_t xact_rollback = 0;
    std::int64_t tup_inserted = 0;
    std::int64_t tup_updated = 0;
    std::int64_t tup_deleted = 0;
    std::int64_t tup_fetched = 0;
    std::int64_t blks_read = 0;
    std::int64_t blks_hit = 0;
    double timestamp_ms = 0;  // milliseconds since 1970-01-01 00:00 UTC

    static constexpr std::string_view json_name = "DatabaseStats";
    static constexpr auto json_fields() {
        return std::tuple{field("active_connections", &DatabaseStats::active_connections),
                          field("idle_connections", &DatabaseStats::idle_connections),
                          field("idle_in_transaction", &DatabaseStats::idle_in_transaction),
                          field("total_connections", &DatabaseStats::total_connections),
                          field("xact_commit", &DatabaseStats::xact_commit),
                          field("xact_rollback", &DatabaseStats::xact_rollback),
                          field("tup_inserted", &DatabaseStats::tup_inserted),
                          field("tup_updated", &DatabaseStats::tup_updated),
                          field("tup_deleted", &DatabaseStats::tup_deleted),
                          field("tup_fetched", &DatabaseStats::tup_fetched),
                          field("blks_read", &DatabaseStats::blks_read),
                          field("blks_hit", &DatabaseStats::blks_hit),
                          field("timestamp_ms", &DatabaseStats::timestamp_ms)};
    }
};

struct SessionInfo {
    std::string pid{};  // text for every database kind: it is what cancel_query receives back
    std::string user{};
    std::string database{};
    std::string state{};
    std::string query{};
    std::optional<double> duration_ms{};  // none when the statement has no start time
    std::string client_addr{};
    // The start of the statement the session runs, in the server's own text to the microsecond: it
    // changes with every run, so a cancel can name one run. None where the kind reports no exact start.
    std::optional<std::string> query_start{};
    // The server's identifier of that one run (MariaDB's query id); none where the kind has none.
    std::optional<std::string> query_id{};

    static constexpr std::string_view json_name = "SessionInfo";
    static constexpr auto json_fields() {
        return std::tuple{field("pid", &SessionInfo::pid),
                          field("user", &SessionInfo::user),
                          field("database", &SessionInfo::database),
                          field("state", &SessionInfo::state),
                          field("query", &SessionInfo::query),
                          field("duration_ms", &SessionInfo::duration_ms),
                          field("client_addr", &SessionInfo::client_addr),
                          field("query_start", &SessionInfo::query_start),
                          field("query_id", &SessionInfo::query_id)};
    }
};

// One lock held (granted) or awaited.
struct LockInfo {
    // The holding or waiting session's id as the server writes it, whole (TiDB's exceed 2^53, which a
    // JSON number read as a double would round); empty when the lock has no session.
    std::string pid{};
    std::string locktype{};
    std::string database{};
    std::string relation{};  // empty when the lock is on no table
    std::string mode{};
    bool granted = false;
    std::string query{};
    std::string user{};
    std::string state{};
    std::optional<double> duration_ms{};

    static constexpr std::string_view json_name = "LockInfo";
    static constexpr auto json_fields() {
        return std::tuple{field("pid", &LockInfo::pid),           field("locktype", &LockInfo::locktype),
                          field("database", &LockInfo::database), field("relation", &LockInfo::relation),
                          field("mode", &LockInfo::mode),         field("granted", &LockInfo::granted),
                          field("query", &LockInfo::query),       field("user", &LockInfo::user),
                          field("state", &LockInfo::state),       field("duration_ms", &LockInfo::duration_ms)};
    }
};

struct ServerSetting {
    std::string name{};
    std::string setting{};
    std::optional<std::string> unit{};
    std::string category{};
    std::string description{};
    std::string context{};
    std::string source{};
    bool pending_restart = false;
    // The session value this program sets on each of its connections, not the server's own.
    bool set_by_program = false;

    static constexpr std::string_view json_name = "ServerSetting";
    static constexpr auto json_fields() {
        return std::tuple{field("name", &ServerSetting::name),
                          field("setting", &ServerSetting::setting),
                          field("unit", &ServerSetting::unit),
                          field("category", &ServerSetting::category),
                          field("description", &ServerSetting::description),
                          field("context", &ServerSetting::context),
                          field("source", &ServerSetting::source),
                          field("pending_restart", &ServerSetting::pending_restart),
                          field("set_by_program", &ServerSetting::set_by_program)};
    }
};

// One normalised statement; times in milliseconds.
struct QueryStatsEntry {
    std::string query{};
    std::optional<std::int64_t> queryid{};
    std::string user{};
    std::int64_t calls = 0;
    double total_exec_time_ms = 0;
    double mean_exec_time_ms = 0;
    double min_exec_time_ms = 0;
    double max_exec_time_ms = 0;
    std::int64_t rows = 0;
    std::int64_t shared_blks_hit = 0;
    std::int64_t shared_blks_read = 0;
    double cache_hit_ratio = 0;  // percent of block reads served from the cache; 0 when none
    std::optional<double> total_plan_time_ms{};
    std::optional<double> mean_plan_time_ms{};

    static constexpr std::string_view json_name = "QueryStatsEntry";
    static constexpr auto json_fields() {
        return std::tuple{field("query", &QueryStatsEntry::query),
                          field("queryid", &QueryStatsEntry::queryid),
                          field("user", &QueryStatsEntry::user),
                          field("calls", &QueryStatsEntry::calls),
                          field("total_exec_time_ms", &QueryStatsEntry::total_exec_time_ms),
                          field("mean_exec_time_ms", &QueryStatsEntry::mean_exec_time_ms),
                          field("min_exec_time_ms", &QueryStatsEntry::min_exec_time_ms),
                          field("max_exec_time_ms", &QueryStatsEntry::max_exec_time_ms),
                          field("rows", &QueryStatsEntry::rows),
                          field("shared_blks_hit", &QueryStatsEntry::shared_blks_hit),
                          field("shared_blks_read", &QueryStatsEntry::shared_blks_read),
                          field("cache_hit_ratio", &QueryStatsEntry::cache_hit_ratio),
                          field("total_plan_time_ms", &QueryStatsEntry::total_plan_time_ms),
                          field("mean_plan_time_ms", &QueryStatsEntry::mean_plan_time_ms)};
    }
};

// Written whole also when the statistics cannot be read: the reason in `kind`, the steps to enable
// them in `message`, and `entries` empty.
struct QueryStats {
    bool available = false;
    QueryStatsKind kind = QueryStatsKind::EngineUnsupported;
    std::optional<std::string> message{};
    std::vector<QueryStatsEntry> entries{};

    static constexpr std::string_view json_name = "QueryStats";
    static constexpr auto json_fields() {
        return std::tuple{field("available", &QueryStats::available), field("kind", &QueryStats::kind),
                          field("message", &QueryStats::message), field("entries", &QueryStats::entries)};
    }
};

struct RoleInfo {
    std::string name{};
    bool is_superuser = false;
    bool can_login = false;
    bool can_create_db = false;
    bool can_create_role = false;
    bool is_replication = false;
    std::int32_t connection_limit = -1;  // -1: no limit
    std::optional<std::string> valid_until{};
    std::vector<std::string> member_of{};

    static constexpr std::string_view json_name = "RoleInfo";
    static constexpr auto json_fields() {
        return std::tuple{field("name", &RoleInfo::name),
                          field("is_superuser", &RoleInfo::is_superuser),
                          field("can_login", &RoleInfo::can_login),
                          field("can_create_db", &RoleInfo::can_create_db),
                          field("can_create_role", &RoleInfo::can_create_role),
                          field("is_replication", &RoleInfo::is_replication),
                          field("connection_limit", &RoleInfo::connection_limit),
                          field("valid_until", &RoleInfo::valid_until),
                          field("member_of", &RoleInfo::member_of)};
    }
};

// The program's own process, rounded to one decimal by the sampler. `cpu_percent` is single
// precision on purpose: it is written in the shortest form that reads back as that float (2.3).
struct ResourceUsage {
    double memory_mb = 0;   // MiB
    float cpu_percent = 0;  // of one logical processor, so it may exceed 100

    static constexpr std::string_view json_name = "ResourceUsage";
    static constexpr auto json_fields() {
        return std::tuple{field("memory_mb", &ResourceUsage::memory_mb),
                          field("cpu_percent", &ResourceUsage::cpu_percent)};
    }
};

}  // namespace morvex::records
