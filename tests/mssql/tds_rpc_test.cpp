// The scripted peer's reading of a remote procedure call, from bytes written here: the NTEXT
// statement that neither client of the suite sends (FreeTDS sends NVARCHAR(max) under TDS 7.4,
// tedious NVARCHAR), the stop at a parameter type the peer does not read, and a call cut short.
#include <gtest/gtest.h>

#include <string>

#include "mssql/tds_tokens.hpp"

namespace morvex::testing::tds {
namespace {

void put_u16(Bytes &out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(Bytes &out, std::uint32_t value) {
    put_u16(out, static_cast<std::uint16_t>(value));
    put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

// ASCII as UTF-16LE.
void put_utf16(Bytes &out, std::string_view ascii) {
    for (const char c : ascii) put_u16(out, static_cast<std::uint8_t>(c));
}

// sp_executesql by its ProcID with an NTEXT @stmt, then an int parameter.
Bytes ntext_call(std::string_view statement) {
    Bytes out;
    put_u32(out, 4);  // ALL_HEADERS without a header
    put_u16(out, 0xFFFF);
    put_u16(out, 10);
    put_u16(out, 0);  // option flags
    out.push_back(5);
    put_utf16(out, "@stmt");
    out.push_back(0);     // status
    out.push_back(0x63);  // NTEXT
    put_u32(out, 0x7FFFFFFE);
    out.insert(out.end(), {0x09, 0x04, 0xD0, 0x00, 0x34});
    put_u32(out, static_cast<std::uint32_t>(2 * statement.size()));
    put_utf16(out, statement);
    out.push_back(2);
    put_utf16(out, "@n");
    out.push_back(0);
    out.push_back(0x26);  // INTN
    out.push_back(4);
    out.push_back(4);
    put_u32(out, 7);
    return out;
}

TEST(TdsRpcReading, ReadsAnNtextStatementAndStopsAtATypeItDoesNotRead) {
    const auto call = read_rpc(ntext_call("SELECT 1"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->procedure, "sp_executesql");
    EXPECT_TRUE(call->by_proc_id);
    ASSERT_EQ(call->parameters.size(), 2u);
    EXPECT_EQ(call->parameters[0].name, "@stmt");
    EXPECT_EQ(call->parameters[0].type, 0x63);
    EXPECT_FALSE(call->parameters[0].max_length);
    EXPECT_EQ(call->parameters[0].text, "SELECT 1");
    EXPECT_EQ(call->parameters[1].name, "@n");
    EXPECT_EQ(call->parameters[1].type, 0x26);
    EXPECT_FALSE(call->parameters[1].text);
}

TEST(TdsRpcReading, RefusesACallCutShortInsideAParameter) {
    Bytes cut = ntext_call("SELECT 1");
    cut.erase(cut.end() - 20, cut.end());  // inside the statement's text
    EXPECT_FALSE(read_rpc(cut));
}

}  // namespace
}  // namespace morvex::testing::tds
