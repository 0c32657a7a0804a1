// Requests naming one object: free-text kinds, exact keys, and one JSON value serving as both the
// DDL and the drop request while their refusals name each record.
#include <gtest/gtest.h>

#include "read_cases.hpp"
#include "records/object_requests.hpp"

namespace morvex::records::testing {
namespace {

// Reads requests that name a single database object and compares the result, or the exact refusal
// text, with what is expected. One complete JSON object is the base from which most cases are
// made, each by setting some keys and removing others. Requests given as arrays or as values of
// the wrong kind are spelled out in full instead.
constexpr const char *users_view =
    R"({"connection_id":"c1","database":"app","schema":"public","object_name":"users","object_type":"VIEW"})";

TEST(ObjectRequestReading, SameJsonReadsAsEitherRequest) {
    const auto ddl = read_ok<GetDdlRequest>(users_view);
    const auto drop = read_ok<DropObjectRequest>(users_view);
    EXPECT_EQ(ddl.object_name, "users");
    EXPECT_EQ(drop.object_type, "VIEW");
    // The array form carries no names, so its order is fixed: connection, database, schema, object
    // name, object type. It must give a record equal to the one read from the object.
    EXPECT_EQ(read_ok<GetDdlRequest>(R"(["c1","app","public","users","VIEW"])"), ddl);
}

TEST(ObjectRequestReading, Refusals) {
    // Each case gives the keys to set, the keys to remove and the outcome. Reading checks only
    // that the kind is a string, so even an empty or unknown one passes. A wrong type is reported
    // ahead of missing fields: schema 5 wins although three other keys are gone.
    expect_edit_outcomes<DropObjectRequest>(
        users_view,
        {
            {"kind in lower case", R"({"object_type":"view"})", {}, "ok"},
            {"kind unknown to drivers", R"({"object_type":"SEQUENCE"})", {}, "ok"},
            {"empty kind", R"({"object_type":""})", {}, "ok"},
            {"kind as number", R"({"object_type":1})", {}, "invalid type: integer `1`, expected a string"},
            {"without kind", "{}", {"object_type"}, "missing field `object_type`"},
            {"kind null", R"({"object_type":null})", {}, "invalid type: null, expected a string"},
            {"camelCase connection", R"({"connectionId":"c1"})", {"connection_id"}, "missing field `connection_id`"},
            {"type error beats missing field",
             R"({"schema":5})",
             {"database", "object_name", "object_type"},
             "invalid type: integer `5`, expected a string"},
        });
    expect_outcomes<GetDdlRequest>({
        {"four elements", R"(["c1","app","public","users"])",
         "invalid length 4, expected struct GetDdlRequest with 5 elements"},
        {"text", R"("users")", "invalid type: string \"users\", expected struct GetDdlRequest"},
        {"null", "null", "invalid type: null, expected struct GetDdlRequest"},
    });
    // The same kind of mistake as above, but the message has to carry this record's own name.
    expect_outcomes<DropObjectRequest>({
        {"number", "5", "invalid type: integer `5`, expected struct DropObjectRequest"},
    });
}

TEST(TruncateTableRequestReading, NamesItsTableUnderTableName) {
    EXPECT_EQ(read_ok<TruncateTableRequest>(R"(["c1","app","public","users"])").table_name, "users");
    // A key named table does not stand in for table_name, which is then reported as missing. Too
    // many elements and too few give different messages, and only the latter names the struct and
    // its 4 elements.
    expect_outcomes<TruncateTableRequest>({
        {"table under table", R"({"connection_id":"c1","database":"app","schema":"public","table":"users"})",
         "missing field `table_name`"},
        {"five texts", R"(["c1","app","public","users","TABLE"])",
         "invalid length 5, expected fewer elements in array"},
        {"three texts", R"(["c1","app","public"])",
         "invalid length 3, expected struct TruncateTableRequest with 4 elements"},
    });
}

}  // namespace
}  // namespace morvex::records::testing
