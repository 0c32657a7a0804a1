// Wide text as our client reads it: the UTF-16LE to UTF-8 conversion db-lib is linked to, chunk by
// chunk, and through FreeTDS against the scripted peer, values holding unpaired halves of surrogate
// pairs (what SELECT NCHAR(55296) returns) read with U+FFFD in their place, every row kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mssql/connect.hpp"
#include "db/mssql/values.hpp"
#include "db/mssql/wide_text.hpp"
#include "mssql/peer_client_config.hpp"
#include "mssql/tds_peer.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql {
namespace {

namespace tds = testing::tds;
using namespace std::chrono_literals;
using Units = std::vector<std::uint8_t>;

// U+FFFD takes three bytes in UTF-8, while the lone half it stands for takes two in UTF-16LE, so
// output can be longer than input.
constexpr std::string_view replacement = "\xEF\xBF\xBD";
constexpr std::string_view grinning = "\xF0\x9F\x98\x80";  // U+1F600, the pair D83D DE00

// UTF-16LE bytes of the code units.
Units units(std::initializer_list<char16_t> code_units) {
    // The cast keeps the low byte, which goes first, and the shift yields the high one: D83D
    // becomes 3D D8. Surrogates pass through unchecked, so a test can write halves that form no
    // valid character.
    Units bytes;
    for (const char16_t unit : code_units) {
        bytes.push_back(static_cast<std::uint8_t>(unit));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

// A count of 0 gives no bytes.
Units repeated(const Units &part, std::size_t count) {
    Units bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

Units joined(std::initializer_list<Units> parts) {
    Units bytes;
    for (const auto &part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Appends at run time because the replacement and emoji constants are string_views, which cannot
// be joined like adjacent literals.
std::string text_of(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts) text += part;
    return text;
}

// Consumed counts input bytes and replaced counts substitutions. The ends_value flag decides the
// fate of an unfinished tail: D800 alone consumes 0 bytes and reports incomplete while more may
// follow, but consumes 2 and becomes U+FFFD at the value's end. A low half needs no such wait, as
// nothing after it could complete it.
TEST(Utf16leToUtf8, GivesEveryUnpairedHalfUPlusFffdAndLeavesAnUnfinishedCharacterForTheNextChunk) {
    const struct {
        const char *label;
        Units input;
        bool ends_value;
        std::string output;
        std::size_t consumed;
        std::size_t replaced;
        bool incomplete;
    } cases[] = {
        {"plain text", units({u'a', 0x00E9, 0x65E5}), false, "a\xC3\xA9\xE6\x97\xA5", 6, 0, false},
        {"a pair", units({0xD83D, 0xDE00}), false, std::string(grinning), 4, 0, false},
        {"a high half alone, more may follow", units({0xD800}), false, "", 0, 0, true},
        {"a high half alone at the value's end", units({0xD800}), true, std::string(replacement), 2, 1, false},
        {"a high half after text, more may follow", units({u'a', 0xD83D}), false, "a", 2, 0, true},
        {"a high half before text", units({u'a', 0xD800, u'b'}), false, text_of({"a", replacement, "b"}), 6, 1, false},
        {"a high half before another pair", units({0xD83D, 0xD83D, 0xDE00}), false, text_of({replacement, grinning}), 6,
         1, false},
        {"a low half alone", units({0xDC00, u'x'}), false, text_of({replacement, "x"}), 4, 1, false},
        {"a low half at the end", units({u'x', 0xDC00}), false, text_of({"x", replacement}), 4, 1, false},
        {"a literal U+FFFD is no replacement", units({0xFFFD}), false, std::string(replacement), 2, 0, false},
        {"an odd byte, more may follow", Units{'a', 0, 'b'}, false, "a", 2, 0, true},
        {"an odd byte at the value's end", Units{'a', 0, 'b'}, true, text_of({"a", replacement}), 3, 1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // 64 bytes exceed the longest expected output, so output_full must stay false in every
        // row.
        std::string out(64, '\0');
        const auto done = utf16le_to_utf8(c.input, out, c.ends_value);
        // The buffer is longer than the text and filled with NULs, so only the written part is
        // compared.
        EXPECT_EQ(out.substr(0, done.written), c.output);
        EXPECT_EQ(done.consumed, c.consumed);
        EXPECT_EQ(done.replaced, c.replaced);
        EXPECT_EQ(done.input_incomplete, c.incomplete);
        EXPECT_FALSE(done.output_full);
    }
}

// Four bytes hold the a and leave three, but the emoji needs four. Conversion stops with only the
// two bytes of the a consumed, so the caller can resume at the pair. The b after it would fit but
// must not be written ahead of it.
TEST(Utf16leToUtf8, StopsBeforeACharacterTheOutputHasNoRoomFor) {
    const auto input = units({u'a', 0xD83D, 0xDE00, u'b'});
    std::string out(4, '\0');
    const auto done = utf16le_to_utf8(input, out, true);
    EXPECT_TRUE(done.output_full);
    EXPECT_EQ(done.consumed, 2u);
    EXPECT_EQ(out.substr(0, done.written), "a");
}

// The rows of `result` as our client reads them from the peer; none when the read fails.
std::vector<MssqlRow> read_through_peer(tds::ResultSet result) {
    // Locals are destroyed in reverse order, so the opened client goes before the runtime, and
    // both before the peer.
    tds::TdsPeer peer;
    // The scripted text is the same as the batch sent below.
    peer.script("SELECT scripted", tds::Reply::rows(std::move(result)));
    runtime::Runtime runtime;
    auto opened = runtime::block_on(runtime, connect_client(peer_client_config(peer, 5s)));
    EXPECT_TRUE(opened.ok()) << opened.message();
    // ASSERT cannot be used in a function that returns a value, so the failure is recorded by
    // EXPECT and the function leaves here before touching the missing client.
    if (!opened.ok()) return {};
    auto reply = runtime::block_on(runtime, opened.value().client->run_batch("SELECT scripted", KeptResults::first));
    EXPECT_TRUE(reply.ok()) << reply.message();
    // An answer without a first result set also gives no rows, which the callers catch through
    // their size checks.
    if (!reply.ok() || !reply.value().first) return {};
    return std::move(reply.value().first->rows);
}

// Sends all cases as rows of one result, so a conversion that broke off the read at one value
// would also lose the rows after it.
TEST(WideTextThroughPeer, ReadsUnpairedHalvesAsUPlusFffdAndKeepsEveryRow) {
    // db-lib converts a value in chunks of 4096 bytes: after one 'a' the pairs straddle each chunk's
    // end; the long value that ends in a high half ends after its last chunk.
    std::string straddling = "a";
    // The a takes 2 bytes and each pair 4, so pairs start at offsets 2, 6, 10 and so on. One
    // starts at 4094 and is cut at 4096, with its high half in the first chunk and its low half in
    // the next.
    for (int i = 0; i < 1999; ++i) straddling += grinning;
    const struct {
        const char *label;
        Units sent;
        std::string read;
    } cases[] = {
        {"NCHAR(55296)", units({0xD800}), std::string(replacement)},
        {"a high half inside", units({u'a', 0xD800, u'b'}), text_of({"a", replacement, "b"})},
        {"a low half first", units({0xDC00, u'x'}), text_of({replacement, "x"})},
        {"a low half last", units({u'x', 0xDC00}), text_of({"x", replacement})},
        {"a high half before a pair", units({0xD83D, 0xD83D, 0xDE00}), text_of({replacement, grinning})},
        {"pairs across chunk ends", joined({units({u'a'}), repeated(units({0xD83D, 0xDE00}), 1999)}), straddling},
        {"a long value ending in a high half", joined({repeated(units({u'b'}), 3000), units({0xD800})}),
         std::string(3000, 'b') + std::string(replacement)},
    };
    // The longest value has 1 + 2 * 1999 = 3999 code units, just within the column's 4000.
    tds::ResultSet result{{tds::int_column("n", 4), tds::nvarchar_column("text", 4000)}, {}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // The first cell holds the case's index, so the check below can tell a lost or reordered
        // row from a wrong text.
        result.rows.push_back({static_cast<std::int64_t>(i), cases[i].sent});
    }
    // A plain row at the end shows that reading went on after the value that ends in a high half.
    result.rows.push_back({std::int64_t{99}, std::string("ok")});
    const auto rows = read_through_peer(std::move(result));
    // ASSERT, because the loop below indexes the rows and would run past the end if some were
    // lost.
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].label);
        EXPECT_EQ(mssql_cell_to_json(rows[i][0]), static_cast<std::int64_t>(i));
        EXPECT_EQ(mssql_cell_to_json(rows[i][1]), cases[i].read);
    }
    EXPECT_EQ(mssql_cell_to_json(rows.back()[1]), "ok");
}

TEST(WideTextThroughPeer, ACharacterTheCodePageLacksReadsAsAQuestionMarkWithoutFailingTheQuery) {
    // 0x81 is no character of code page 1252, the varchar's collation: db-lib writes '?' and warns.
    const auto rows = read_through_peer(
        {{tds::varchar_column("text", 10)}, {{std::string("a\x81z")}, {std::string("ok")}}});
    // The second row arriving shows that the warning about the first did not end the read.
    ASSERT_EQ(rows.size(), 2u);
    // Only the one byte is replaced; the letters on both sides keep their places.
    EXPECT_EQ(mssql_cell_to_json(rows[0][0]), "a?z");
    EXPECT_EQ(mssql_cell_to_json(rows[1][0]), "ok");
}

}  // namespace
}  // namespace morvex::db::mssql
