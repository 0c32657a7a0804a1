// The answers that need no database are fixed, whatever they are asked.
#include <gtest/gtest.h>

#include "db/sqlite/fixed_answers.hpp"
#include "records/json_write.hpp"

namespace morvex::db::sqlite {
namespace {

// Each function is called with no connection or path, and the records are compared as JSON text,
// so field names, their order and the number format are held fixed along with the values.
TEST(SqliteFixedAnswers, SqliteHasOneDatabaseAndNoServerSide) {
    EXPECT_EQ(records::to_json_text(main_only()), R"([{"name":"main"}])");
    EXPECT_TRUE(no_functions().empty());
    EXPECT_TRUE(no_server_activity().empty());
    EXPECT_TRUE(no_locks().empty());
    EXPECT_TRUE(no_server_config().empty());
    EXPECT_TRUE(no_roles().empty());
    EXPECT_TRUE(cancel_query().ok());
    // One connection in total is the only figure that isn't zero, and timestamp_ms has to be
    // written as 0.0, not 0.
    EXPECT_EQ(records::to_json_text(fixed_database_stats()),
              R"({"active_connections":0,"idle_connections":0,"idle_in_transaction":0,"total_connections":1,)"
              R"("xact_commit":0,"xact_rollback":0,"tup_inserted":0,"tup_updated":0,"tup_deleted":0,)"
              R"("tup_fetched":0,"blks_read":0,"blks_hit":0,"timestamp_ms":0.0})");
    EXPECT_EQ(records::to_json_text(unsupported_query_stats()),
              R"({"available":false,"kind":"engine_unsupported",)"
              R"("message":"Query statistics are not supported for SQLite.","entries":[]})");
    // Unlike no_roles, which gives an empty answer, this one is a failed result carrying a
    // message.
    const auto refused = roles_unsupported();
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), "Roles are not supported in SQLite");
}

}  // namespace
}  // namespace morvex::db::sqlite
