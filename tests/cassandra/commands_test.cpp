// Cassandra tables through the program's own commands, checked by an outside client: a table of
// every CQL type family exported to CSV and that CSV imported into an empty copy, as the import
// dialog sends a CSV file's fields (texts, an empty field as null); and doubles in the console's
// answer and the CSV export written in their shortest digits, as that client writes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cassandra/every_type_table.hpp"
#include "cassandra/fixture_client.hpp"
#include "export/commands_fixture.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::cassandra {
namespace {

using Json = nlohmann::json;
using exporting::testing::CommandSurface;
namespace outside = testing::cassandra;

// Sends tables out through the connected program's commands and checks the results against what an
// outside client reads from the same server. One test exports a table to CSV, parses it with
// read_csv, imports the records into a second table and compares the two. The other stores 3000
// doubles, then compares their spelling in the query answer and in the CSV with the client's,
// using doubles_by_key to collect the texts and digits_and_exponent to compare them whatever the
// notation. Both tests create the keyspace if it is not there, and neither drops it.
constexpr const char *keyspace = "morvex_cql_csv";

std::string trimmed(const std::string &text) {
    const auto first = text.find_first_not_of(" \t");
    // A text of blanks alone has no first character to keep, and substr would throw if given npos
    // as its start.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Comma-separated records with "..." quoting, as the import dialog reads them: an unquoted field
// trimmed, and an empty unquoted field (or the word null) sent as null.
std::vector<std::vector<Json>> read_csv(const std::string &text) {
    std::vector<std::vector<Json>> records(1);
    std::string field;
    // in_quotes says whether the current character lies inside quotes; quoted remembers until the
    // field ends that it had any. A quoted field therefore keeps its blanks, and a quoted "null"
    // stays a text.
    bool quoted = false, in_quotes = false;
    const auto end_field = [&] {
        const auto value = quoted ? field : trimmed(field);
        const bool null = !quoted && (value.empty() || value == "null");
        records.back().push_back(null ? Json(nullptr) : Json(value));
        field.clear();
        quoted = false;
    };
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (in_quotes) {
            if (c != '"') field += c;
            else if (at + 1 < text.size() && text[at + 1] == '"') field += text[++at];
            else in_quotes = false;
        } else if (c == '"') {
            in_quotes = quoted = true;
        } else if (c == ',') {
            end_field();
        } else if (c == '\n') {
            end_field();
            records.emplace_back();
        } else if (c != '\r') {
            // Carriage returns outside quotes are dropped, so CRLF ends a record just as LF does;
            // inside quotes they are kept.
            field += c;
        }
    }
    // The last record may lack a newline, so its pending field is closed here. After "a,b\n"
    // nothing is pending, and the empty record opened by that newline is removed below.
    if (!records.back().empty() || !field.empty()) end_field();
    if (records.back().empty()) records.pop_back();
    return records;
}

class CassandraCsvRoundTrip : public ::testing::Test, public CommandSurface {
protected:
    // The id "src" given here is the connection_id of the later requests. A failed assertion here
    // keeps the test body from running.
    void SetUp() override {
        MORVEX_REQUIRE_CASSANDRA_SERVER();
        const auto server = *morvex::testing::cassandra_server();
        const Json connection{{"id", "src"},         {"name", "src"},          {"color", ""},
                              {"ssl", false},        {"db_type", "cassandra"}, {"host", server.host},
                              {"port", server.port}, {"user", server.user},    {"password", server.password},
                              {"database", ""}};
        ASSERT_EQ(call("connect", {{"config", connection}}), R"(ok: "src")");
    }

    // A failed ASSERT leaves only this helper, so the calling test goes on with the failure
    // recorded. The statement that creates the keyspace overrides the default argument, since that
    // keyspace may not exist yet.
    static void run_outside(const std::string &script, const std::string &in_keyspace = keyspace) {
        const auto ran = outside::run_cql_script(script, in_keyspace);
        ASSERT_EQ(ran.exit_status, 0) << ran.output;
    }

    Json table_request(const std::string &table, const std::string &format) const {
        return Json{{"connection_id", "src"}, {"database", keyspace}, {"schema", keyspace},
                    {"table", table},         {"format", format},     {"filter", nullptr}};
    }
};

TEST_F(CassandraCsvRoundTrip, AnExportedCsvImportsIntoAnEmptyCopy) {
    run_outside(fmt::format("CREATE KEYSPACE IF NOT EXISTS {} WITH replication = {{'class': 'SimpleStrategy', "
                            "'replication_factor': 1}};",
                            keyspace),
                "");
    run_outside(outside::empty_source_and_copy_script());
    // Row 1 fills the columns with values that are easy to damage: 9007199254740993 is 2^53 + 1,
    // which a double cannot hold, and the text contains quotes, a comma and a newline. The other
    // two rows leave most columns unset, to carry nulls through the CSV.
    run_outside(
        "INSERT INTO source (id, ck, ti, si, vi, de, fl, db, bo, tx, asci, bl, da, tm, ts, du, ip, uu, tu, li, se, "
        "ma, tp, ud, ve) VALUES (1, 9007199254740993, -5, 300, 123456789012345678901234567890, 12.50, 1.5, "
        "0.1, true, 'it''s, \"quoted\"\nover lines', 'plain', 0xcafe, '2024-02-29', '01:02:03.5', "
        "'2023-11-14 22:13:20.123Z', 1h30m, '::1', 5f7c9a52-3b0e-4d5c-9c44-2f3a1b6d7e80, "
        "d2177dd0-eaa2-11de-a572-001b779c76e3, [3, 1, 2], {'b', 'a'}, {'x': 1, 'y': -2}, (7, 'seven'), "
        "{street: 'Main', number: 4}, [0.5, -2.25]);\n"
        "INSERT INTO source (id, ck, de, db, vi) VALUES (-2, -1, -0.001, 1.2345678901234568e+20, -7);\n"
        "INSERT INTO source (id, ck, bo, tx) VALUES (3, 0, false, 'x');\n");

    const auto exported = call("export_table_data", {{"request", table_request("source", "csv")}});
    ASSERT_TRUE(exported.starts_with("ok: ")) << exported;
    auto records = read_csv(CommandSurface::text_answer(exported));
    // One header and three rows; the newline inside row 1's quoted text must not add a record.
    ASSERT_EQ(records.size(), 4u) << CommandSurface::text_answer(exported);
    std::vector<std::string> header;
    // The import takes its column list from the exported header, so names and values stay matched
    // whatever order the export chose.
    for (const auto &name : records.front()) header.push_back(name.get<std::string>());
    const Json rows(std::vector<std::vector<Json>>(records.begin() + 1, records.end()));

    const Json import_request{{"connection_id", "src"}, {"database", keyspace}, {"schema", keyspace},
                              {"table", "copy"},        {"columns", header},    {"rows", rows}};
    EXPECT_EQ(call("import_data", {{"request", import_request}}), "ok: 3");

    const auto source = outside::rows_read_outside("SELECT * FROM source", keyspace);
    // Without this count, two empty tables would compare as equal.
    ASSERT_EQ(source.size(), 3u);
    EXPECT_EQ(outside::rows_read_outside("SELECT * FROM copy", keyspace), source);
}

// The significant digits and the power of ten of the first of them, of a number's text in plain or
// exponent notation: two texts of one value in its shortest digits agree in both.
std::pair<std::string, long> digits_and_exponent(const std::string &text) {
    const auto exponent_at = text.find_first_of("eE");
    const std::string mantissa = text.substr(0, exponent_at);
    long exponent = exponent_at == std::string::npos ? 0 : std::stol(text.substr(exponent_at + 1));
    const auto point = mantissa.find('.');
    std::string digits;
    for (const char c : mantissa)
        if (c >= '0' && c <= '9') digits += c;
    // The place of the point, or the length when there is none, gives the first digit's power of
    // ten; a minus sign is not counted. "123456789012345680000" gives 21 - 1 = 20, the same as
    // "1.2345678901234568e+20" with 1 - 1 + 20.
    exponent += static_cast<long>((point == std::string::npos ? mantissa.size() : point) -
                                  (mantissa.starts_with('-') ? 1 : 0)) -
                1;
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return {"0", 0};
    // Leading zeros lower the exponent: "0.001" has the digits 0001, so three are skipped and the
    // result is "1" with -3.
    exponent -= static_cast<long>(first);
    digits = digits.substr(first);
    digits.erase(digits.find_last_not_of('0') + 1);
    return {digits, exponent};
}

// k -> the text of v in each (k, v) pair of `text`, as "[k, v]" or "k,v" records.
std::map<long, std::string> doubles_by_key(const std::string &text, const std::regex &record) {
    std::map<long, std::string> found;
    for (std::sregex_iterator at(text.begin(), text.end(), record), end; at != end; ++at)
        found.emplace(std::stol((*at)[1].str()), (*at)[2].str());
    return found;
}

TEST_F(CassandraCsvRoundTrip, DoublesAreWrittenInTheirShortestDigits) {
    run_outside(fmt::format("CREATE KEYSPACE IF NOT EXISTS {} WITH replication = {{'class': 'SimpleStrategy', "
                            "'replication_factor': 1}};",
                            keyspace),
                "");
    // The table may remain from an earlier run, so it is emptied before the count of 3000 is
    // relied on.
    run_outside("CREATE TABLE IF NOT EXISTS doubles (k int PRIMARY KEY, v double);\nTRUNCATE doubles;\n");
    // Doubles of every magnitude, from random bits; those from 2^53 up to 1e21 were written long.
    std::mt19937_64 bits(20240229);
    std::string script = "INSERT INTO doubles (k, v) VALUES (0, 123456789012345680000);\n";
    // k advances only when a value is written, so skipped infinities and NaNs leave no gap in the
    // keys 1 to 2999. The fixed seed gives the same values on each run.
    for (int k = 1; k < 3000;) {
        const std::uint64_t pattern = bits();
        double value;
        std::memcpy(&value, &pattern, sizeof value);
        if (!std::isfinite(value)) continue;
        // Seventeen significant digits are enough for any double to be read back exactly.
        script += fmt::format("INSERT INTO doubles (k, v) VALUES ({}, {:.17g});\n", k++, value);
    }
    run_outside(script);

    const auto outside_run = outside::run_cql({"SELECT k, v FROM doubles"}, keyspace);
    ASSERT_EQ(outside_run.exit_status, 0) << outside_run.output;
    const auto expected = doubles_by_key(outside_run.output, std::regex(R"(\[(-?\d+), ([-+.\deE]+)\])"));
    ASSERT_EQ(expected.size(), 3000u);
    EXPECT_EQ(expected.at(0), "1.2345678901234568e+20");

    const auto answer = call("execute_query", {{"request",
                                                {{"connection_id", "src"},
                                                 {"database", keyspace},
                                                 {"sql", fmt::format("SELECT k, v FROM {}.doubles", keyspace)}}}});
    ASSERT_TRUE(answer.starts_with("ok: ")) << answer.substr(0, 300);
    const auto exported = call("export_table_data", {{"request", table_request("doubles", "csv")}});
    ASSERT_TRUE(exported.starts_with("ok: ")) << exported.substr(0, 300);
    // The patterns follow each form's layout: "[k,v]" without a space in the answer, and a record
    // at the start of a line in the CSV, where the header has no digits to match. A double written
    // in quotes would match neither and show up as a wrong count.
    const struct {
        const char *where;
        std::map<long, std::string> shown;
    } forms[] = {
        {"answer", doubles_by_key(answer, std::regex(R"(\[(-?\d+),([-+.\deE]+)\])"))},
        {"csv", doubles_by_key(CommandSurface::text_answer(exported), std::regex(R"((?:^|\n)(-?\d+),([-+.\deE]+))"))},
    };
    for (const auto &form : forms) {
        ASSERT_EQ(form.shown.size(), expected.size()) << form.where;
        int longer = 0;
        for (const auto &[k, text] : expected) {
            const auto &shown = form.shown.at(k);
            EXPECT_EQ(std::strtod(shown.c_str(), nullptr), std::strtod(text.c_str(), nullptr))
                << form.where << " " << k;
            // A needlessly long spelling passes the strtod comparison above and is caught only
            // here. The first five are reported one by one, and the total is checked after the
            // loop.
            if (digits_and_exponent(shown) != digits_and_exponent(text)) {
                if (++longer <= 5) ADD_FAILURE() << form.where << ": " << shown << " for " << text;
            }
        }
        EXPECT_EQ(longer, 0) << form.where;
    }
}

}  // namespace
}  // namespace morvex::db::cassandra
