// Saved queries: optional fields without defaults, the millisecond times' range, and the answer and
// store forms reading back into the same record.
#include <gtest/gtest.h>

#include "read_cases.hpp"
#include "records/json_write.hpp"
#include "records/saved_query.hpp"

namespace morvex::records::testing {
namespace {

// Pins how a SavedQuery is read from JSON and written back. The object cases are edits of one
// valid text, the array cases are whole texts, and both compare the reader's exact refusal
// wording, so rewording a message fails here. The writing test takes a record through both output
// forms and reads each back, tying reader and writers together.
constexpr const char *complete =
    R"({"id":"0b6f5c1e-8f1a-4c55-9d61-3f0c2a7e9b10","name":"Top users","sql":"SELECT * FROM users",)"
    R"("connection_id":"c1","database":"app","created_at":1717243200000,"updated_at":1717243200000})";

TEST(SavedQueryReading, ObjectForm) {
    // Edits are merged into a fresh parse of the valid text before keys are dropped. With
    // updated_at set to true and id dropped, the type error is the one reported: values that are
    // present are checked before absent keys. With two keys missing, only id is named. 1.7e12 is
    // refused although whole, because the parser stores exponent notation as a float.
    expect_edit_outcomes<SavedQuery>(
        complete,
        {
            {"complete", "{}", {}, "ok"},
            {"without connection and database", "{}", {"connection_id", "database"}, "ok"},
            {"connection and database null", R"({"connection_id":null,"database":null})", {}, "ok"},
            {"empty name and sql", R"({"name":"","sql":""})", {}, "ok"},
            {"unknown key", R"({"folder":{"x":[1]}})", {}, "ok"},
            {"connection_id as number", R"({"connection_id":5})", {}, "invalid type: integer `5`, expected a string"},
            {"without created_at", "{}", {"created_at"}, "missing field `created_at`"},
            {"without id and updated_at", "{}", {"id", "updated_at"}, "missing field `id`"},
            {"time as text of digits",
             R"({"created_at":"1717243200000"})",
             {},
             "invalid type: string \"1717243200000\", expected u64"},
            {"whole time in exponent form",
             R"({"created_at":1.7e12})",
             {},
             "invalid type: floating point `1700000000000.0`, expected u64"},
            {"negative time", R"({"created_at":-1})", {}, "invalid value: integer `-1`, expected u64"},
            {"time 0", R"({"created_at":0})", {}, "ok"},
            {"largest time", R"({"updated_at":18446744073709551615})", {}, "ok"},
            {"walk error before missing field",
             R"({"updated_at":true})",
             {"id"},
             "invalid type: boolean `true`, expected u64"},
        });
    // Needs a whole text of its own, since an edited case is still an object.
    expect_outcomes<SavedQuery>({
        {"null in place of the record", "null", "invalid type: null, expected struct SavedQuery"},
    });
}

TEST(SavedQueryReading, ArrayFormCarriesEveryField) {
    // Position alone identifies a field here, so a nullable one must still hold its place as null.
    // Too few and too many elements give different messages.
    expect_outcomes<SavedQuery>({
        {"seven with null options", R"(["q1","n","SELECT 1",null,null,0,0])", "ok"},
        {"six elements", R"(["q1","n","SELECT 1",null,null,0])",
         "invalid length 6, expected struct SavedQuery with 7 elements"},
        {"options cannot be left off", R"(["q1","n","SELECT 1"])",
         "invalid length 3, expected struct SavedQuery with 7 elements"},
        {"five elements", R"(["q1","n","SELECT 1",null,null])",
         "invalid length 5, expected struct SavedQuery with 7 elements"},
        {"eight elements", R"(["q1","n","SELECT 1",null,null,0,0,0])",
         "invalid length 8, expected fewer elements in array"},
    });
    // Different times, 5 and 6, show that the seventh element lands in updated_at; equal ones
    // would hide a swap.
    const auto query = read_ok<SavedQuery>(R"(["q1","n","SELECT 1",null,null,5,6])");
    EXPECT_EQ(query.connection_id, std::nullopt);
    EXPECT_EQ(query.database, std::nullopt);
    EXPECT_EQ(query.updated_at, 6u);
}

TEST(SavedQueryWriting, AnswerAndStoreFormsReadBack) {
    const auto query = read_ok<SavedQuery>(complete);
    const auto answer = to_json_text(query);
    // Compared as text, so key order and spacing count too.
    EXPECT_EQ(answer,
              R"({"id":"0b6f5c1e-8f1a-4c55-9d61-3f0c2a7e9b10","name":"Top users","sql":"SELECT * FROM users",)"
              R"("connection_id":"c1","database":"app","created_at":1717243200000,"updated_at":1717243200000})");
    EXPECT_EQ(read_ok<SavedQuery>(answer), query);

    // The last value is 2^64 - 1, which a pass through a double would round.
    SavedQuery unbound{"q2", "n", "SELECT\n'ü'", std::nullopt, std::nullopt, 0, 18446744073709551615ULL};
    const auto stored = serialize(unbound).dump();
    // The store form sorts its keys by name, while the answer form below keeps field order; both
    // write an absent option as null.
    EXPECT_EQ(stored,
              R"({"connection_id":null,"created_at":0,"database":null,"id":"q2","name":"n","sql":"SELECT\n'ü'",)"
              R"("updated_at":18446744073709551615})");
    EXPECT_EQ(read_ok<SavedQuery>(stored), unbound);
    EXPECT_EQ(to_json_text(unbound),
              R"({"id":"q2","name":"n","sql":"SELECT\n'ü'","connection_id":null,"database":null,"created_at":0,)"
              R"("updated_at":18446744073709551615})");
}

}  // namespace
}  // namespace morvex::records::testing
