// Statement checks in the MySQL family: what a refusal tells the user (the server's message alone,
// or the client's whole text when the server never answered).
#include <gtest/gtest.h>

#include <string>

#include "db/mysql_common/validate.hpp"

namespace morvex::db::mysql_common {
namespace {

TEST(ValidationMessage, TheServersRefusalLosesItsPrefixNumberAndStateAndAnythingElseStaysWhole) {
    const struct {
        const char *label;
        const char *error;
        const char *message;
    } cases[] = {
        {"a syntax error",
         "error returned from database: 1064 (42000): You have an error in your SQL syntax; check the manual",
         "You have an error in your SQL syntax; check the manual"},
        {"a message that repeats the form",
         "error returned from database: 1146 (42S02): Table 'x.error returned from database: 1 (HY000): ' "
         "doesn't exist",
         "Table 'x.error returned from database: 1 (HY000): ' doesn't exist"},
        {"an empty message", "error returned from database: 1105 (HY000): ", ""},
        {"a lost connection", "error communicating with database: Lost connection to server during query",
         "error communicating with database: Lost connection to server during query"},
        {"the pool's wait", "pool timed out while waiting for an open connection",
         "pool timed out while waiting for an open connection"},
        {"no error number", "error returned from database: (42000): x", "error returned from database: (42000): x"},
        {"a state cut short", "error returned from database: 1064 (420", "error returned from database: 1064 (420"},
        {"no blank after the state", "error returned from database: 1064 (42000):x",
         "error returned from database: 1064 (42000):x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(validation_message(c.error), c.message);
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common
