// Numbers inside a collection or tuple column's text, imported through the program and read back by
// an outside client: a decimal keeps the digits it was written with (its scale), an integer of any
// length reaches a varint or decimal whole, and one that its element type cannot hold is refused by
// a text that names the value and the type, before anything is sent.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "cassandra/connected_commands.hpp"

namespace morvex::db::cassandra {
namespace {

using Json = nlohmann::json;
namespace outside = testing::cassandra;

class CassandraCollectionNumbers : public outside::ConnectedCommandsTest {
protected:
    CassandraCollectionNumbers() : ConnectedCommandsTest("morvex_cql_numbers") {}

    // A table of its own for each test, since the suite's tests run at once.
    void make_table(const std::string &name) {
        run_outside("CREATE TABLE IF NOT EXISTS " + name +
                    " (k int PRIMARY KEY, ld list<decimal>, td tuple<decimal, int>, md map<text, decimal>, "
                    "sd set<decimal>, lv list<varint>, li list<int>);\nTRUNCATE " +
                    name + ";\n");
    }
};

const std::string four_hundred_digits = "1" + std::string(399, '0');

TEST_F(CassandraCollectionNumbers, DecimalsKeepTheirDigitsAndLongIntegersArriveWhole) {
    make_table("nums");
    const Json rows = {
        {1, "[1.10, 2.500]", "[1.10, 3]", R"({"a": 0.10, "b": -0.000})", "[1.0, 10]", "[" + four_hundred_digits + "]",
         nullptr},
        {2, "[" + four_hundred_digits + ", 1e-400, 12345678901234567890.50]", "[-" + four_hundred_digits + ".5, 1]",
         nullptr, nullptr, "[-" + four_hundred_digits + ", 7]", "[1]"},
    };
    EXPECT_EQ(import_rows("nums", {"k", "ld", "td", "md", "sd", "lv", "li"}, rows), "ok: 2");

    // The client's JSON holds no integer of 400 digits; the node's own JSON text of the varints does.
    const auto read = outside::rows_read_outside("SELECT k, ld, td, md, sd, toJson(lv), li FROM nums", keyspace_);
    const Json expected = {
        {1,
         {"1.10", "2.500"},
         {"1.10", 3},
         Json::array({Json::array({"a", "0.10"}), Json::array({"b", "0.000"})}),
         {"1.0", "10"},
         "[" + four_hundred_digits + "]",
         nullptr},
        {2,
         {four_hundred_digits, "1E-400", "12345678901234567890.50"},
         {"-" + four_hundred_digits + ".5", 1},
         nullptr,
         nullptr,
         "[-" + four_hundred_digits + ", 7]",
         {1}},
    };
    EXPECT_EQ(read, expected);
}

TEST_F(CassandraCollectionNumbers, ALongIntegerAnIntCannotHoldIsRefusedByItsValue) {
    make_table("refused");
    const auto answer = import_rows("refused", {"k", "li"}, Json{{3, "[1, " + four_hundred_digits + "]"}});
    EXPECT_TRUE(answer.starts_with("error: ")) << answer;
    EXPECT_NE(answer.find(four_hundred_digits), std::string::npos) << answer;
    EXPECT_NE(answer.find("Row 1, column li: Invalid int value"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("expected a JSON array"), std::string::npos) << answer;
    EXPECT_EQ(outside::rows_read_outside("SELECT k FROM refused", keyspace_), Json::array());
}

}  // namespace
}  // namespace morvex::db::cassandra
