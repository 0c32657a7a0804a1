// Backup, restore and copy requests: both flags required, free-text formats and paths, and source
// and target keys never confused with a connection's own.
#include <gtest/gtest.h>

#include "read_cases.hpp"
#include "records/backup_requests.hpp"

namespace morvex::records::testing {
namespace {

// Reads backup, restore and copy requests from JSON and compares the outcome with "ok" or the
// exact refusal text. This complete backup request is the base for the edit cases: a case gives an
// object of keys to set and a list of keys to drop, so a single departure from a valid request
// accounts for the result. Array inputs are written out whole, since there position takes the
// place of the key.
constexpr const char *backup_app =
    R"({"connection_id":"c1","database":"app","output_path":"/tmp/app.dump","format":"custom",)"
    R"("schema_only":false,"data_only":false})";

TEST(BackupRequestReading, FlagsAreRequired) {
    // A dropped flag is a missing field, while null and "true" are type errors. Reading does not
    // weigh one value against another, so both flags set to true are accepted.
    expect_edit_outcomes<BackupRequest>(
        backup_app, {
                        {"without schema_only", "{}", {"schema_only"}, "missing field `schema_only`"},
                        {"without data_only", "{}", {"data_only"}, "missing field `data_only`"},
                        {"schema_only null", R"({"schema_only":null})", {}, "invalid type: null, expected a boolean"},
                        {"schema_only as text",
                         R"({"schema_only":"true"})",
                         {},
                         "invalid type: string \"true\", expected a boolean"},
                        {"both flags true", R"({"schema_only":true,"data_only":true})", {}, "ok"},
                        {"empty format", R"({"format":""})", {}, "ok"},
                        {"format no tool knows", R"({"format":"zip"})", {}, "ok"},
                    });
    // Six elements fill the fields by position. Five stop before data_only, and the refusal gives
    // the length found instead of naming that field.
    expect_outcomes<BackupRequest>({
        {"array of six", R"(["c1","app","/tmp/a","plain",true,false])", "ok"},
        {"array of five", R"(["c1","app","/tmp/a","plain",true])",
         "invalid length 5, expected struct BackupRequest with 6 elements"},
        {"null", "null", "invalid type: null, expected struct BackupRequest"},
    });
}

TEST(RestoreAndDumpRequestReading, Refusals) {
    // With input_path and format both absent, the refusal names input_path, which comes first in
    // the record.
    expect_outcomes<RestoreRequest>({
        {"without format", R"({"connection_id":"c1","database":"app","input_path":"/tmp/a"})",
         "missing field `format`"},
        {"without path and format", R"({"connection_id":"c1","database":"app"})", "missing field `input_path`"},
        {"four texts", R"(["c1","app","/tmp/a","sql"])", "ok"},
        {"text", R"("c1")", "invalid type: string \"c1\", expected struct RestoreRequest"},
    });
    expect_outcomes<DumpRestoreRequest>({
        {"same source and target", R"(["c1","app","c1","app"])", "ok"},
        {"connection keys instead of source and target", R"({"connection_id":"c1","database":"app"})",
         "missing field `source_connection_id`"},
        {"three texts", R"(["c1","app","c2"])", "invalid length 3, expected struct DumpRestoreRequest with 4 elements"},
    });
    // The two connections and the two databases differ, so swapping source and target would fail
    // the comparison.
    const auto copy = read_ok<DumpRestoreRequest>(R"({"source_connection_id":"c1","source_database":"app",)"
                                                  R"("target_connection_id":"c2","target_database":"copy"})");
    EXPECT_EQ(copy, (DumpRestoreRequest{"c1", "app", "c2", "copy"}));
}

}  // namespace
}  // namespace morvex::records::testing
