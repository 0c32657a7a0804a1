// The monitoring, statistics and role answers: every key present in wire order, absent optionals and
// non-finite floats as null, unavailable statistics written whole, floats in their shortest form.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "records/json_write.hpp"
#include "records/server_results.hpp"

namespace morvex::records {
namespace {

// JSON has no notation for NaN or the infinities, so the tests expect null wherever one of them
// stands in a float field.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One comparison: the text produced and the text wanted. The produced text is held by value
// because to_json_text results are passed in as temporaries, while label and expected point at
// literals that live for the whole run.
struct Golden {
    const char *label;
    std::string written;
    const char *expected;
};

// EXPECT_EQ does not stop the test, so one mismatch still lets the later cases run, and the label
// tells which case failed. Comparing a std::string with a const char pointer compares the
// characters, so key order and spacing count.
void expect_golden(const std::vector<Golden> &cases) {
    for (const auto &c : cases) EXPECT_EQ(c.written, c.expected) << c.label;
}

TEST(ServerResults, TableAndDatabaseStatistics) {
    // Designated initializers must follow the order in which the members are declared, so moving a
    // member in the record means moving it here as well.
    TableStats vacuumed{.table_name = "orders",
                        .row_count = 1200,
                        .total_size = "256 kB",
                        .index_size = "64 kB",
                        .data_size = "192 kB",
                        .last_vacuum = "2024-05-01 10:20:30+00",
                        .last_analyze = "2024-05-02 08:00:00+00",
                        .dead_tuples = 3,
                        .live_tuples = 1197};
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Had the count
    // passed through a double it would come out as 9007199254740992, so this value shows that
    // integers are written from the integer itself.
    DatabaseStats sample{.active_connections = 1,
                         .idle_connections = 4,
                         .idle_in_transaction = 0,
                         .total_connections = 5,
                         .xact_commit = 9007199254740993,
                         .xact_rollback = 2,
                         .tup_inserted = 10,
                         .tup_updated = 11,
                         .tup_deleted = 12,
                         .tup_fetched = 13,
                         .blks_read = 14,
                         .blks_hit = 15,
                         .timestamp_ms = 1718000000123.0};
    // Everything but the timestamp keeps its default, so the expected text also pins the counters'
    // defaults at 0.
    DatabaseStats broken_clock{.timestamp_ms = kNaN};
    // The first case separates two kinds of empty: index_size and data_size are plain texts and
    // come out as "", while the unset vacuum times and tuple counts come out as null. The
    // whole-valued timestamp keeps its .0, which marks it as a float beside the integer counters.
    expect_golden({
        {"table without vacuum data", to_json_text(TableStats{.table_name = "t", .total_size = "0 bytes"}),
         R"({"table_name":"t","row_count":0,"total_size":"0 bytes","index_size":"","data_size":"",)"
         R"("last_vacuum":null,"last_analyze":null,"dead_tuples":null,"live_tuples":null})"},
        {"table with vacuum data", to_json_text(vacuumed),
         R"({"table_name":"orders","row_count":1200,"total_size":"256 kB","index_size":"64 kB",)"
         R"("data_size":"192 kB","last_vacuum":"2024-05-01 10:20:30+00","last_analyze":"2024-05-02 08:00:00+00",)"
         R"("dead_tuples":3,"live_tuples":1197})"},
        {"database sample", to_json_text(sample),
         R"({"active_connections":1,"idle_connections":4,"idle_in_transaction":0,"total_connections":5,)"
         R"("xact_commit":9007199254740993,"xact_rollback":2,"tup_inserted":10,"tup_updated":11,)"
         R"("tup_deleted":12,"tup_fetched":13,"blks_read":14,"blks_hit":15,"timestamp_ms":1718000000123.0})"},
        {"non-finite timestamp", to_json_text(broken_clock),
         R"({"active_connections":0,"idle_connections":0,"idle_in_transaction":0,"total_connections":0,)"
         R"("xact_commit":0,"xact_rollback":0,"tup_inserted":0,"tup_updated":0,"tup_deleted":0,)"
         R"("tup_fetched":0,"blks_read":0,"blks_hit":0,"timestamp_ms":null})"},
    });
}

// Session and lock pids are texts in these records, which lets them hold forms such as spid:53 as
// well as plain digits.
TEST(ServerResults, SessionsLocksAndSettings) {
    SessionInfo running{.pid = "4242",
                        .user = "app",
                        .database = "shop",
                        .state = "active",
                        .query = "SELECT pg_sleep(10)",
                        .duration_ms = 1500.25,
                        .client_addr = "127.0.0.1",
                        .query_start = "2026-12-25 00:04:46.123456+00",
                        .query_id = "4711"};
    // With just pid and state set, the plain texts are expected as "" and the duration, start time
    // and query id as null. The keys themselves must still be present.
    SessionInfo idle{.pid = "spid:53", .state = "idle"};
    // Negative infinity is used here so that both signs are covered in this file; it has to end up
    // as null like the positive one.
    LockInfo awaited{.pid = "4242",
                     .locktype = "relation",
                     .database = "shop",
                     .relation = "orders",
                     .mode = "AccessExclusiveLock",
                     .granted = false,
                     .query = "LOCK orders",
                     .user = "app",
                     .state = "active",
                     .duration_ms = -kInfinity};
    // This pid is far above 2^53, about 9.007e15, so a reader that parses JSON numbers as doubles
    // would round it. As a quoted text it keeps all its digits.
    LockInfo held{.pid = "8306449708033769879",
                  .locktype = "transactionid",
                  .mode = "ExclusiveLock",
                  .granted = true,
                  .duration_ms = 0.5};
    // The unit is left unset to get null, and the quotation marks in the description must be
    // written with backslashes to keep the JSON valid.
    ServerSetting unitless{.name = "work_mem_hint",
                           .setting = "on",
                           .category = "Query Tuning",
                           .description = "A \"quoted\" description",
                           .context = "user",
                           .source = "default"};
    // A copy, so the two settings differ in just the unit and the restart flag, and a mismatch in
    // the second case alone points to one of those.
    ServerSetting pending = unitless;
    pending.unit = "kB";
    pending.pending_restart = true;
    // The first expected text needs the ~ delimiter: its query ends in pg_sleep(10) followed by a
    // quotation mark, and that pair of characters would close a plain raw string early.
    expect_golden({
        {"session with a start time", to_json_text(running),
         R"~({"pid":"4242","user":"app","database":"shop","state":"active","query":"SELECT pg_sleep(10)",)~"
         R"("duration_ms":1500.25,"client_addr":"127.0.0.1","query_start":"2026-12-25 00:04:46.123456+00",)"
         R"("query_id":"4711"})"},
        {"session without a start time", to_json_text(idle),
         R"({"pid":"spid:53","user":"","database":"","state":"idle","query":"","duration_ms":null,"client_addr":"",)"
         R"("query_start":null,"query_id":null})"},
        {"awaited lock, non-finite duration", to_json_text(awaited),
         R"({"pid":"4242","locktype":"relation","database":"shop","relation":"orders","mode":"AccessExclusiveLock",)"
         R"("granted":false,"query":"LOCK orders","user":"app","state":"active","duration_ms":null})"},
        {"held lock on no table, its pid beyond a double's integers", to_json_text(held),
         R"({"pid":"8306449708033769879","locktype":"transactionid","database":"","relation":"","mode":"ExclusiveLock",)"
         R"("granted":true,"query":"","user":"","state":"","duration_ms":0.5})"},
        {"setting without unit", to_json_text(unitless),
         R"({"name":"work_mem_hint","setting":"on","unit":null,"category":"Query Tuning",)"
         R"("description":"A \"quoted\" description","context":"user","source":"default","pending_restart":false,)"
         R"("set_by_program":false})"},
        {"setting waiting for restart", to_json_text(pending),
         R"({"name":"work_mem_hint","setting":"on","unit":"kB","category":"Query Tuning",)"
         R"("description":"A \"quoted\" description","context":"user","source":"default","pending_restart":true,)"
         R"("set_by_program":false})"},
    });
}

// The kind is written as a snake_case word and stays apart from the free message, so a client can
// branch on it without reading the message.
TEST(ServerResults, QueryStatistics) {
    QueryStats unavailable{
        .available = false, .kind = QueryStatsKind::PgStatStatementsMissing, .message = "Enable pg_stat_statements."};
    // Setting the kind alone shows the other defaults: available is false, the message is null and
    // the entries are an empty list rather than null.
    QueryStats unsupported{.kind = QueryStatsKind::EngineUnsupported};
    // The query id is the smallest 64-bit integer, which must keep its sign and all 19 digits. The
    // plan times form a pair: a measured total of 0.0 is written as 0.0, while the NaN mean
    // becomes null.
    QueryStatsEntry measured{.query = "SELECT * FROM orders WHERE id = $1",
                             .queryid = std::numeric_limits<std::int64_t>::min(),
                             .user = "app",
                             .calls = 3,
                             .total_exec_time_ms = 0.3,
                             .mean_exec_time_ms = 0.1,
                             .min_exec_time_ms = 0.05,
                             .max_exec_time_ms = 0.2,
                             .rows = 3,
                             .shared_blks_hit = 9,
                             .shared_blks_read = 1,
                             .cache_hit_ratio = 90.0,
                             .total_plan_time_ms = 0.0,
                             .mean_plan_time_ms = kNaN};
    // Leaves the optional fields unset. The execution times then come out as 0.0 but the plan
    // times as null, so an unmeasured plan time can be told from a plan time of zero.
    QueryStatsEntry bare{.query = "SELECT 1", .cache_hit_ratio = kInfinity};
    // The entries are copied in, and their order in the list is the order expected in the text.
    QueryStats available{.available = true, .kind = QueryStatsKind::Available, .entries = {measured, bare}};
    // 0.3, 0.1 and 0.05 have no exact binary form; the shortest digits that read back to the same
    // double are expected, not a long expansion. A null plan time can mean either unset or
    // non-finite, as the two entries show, so the written text does not tell these apart.
    expect_golden({
        {"not available: entries present and empty", to_json_text(unavailable),
         R"({"available":false,"kind":"pg_stat_statements_missing","message":"Enable pg_stat_statements.",)"
         R"("entries":[]})"},
        {"unsupported without message", to_json_text(unsupported),
         R"({"available":false,"kind":"engine_unsupported","message":null,"entries":[]})"},
        {"available with entries", to_json_text(available),
         R"({"available":true,"kind":"available","message":null,"entries":[)"
         R"({"query":"SELECT * FROM orders WHERE id = $1","queryid":-9223372036854775808,"user":"app","calls":3,)"
         R"("total_exec_time_ms":0.3,"mean_exec_time_ms":0.1,"min_exec_time_ms":0.05,"max_exec_time_ms":0.2,)"
         R"("rows":3,"shared_blks_hit":9,"shared_blks_read":1,"cache_hit_ratio":90.0,)"
         R"("total_plan_time_ms":0.0,"mean_plan_time_ms":null},)"
         R"({"query":"SELECT 1","queryid":null,"user":"","calls":0,"total_exec_time_ms":0.0,)"
         R"("mean_exec_time_ms":0.0,"min_exec_time_ms":0.0,"max_exec_time_ms":0.0,"rows":0,"shared_blks_hit":0,)"
         R"("shared_blks_read":0,"cache_hit_ratio":null,"total_plan_time_ms":null,"mean_plan_time_ms":null}]})"},
    });
}

TEST(ServerResults, RolesAndResourceUsage) {
    // Sets the flags to true and the limit to 10, since a field that the writing dropped or mixed
    // up could hide behind the defaults of the first role.
    RoleInfo admin{.name = "admin",
                   .is_superuser = true,
                   .can_login = true,
                   .can_create_db = true,
                   .can_create_role = true,
                   .is_replication = true,
                   .connection_limit = 10,
                   .valid_until = "2030-01-01 00:00:00+00",
                   .member_of = {"pg_monitor", "staff"}};
    // An untouched role has a connection limit of -1 and an empty membership list, written as []
    // and not null. The usage cases depend on the CPU figure staying a float until it is written:
    // 2.3f widened to a double would print as about 2.2999999523, while its shortest float form is
    // 2.3.
    expect_golden({
        {"role without expiry or memberships", to_json_text(RoleInfo{.name = "reader"}),
         R"({"name":"reader","is_superuser":false,"can_login":false,"can_create_db":false,"can_create_role":false,)"
         R"("is_replication":false,"connection_limit":-1,"valid_until":null,"member_of":[]})"},
        {"role with everything", to_json_text(admin),
         R"({"name":"admin","is_superuser":true,"can_login":true,"can_create_db":true,"can_create_role":true,)"
         R"("is_replication":true,"connection_limit":10,"valid_until":"2030-01-01 00:00:00+00",)"
         R"("member_of":["pg_monitor","staff"]})"},
        {"usage: single precision in its shortest form", to_json_text(ResourceUsage{412.3, 2.3f}),
         R"({"memory_mb":412.3,"cpu_percent":2.3})"},
        {"usage: idle and busy", to_json_text(std::vector<ResourceUsage>{{0.3, 0.1f}, {0, 800.0f}}),
         R"([{"memory_mb":0.3,"cpu_percent":0.1},{"memory_mb":0.0,"cpu_percent":800.0}])"},
        {"usage: non-finite as null", to_json_text(ResourceUsage{kNaN, std::numeric_limits<float>::infinity()}),
         R"({"memory_mb":null,"cpu_percent":null})"},
    });
}

}  // namespace
}  // namespace morvex::records
