// The driver frame on the real test server: the default database, the database and schema
// listings, the per-database pools (a name that looks like connection options included), and the
// operations that are not built yet.
#include <algorithm>

#include <fmt/format.h>
#include <unistd.h>

#include "db/cockroachdb/driver.hpp"
#include "db/postgres/driver.hpp"
#include "pg/pg_test_support.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::PgTest;

// Works for both listings, as it needs nothing but a `name` member. The order is kept, so sorting
// checks on the result speak about the listing itself.
template <class Info>
std::vector<std::string> names_of(const std::vector<Info> &infos) {
    std::vector<std::string> names;
    for (const auto &info : infos) names.push_back(info.name);
    return names;
}

bool contains(const std::vector<std::string> &names, const std::string &name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// `admin_` creates and drops the databases while `driver_` is the driver under test. They are
// separate, so a test can remove a database the driver still has pools for.
class DriverFrameTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns from that function alone, so it
        // has to be checked here before connecting.
        if (IsSkipped() || HasFatalFailure()) return;
        admin_ = connect();
        ASSERT_NE(admin_, nullptr);
        // Suites run side by side on one server: the names carry this process's id.
        plain_ = fmt::format("morvex_frame_{}", ::getpid());
        // For process 4242 this is "x4242 host=evil sslmode=disable": a legal database name once
        // quoted, but several options to anything that parses it as a connection string.
        options_like_ = fmt::format("x{} host=evil sslmode=disable", ::getpid());
        for (const auto &name : {plain_, options_like_}) {
            create_database(*admin_, name);
            // An assertion inside the helper leaves just the helper. The name is recorded after
            // this check, so TearDown is not asked to drop a database whose creation failed.
            if (HasFatalFailure()) return;
            created_.push_back(name);
        }
        auto driver = run(postgres::PostgresDriver::connect(config()));
        ASSERT_TRUE(driver.ok()) << driver.message();
        // The tests need main_pool() and pool_for_database() of the frame, so the driver is held
        // as a PgDriver; the cast would give null for another type.
        driver_ = std::dynamic_pointer_cast<PgDriver>(std::move(driver).value());
    }

    void TearDown() override {
        // The driver goes first, because its pools may hold sessions in the databases dropped
        // below. `admin_` is null when SetUp stopped early, and then nothing was created.
        driver_.reset();
        if (!admin_) return;
        for (const auto &name : created_) drop_database(*admin_, name);
    }

    // A database whose name holds the password, as the server will quote it back.
    std::string database_naming_the_password(std::string_view prefix) {
        auto name = fmt::format("{}_{}_{}", prefix, ::getpid(), server_.password);
        create_database(*admin_, name);
        // Recorded for TearDown even when a test drops the database itself, so drop_database must
        // accept a name that is already gone.
        created_.push_back(name);
        return name;
    }

    // Runs `sql` on a connection of its own to `database`.
    void run_in(const std::string &database, const std::string &sql) {
        // The connection is local to this call and bypasses the driver's pools, so the setup does
        // not make the pool that a test is about to ask for. A failed assertion ends this helper
        // but not the calling test.
        auto params = connect_params(config(), database, SslMode::Disable);
        auto connection = run(Connection::connect(std::move(params).value()));
        ASSERT_TRUE(connection.ok()) << connection.message();
        auto done = run((*connection)->execute_discarding(sql));
        ASSERT_TRUE(done.ok()) << done.message();
    }

    std::unique_ptr<Connection> admin_;
    std::vector<std::string> created_;  // dropped at the end
    std::string plain_;
    std::string options_like_;
    std::shared_ptr<PgDriver> driver_;
};

TEST_F(DriverFrameTest, ABlankDatabaseMeansTheKindsDefault) {
    auto config = this->config();
    // A space and a tab rather than an empty text, so the blank has to be recognised as such and
    // not just tested for length.
    config.database = " \t";
    auto postgres = run(postgres::PostgresDriver::connect(config));
    auto cockroach = run(cockroachdb::CockroachDbDriver::connect(config));
    // The pairs hold pointers to the two results, so `***driver` goes from pointer to result to
    // shared pointer to driver. The test server needs a database named "defaultdb" for the second
    // pair.
    for (const auto &[driver, expected] : {std::pair{&postgres, "postgres"}, std::pair{&cockroach, "defaultdb"}}) {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(driver->ok()) << driver->message();
        const auto &frame = dynamic_cast<const PgDriver &>(***driver);
        EXPECT_EQ(frame.default_database(), expected);
        // The driver's own answer is compared with the server's, since a driver could report one
        // default and connect to another.
        auto rows = run(query_on(frame.main_pool(), "SELECT current_database() AS name"));
        ASSERT_TRUE(rows.ok()) << rows.message();
        EXPECT_EQ(rows->get<std::string>(0, "name").value(), expected);
    }
}

TEST_F(DriverFrameTest, ListsEveryDatabaseButTheTemplatesInNameOrder) {
    auto listed = run(driver_->list_databases());
    ASSERT_TRUE(listed.ok()) << listed.message();
    const auto names = names_of(*listed);
    EXPECT_TRUE(contains(names, "postgres"));
    EXPECT_TRUE(contains(names, plain_));
    EXPECT_TRUE(contains(names, options_like_));
    EXPECT_FALSE(contains(names, "template0"));
    EXPECT_FALSE(contains(names, "template1"));
    // std::string compares bytes, so this expects byte order: "B" comes before "a", which a
    // language collation may order the other way.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

TEST_F(DriverFrameTest, ListsTheSchemasOfTheRequestedDatabase) {
    // The quotes keep the capital letter; unquoted, PostgreSQL would fold the name to "sales" and
    // the lookup below would miss it.
    run_in(plain_, "CREATE SCHEMA \"Sales\"");
    for (const auto &database : {plain_, options_like_, std::string(), std::string("postgres")}) {
        SCOPED_TRACE(database);
        auto listed = run(driver_->list_schemas(database));
        ASSERT_TRUE(listed.ok()) << listed.message();
        const auto names = names_of(*listed);
        EXPECT_TRUE(contains(names, "public"));
        // The schema exists in one database alone. Finding it for `plain_` and not for the others
        // shows that the listing ran in the requested database and not on the main pool.
        EXPECT_EQ(contains(names, "Sales"), database == plain_);
        for (const char *hidden : {"pg_catalog", "information_schema", "pg_toast"})
            EXPECT_FALSE(contains(names, hidden));
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    }
}

TEST_F(DriverFrameTest, PoolsForDatabasesBesideTheDefaultAreMadeOnceAndKept) {
    // The empty name and the default's own name both lead to the main pool, so no second pool is
    // opened for the same database.
    for (const auto &main_name : {std::string(), std::string("postgres")}) {
        auto pool = run(driver_->pool_for_database(main_name));
        ASSERT_TRUE(pool.ok());
        EXPECT_TRUE(*pool == driver_->main_pool()) << "'" << main_name << "'";
    }
    for (const auto &name : {plain_, options_like_}) {
        SCOPED_TRACE(name);
        auto first = run(driver_->pool_for_database(name));
        ASSERT_TRUE(first.ok()) << first.message();
        EXPECT_FALSE(*first == driver_->main_pool());
        auto again = run(driver_->pool_for_database(name));
        ASSERT_TRUE(again.ok());
        EXPECT_TRUE(*again == *first);
        // Equal pools say nothing about where they connect, so the server is asked for the
        // database name, which must match to the last character.
        auto rows = run(query_on(*first, "SELECT current_database() AS name"));
        ASSERT_TRUE(rows.ok()) << rows.message();
        EXPECT_EQ(rows->get<std::string>(0, "name").value(), name) << "the name was taken as a name";
    }
    // A comparison that ignored case would hand back the main pool here. Instead the name goes to
    // the server as written, and the server has no such database.
    EXPECT_EQ(run(driver_->pool_for_database("POSTGRES")).message(),
              "error returned from database: database \"POSTGRES\" does not exist")
        << "names are compared byte for byte";
}

TEST_F(DriverFrameTest, APerDatabasePoolFailureHidesThePassword) {
    // The server echoes the password back: it is part of the database name requested.
    auto failed = run(driver_->list_schemas("db_" + server_.password));
    EXPECT_EQ(failed.message(), "error returned from database: database \"db_****\" does not exist");
}

// The pools open connections again long after the driver was made (an idle or old connection
// closed, the server restarted); the server's refusal then names the database as well.
TEST_F(DriverFrameTest, ConnectionsOpenedLaterHideThePasswordToo) {
    // Both names end in the password, so a refusal that quotes either of them would reveal it
    // unless the message is masked.
    const auto main_database = database_naming_the_password("main");
    const auto other_database = database_naming_the_password("other");
    auto config = this->config();
    config.database = main_database;
    auto connected = run(postgres::PostgresDriver::connect(config));
    ASSERT_TRUE(connected.ok()) << connected.message();
    const auto driver = std::move(connected).value();
    // This opens the second database's pool while that database still exists. It must come before
    // the drops, or the last check would test a first connection and not a reopened one.
    ASSERT_TRUE(run(driver->list_schemas(other_database)).ok()) << "the pool of the other database is kept";
    drop_database(*admin_, main_database);
    drop_database(*admin_, other_database);

    // For process 4242 and prefix "main" the expected name is "main_4242_****": the mask covers
    // the password and leaves the rest readable.
    const auto gone = [](std::string_view prefix) {
        return fmt::format("error returned from database: database \"{}_{}_****\" does not exist", prefix, ::getpid());
    };
    // The first three calls go through the main pool, as the empty name means the default
    // database; the last one uses the pool kept for the other database.
    EXPECT_EQ(run(driver->list_databases()).message(), gone("main"));
    EXPECT_EQ(run(driver->test_connection()).message(), gone("main"));
    EXPECT_EQ(run(driver->list_schemas("")).message(), gone("main"));
    EXPECT_EQ(run(driver->list_schemas(other_database)).message(), gone("other"));
}

}  // namespace
}  // namespace morvex::db::pg_common
