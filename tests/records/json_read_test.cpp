// Record and value reading: shapes, presence kinds, integer ranges, enums and the exact refusal texts.
#include <gtest/gtest.h>

#include "records/json_read.hpp"
#include "test_records.hpp"

namespace morvex::records::testing {
namespace {

// One table row made of pointers to string literals, which outlive the table. The label serves
// only to name the row in a failure.
struct Case {
    const char *label;
    const char *json;
    const char *outcome;  // "ok" or the exact refusal text
};

// Json::parse throws on malformed text, so each case must be valid JSON, and the outcome then
// comes from decode alone. Success and refusal both become text, which lets a single comparison
// cover either.
template <class T>
std::string outcome_of(const char *json_text) {
    auto result = decode<T>(Json::parse(json_text));
    return result ? "ok" : result.message();
}

// The record type cannot be deduced from the table, so each call names it.
template <class T>
void check_cases(std::initializer_list<Case> cases) {
    for (const auto &c : cases) {
        // An expectation and not an assertion, so one wrong row does not keep the later ones from
        // running.
        EXPECT_EQ(outcome_of<T>(c.json), c.outcome) << c.label << ": " << c.json;
    }
}

// Query shows which refusal wins when several apply; Page adds defaults, an optional member and a
// nested record.
TEST(RecordReading, ObjectFormPresenceAndOrder) {
    // Values are judged before absences: {"sql":2} lacks two required members, yet the refusal is
    // about the 2. Wrong values are met in byte order of the keys, so database's 1 is reported
    // before sql's 2 although sql stands first in the text. Missing members are then named in
    // declaration order. Changing either order changes the refusal a caller sees.
    check_cases<Query>({
        {"all fields", R"({"connection_id":"c","database":"d","sql":"s","request_id":"r"})", "ok"},
        {"empty object names first required field", "{}", "missing field `connection_id`"},
        {"missing sql", R"({"connection_id":"c","database":"d"})", "missing field `sql`"},
        {"first missing in declaration order", R"({"database":"d"})", "missing field `connection_id`"},
        {"wrong value beats missing field", R"({"sql":2})", "invalid type: integer `2`, expected a string"},
        {"key sorting first by bytes is reported", R"({"sql":2,"database":1,"connection_id":"c"})",
         "invalid type: integer `1`, expected a string"},
        {"other case and camelCase are unknown", R"({"Database":1,"SQL":2,"connectionId":"x","connection_id":"c"})",
         "missing field `database`"},
        {"unknown keys skipped unexamined", R"({"connection_id":"c","database":"d","sql":"s","zz":{"a":[1]}})", "ok"},
        {"null for optional-with-default", R"({"connection_id":"c","database":"d","sql":"s","request_id":null})", "ok"},
        {"null for required text", R"({"connection_id":null,"database":"d","sql":"s"})",
         "invalid type: null, expected a string"},
        {"empty string accepted", R"({"connection_id":"","database":"","sql":""})", "ok"},
        {"not an object or array", "null", "invalid type: null, expected struct Query"},
        {"string in place of record", R"("x")", "invalid type: string \"x\", expected struct Query"},
        {"number in place of record", "1.5", "invalid type: floating point `1.5`, expected struct Query"},
    });
    // A default covers an absent key only: null for count or sort is refused by type. Refusals
    // from a nested record come up unchanged, so "missing field `direction`" does not say which
    // list entry lacks it.
    check_cases<Page>({
        {"defaults and optional absent", R"({"table":"t","offset":0,"port":1})", "ok"},
        {"null for defaulted flag", R"({"table":"t","offset":0,"port":1,"count":null})",
         "invalid type: null, expected a boolean"},
        {"null for defaulted list", R"({"table":"t","offset":0,"port":1,"sort":null})",
         "invalid type: null, expected a sequence"},
        {"nested record error has no path", R"({"table":"t","offset":0,"port":1,"sort":[{"column":"a"}]})",
         "missing field `direction`"},
        {"nested enum error", R"({"table":"t","offset":0,"port":1,"sort":[{"column":"a","direction":"up"}]})",
         "unknown variant `up`, expected `asc` or `desc`"},
        {"list element of the wrong kind", R"({"table":"t","offset":0,"port":1,"sort":[1]})",
         "invalid type: integer `1`, expected struct Sort"},
    });
}

TEST(RecordReading, ObjectFormValuesAreKept) {
    // The text uses the less common spellings on purpose: an escaped quote in the table name, both
    // integers at their upper limits, and the direction as a one-entry object in place of a text.
    auto page = decode<Page>(Json::parse(
        R"({"table":"t\"x","offset":18446744073709551615,"port":65535,"sort":[{"column":"a","direction":{"desc":null}}],"filter":"x>1"})"));
    // The lines below dereference page, so the test must stop here on a refusal, and it prints the
    // refusal's text.
    ASSERT_TRUE(page) << page.message();
    EXPECT_EQ(page->table, "t\"x");
    // 2^64 - 1 arrives unrounded, which it could not do by way of a double.
    EXPECT_EQ(page->offset, 18446744073709551615ULL);
    EXPECT_EQ(page->port, 65535);
    // Guards the index into sort on the next line.
    ASSERT_EQ(page->sort.size(), 1u);
    EXPECT_EQ(page->sort[0].direction, SortDirection::Desc);
    EXPECT_EQ(page->filter, "x>1");
    // The text has no count key, so this true is the member's default.
    EXPECT_TRUE(page->count);

    // A key repeated in the text: the parsed document keeps the later value, without complaint.
    auto query = decode<Query>(Json::parse(R"({"connection_id":"a","database":"d","sql":"s","connection_id":"b"})"));
    ASSERT_TRUE(query);
    EXPECT_EQ(query->connection_id, "b");
    // The absent request_id reads as nullopt, not as an empty text.
    EXPECT_EQ(query->request_id, std::nullopt);
}

// The array form matches elements to members by declaration order, so reordering a record's
// members changes what such a payload means.
TEST(RecordReading, ArrayForm) {
    // request_id has a default, so three elements are enough and two are not. Elements are read
    // before a surplus is noticed: ["c",1,"s","r","x"] is one too long, but the refusal is about
    // the 1 in second place.
    check_cases<Query>({
        {"three strings, default taken", R"(["c","d","s"])", "ok"},
        {"four elements", R"(["c","d","s","r"])", "ok"},
        {"two strings", R"(["c","d"])", "invalid length 2, expected struct Query with 4 elements"},
        {"empty array", "[]", "invalid length 0, expected struct Query with 4 elements"},
        {"five elements", R"(["c","d","s","r","x"])", "invalid length 5, expected fewer elements in array"},
        {"wrong element kind before length", R"(["c",1,"s","r","x"])", "invalid type: integer `1`, expected a string"},
    });
    // The members run table, offset, port, sort, filter, count. For ["t",0,1] the default fills
    // sort, then filter has neither element nor default, so the refusal says length 4 although
    // three elements were given. With five elements only count is open, and its default closes it.
    // Null suits the optional filter but not the defaulted count.
    check_cases<Page>({
        {"stops after last field without default", R"(["t",0,1,[],null])", "ok"},
        {"defaulted field passed over does not excuse optional", R"(["t",0,1])",
         "invalid length 4, expected struct Page with 6 elements"},
        {"four elements", R"(["t",0,1,[]])", "invalid length 4, expected struct Page with 6 elements"},
        {"all elements", R"(["t",0,1,[["a","asc"]],"f",false])", "ok"},
        {"null for defaulted flag", R"(["t",0,1,[],null,null])", "invalid type: null, expected a boolean"},
    });
    // A record with one member pins the singular "1 element" in the refusal, where larger records
    // say "elements".
    check_cases<Single>({
        {"one element", R"(["c"])", "ok"},
        {"singular element count", "[]", "invalid length 0, expected struct Single with 1 element"},
        {"too long", R"(["c","d"])", "invalid length 2, expected fewer elements in array"},
    });
}

// A whole number outside the range is an "invalid value", while another JSON kind is an "invalid
// type", even when its amount would fit.
TEST(RecordReading, IntegerRanges) {
    // port takes 0 to 65535, so 65536 and -1 are refused by value. 22.0 and 1e2 are refused by
    // type, because a fraction or exponent makes the parsed number a float; 1e2 is therefore shown
    // as 100.0. For offset, 2^64 no longer fits an unsigned integer, so the parser makes it a
    // double, and the refusal shows that double's shortest digits, 18446744073709552000.0.
    check_cases<Page>({
        {"u16 max", R"({"table":"t","offset":0,"port":65535})", "ok"},
        {"u16 zero", R"({"table":"t","offset":0,"port":0})", "ok"},
        {"u16 overflow", R"({"table":"t","offset":0,"port":65536})", "invalid value: integer `65536`, expected u16"},
        {"u16 far overflow", R"({"table":"t","offset":0,"port":70000})",
         "invalid value: integer `70000`, expected u16"},
        {"u16 negative", R"({"table":"t","offset":0,"port":-1})", "invalid value: integer `-1`, expected u16"},
        {"u16 whole float", R"({"table":"t","offset":0,"port":22.0})",
         "invalid type: floating point `22.0`, expected u16"},
        {"u16 exponent", R"({"table":"t","offset":0,"port":1e2})",
         "invalid type: floating point `100.0`, expected u16"},
        {"u16 string of digits", R"({"table":"t","offset":0,"port":"22"})",
         "invalid type: string \"22\", expected u16"},
        {"u16 boolean", R"({"table":"t","offset":0,"port":true})", "invalid type: boolean `true`, expected u16"},
        {"u64 max", R"({"table":"t","offset":18446744073709551615,"port":0})", "ok"},
        {"u64 beyond 64 bits is a float", R"({"table":"t","offset":18446744073709551616,"port":0})",
         "invalid type: floating point `18446744073709552000.0`, expected u64"},
        {"u64 negative", R"({"table":"t","offset":-5,"port":0})", "invalid value: integer `-5`, expected u64"},
    });
    // limit is signed and tested at both ends and one step beyond each: -2147483648 and 2147483647
    // pass, -2147483649 and 2147483648 do not.
    check_cases<Keys>({
        {"i32 min", R"({"primary_key_values":[],"limit":-2147483648})", "ok"},
        {"i32 max", R"({"primary_key_values":[],"limit":2147483647})", "ok"},
        {"i32 below", R"({"primary_key_values":[],"limit":-2147483649})",
         "invalid value: integer `-2147483649`, expected i32"},
        {"i32 above", R"({"primary_key_values":[],"limit":2147483648})",
         "invalid value: integer `2147483648`, expected i32"},
        {"i32 small float", R"({"primary_key_values":[],"limit":0.5})",
         "invalid type: floating point `0.5`, expected i32"},
    });
}

// A pair travels as an array of exactly two elements, a text and any JSON value.
TEST(RecordReading, PairsAndAnyValues) {
    // The first element is read before the length is judged: [7] is refused for its number, while
    // ["id"] gets past the text and is refused for length 1. A third element draws the same
    // refusal as an array too long for its record. Null is a proper second element and a proper
    // value member, as both take any JSON.
    check_cases<Keys>({
        {"pairs", R"({"primary_key_values":[["id",1],["name",null]],"limit":0})", "ok"},
        {"pair of three", R"({"primary_key_values":[["id",1,2]],"limit":0})",
         "invalid length 3, expected fewer elements in array"},
        {"pair of one", R"({"primary_key_values":[["id"]],"limit":0})", "invalid length 1, expected a tuple of size 2"},
        {"pair not an array", R"({"primary_key_values":[{"id":1}],"limit":0})",
         "invalid type: map, expected a tuple of size 2"},
        {"pair with non-text name", R"({"primary_key_values":[[1,1]],"limit":0})",
         "invalid type: integer `1`, expected a string"},
        {"lone non-text element: its type before the length", R"({"primary_key_values":[[7]],"limit":0})",
         "invalid type: integer `7`, expected a string"},
        {"lone null element", R"({"primary_key_values":[[null]],"limit":0})", "invalid type: null, expected a string"},
        {"list not an array", R"({"primary_key_values":"x","limit":0})",
         "invalid type: string \"x\", expected a sequence"},
        {"any value takes null", R"({"primary_key_values":[],"limit":0,"value":null})", "ok"},
    });
    // Uses 2^53 + 1 as the key value, which would come back as 9007199254740992 if it passed
    // through a double.
    auto keys = decode<Keys>(
        Json::parse(R"({"primary_key_values":[["id",9007199254740993]],"limit":0,"value":[1,{"a":2}]})"));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->primary_key_values[0].second.get<std::uint64_t>(), 9007199254740993ULL);
    // The nested value is compared as a whole document, so its structure has to survive decoding.
    EXPECT_EQ(keys->value, Json::parse(R"([1,{"a":2}])"));
}

// An enum is accepted as a bare text or as an object with one entry whose key is the text and
// whose value is null.
TEST(RecordReading, EnumForms) {
    // An object is judged in three steps: the number of entries, then the key, then the value. So
    // {"key":1} is refused as an unknown variant without a word on the 1, while {"agent":true}
    // passes the key and fails on the value. Texts match exactly, so "Postgres" and " mssql" are
    // unknown. The refusal lists the alias identity_file beside identityfile, and null is refused
    // even where the enum has a default.
    check_cases<Keys>({
        {"alias text", R"({"primary_key_values":[],"limit":0,"method":"identity_file"})", "ok"},
        {"one-entry object with null", R"({"primary_key_values":[],"limit":0,"method":{"agent":null}})", "ok"},
        {"one-entry object with value", R"({"primary_key_values":[],"limit":0,"method":{"agent":true}})",
         "invalid type: boolean `true`, expected unit"},
        {"empty object", R"({"primary_key_values":[],"limit":0,"method":{}})",
         "invalid value: map, expected map with a single key"},
        {"two-entry object", R"({"primary_key_values":[],"limit":0,"method":{"agent":null,"password":null}})",
         "invalid value: map, expected map with a single key"},
        {"object with unknown key", R"({"primary_key_values":[],"limit":0,"method":{"key":null}})",
         "unknown variant `key`, expected one of `password`, `identity_file`, `identityfile`, `agent`"},
        {"unknown key judged before its value", R"({"primary_key_values":[],"limit":0,"method":{"key":1}})",
         "unknown variant `key`, expected one of `password`, `identity_file`, `identityfile`, `agent`"},
        {"kind in capitals as object with value", R"({"primary_key_values":[],"limit":0,"db_type":{"Postgres":1}})",
         "unknown variant `Postgres`, expected one of `postgres`, `mysql`, `sqlite`, `mariadb`, `cockroachdb`, "
         "`tidb`, `cassandra`, `mssql`"},
        {"known key with value", R"({"primary_key_values":[],"limit":0,"db_type":{"postgres":1}})",
         "invalid type: integer `1`, expected unit"},
        {"number in place of text", R"({"primary_key_values":[],"limit":0,"method":0})",
         "invalid type: integer `0`, expected string or map"},
        {"null for defaulted enum", R"({"primary_key_values":[],"limit":0,"method":null})",
         "invalid type: null, expected string or map"},
        {"upper case", R"({"primary_key_values":[],"limit":0,"db_type":"Postgres"})",
         "unknown variant `Postgres`, expected one of `postgres`, `mysql`, `sqlite`, `mariadb`, `cockroachdb`, "
         "`tidb`, `cassandra`, `mssql`"},
        {"blank around", R"({"primary_key_values":[],"limit":0,"db_type":" mssql"})",
         "unknown variant ` mssql`, expected one of `postgres`, `mysql`, `sqlite`, `mariadb`, `cockroachdb`, "
         "`tidb`, `cassandra`, `mssql`"},
        {"array", R"({"primary_key_values":[],"limit":0,"db_type":["tidb"]})",
         "invalid type: sequence, expected string or map"},
    });
    auto keys = decode<Keys>(
        Json::parse(R"({"primary_key_values":[],"limit":0,"method":"identity_file","db_type":"mssql"})"));
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->method, SshAuthMethod::IdentityFile);
    // Both spellings read as the same value, but wire_text gives only identityfile, so an alias
    // does not come back as it was sent.
    EXPECT_EQ(wire_text(keys->method), "identityfile");
    EXPECT_EQ(keys->db_type, DbType::MsSql);
}

TEST(RecordReading, SecretsAreNeverEchoed) {
    // For these members the refusal gives the kind without the value: 12345678 yields "integer",
    // where an ordinary text member would yield "integer `12345678`". The rule has to hold for the
    // optional member and the array form too, so both have a case. Null is accepted for
    // ssh_password but refused for password.
    check_cases<Login>({
        {"text accepted", R"({"password":"hunter2","ssh_password":null})", "ok"},
        {"number", R"({"password":12345678})", "invalid type: integer, expected a string"},
        {"list of texts", R"({"password":["hunter2"]})", "invalid type: sequence, expected a string"},
        {"optional secret", R"({"password":"","ssh_password":31337})", "invalid type: integer, expected a string"},
        {"null for required secret", R"({"password":null})", "invalid type: null, expected a string"},
        {"array form", R"([true])", "invalid type: boolean, expected a string"},
    });
}

// These descriptions go word for word into the "invalid type" refusals, so a change here shows in
// the tables above as well.
TEST(ValueDescription, DescribesEachKind) {
    const std::pair<Json, const char *> cases[] = {
        {Json(nullptr), "null"},
        {Json(false), "boolean `false`"},
        {Json(-3), "integer `-3`"},
        {Json::parse("18446744073709551615"), "integer `18446744073709551615`"},
        {Json(0.1), "floating point `0.1`"},
        {Json(-0.0), "floating point `-0.0`"},
        {Json(1e300), "floating point `1e+300`"},
        {Json("a\"b\\c\nd\x01"), "string \"a\\\"b\\\\c\\nd\\u{1}\""},
        {Json::array(), "sequence"},
        {Json::object(), "map"},
    };
    for (const auto &[value, text] : cases) EXPECT_EQ(describe_value(value), text) << value.dump();
}

}  // namespace
}  // namespace morvex::records::testing
