// The answer writer: declaration order, compact form, escaping, float forms, invalid UTF-8, the
// scan that tells which texts need escapes, and the pretty layout of a parsed document.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "records/json_write.hpp"
#include "test_records.hpp"

namespace morvex::records::testing {
namespace {

// Checks the JSON text writer against hand-written strings and against nlohmann's own output. The
// short tests hold their cases in tables and name the failing one by its label. The exhaustive
// test builds thousands of texts and expects three routines to agree on each: the writer that
// repairs bad UTF-8, the one for text already known to be valid, and the scan that classifies it.
// It relies on with_valid_utf8 for its expected text, and a later test checks that function by
// itself against literal bytes.
TEST(JsonWriter, ScalarsAndStrings) {
    struct Case {
        const char *label;
        // A plain function pointer, so the lambdas must stay captureless. Each one passes its own
        // static type: 2.3f has to reach the writer as a float, since widened to double its
        // shortest digits would no longer be 2.3.
        std::string (*write)();
        const char *expected;
    };
    const Case cases[] = {
        {"f32 shortest", [] { return to_json_text(2.3f); }, "2.3"},
        {"f64 shortest", [] { return to_json_text(0.1); }, "0.1"},
        {"whole float keeps a point", [] { return to_json_text(2.0); }, "2.0"},
        {"large float", [] { return to_json_text(1e300); }, "1e+300"},
        {"large whole float, shortest digits", [] { return to_json_text(123456789012345680000.0); },
         "123456789012345680000.0"},
        {"small float, shortest digits", [] { return to_json_text(-1.2345e-7); }, "-0.00000012345"},
        {"NaN member is null", [] { return to_json_text(std::numeric_limits<double>::quiet_NaN()); }, "null"},
        {"infinite member is null", [] { return to_json_text(-std::numeric_limits<float>::infinity()); }, "null"},
        {"i64 min", [] { return to_json_text(std::numeric_limits<std::int64_t>::min()); }, "-9223372036854775808"},
        {"u64 max", [] { return to_json_text(std::numeric_limits<std::uint64_t>::max()); }, "18446744073709551615"},
        {"escapes", [] { return to_json_text(std::string("q\"b\\n\n\t\x01\x1f")); }, R"("q\"b\\n\n\t\u0001\u001f")"},
        {"non-ASCII kept", [] { return to_json_text(std::string("Zoë 名前 😀")); }, "\"Zoë 名前 😀\""},
        {"invalid UTF-8 replaced",
         [] {
             // The literal is split because a hex escape takes in every hex digit that follows, so
             // \xff directly before b would read as one oversized escape. Each bad byte gets its
             // own U+FFFD: one for ff, one for c3, three for the surrogate ed a0 80 and two for
             // the cut e2 82.
             return to_json_text(std::string("a\xff"
                                             "b\xc3"
                                             "c\xed\xa0\x80"
                                             "d\xe2\x82"));
         },
         "\"a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "d\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"enum main text", [] { return to_json_text(SshAuthMethod::IdentityFile); }, R"("identityfile")"},
        {"absent optional", [] { return to_json_text(std::optional<std::string>{}); }, "null"},
        {"pair",
         [] {
             // A ColumnValue comes out as a two-element array, not as an object with member names.
             return to_json_text(ColumnValue{"id", Json::parse("[1,null]")});
         },
         R"(["id",[1,null]])"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.write(), c.expected) << c.label;
}

TEST(JsonWriter, RecordsInDeclarationOrder) {
    // filter and count are left unset here, so the expected null and true come from the record's
    // defaults.
    Page page;
    page.table = "t";
    page.offset = 5;
    page.port = 22;
    // The keys are given as b, then a, to show that a list keeps its own order.
    page.sort = {{"b", SortDirection::Desc}, {"a", SortDirection::Asc}};
    EXPECT_EQ(to_json_text(page), R"({"table":"t","offset":5,"port":22,"sort":[{"column":"b","direction":"desc"},)"
                                  R"({"column":"a","direction":"asc"}],"filter":null,"count":true})");
    EXPECT_EQ(to_json_text(std::vector<Sort>{}), "[]");
}

TEST(JsonWriter, JsonValuesAndNesting) {
    std::string out;
    // The writer appends to out and places the commas itself; the calls below only open, fill and
    // close. Each begin needs its matching end, innermost first.
    JsonWriter writer(out);
    writer.begin_object().key("rows").begin_array();
    // The parsed object lists z before a but is written with a first: keys inside a Json value
    // come out sorted, unlike a record's members, which keep declaration order.
    writer.begin_array().value(Json::parse(R"({"z":1,"a":[true,null,-1.5]})")).value(Json("x")).end_array();
    writer.begin_array().end_array();
    // raw puts its text into the output as it stands, so 7 appears without quotes; the caller must
    // pass valid JSON.
    writer.end_array().key("n").raw("7").end_object();
    EXPECT_EQ(out, R"({"rows":[[{"a":[true,null,-1.5],"z":1},"x"],[]],"n":7})");
}

TEST(JsonWriter, ScanTextSortsTexts) {
    struct Case {
        const char *label;
        // A std::string rather than a C string, so that a text can hold a NUL. That case passes
        // its length of 3, as the text would otherwise end after the a.
        std::string text;
        TextShape shape;
    };
    // Invalid UTF-8 outranks the need for escapes: in a, newline, ff the newline comes first, yet
    // the result is invalid_utf8. A scan may therefore not stop at the first character that needs
    // an escape.
    const Case cases[] = {
        {"empty", "", TextShape::plain},
        {"ASCII longer than a word", "plain ascii text of some length", TextShape::plain},
        {"non-ASCII", "Zoë 名前 😀 Москва", TextShape::plain},
        {"quote after a clean word", "abcdefgh\"", TextShape::needs_escapes},
        {"control character", "tab\there", TextShape::needs_escapes},
        {"NUL", std::string("a\0b", 3), TextShape::needs_escapes},
        {"escape then invalid", "a\n\xff", TextShape::invalid_utf8},
        {"truncated sequence", "abc\xe2\x82", TextShape::invalid_utf8},
        {"overlong form", "\xc0\xaf", TextShape::invalid_utf8},
        {"surrogate", "\xed\xa0\x80", TextShape::invalid_utf8},
        {"above U+10FFFF", "\xf4\x90\x80\x80", TextShape::invalid_utf8},
    };
    for (const auto &c : cases) EXPECT_EQ(scan_text(c.text), c.shape) << c.label;
}

// Every byte value at every place around the scan's 16-byte steps, in ASCII and in multibyte text,
// whole and cut UTF-8 sequences there, and long texts: the writer writes each as nlohmann writes the
// text once every bad byte is replaced by U+FFFD, and scan_text sorts each accordingly.
TEST(JsonWriter, EveryByteAtEveryPlaceIsWrittenAsNlohmannWritesIt) {
    // Both fillers must be at least 34 bytes long, the highest insert position below, or insert
    // throws. Positions count bytes, so in the second filler an insert can split a character and
    // leave its pieces as bad bytes.
    const std::string fillers[] = {std::string(40, 'x'), "é€😀 Zürich 東京 Москва 😀€é"};
    // Whole sequences of two, three and four bytes, then two cut short, a surrogate, and three
    // characters that need escapes.
    const std::string sequences[] = {"é", "€", "😀", "\xe2\x82", "\xf0\x9f\x98", "\xed\xa0\x80", "\"\\\n"};
    std::vector<std::string> texts;
    for (const auto &filler : fillers) {
        // Positions 0 to 34 reach past both the 16 and the 32 byte boundary. With 256 bytes and 7
        // sequences at each of 35 places, a filler yields 9205 texts.
        for (std::size_t at = 0; at <= 34; ++at) {
            // The counter is an int because an 8-bit one could never reach 256 and the loop would
            // not end.
            for (int byte = 0; byte < 256; ++byte)
                texts.push_back(std::string(filler).insert(at, 1, static_cast<char>(byte)));
            for (const auto &sequence : sequences) texts.push_back(std::string(filler).insert(at, sequence));
        }
    }
    std::string long_text;
    // Every 97th piece, starting with the first, brings two escapes, a control character and a bad
    // byte, so clean runs and repairs alternate through the whole text.
    for (int i = 0; long_text.size() < 200'000; ++i) long_text += i % 97 == 0 ? "\t\"\x01\xff" : "plain words é 東京 ";
    texts.push_back(long_text);
    // The only character needing an escape is the last one, after 100,000 clean bytes.
    texts.push_back(std::string(100'000, 'a') + "\n");

    std::size_t failures = 0;
    for (const auto &text : texts) {
        // Repair comes before the dump because nlohmann's dump throws on invalid UTF-8 by default.
        const std::string valid = with_valid_utf8(text);
        const std::string expected = Json(valid).dump();
        std::string written;
        append_json_string(written, text);
        // The shape is derived without the scan. A dump adds two quotes, and every escape makes it
        // longer: ab gives 4 bytes, which is 2 + 2, so it is plain, while a and a newline give 5
        // and need escapes.
        const TextShape shape = valid != text                        ? TextShape::invalid_utf8
                                : expected.size() == text.size() + 2 ? TextShape::plain
                                                                     : TextShape::needs_escapes;
        // Starts out equal to expected so that the comparison below passes for repaired texts;
        // append_valid_json_string is called only when the text was valid from the start.
        std::string known_valid = expected;
        if (valid == text) {
            known_valid.clear();
            append_valid_json_string(known_valid, text);
        }
        if (written != expected || known_valid != expected || scan_text(text) != shape) {
            ADD_FAILURE() << "text " << Json(valid).dump() << " written " << written;
            // Stops after five failures, since one broken rule could otherwise report thousands of
            // texts.
            if (++failures == 5) break;
        }
    }
}

TEST(JsonWriter, WithValidUtf8ReplacesEachBadByteOnly) {
    // Only bad bytes change: quotes and newlines stay unescaped, and the t after a stray e9
    // survives instead of being swallowed as part of a sequence.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"Zoë 名前 😀", "Zoë 名前 😀"},
        {"caf\xe9", "caf\xEF\xBF\xBD"},
        {"\xe9t\xe9 \"quoted\"\n", "\xEF\xBF\xBDt\xEF\xBF\xBD \"quoted\"\n"},
        {"abc\xe2\x82", "abc\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xed\xa0\x80 after", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD after"},
    };
    for (const auto &[text, expected] : cases) EXPECT_EQ(with_valid_utf8(text), expected) << text;
}

TEST(JsonWriter, PrettyTextSortsKeysAndWritesNumbersFromTheirValues) {
    const struct {
        const char *label;
        const char *document;
        // A number parsed as floating point keeps a point even when whole, so 1e3 becomes 1000.0,
        // while the integer 10 stays 10.
        const char *pretty;
    } cases[] = {
        {"scalars stand alone", "35.50", "35.5"},
        {"empty containers stay on their line", R"({"b": [], "a": {}})", "{\n  \"a\": {},\n  \"b\": []\n}"},
        {"keys bytewise, upper case first", R"({"b": 1, "B": 2, "a": 3, "\u00e9": 4})",
         "{\n  \"B\": 2,\n  \"a\": 3,\n  \"b\": 1,\n  \"\u00e9\": 4\n}"},
        {"numbers from their values", R"([0.00, 35.50, 10, -1, 1e3, 25e-4, 18446744073709551615])",
         "[\n  0.0,\n  35.5,\n  10,\n  -1,\n  1000.0,\n  0.0025,\n  18446744073709551615\n]"},
        {"nesting indents two blanks a level", R"([{"Plan": {"Plans": [{"x": "a\"b"}]}}, true, null])",
         "[\n  {\n    \"Plan\": {\n      \"Plans\": [\n        {\n          \"x\": \"a\\\"b\"\n        }\n"
         "      ]\n    }\n  },\n  true,\n  null\n]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(pretty_json_text(Json::parse(c.document)), c.pretty);
    }
}

}  // namespace
}  // namespace morvex::records::testing
