// Table definitions on Cassandra: the exact CQL sent for each operation kind and the refusals that
// send nothing (against the scripted peer), then their effect on the real test server with names
// only quoting keeps intact, the first key column as partition key, and alters that stop at the
// first failure with the earlier operations applied.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cassandra/driver_fixture.hpp"
#include "cassandra/peer_driver.hpp"
#include "db/cassandra/driver.hpp"
#include "records/alter_table_operation.hpp"
#include "records/column_definition.hpp"

namespace morvex::db::cassandra {
namespace {

using records::AlterTableOperation;
using records::ColumnDefinition;
using Strings = std::vector<std::string>;

// The key flag defaults to false, so only key columns spell it out in the tests below.
ColumnDefinition column(std::string name, std::string type, bool key = false) {
    ColumnDefinition defined;
    defined.name = std::move(name);
    defined.data_type = std::move(type);
    defined.is_primary_key = key;
    return defined;
}

AlterTableOperation add(std::string name, std::string type) {
    return records::AddColumn{column(std::move(name), std::move(type))};
}

using CassandraDdlStatements = testing::cassandra::CassandraPeerDriverTest;

// The statements are compared whole, so quoting, spacing and order all count. Quotes within names
// are doubled, and the keyspace comes from the first argument even when the second is empty.
TEST_F(CassandraDdlStatements, CreateQuotesEveryNameAndKeepsTheKeyOrder) {
    ASSERT_TRUE(run(driver_->create_table("shop", "shop", "people",
                                          {column("id", "uuid", true), column("name", "text"), column("age", "int")})));
    // The key lists "b" before "a" because the columns are given that way; sorting them would
    // change the partition key. Types are sent as given and unquoted, since quotes would turn them
    // into type names.
    ASSERT_TRUE(run(driver_->create_table("Shop", "", "say \"hi\"",
                                          {column("b", "text", true), column("a", "int", true),
                                           column("x\"y", "'org.apache.cassandra.db.marshal.UTF8Type'"),
                                           column("m", "map<text, frozen<list<int>>> */")})));
    EXPECT_EQ(sent(), (Strings{
                          "CREATE TABLE \"shop\".\"people\" (\"id\" uuid, \"name\" text, \"age\" int, "
                          "PRIMARY KEY (\"id\"))",
                          "CREATE TABLE \"Shop\".\"say \"\"hi\"\"\" (\"b\" text, \"a\" int, \"x\"\"y\" "
                          "'org.apache.cassandra.db.marshal.UTF8Type', \"m\" map<text, frozen<list<int>>> */, "
                          "PRIMARY KEY (\"b\", \"a\"))",
                      }));
}

TEST_F(CassandraDdlStatements, CreateRefusalsSendNothing) {
    const struct {
        std::vector<ColumnDefinition> columns;
        std::string message;
    } cases[] = {
        {{column("id", "int", true), column("bad; one", "text; DROP KEYSPACE shop")},
         "Invalid character in data type for column bad; one"},
        {{column("id", "int -- rest", true)}, "Invalid character in data type for column id"},
        {{column("id", "int", true), column("c", "text /* x")}, "Invalid character in data type for column c"},
        // The type is judged before the key: a faulty type wins over a missing key.
        {{column("c", "text;")}, "Invalid character in data type for column c"},
        {{column("c", "text")}, "Cassandra tables require at least one primary key column"},
        {{}, "Cassandra tables require at least one primary key column"},
    };
    for (const auto &refused : cases) {
        EXPECT_EQ(run(driver_->create_table("ks", "ks", "t", refused.columns)).message(), refused.message);
    }
    EXPECT_TRUE(sent().empty());
}

// Six operations give four statements: SetNullable and SetDefault have no counterpart in CQL and
// are passed over without an error. The others keep their order, one statement each.
TEST_F(CassandraDdlStatements, AlterSendsOneStatementPerOperationAndSkipsWhatCqlLacks) {
    ASSERT_TRUE(run(driver_->alter_table("ks", "ks", "T 1",
                                         {add("New \"c\"", "frozen<set<text>>"), records::DropColumn{"old"},
                                          records::SetNullable{"old", true}, records::RenameColumn{"a", "A b"},
                                          records::SetDefault{"a", "'x'"}, records::ChangeColumnType{"v", "blob"}})));
    EXPECT_EQ(sent(), (Strings{
                          "ALTER TABLE \"ks\".\"T 1\" ADD \"New \"\"c\"\"\" frozen<set<text>>",
                          "ALTER TABLE \"ks\".\"T 1\" DROP \"old\"",
                          "ALTER TABLE \"ks\".\"T 1\" RENAME \"a\" TO \"A b\"",
                          "ALTER TABLE \"ks\".\"T 1\" ALTER \"v\" TYPE blob",
                      }));
    // An empty list, and one with nothing but skipped operations, both succeed without sending, so
    // the count below is still 4.
    EXPECT_TRUE(run(driver_->alter_table("ks", "ks", "t", {})));
    EXPECT_TRUE(
        run(driver_->alter_table("ks", "ks", "t", {records::SetNullable{"c", false}, records::SetDefault{"c", {}}})));
    EXPECT_EQ(sent().size(), 4u);
}

// A failure with operations before it gets a prefix that counts them and, where changes were sent,
// a sentence naming those changes. Skipped operations count but are not named: an add, a
// SetNullable and a failing drop give "applied":2 and mention only the added column. A failure in
// first place keeps its bare message.
TEST_F(CassandraDdlStatements, AlterStopsAtTheFirstFailureWithTheEarlierOnesSent) {
    // Only this drop fails; the other statements match no script and get the peer's Void result,
    // which counts as success. The fragment includes the quotes because the driver sends the name
    // quoted.
    node_.script("DROP \"missing\"", testing::cql::Reply::error(0x2200, "Column missing was not found in table t"));
    // A refused type or a table rename fails without sending, so its case lists only the
    // statements before it. A failure reported by the node does appear among the sent ones.
    const struct {
        std::vector<AlterTableOperation> operations;
        std::string message;
        Strings sent;
    } cases[] = {
        {{add("a", "int"), records::RenameTable{"t2"}, records::DropColumn{"b"}},
         "alter_partially_applied:{\"applied\":1}\nCassandra does not support renaming tables (attempted rename "
         "to 't2'). The changes before the failing one were applied: add column `a`; the failing one and the later "
         "ones were not.",
         {"ALTER TABLE \"ks\".\"t\" ADD \"a\" int"}},
        {{records::DropColumn{"b"}, records::ChangeColumnType{"c", "int; DROP TABLE t"}, add("d", "int")},
         "alter_partially_applied:{\"applied\":1}\nInvalid character in data type for column c. The changes "
         "before the failing one were applied: drop column `b`; the failing one and the later ones were not.",
         {"ALTER TABLE \"ks\".\"t\" DROP \"b\""}},
        {{add("e", "text--"), add("f", "int")}, "Invalid character in data type for column e", {}},
        {{records::DropColumn{"missing"}, add("g", "int")},
         "Column missing was not found in table t",
         {"ALTER TABLE \"ks\".\"t\" DROP \"missing\""}},
        {{records::SetDefault{"c", "1"}, records::DropColumn{"missing"}},
         "alter_partially_applied:{\"applied\":1}\nColumn missing was not found in table t",
         {"ALTER TABLE \"ks\".\"t\" DROP \"missing\""}},
        {{add("h", "int"), records::SetNullable{"h", false}, records::DropColumn{"missing"}, add("i", "int")},
         "alter_partially_applied:{\"applied\":2}\nColumn missing was not found in table t. The changes before the "
         "failing one were applied: add column `h`; the failing one and the later ones were not.",
         {"ALTER TABLE \"ks\".\"t\" ADD \"h\" int", "ALTER TABLE \"ks\".\"t\" DROP \"missing\""}},
    };
    // The list from sent() grows over all the cases, so this marks where the statements of the
    // current one begin.
    std::size_t before = 0;
    for (const auto &alter : cases) {
        EXPECT_EQ(run(driver_->alter_table("ks", "ks", "t", alter.operations)).message(), alter.message);
        const auto all = sent();
        EXPECT_EQ(Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), alter.sent) << alter.message;
        before = all.size();
    }
}

// The object type is matched without regard to case, and an index is named by keyspace and index
// alone. Other types are refused with their text echoed as given; "tables" and the empty text show
// that neither a near match nor a missing type falls back to a table.
TEST_F(CassandraDdlStatements, DropByTypeInAnyCaseAndTruncate) {
    for (const auto *type : {"TABLE", "table", "Table"}) ASSERT_TRUE(run(driver_->drop_object("ks", "", "T\"x", type)));
    for (const auto *type : {"INDEX", "index"}) ASSERT_TRUE(run(driver_->drop_object("ks", "", "by name", type)));
    for (const auto *type : {"VIEW", "MATERIALIZED VIEW", "", "tables"}) {
        EXPECT_EQ(run(driver_->drop_object("ks", "", "t", type)).message(),
                  fmt::format("Cannot drop object of type '{}'", type));
    }
    ASSERT_TRUE(run(driver_->truncate_table("Ks", "", "Orders")));
    // The three spellings of the type give the same statement, and the four refused types leave no
    // trace between the index drops and the truncate.
    const Strings drop_table(3, "DROP TABLE \"ks\".\"T\"\"x\"");
    Strings expected = drop_table;
    expected.insert(expected.end(), 2, "DROP INDEX \"ks\".\"by name\"");
    expected.push_back("TRUNCATE \"Ks\".\"Orders\"");
    EXPECT_EQ(sent(), expected);
}

constexpr const char *keyspace = "morvex_cql_ddl";

// Runs against the real server and offers two views of it: columns_of reads what a definition
// actually became, and server_message gets the server's own wording to hold the driver's errors
// against.
class CassandraDdl : public testing::cassandra::CassandraDriverTest {
protected:
    CassandraDdl() : CassandraDriverTest(keyspace) {}

    // Column name -> "kind position type" from the schema tables.
    std::map<std::string, std::string> columns_of(const std::string &table_name) {
        // The names are compared as string literals, so their case counts and "Odd_Table" is found
        // as written. They go into the text unescaped, so a name passed here must not hold a
        // single quote.
        const auto read = must(fmt::format("SELECT column_name, kind, position, type FROM system_schema.columns "
                                           "WHERE keyspace_name = '{}' AND table_name = '{}'",
                                           keyspace, table_name));
        std::map<std::string, std::string> columns;
        for (const auto row : read.rows) {
            // For example, the second key column reads "clustering 0 int". Columns outside the key
            // have position -1.
            columns[std::string(row[0].text())] = fmt::format("{} {} {}", row[1].text(), row[2].integer(),
                                                              row[3].text());
        }
        return columns;
    }

    // The console's answer to the same text: the server's message, unchanged.
    std::string server_message(const std::string &cql) {
        // The statement really runs. One that the server unexpectedly accepts changes the
        // keyspace, so pass only statements that must fail.
        auto answered = run(driver_->execute_query("", cql));
        // A non-fatal check, because gtest's ASSERT macros return without a value and cannot be
        // used in a function that returns a string.
        EXPECT_FALSE(answered) << cql;
        return answered ? std::string() : answered.message();
    }
};

// One table goes through the whole sequence, and each step builds on the one before: the column
// "Later" is added by an alter that fails afterwards, then filled, indexed and finally dropped
// with the table. Steps that later ones depend on use ASSERT for that reason.
TEST_F(CassandraDdl, CreateAlterTruncateAndDropATableWithOddNames) {
    const std::string name = "Odd_Table";
    // Removes what an interrupted run may have left; the plain CREATE TABLE below would fail on an
    // existing table.
    must("DROP TABLE IF EXISTS " + table(name));
    ASSERT_TRUE(run(driver_->create_table(keyspace, "ignored", name,
                                          {column("b", "text", true), column("a", "int", true),
                                           column("Full Name", "text"), column("say \"hi\"", "map<text, int>"),
                                           column("raw", "'org.apache.cassandra.db.marshal.UTF8Type'")})));
    // The first key column is the partition key and the next one is clustering, whose positions
    // start again from 0. The server reports the quoted UTF8Type class as text.
    EXPECT_EQ(columns_of(name), (std::map<std::string, std::string>{
                                    {"b", "partition_key 0 text"},
                                    {"a", "clustering 0 int"},
                                    {"Full Name", "regular -1 text"},
                                    {"say \"hi\"", "regular -1 map<text, int>"},
                                    {"raw", "regular -1 text"},
                                }));

    // The rename takes a key column because Cassandra does not allow renaming others. SetNullable
    // on "b" is skipped and must not stop the rename and the drop after it.
    ASSERT_TRUE(run(driver_->alter_table(keyspace, "", name,
                                         {add("Added Col", "set<text>"), records::SetNullable{"b", true},
                                          records::RenameColumn{"a", "A 2"}, records::DropColumn{"Full Name"}})));
    // A copy that can be changed, as operator[] inserts an empty text for a missing name; the
    // comparison then fails with a readable difference.
    auto columns = columns_of(name);
    EXPECT_EQ(columns["Added Col"], "regular -1 set<text>");
    EXPECT_EQ(columns["A 2"], "clustering 0 int");
    EXPECT_FALSE(columns.contains("Full Name"));
    EXPECT_FALSE(columns.contains("a"));

    // The rename is refused after "Later" has been added, and nothing is rolled back. The
    // following steps need that column.
    const auto renamed = run(
        driver_->alter_table(keyspace, "", name, {add("Later", "int"), records::RenameTable{"Other"}}));
    EXPECT_EQ(renamed.message(),
              "alter_partially_applied:{\"applied\":1}\nCassandra does not support renaming tables (attempted "
              "rename to 'Other'). The changes before the failing one were applied: add column `Later`; the failing "
              "one and the later ones were not.");
    EXPECT_EQ(columns_of(name)["Later"], "regular -1 int");

    // The type change is first sent as plain text to learn the server's refusal. The driver must
    // then give exactly that message, without the partial prefix, since its failing operation
    // comes first; "Never" must not appear either.
    const auto change = fmt::format("ALTER TABLE {} ALTER \"Later\" TYPE bigint", table(name));
    const auto refused_change = server_message(change);
    EXPECT_EQ(run(driver_->alter_table(keyspace, "", name,
                                       {records::ChangeColumnType{"Later", "bigint"}, add("Never", "int")}))
                  .message(),
              refused_change);
    EXPECT_FALSE(columns_of(name).contains("Never"));

    // Both key columns are given, as an insert needs the full key here. The row is there so that
    // the empty result after the truncate means something.
    must(fmt::format("INSERT INTO {} (b, \"A 2\", \"Later\") VALUES ('k', 1, 2)", table(name)));
    ASSERT_TRUE(run(driver_->truncate_table(keyspace, "", name)));
    EXPECT_TRUE(must("SELECT * FROM " + table(name)).rows.empty());

    // The index has a mixed-case name, so it is found again only if the driver quotes it in the
    // drop.
    must(fmt::format("CREATE INDEX IF NOT EXISTS \"Later_By\" ON {} (\"Later\")", table(name)));
    ASSERT_TRUE(run(driver_->drop_object(keyspace, "", "Later_By", "Index")));
    EXPECT_TRUE(must(fmt::format("SELECT index_name FROM system_schema.indexes WHERE keyspace_name = '{}' AND "
                                 "table_name = '{}'",
                                 keyspace, name))
                    .rows.empty());

    // Refusing the wrong type must leave the table in place; the drop on the next line would
    // otherwise fail.
    EXPECT_EQ(run(driver_->drop_object(keyspace, "", name, "VIEW")).message(), "Cannot drop object of type 'VIEW'");
    ASSERT_TRUE(run(driver_->drop_object(keyspace, "", name, "Table")));
    EXPECT_TRUE(columns_of(name).empty());
}

// The expected texts come from the server itself at run time, so the test does not depend on its
// wording. It checks that the driver passes the server's message on unchanged for a missing table
// or index.
TEST_F(CassandraDdl, MissingObjectsGetTheServersMessage) {
    const std::string missing = "Missing";
    const auto truncate_message = server_message("TRUNCATE " + table(missing));
    const auto drop_table_message = server_message("DROP TABLE " + table(missing));
    const auto drop_index_message = server_message(fmt::format("DROP INDEX \"{}\".\"{}\"", keyspace, missing));
    // server_message gives an empty text when a statement succeeds, so this makes sure there is a
    // real message to compare with below.
    for (const auto &message : {truncate_message, drop_table_message, drop_index_message}) {
        EXPECT_FALSE(message.empty());
    }
    EXPECT_EQ(run(driver_->truncate_table(keyspace, "", missing)).message(), truncate_message);
    EXPECT_EQ(run(driver_->drop_object(keyspace, "", missing, "table")).message(), drop_table_message);
    EXPECT_EQ(run(driver_->drop_object(keyspace, "", missing, "INDEX")).message(), drop_index_message);
}

}  // namespace
}  // namespace morvex::db::cassandra
