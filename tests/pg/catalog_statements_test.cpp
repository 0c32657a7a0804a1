// The catalog statements as the server receives them, through the statement trace: every listing
// goes over the extended protocol with the schema and table bound, never written into the text;
// CockroachDB's column listings, which no server here can answer, are checked as sent text.
#include <functional>

#include "db/cockroachdb/columns.hpp"
#include "db/cockroachdb/driver.hpp"
#include "db/pg_common/statement_trace.hpp"
#include "db/postgres/driver.hpp"
#include "pg/pg_test_support.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::PgTest;

// Compared with the sent text character for character, so the space that ends each piece counts.
// $1 and $2 each appear twice but are bound once, which makes two parameters. COALESCE gives a
// column outside the primary key the position 0.
const std::string columns_sql =
    "SELECT c.column_name, c.data_type, c.is_nullable, c.column_default, c.ordinal_position, "
    "c.is_identity, c.identity_generation, c.is_generated, c.character_maximum_length, "
    "c.numeric_precision, c.numeric_scale, CASE WHEN pk.column_name IS NOT NULL THEN true ELSE false "
    "END as is_pk, COALESCE(pk.ordinal_position, 0)::INT4 AS pk_position FROM information_schema.columns c "
    "LEFT JOIN ( SELECT ku.column_name, ku.ordinal_position FROM "
    "information_schema.table_constraints tc JOIN information_schema.key_column_usage ku ON "
    "tc.constraint_name = ku.constraint_name AND tc.table_schema = ku.table_schema WHERE "
    "tc.constraint_type = 'PRIMARY KEY' AND tc.table_schema = $1 AND tc.table_name = $2 ) pk ON "
    "pk.column_name = c.column_name WHERE c.table_schema = $1 AND c.table_name = $2 AND c.is_hidden "
    "= 'NO' ORDER BY c.ordinal_position";

// The variant for a whole schema binds only $1. Its subquery covers the keys of every table in the
// schema, so the join compares table_name as well; on column_name alone, an id that is a key in
// one table would mark the id columns of all the others.
const std::string schema_columns_sql =
    "SELECT c.table_name, c.column_name, c.data_type, c.is_nullable, c.column_default, "
    "c.ordinal_position, c.is_identity, c.identity_generation, c.is_generated, "
    "c.character_maximum_length, c.numeric_precision, c.numeric_scale, CASE WHEN pk.column_name IS "
    "NOT NULL THEN true ELSE false END as is_pk, COALESCE(pk.ordinal_position, 0)::INT4 AS pk_position "
    "FROM information_schema.columns c LEFT JOIN ( SELECT DISTINCT tc.table_name, ku.column_name, "
    "ku.ordinal_position FROM information_schema.table_constraints tc JOIN "
    "information_schema.key_column_usage ku ON tc.constraint_name = ku.constraint_name AND "
    "tc.table_schema = ku.table_schema AND tc.table_name = ku.table_name WHERE tc.constraint_type = "
    "'PRIMARY KEY' AND tc.table_schema = $1 ) pk ON pk.table_name = c.table_name AND pk.column_name "
    "= c.column_name WHERE c.table_schema = $1 AND c.is_hidden = 'NO' ORDER BY c.table_name, "
    "c.ordinal_position";

class CatalogStatementsTest : public PgTest {
protected:
    // Both drivers connect to the same PostgreSQL server; only db_type in the copied configuration
    // differs. The results are cast to PgDriver, the type the tests call the listings and
    // pool_for_database on.
    void SetUp() override {
        PgTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto cockroach_config = config();
        cockroach_config.db_type = records::DbType::CockroachDb;
        auto postgres = run(postgres::PostgresDriver::connect(config()));
        ASSERT_TRUE(postgres.ok()) << postgres.message();
        postgres_ = std::dynamic_pointer_cast<PgDriver>(std::move(postgres).value());
        auto cockroach = run(cockroachdb::CockroachDbDriver::connect(cockroach_config));
        ASSERT_TRUE(cockroach.ok()) << cockroach.message();
        cockroach_ = std::dynamic_pointer_cast<PgDriver>(std::move(cockroach).value());
    }

    std::shared_ptr<PgDriver> postgres_;
    std::shared_ptr<PgDriver> cockroach_;
};

// The one statement a call sent.
template <class Listing>
TracedStatement only_statement(Listing listing) {
    // The trace has to be open before the call, or the statement would go unrecorded.
    StatementTrace trace;
    listing();
    const auto statements = trace.statements();
    EXPECT_EQ(statements.size(), 1U);
    // With nothing sent, a blank statement is returned, so the caller's comparisons fail instead
    // of reading the front of an empty vector.
    return statements.empty() ? TracedStatement{} : statements.front();
}

// The names hold quotes, a non-ASCII letter and a piece of SQL. The text must still equal the
// constant above, with the names arriving untouched as parameters.
TEST_F(CatalogStatementsTest, CockroachColumnListingsAreSentAsWrittenWithTheirNamesBound) {
    const std::string schema = "Shöp \"main\" 1";
    const std::string table = "'; DROP TABLE x; --";
    // PostgreSQL has no is_hidden column: the statement fails there, with the server's own words.
    const std::string no_hidden = "error returned from database: column c.is_hidden does not exist";
    // Taken before any trace is opened, and needed because the schema-wide listing is a free
    // function that works on a pool instead of a driver.
    auto pool = run(cockroach_->pool_for_database(""));
    ASSERT_TRUE(pool.ok()) << pool.message();

    // The call is expected to fail on this server. Its statement is in the trace all the same, and
    // that text is what the test is after.
    const auto by_table = only_statement(
        [&] { EXPECT_EQ(run(cockroach_->list_columns("", schema, table)).message(), no_hidden); });
    EXPECT_EQ(by_table.sql, columns_sql);
    EXPECT_EQ(by_table.protocol, TracedProtocol::Extended);
    EXPECT_EQ(by_table.parameters, (Parameters{schema, table}));
    // A type of 0 leaves it to the server to infer each parameter's type from the statement.
    EXPECT_EQ(by_table.parameter_types, (std::vector<Oid>{0, 0}));

    const auto schema_wide = only_statement(
        [&] { EXPECT_EQ(run(cockroachdb::list_schema_columns(*pool, schema)).message(), no_hidden); });
    EXPECT_EQ(schema_wide.sql, schema_columns_sql);
    EXPECT_EQ(schema_wide.protocol, TracedProtocol::Extended);
    EXPECT_EQ(schema_wide.parameters, (Parameters{schema}));
}

// Neither the schema nor the table exists, so each listing must succeed with no entries. Both
// names hold a quote character, which would break the statement if it were pasted into the text.
TEST_F(CatalogStatementsTest, EveryListingBindsItsNamesOverTheExtendedProtocol) {
    const std::string schema = "s\"1";
    const std::string table = "t'1";
    struct Case {
        const char *label;
        std::function<Result<std::size_t>()> list;
        const char *marker;  // a piece of the statement that tells which it is
    };
    // Turns results of different element types into a plain count, passing an error on unchanged,
    // so that one table of cases can hold every listing.
    const auto count = [](auto result) -> Result<std::size_t> {
        if (!result) return std::move(result).error();
        return result->size();
    };
    const Case cases[] = {
        {"tables with partitions", [&] { return count(run(postgres_->list_tables("", schema))); },
         "pg_partitioned_table"},
        {"plain tables", [&] { return count(run(cockroach_->list_tables("", schema))); }, "row_estimate\n"},
        {"columns", [&] { return count(run(postgres_->list_columns("", schema, table))); }, "pg_attribute a"},
        {"indexes", [&] { return count(run(cockroach_->list_indexes("", schema, table))); }, "pg_index ix"},
        {"foreign keys", [&] { return count(run(cockroach_->list_foreign_keys("", schema, table))); },
         "rel.relname = $2::name"},
        {"referenced by", [&] { return count(run(postgres_->list_referenced_by("", schema, table))); },
         "tgt_class.relname = $2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The assertion inside the lambda returns only from the lambda; the checks on the sent
        // statement still run after a failed listing.
        const auto sent = only_statement([&] {
            const auto listed = c.list();
            ASSERT_TRUE(listed.ok()) << listed.message();
            EXPECT_EQ(*listed, 0U);
        });
        EXPECT_NE(sent.sql.find(c.marker), std::string::npos);
        EXPECT_EQ(sent.sql.find(table), std::string::npos);
        EXPECT_EQ(sent.protocol, TracedProtocol::Extended);
        // The label decides how many parameters are expected: the two labels containing "tables"
        // are listings of a schema, the others also bind the table. A new case has to be labelled
        // with that in mind.
        const bool names_table = std::string_view(c.label).find("tables") == std::string_view::npos;
        EXPECT_EQ(sent.parameters, (names_table ? Parameters{schema, table} : Parameters{schema}));
    }
}

}  // namespace
}  // namespace morvex::db::pg_common
