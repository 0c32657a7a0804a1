// Server and role requests: text pids, required role attributes, the three states of an
// alter-role attribute, the i32 limit's range, and role passwords kept out of refusals.
#include <gtest/gtest.h>

#include "read_cases.hpp"
#include "records/server_requests.hpp"

namespace morvex::records::testing {
namespace {

// The seven keys a create request must carry; password and valid_until are left out because they
// are optional. The cases below edit this text, so it must stay readable on its own, or they would
// fail for a reason other than the one they name.
constexpr const char *create_reader =
    R"({"connection_id":"c1","name":"reader","is_superuser":false,"can_login":true,"can_create_db":false,)"
    R"("can_create_role":false,"connection_limit":-1})";

// A request may come as an object with named keys or as an array read by position, and both forms
// are tried here.
TEST(ServerRequestReading, ConnectionOnlyAndCancel) {
    expect_outcomes<ServerActivityRequest>({
        {"further key passed over", R"({"connection_id":"c1","interval":5})", "ok"},
        {"empty object", "{}", "missing field `connection_id`"},
        {"one text", R"(["c1"])", "ok"},
        {"empty array", "[]", "invalid length 0, expected struct ServerActivityRequest with 1 element"},
        {"text", R"("c1")", "invalid type: string \"c1\", expected struct ServerActivityRequest"},
    });
    // One element too many gets a different text from too few: a short array is told the record's
    // name and element count, a long one just that fewer were expected.
    expect_outcomes<QueryStatsRequest>({
        {"two texts", R"(["c1","c2"])", "invalid length 2, expected fewer elements in array"},
        {"null", "null", "invalid type: null, expected struct QueryStatsRequest"},
    });
    // The pid and the query id travel as text, so the numbers 42 and 9 are refused. Reading checks
    // the type and not the content: "abc" passes as a pid, so code that needs digits has to check
    // for them after reading. query_start and query_id may be absent from the object form.
    expect_outcomes<CancelQueryRequest>({
        {"pid as number", R"({"connection_id":"c1","pid":42})", "invalid type: integer `42`, expected a string"},
        {"pid not digits", R"({"connection_id":"c1","pid":"abc"})", "ok"},
        {"one element", R"(["c1"])", "invalid length 1, expected struct CancelQueryRequest with 4 elements"},
        {"a run named", R"({"connection_id":"c1","pid":"7","query_start":"2026-12-25 00:04:46.1+00","query_id":"9"})",
         "ok"},
        {"query id as number", R"({"connection_id":"c1","pid":"7","query_id":9})",
         "invalid type: integer `9`, expected a string"},
    });
    expect_outcomes<DropRoleRequest>({
        {"array form", R"(["c1","reader"])", "ok"},
        {"without name", R"({"connection_id":"c1"})", "missing field `name`"},
    });
}

// A null flag or limit is refused here, unlike in an alter request, where null means no change.
TEST(CreateRoleRequestReading, AttributesAreRequired) {
    // Each case gives the keys to overwrite in create_reader, the keys to take out, and the
    // expected result. 2147483647 is the largest i32 and one more is refused; 10.0 and 1e3 are
    // refused as floating point although their values are whole. With two keys gone the first in
    // field order is named, and a wrong type is reported ahead of a missing key.
    expect_edit_outcomes<CreateRoleRequest>(
        create_reader,
        {
            {"without superuser flag", "{}", {"is_superuser"}, "missing field `is_superuser`"},
            {"superuser flag null", R"({"is_superuser":null})", {}, "invalid type: null, expected a boolean"},
            {"login flag null", R"({"can_login":null})", {}, "invalid type: null, expected a boolean"},
            {"create-db flag null", R"({"can_create_db":null})", {}, "invalid type: null, expected a boolean"},
            {"create-role flag null", R"({"can_create_role":null})", {}, "invalid type: null, expected a boolean"},
            {"without limit", "{}", {"connection_limit"}, "missing field `connection_limit`"},
            {"limit null", R"({"connection_limit":null})", {}, "invalid type: null, expected i32"},
            {"limit max", R"({"connection_limit":2147483647})", {}, "ok"},
            {"limit beyond i32",
             R"({"connection_limit":2147483648})",
             {},
             "invalid value: integer `2147483648`, expected i32"},
            {"limit 10.0", R"({"connection_limit":10.0})", {}, "invalid type: floating point `10.0`, expected i32"},
            {"limit 1e3", R"({"connection_limit":1e3})", {}, "invalid type: floating point `1000.0`, expected i32"},
            {"first missing of two", "{}", {"is_superuser", "connection_limit"}, "missing field `is_superuser`"},
            {"type error beats missing connection",
             R"({"name":5})",
             {"connection_id"},
             "invalid type: integer `5`, expected a string"},
            {"valid until null", R"({"valid_until":null})", {}, "ok"},
        });
    // The third position is the password and the ninth is valid_until. The array form needs all
    // nine, so eight are refused even though valid_until may be left out of an object.
    expect_outcomes<CreateRoleRequest>({
        {"array of nine", R"(["c1","r",null,false,true,false,false,-1,null])", "ok"},
        {"array of eight", R"(["c1","r",null,false,true,false,false,-1])",
         "invalid length 8, expected struct CreateRoleRequest with 9 elements"},
    });

    const auto role = read_ok<CreateRoleRequest>(create_reader);
    EXPECT_EQ(role.connection_limit, -1);
    // A password that was not sent stays unset, which differs from an empty one.
    EXPECT_EQ(role.password, std::nullopt);
    // An explicit null for the two optional keys must give a record equal to the one read without
    // them.
    EXPECT_EQ(decode_ok<CreateRoleRequest>(edited(create_reader, R"({"password":null,"valid_until":null})")), role);
}

TEST(AlterRoleRequestReading, AbsentOrNullLeavesUnchanged) {
    // The expected record starts from the defaults with just the two required fields set, so an
    // attribute filled in by the reading would break the equality.
    AlterRoleRequest no_change;
    no_change.connection_id = "c1";
    no_change.name = "reader";
    const auto unchanged = read_ok<AlterRoleRequest>(R"({"connection_id":"c1","name":"reader"})");
    EXPECT_EQ(unchanged, no_change);
    EXPECT_EQ(
        read_ok<AlterRoleRequest>(R"({"connection_id":"c1","name":"reader","can_login":null,"connection_limit":null})"),
        unchanged);
    // false and 0 are real changes, not the lack of one. Code that acts on this record must ask
    // whether an attribute is set, not whether it is true or non-zero.
    const auto changed = read_ok<AlterRoleRequest>(
        R"({"connection_id":"c1","name":"reader","can_login":false,"connection_limit":0,"valid_until":"2030-01-01"})");
    EXPECT_EQ(changed.can_login, false);
    EXPECT_EQ(changed.connection_limit, 0);
    EXPECT_EQ(changed.is_superuser, std::nullopt);

    // The array form has no short version: two elements are refused although an object with the
    // same two keys reads well, and unchanged attributes are written as nulls up to nine elements.
    expect_outcomes<AlterRoleRequest>({
        {"login as yes", R"({"connection_id":"c1","name":"r","can_login":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {"limit as text", R"({"connection_id":"c1","name":"r","connection_limit":"10"})",
         "invalid type: string \"10\", expected i32"},
        {"without name", R"({"connection_id":"c1"})", "missing field `name`"},
        {"array of nine nulls after name", R"(["c1","r",null,null,null,null,null,null,null])", "ok"},
        {"array of two", R"(["c1","r"])", "invalid length 2, expected struct AlterRoleRequest with 9 elements"},
        {"array of eight", R"(["c1","r",null,null,null,null,null,null])",
         "invalid length 8, expected struct AlterRoleRequest with 9 elements"},
        {"array of ten", R"(["c1","r",null,null,null,null,null,null,null,null])",
         "invalid length 10, expected fewer elements in array"},
    });
}

// Refusals for other fields quote the value, as in integer `5`; for a password they may name just
// its kind.
TEST(RoleRequestReading, PasswordsNeverAppearInRefusals) {
    // Without that rule the first text would contain 12345678. The second case puts the password
    // in its array position, so the positional path is covered too.
    expect_outcomes<CreateRoleRequest>({
        {"create, number", R"({"connection_id":"c1","name":"r","password":12345678})",
         "invalid type: integer, expected a string"},
        {"create, list", R"(["c1","r",["hunter2"],false,true,false,false,-1,null])",
         "invalid type: sequence, expected a string"},
    });
    // In the map case the password text is a key rather than a value, and it must stay out of the
    // message as well.
    expect_outcomes<AlterRoleRequest>({
        {"alter, boolean", R"({"connection_id":"c1","name":"r","password":true})",
         "invalid type: boolean, expected a string"},
        {"alter, map", R"({"connection_id":"c1","name":"r","password":{"hunter2":1}})",
         "invalid type: map, expected a string"},
    });
    // The rule covers refusals alone: a password that reads well reaches the record unchanged.
    EXPECT_EQ(read_ok<AlterRoleRequest>(R"({"connection_id":"c1","name":"r","password":"n3w"})").password, "n3w");
}

}  // namespace
}  // namespace morvex::records::testing
