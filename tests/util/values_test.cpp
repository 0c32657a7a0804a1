// The shared value and result helpers: cell conversions, typed hex literals, the notices of a
// query result, tilde expansion and URL hosts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/hex.hpp"
#include "util/home_directory.hpp"
#include "util/json_numbers.hpp"
#include "util/query_result.hpp"
#include "util/thousands.hpp"
#include "util/url_text.hpp"

namespace morvex::util {
namespace {

// Compares small conversion helpers with literal expectations, mostly through tables of cases
// whose label or input goes into the failure trace. The result tests feed build_query_result with
// sets made by result_set, where the number of rows kept and the reported total are chosen
// separately. The tilde tests depend on HOME, which belongs to the whole process, so HomeVariable
// changes it for one scope and restores it. The test that also changes the user does its work in a
// child process.
TEST(CellValues, HexAndFloats) {
    const std::uint8_t bytes[] = {0, 171, 255};
    EXPECT_EQ(hex_encode(bytes), "00abff");
    EXPECT_EQ(hex_encode({}), "");

    const auto tenth = f32_to_json(0.1f);
    EXPECT_TRUE(tenth.is_number_float());
    EXPECT_EQ(tenth.get<double>(), 0.1);  // not the widened 0.10000000149011612
    // 16777216 is 2^24, up to which a float holds each integer exactly, so this value must come
    // through unchanged.
    EXPECT_EQ(f32_to_json(16777216.0f).get<double>(), 16777216.0);
    // JSON has no number for NaN or the infinities, so these cells are expected as strings.
    EXPECT_EQ(f32_to_json(std::numeric_limits<float>::quiet_NaN()), Json("NaN"));
    EXPECT_EQ(f32_to_json(std::numeric_limits<float>::infinity()), Json("Infinity"));
    EXPECT_EQ(f64_to_json(-std::numeric_limits<double>::infinity()), Json("-Infinity"));
    EXPECT_EQ(f64_to_json(std::numeric_limits<double>::quiet_NaN()), Json("NaN"));
    // A double keeps the digits it has: 0.1f widened is 0.10000000149011612, and f64_to_json must
    // not shorten it to 0.1 as f32_to_json does.
    EXPECT_EQ(f64_to_json(0.1f), Json(static_cast<double>(0.1f)));  // widened as it is
}

// The expected value is a variant: a string of lower-case digits, an error, or NotHexLiteral for
// text that is no literal in the form asked for. The quoted flag chooses between the X'..' form
// and the 0x form.
struct HexCase {
    const char *label;
    std::string input;
    bool quoted;
    HexLiteral expected;
};

// The message repeats the input untrimmed, so the case with blanks around 0xabc expects those
// blanks inside the quotes.
runtime::Error odd_digits(const std::string &as_given) {
    return runtime::Error{"Invalid binary value \"" + as_given + "\": a hex literal needs an even number of digits"};
}

TEST(HexLiteral, BothFormsAndTheOddDigitError) {
    // The same text can change its outcome with the flag: X'0A' is no literal when quoted is false
    // and gives 0a when it is true.
    const HexCase cases[] = {
        {"0x upper digits", "0xAB", false, "ab"},
        {"0X prefix", "0X0f", false, "0f"},
        {"blanks ignored", " \t0xab\n", false, "ab"},
        {"0x alone", "0x", false, ""},
        {"odd digits keep the blanks", " 0xabc ", false, odd_digits(" 0xabc ")},
        {"non-digits", "0xzz", false, NotHexLiteral{}},
        {"no prefix", "abcd", false, NotHexLiteral{}},
        {"quoted form is not 0x", "X'0A'", false, NotHexLiteral{}},
        {"quoted", "X'0A'", true, "0a"},
        {"quoted lower x", "x'Ff00'", true, "ff00"},
        {"quoted empty", "X''", true, ""},
        {"quoted odd", "X'abc'", true, odd_digits("X'abc'")},
        {"no closing quote", "X'0A", true, NotHexLiteral{}},
        {"quote alone", "X'", true, NotHexLiteral{}},
        {"0x in quoted form", "0x0a", true, NotHexLiteral{}},
        {"quoted non-digit", "X'0g'", true, NotHexLiteral{}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto literal = parse_hex_literal(c.input, c.quoted);
        // The alternatives must agree before their contents are compared, since std::get on the
        // expected value throws when it holds another one. For NotHexLiteral this comparison is
        // the whole check.
        ASSERT_EQ(literal.index(), c.expected.index());
        if (const auto *digits = std::get_if<std::string>(&literal)) {
            EXPECT_EQ(*digits, std::get<std::string>(c.expected));
        }
        if (const auto *error = std::get_if<runtime::Error>(&literal)) {
            EXPECT_EQ(error->message, std::get<runtime::Error>(c.expected).message);
        }
    }
}

TEST(HexLiteral, BlobTextFallsBackToTheBytesAsTyped) {
    // Text that is no literal becomes the hex of its own bytes: A is byte 0x41.
    EXPECT_EQ(blob_hex_from_text("A", false).value(), "41");
    // The leading blank belongs to the data here and shows up as 20.
    EXPECT_EQ(blob_hex_from_text(" A", true).value(), "2041");
    // One character can give several bytes: é takes two in UTF-8.
    EXPECT_EQ(blob_hex_from_text("é", false).value(), "c3a9");
    EXPECT_EQ(blob_hex_from_text("0xBEEF", false).value(), "beef");
    EXPECT_EQ(blob_hex_from_text("X'beef'", true).value(), "beef");
    // An odd literal is an error and does not fall back to the bytes of the three characters
    // typed.
    const auto odd = blob_hex_from_text("0x1", false);
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.message(), "Invalid binary value \"0x1\": a hex literal needs an even number of digits");
    // Control characters around the literal are escaped, so the message shows what was typed.
    EXPECT_EQ(blob_hex_from_text("\t0xabc\n", false).message(),
              "Invalid binary value \"\\t0xabc\\n\": a hex literal needs an even number of digits");
}

TEST(Notices, ThousandsAndRowCap) {
    // The cases stand on both sides of the first separator (999 and 1000), and the last is the
    // largest 64-bit value, with six separators.
    const struct {
        std::uint64_t n;
        const char *text;
    } cases[] = {{0, "0"},
                 {999, "999"},
                 {1000, "1,000"},
                 {1234567, "1,234,567"},
                 {100000, "100,000"},
                 {18446744073709551615u, "18,446,744,073,709,551,615"}};
    for (const auto &c : cases) EXPECT_EQ(format_thousands(c.n), c.text);
    EXPECT_EQ(row_cap_notice(50000, 120000),
              "Showing the first 50,000 of 120,000 rows. Add a LIMIT or filter to see the others, or use Export to "
              "write all of them to a file (it runs the query again).");
}

// Builds a one-column set holding the integers 0 to kept - 1. The total is stored as given, so
// result_set("n", 50000, 120000) stands for a result cut at 50,000 rows.
CollectedResultSet result_set(std::string column, std::size_t kept, std::uint64_t total) {
    CollectedResultSet set;
    set.columns = {std::move(column)};
    set.rows = records::ResultRows(1);
    for (std::size_t i = 0; i < kept; ++i) {
        set.rows.append_integer(static_cast<std::int64_t>(i));
        set.rows.end_row();
    }
    set.total_rows = total;
    return set;
}

TEST(BuildQueryResult, WithoutResultSets) {
    // With no set and a false flag the column names are dropped and the affected count of 7 is
    // passed on.
    const auto plain = build_query_result({}, false, {"ignored"}, 7, 12);
    EXPECT_TRUE(plain.columns.empty());
    EXPECT_TRUE(plain.rows.empty());
    EXPECT_EQ(plain.rows_affected, 7u);
    EXPECT_FALSE(plain.is_select);
    EXPECT_TRUE(plain.notices.empty());
    EXPECT_FALSE(plain.total_rows);
    EXPECT_EQ(plain.execution_time_ms, 12u);

    // With a true flag the names are kept for an empty grid, and the same count of 7 becomes 0.
    const auto empty_select = build_query_result({}, true, {"a", "b"}, 7, 3);
    EXPECT_EQ(empty_select.columns, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(empty_select.rows.empty());
    EXPECT_EQ(empty_select.rows_affected, 0u);
    EXPECT_TRUE(empty_select.is_select);
    EXPECT_TRUE(empty_select.notices.empty());
    EXPECT_FALSE(empty_select.total_rows);
}

TEST(BuildQueryResult, KeepsTheLastSetWithItsNotices) {
    std::vector<CollectedResultSet> sets;
    sets.push_back(result_set("first", 1, 1));
    sets.push_back(result_set("second", 2, 2));
    sets.push_back(result_set("third", 3, 3));
    // The flag is false, yet the result must count as a select because sets are present.
    const auto three = build_query_result(std::move(sets), false, {}, 5, 9);
    EXPECT_EQ(three.columns, (std::vector<std::string>{"third"}));
    EXPECT_EQ(three.rows.size(), 3u);
    EXPECT_EQ(three.rows_affected, 5u);
    EXPECT_TRUE(three.is_select);
    EXPECT_EQ(three.notices, (std::vector<std::string>{"The query returned 3 result sets; showing the last one."}));
    // The last set kept 3 rows of 3, so no total is reported; a total appears below, where 50,000
    // of 120,000 were kept.
    EXPECT_FALSE(three.total_rows);

    std::vector<CollectedResultSet> capped_sets;
    capped_sets.push_back(result_set("x", 0, 0));
    capped_sets.push_back(result_set("n", 50000, 120000));
    const auto capped = build_query_result(std::move(capped_sets), true, {}, 0, 1);
    EXPECT_EQ(capped.rows.size(), 50000u);
    EXPECT_EQ(capped.total_rows, std::optional<std::uint64_t>(120000));
    // The order matters: the notice about the number of sets comes before the one about the row
    // cap.
    EXPECT_EQ(capped.notices, (std::vector<std::string>{"The query returned 2 result sets; showing the last one.",
                                                        row_cap_notice(50000, 120000)}));

    // Default-made sets are enough here, because just the first notice is looked at, for its
    // thousands separator.
    std::vector<CollectedResultSet> many(1234);
    EXPECT_EQ(build_query_result(std::move(many), true, {}, 0, 0).notices.front(),
              "The query returned 1,234 result sets; showing the last one.");
}

// Sets or unsets HOME for one test and puts the old value back.
class HomeVariable {
public:
    // The old value is copied into a string before the change, since the pointer from getenv may
    // not survive setenv. A null value means HOME is to be unset.
    explicit HomeVariable(const char *value) {
        if (const char *old = std::getenv("HOME")) saved_ = old;
        if (value) {
            setenv("HOME", value, 1);
        } else {
            unsetenv("HOME");
        }
    }
    ~HomeVariable() {
        if (saved_) {
            setenv("HOME", saved_->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

private:
    // Empty when HOME was not set at all, which the destructor must tell apart from HOME set to an
    // empty string.
    std::optional<std::string> saved_;
};

TEST(ExpandTilde, JoinsTheHomeDirectory) {
    const auto home = std::filesystem::temp_directory_path() / "h2-values-home";
    // The object needs a name: an unnamed temporary would restore HOME at the end of this
    // statement, before the cases run.
    const HomeVariable variable(home.c_str());
    const struct {
        const char *input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"~", home.string()},
        {"~/db/app.sqlite", (home / "db/app.sqlite").string()},
        {"~\\keys", (home / "keys").string()},
        {"~alice/x", "~alice/x"},
        {"~~", "~~"},
        {"data/~/x", "data/~/x"},
        {"/abs/path", "/abs/path"},
    };
    // A tilde is expanded when it stands alone or is followed by a slash or backslash; ~alice, ~~
    // and a tilde further inside stay as typed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(expand_tilde(c.input), c.expected);
    }
}

TEST(ExpandTilde, FallsBackToTheAccountsDirectory) {
    // Without HOME the directory has to come from the user's account entry, so its exact value
    // depends on the machine and the test asks just for an absolute path.
    const HomeVariable variable(nullptr);
    const auto expanded = expand_tilde("~");
    EXPECT_NE(expanded, "~");
    EXPECT_TRUE(std::filesystem::path(expanded).is_absolute()) << expanded;
}

// Without HOME and without a password entry for the user there is no home directory.
TEST(ExpandTilde, LeavesThePathWithoutAHomeDirectory) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become a user without a password entry";
    // The statement runs in a child process, so dropping root and HOME there leaves the other
    // tests alone. Exit code 2 means setuid failed, 1 that a path was changed, and 0, the one
    // accepted, that both came back as typed.
    EXPECT_EXIT(
        {
            unsetenv("HOME");
            if (setuid(3999999) != 0) std::_Exit(2);
            const bool unchanged = expand_tilde("~") == "~" && expand_tilde("~/x") == "~/x";
            std::_Exit(unchanged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(UrlHost, BracketsIpv6AndEscapesTheZone) {
    // The percent sign before a zone becomes %25, but a host already in brackets is kept, so its
    // %25 is not escaped a second time. Blanks around the host are dropped, and blanks alone give
    // an empty host.
    const struct {
        const char *input;
        const char *expected;
    } cases[] = {
        {"fe80::1%eth0", "[fe80::1%25eth0]"},
        {" ::1 ", "[::1]"},
        {"[fe80::1%25eth0]", "[fe80::1%25eth0]"},
        {" [::1] ", "[::1]"},
        {"  db.example.com\t", "db.example.com"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(url_host(c.input), c.expected);
    }
}

}  // namespace
}  // namespace morvex::util
