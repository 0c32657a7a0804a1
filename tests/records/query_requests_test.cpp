// Query and paging requests: the optional request id, the page's defaults, sort keys, and the array
// form where `filter` (no default) stands after `sort` (defaulted).
#include <gtest/gtest.h>

#include "read_cases.hpp"
#include "records/command_args.hpp"
#include "records/query_requests.hpp"

namespace morvex::records::testing {
namespace {

// Reads query and paging requests from JSON and pins both the values obtained and the exact
// wording of each refusal. Two base objects hold just the required members, and the object-form
// cases overlay or remove keys on them. The array form has tests of its own, because there a
// member can be left out only from the end. One test goes through the command layer, which finds
// the request under its argument name and puts a prefix before the reader's message.
constexpr const char *run_select = R"({"connection_id":"c1","database":"app","sql":"SELECT 1"})";
// Leaves out sort, filter and count, so a plain read of it shows their defaults.
constexpr const char *first_page =
    R"({"connection_id":"c1","database":"app","schema":"public","table":"users","offset":0,"limit":50})";

TEST(ExecuteQueryRequestReading, ObjectForm) {
    // With several fields missing, the message names the one declared first: without sql and
    // connection_id it is connection_id. A value of the wrong type is reported even when a
    // required field is missing too.
    expect_edit_outcomes<ExecuteQueryRequest>(
        run_select,
        {
            {"no request id", "{}", {}, "ok"},
            {"empty database", R"({"database":""})", {}, "ok"},
            {"without database", "{}", {"database"}, "missing field `database`"},
            {"without sql and connection", "{}", {"sql", "connection_id"}, "missing field `connection_id`"},
            {"sql as number", R"({"sql":5})", {}, "invalid type: integer `5`, expected a string"},
            {"number beats missing connection",
             R"({"sql":5})",
             {"connection_id"},
             "invalid type: integer `5`, expected a string"},
            {"first wrong key by bytes",
             R"({"database":1,"sql":2})",
             {},
             "invalid type: integer `1`, expected a string"},
            {"request id as number", R"({"request_id":7})", {}, "invalid type: integer `7`, expected a string"},
        });
    expect_outcomes<ExecuteQueryRequest>({
        {"null request", "null", "invalid type: null, expected struct ExecuteQueryRequest"},
    });

    // Reads the base request with the given keys laid over it and returns only the request id.
    const auto edited_with = [](const char *set) {
        return decode_ok<ExecuteQueryRequest>(edited(run_select, set)).request_id;
    };
    EXPECT_EQ(edited_with("{}"), std::nullopt);
    // A null id reads the same as no id, whereas the empty string below stays a present, empty
    // value.
    EXPECT_EQ(edited_with(R"({"request_id":null})"), std::nullopt);
    EXPECT_EQ(edited_with(R"({"request_id":""})"), "");
    // The camelCase key is not taken for request_id and causes no error, so the id is silently
    // absent.
    EXPECT_EQ(edited_with(R"({"requestId":"r1"})"), std::nullopt);
}

TEST(ExecuteQueryRequestReading, ArrayForm) {
    // request_id stands last and may be absent, so three elements are enough. The refusal for two
    // still speaks of 4 elements, because it counts all members and not just the required ones.
    expect_outcomes<ExecuteQueryRequest>({
        {"three texts", R"(["c1","app","SELECT 1"])", "ok"},
        {"with request id", R"(["c1","app","SELECT 1","r1"])", "ok"},
        {"request id null", R"(["c1","app","SELECT 1",null])", "ok"},
        {"two texts", R"(["c1","app"])", "invalid length 2, expected struct ExecuteQueryRequest with 4 elements"},
        {"five texts", R"(["c1","app","SELECT 1","r1","x"])", "invalid length 5, expected fewer elements in array"},
    });
    EXPECT_EQ(read_ok<ExecuteQueryRequest>(R"(["c1","app","SELECT 1"])").request_id, std::nullopt);
}

TEST(ExecuteQueryRequestReading, AsCommandArgument) {
    // Gives ok or the full error message, so that each payload can be checked with one string
    // comparison.
    const auto outcome = [](const char *payload) {
        const CommandPayload call{Json::parse(payload)};
        auto request = from_command<ExecuteQueryRequest>("execute_query", "request", call);
        return request ? std::string("ok") : request.message();
    };
    EXPECT_EQ(outcome(R"({"request":["c1","app","SELECT 1"]})"), "ok");
    // The argument is present but null, so the reader refuses it as a wrong type, and the prefix
    // names both argument and command.
    EXPECT_EQ(outcome(R"({"request":null})"), "invalid args `request` for command `execute_query`: "
                                              "invalid type: null, expected struct ExecuteQueryRequest");
    EXPECT_EQ(outcome(R"({"request":{"connection_id":"c1","database":"app"}})"),
              "invalid args `request` for command `execute_query`: missing field `sql`");
}

TEST(FetchRowsRequestReading, DefaultsAndValues) {
    const auto page = read_ok<FetchRowsRequest>(first_page);
    EXPECT_TRUE(page.sort.empty());
    EXPECT_EQ(page.filter, std::nullopt);
    EXPECT_TRUE(page.count);

    // Takes the values at their edges: the largest u64 as offset, a limit of 0 and an empty
    // filter. The three sort keys use three spellings: an object, a two-element array, and a
    // direction written as an object whose single key is the variant and whose value is null.
    const auto sorted = read_ok<FetchRowsRequest>(
        R"({"connection_id":"c1","database":"app","schema":"public","table":"users","offset":18446744073709551615,)"
        R"("limit":0,"sort":[{"column":"name","direction":"asc"},["id","desc"],)"
        R"({"column":"x","direction":{"desc":null}}],)"
        R"("filter":"","count":false})");
    // The ULL suffix is needed because the number does not fit a signed 64-bit type.
    EXPECT_EQ(sorted.offset, 18446744073709551615ULL);
    EXPECT_EQ(sorted.sort, (std::vector<SortSpec>{
                               {"name", SortDirection::Asc}, {"id", SortDirection::Desc}, {"x", SortDirection::Desc}}));
    // An empty filter is kept as an empty string and does not turn into an absent one.
    EXPECT_EQ(sorted.filter, "");
    EXPECT_FALSE(sorted.count);
}

TEST(FetchRowsRequestReading, ObjectForm) {
    // Defaults for sort and count cover a missing key only, so null is refused there, while filter
    // takes null as absent. Object keys are checked in byte order: count is reported before
    // offset, although offset is declared earlier. For a direction given as an object the variant
    // name is judged first, so up with value 1 is an unknown variant, while asc with value 1 fails
    // on the value.
    expect_edit_outcomes<FetchRowsRequest>(
        first_page,
        {
            {"without limit", "{}", {"limit"}, "missing field `limit`"},
            {"offset as text", R"({"offset":"0"})", {}, "invalid type: string \"0\", expected u64"},
            {"offset -1", R"({"offset":-1})", {}, "invalid value: integer `-1`, expected u64"},
            {"offset 50.0", R"({"offset":50.0})", {}, "invalid type: floating point `50.0`, expected u64"},
            {"sort null", R"({"sort":null})", {}, "invalid type: null, expected a sequence"},
            {"count null", R"({"count":null})", {}, "invalid type: null, expected a boolean"},
            {"filter null", R"({"filter":null})", {}, "ok"},
            {"count sorts before offset",
             R"({"count":"yes","offset":"x"})",
             {},
             "invalid type: string \"yes\", expected a boolean"},
            {"direction in capitals",
             R"({"sort":[{"column":"id","direction":"DESC"}]})",
             {},
             "unknown variant `DESC`, expected `asc` or `desc`"},
            {"direction up",
             R"({"sort":[{"column":"id","direction":"up"}]})",
             {},
             "unknown variant `up`, expected `asc` or `desc`"},
            {"direction up as object with value",
             R"({"sort":[{"column":"id","direction":{"up":1}}]})",
             {},
             "unknown variant `up`, expected `asc` or `desc`"},
            {"direction asc as object with value",
             R"({"sort":[{"column":"id","direction":{"asc":1}}]})",
             {},
             "invalid type: integer `1`, expected unit"},
            {"sort key without direction", R"({"sort":[{"column":"id"}]})", {}, "missing field `direction`"},
            {"sort key as text", R"({"sort":["id"]})", {}, "invalid type: string \"id\", expected struct SortSpec"},
            {"sort key of three",
             R"({"sort":[["id","asc",1]]})",
             {},
             "invalid length 3, expected fewer elements in array"},
            {"sort key of one",
             R"({"sort":[["id"]]})",
             {},
             "invalid length 1, expected struct SortSpec with 2 elements"},
            {"error in second sort key",
             R"({"sort":[["a","asc"],{"column":1,"direction":"asc"}]})",
             {},
             "invalid type: integer `1`, expected a string"},
        });
}

TEST(FetchRowsRequestReading, ArrayFormNeedsFilter) {
    // Elements are taken by position, and sort may fall back to its default but filter may not.
    // With seven elements the read stops at filter, index 7. With six, sort is defaulted and
    // filter fails at the same index, so the message says 7 although 6 were given. With five,
    // limit is missing at index 5. Eight are enough because count, the last member, has a default.
    expect_outcomes<FetchRowsRequest>({
        {"eight elements take count", R"(["c1","app","public","users",0,50,[],null])", "ok"},
        {"nine elements", R"(["c1","app","public","users",0,50,[["id","asc"]],"id > 1",false])", "ok"},
        {"seven elements name filter", R"(["c1","app","public","users",0,50,[]])",
         "invalid length 7, expected struct FetchRowsRequest with 9 elements"},
        {"six elements name filter", R"(["c1","app","public","users",0,50])",
         "invalid length 7, expected struct FetchRowsRequest with 9 elements"},
        {"five elements name their length", R"(["c1","app","public","users",0])",
         "invalid length 5, expected struct FetchRowsRequest with 9 elements"},
        {"ten elements", R"(["c1","app","public","users",0,50,[],null,true,1])",
         "invalid length 10, expected fewer elements in array"},
    });
    // The missing ninth element leaves count at its default of true.
    EXPECT_TRUE(read_ok<FetchRowsRequest>(R"(["c1","app","public","users",0,50,[],null])").count);
}

}  // namespace
}  // namespace morvex::records::testing
