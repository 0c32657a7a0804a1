// Roles against the real test server: the statements both kinds send (PostgreSQL's password as a
// verifier, CockroachDB's as typed), every option reaching the catalog and the listing, passwords
// that neither pg_stat_statements nor the server log ever hold in clear while the role logs in
// with them, the verifier following the session's password_encryption, an empty password that
// clears, a session reading backslashes as escapes, and U+0000 refused with nothing sent.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/cockroachdb/roles.hpp"
#include "db/pg_common/password_verifier.hpp"
#include "pg/own_database_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::OwnDatabaseTest;

// Every SCRAM verifier, up to the quote that ends its literal, as "<verifier>": each carries a salt
// of its own. Its shape is checked on its own below.
std::vector<std::string> verifiers_masked(std::vector<std::string> lines) {
    // The iteration count is part of the marker, so a verifier with another count stays unmasked
    // and fails the comparison.
    const std::string marker = "SCRAM-SHA-256$4096:";
    for (auto &line : lines) {
        // The replacement does not contain the marker, so searching again from the same position
        // moves on to a later verifier in the line and the loop ends.
        for (auto at = line.find(marker); at != std::string::npos; at = line.find(marker, at)) {
            // The replacement stops before the closing quote: PASSWORD 'SCRAM-SHA-256$4096:...'
            // VALID UNTIL becomes PASSWORD '<verifier>' VALID UNTIL. Without a closing quote, the
            // rest of the line is masked.
            const auto end = line.find('\'', at);
            line.replace(at, end == std::string::npos ? std::string::npos : end - at, "<verifier>");
        }
    }
    return lines;
}

// SCRAM-SHA-256$<iterations>:<salt>$<stored key>:<server key>, the three in base64.
bool is_scram_verifier(const std::string &text) {
    // Checks the exact length and the alphabet only; it does not decode, and padding signs are
    // accepted at any position.
    const auto base64 = [](std::string_view part, std::size_t length) {
        return part.size() == length &&
               part.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=") ==
                   std::string_view::npos;
    };
    const std::string_view head = "SCRAM-SHA-256$4096:";
    if (!text.starts_with(head)) return false;
    const std::string_view rest = std::string_view(text).substr(head.size());
    const auto dollar = rest.find('$');
    // The colon is looked for after the dollar, which fixes their order. If there is no dollar,
    // this search starts at npos and finds nothing either, so both positions are tested before any
    // arithmetic is done with them.
    const auto colon = rest.find(':', dollar);
    if (dollar == std::string_view::npos || colon == std::string_view::npos) return false;
    // A salt of 16 bytes takes 24 base64 characters, and each key of 32 bytes takes 44.
    return base64(rest.substr(0, dollar), 24) && base64(rest.substr(dollar + 1, colon - dollar - 1), 44) &&
           base64(rest.substr(colon + 1), 44);
}

// Replaces every occurrence. The search resumes behind the inserted value, so a value that holds
// the placeholder itself is not expanded again. The placeholder must not be empty, since an empty
// one matches everywhere.
std::string replaced(std::string text, std::string_view placeholder, std::string_view value) {
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
        text.replace(at, placeholder.size(), value);
    return text;
}

// The NUL is appended as a character, because a C string literal would be cut at it. The "x"
// behind it puts the NUL inside the text: with_nul("ro") is four bytes long, and code that stops
// at the NUL would see only "ro".
std::string with_nul(std::string_view before) {
    std::string text(before);
    text += '\0';
    return text + "x";
}

// Needs no server: the verifier is computed from password, role name and algorithm alone. An
// algorithm it does not know is an error and never a silent choice of another one.
TEST(PasswordVerifier, FollowsTheAlgorithmTheServerNames) {
    // md5 salts with the role's name: "md5" and the hex digest of password and name.
    EXPECT_EQ(password_verifier("secret", "alice", "md5").value(), "md5dbdf9a3e8c9854d2cb85ea3c636d75f5");
    const auto scram = password_verifier("secret", "alice", "scram-sha-256");
    ASSERT_TRUE(scram.ok()) << scram.message();
    EXPECT_TRUE(is_scram_verifier(*scram)) << *scram;
    EXPECT_NE(password_verifier("secret", "alice", "scram-sha-256").value(), *scram) << "a salt of its own each time";
    EXPECT_EQ(password_verifier("secret", "alice", "rot13").message(),
              "could not hash the password: unrecognized password encryption algorithm \"rot13\"");
}

// Each test works on one role, role_, changed through the drivers and inspected through the
// administrator's connection. The CockroachDB driver talks to the same PostgreSQL server, so the
// effects of both can be read from the same catalog. The role is dropped before and after each
// test, as roles outlive the test's database.
class RolesTest : public OwnDatabaseTest {
protected:
    void SetUp() override {
        OwnDatabaseTest::SetUp();
        // forget_role() below uses admin_, which a skipped or failed base SetUp may not have set.
        if (IsSkipped() || HasFatalFailure()) return;
        // Roles belong to the whole server, which suites share: the names carry this process's id.
        role_ = fmt::format("Rö le\"{}", ::getpid());
        // The name holds a space, a letter outside ASCII and a double quote, so a statement that
        // fails to quote it cannot work. With process id 42 the quoted form is "Rö le""42".
        quoted_role_ = quoted_identifier(role_);
        forget_role();
    }

    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when there may be no administrator connection
        // to drop the role with.
        if (admin_) forget_role();
        // Group names are plain lower-case identifiers, so they go into the statement unquoted.
        // They are dropped here, so a test that ends early leaves none behind, and before the base
        // TearDown, because the drops still use the administrator's connection.
        for (const auto &group : groups_) (void)run(admin_->execute_discarding("DROP ROLE IF EXISTS " + group));
        OwnDatabaseTest::TearDown();
    }

    // The result is ignored, and IF EXISTS makes it harmless when there is no role, so tests can
    // call it before each round.
    void forget_role() { (void)run(admin_->execute_discarding("DROP ROLE IF EXISTS " + quoted_role_)); }
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
    void admin(const std::string &sql) {
        auto done = run(admin_->execute_discarding(sql));
        ASSERT_TRUE(done.ok()) << sql << ": " << done.message();
    }
    // What pg_authid holds of the role (as the server's superuser sees it), or "none".
    std::string stored(const std::string &column) {
        // The two coalesce calls keep two cases apart: the inner one turns a NULL value into
        // 'NULL', the outer one turns a missing row into 'none'. A role without a password gives
        // "NULL", a dropped role "none". The column name cannot be a parameter and is joined into
        // the text, while the role's name is bound.
        auto rows = run(admin_->query("SELECT coalesce((SELECT coalesce(" + column +
                                          "::text, 'NULL') FROM pg_authid WHERE rolname = $1), 'none')",
                                      {role_}));
        // The result column has no alias, so the server names it after the outer function,
        // coalesce.
        return rows ? rows->get<std::string>(0, "coalesce").value() : "error: " + rows.message();
    }

    // A role without a connection limit, so that it can log in when it may.
    records::CreateRoleRequest create_request() const {
        records::CreateRoleRequest request;
        request.name = role_;
        request.connection_limit = -1;
        return request;
    }
    // Only the name is set. An option left unset is not mentioned in the statement, so each test
    // fills in just what it wants to change.
    records::AlterRoleRequest alter_request() const {
        records::AlterRoleRequest request;
        request.name = role_;
        return request;
    }

    // The role's entry of the listing as the interface receives it, or "absent".
    std::string listed(DatabaseDriver &driver) {
        auto roles = run(driver.list_roles());
        // Errors come back as text too, so a failed listing shows its message in the comparison
        // instead of looking like an absent role.
        if (!roles) return "error: " + roles.message();
        for (const auto &role : *roles) {
            if (role.name == role_) return records::to_json_text(role);
        }
        return "absent";
    }

    // Logs in as the role to the test's database.
    Result<void> log_in(const std::string &password) {
        auto as_role = config();
        as_role.user = role_;
        as_role.password = password;
        as_role.database = database_;
        // Opens a connection of its own, outside any pool, so each call makes the server check the
        // password anew. The session ends when this function returns.
        auto connected = try_connect(as_role, SslMode::Disable);
        if (!connected) return std::move(connected).error();
        return runtime::ok();
    }

    std::string role_;
    std::string quoted_role_;
    // Filled by a test before it creates the groups, so that TearDown knows them even if the
    // creation fails halfway.
    std::vector<std::string> groups_;
};

// Every case runs once per driver from the same starting state. The lines sent are compared whole
// and in order, so an extra query fails the test just as a wrong statement does, and then the
// outcome is checked.
TEST_F(RolesTest, BothKindsSendOneStatementOfQuotedNameAndLiterals) {
    struct Case {
        const char *label;
        const char *before;  // the role's state first, made by the administrator ("" for none)
        std::function<Result<void>(DatabaseDriver &)> call;
        std::vector<std::string> postgres;  // %r is the quoted role name, %n the name as it is
        // An empty list is a claim as well: this driver must send nothing.
        std::vector<std::string> cockroach;
        const char *failure = nullptr;            // the call's error, when it fails
        const char *cockroach_failure = nullptr;  // CockroachDB's, when it differs
    };
    // Wraps a function that fills a request into a call the table can hold. `fill` is captured by
    // value because the returned closure outlives the argument, and the request is built anew on
    // each call, so the two drivers do not share one.
    const auto create = [&](auto fill) {
        return [this, fill](DatabaseDriver &driver) {
            auto request = create_request();
            fill(request);
            return run(driver.create_role(request));
        };
    };
    // The same for an alter, which starts with nothing but the name set, so the filled fields are
    // exactly the options that the statement names.
    const auto alter = [&](auto fill) {
        return [this, fill](DatabaseDriver &driver) {
            auto request = alter_request();
            fill(request);
            return run(driver.alter_role(request));
        };
    };
    // Expected only before a statement that carries a hashed password, since the session's setting
    // chooses the algorithm. An empty password needs no hash, and CockroachDB gets the password as
    // typed, so neither asks.
    const std::string show = "SHOW password_encryption";
    // CockroachDB reads what it has of the two options it lacks before an alter that names them.
    const std::string state = std::string(cockroachdb::role_state_query) + " <- %n";
    const Case cases[] = {
        {"create with every option on",
         "",
         create([](records::CreateRoleRequest &r) {
             r.is_superuser = r.can_login = r.can_create_db = r.can_create_role = true;
             // CockroachDB lacks this option as well, but the superuser option is refused first,
             // so its message is the one expected.
             r.connection_limit = 5;
             r.password = "pw'1\\";
             r.valid_until = "2031-01-01 00:00:00+00";
         }),
         {show, "CREATE ROLE %r WITH SUPERUSER LOGIN CREATEDB CREATEROLE CONNECTION LIMIT 5 PASSWORD '<verifier>' "
                "VALID UNTIL '2031-01-01 00:00:00+00'"},
         {},
         nullptr,
         cockroachdb::no_superuser_message},
        {"create with every option CockroachDB has",
         "",
         create([](records::CreateRoleRequest &r) {
             // The limit stays at the -1 of create_request(). PostgreSQL gets it written out; for
             // CockroachDB -1 means no limit is asked for, so it is left out and not refused.
             r.can_login = r.can_create_db = r.can_create_role = true;
             r.password = "pw'1\\";
             r.valid_until = "2031-01-01 00:00:00+00";
         }),
         {show, "CREATE ROLE %r WITH NOSUPERUSER LOGIN CREATEDB CREATEROLE CONNECTION LIMIT -1 PASSWORD '<verifier>' "
                "VALID UNTIL '2031-01-01 00:00:00+00'"},
         {"CREATE ROLE %r WITH LOGIN CREATEDB CREATEROLE PASSWORD 'pw''1\\' VALID UNTIL '2031-01-01 00:00:00+00'"}},
        {"create with every option off and a limit of none",
         "",
         create([](records::CreateRoleRequest &r) { r.connection_limit = 0; }),
         {"CREATE ROLE %r WITH NOSUPERUSER NOLOGIN NOCREATEDB NOCREATEROLE CONNECTION LIMIT 0"},
         {},
         nullptr,
         cockroachdb::no_connection_limit_message},
        {"create with an empty password: nothing to hash",
         "",
         create([](records::CreateRoleRequest &r) { r.password = ""; }),
         {"CREATE ROLE %r WITH NOSUPERUSER NOLOGIN NOCREATEDB NOCREATEROLE CONNECTION LIMIT -1 PASSWORD ''"},
         {"CREATE ROLE %r WITH NOLOGIN NOCREATEDB NOCREATEROLE PASSWORD ''"}},
        {"alter only the password",
         "CREATE ROLE %r",
         alter([](records::AlterRoleRequest &r) { r.password = "new'pw"; }),
         {show, "ALTER ROLE %r WITH PASSWORD '<verifier>'"},
         {"ALTER ROLE %r WITH PASSWORD 'new''pw'"}},
        {"alter a few options, in their fixed order",
         "CREATE ROLE %r",
         alter([](records::AlterRoleRequest &r) {
             // The fields are set in reverse, so the expected text shows that the order of options
             // comes from the statement's builder. On CockroachDB the superuser value equals what
             // the role has and passes; the limit of 3 differs from the stored -1 and is the one
             // refused.
             r.valid_until = "infinity";
             r.connection_limit = 3;
             r.can_create_role = true;
             r.is_superuser = false;
         }),
         {"ALTER ROLE %r WITH NOSUPERUSER CREATEROLE CONNECTION LIMIT 3 VALID UNTIL 'infinity'"},
         {state},
         nullptr,
         cockroachdb::no_connection_limit_message},
        {"alter every option as the role is listed, as the role editor sends them",
         "CREATE ROLE %r",
         alter([](records::AlterRoleRequest &r) {
             // The two options CockroachDB lacks are named with the values the role already has.
             // After reading the state the driver leaves them out and sends the other three,
             // instead of refusing the whole request.
             r.is_superuser = false;
             r.can_login = true;
             r.can_create_db = r.can_create_role = false;
             r.connection_limit = -1;
         }),
         {"ALTER ROLE %r WITH NOSUPERUSER LOGIN NOCREATEDB NOCREATEROLE CONNECTION LIMIT -1"},
         {state, "ALTER ROLE %r WITH LOGIN NOCREATEDB NOCREATEROLE"}},
        {"alter a superuser, keeping it one",
         "CREATE ROLE %r SUPERUSER",
         alter([](records::AlterRoleRequest &r) {
             // True is no change for this role, so CockroachDB accepts it and sends only the
             // option it knows.
             r.is_superuser = true;
             r.can_create_db = true;
         }),
         {"ALTER ROLE %r WITH SUPERUSER CREATEDB"},
         {state, "ALTER ROLE %r WITH CREATEDB"}},
        {"alter a superuser into none",
         "CREATE ROLE %r SUPERUSER",
         alter([](records::AlterRoleRequest &r) { r.is_superuser = false; }),
         {"ALTER ROLE %r WITH NOSUPERUSER"},
         {state},
         nullptr,
         cockroachdb::no_superuser_message},
        {"alter a role into a superuser",
         "CREATE ROLE %r",
         alter([](records::AlterRoleRequest &r) {
             // Here true is a change, so CockroachDB refuses the whole request: the login option
             // it could have set is not sent either.
             r.is_superuser = true;
             r.can_login = true;
         }),
         {"ALTER ROLE %r WITH SUPERUSER LOGIN"},
         {state},
         nullptr,
         cockroachdb::no_superuser_message},
        {"alter only what CockroachDB lacks, unchanged: nothing more sent",
         "CREATE ROLE %r",
         alter([](records::AlterRoleRequest &r) {
             // Once both unchanged options are left out nothing remains to alter, so the reading
             // of the state is the only line and the call still succeeds.
             r.is_superuser = false;
             r.connection_limit = -1;
         }),
         {"ALTER ROLE %r WITH NOSUPERUSER CONNECTION LIMIT -1"},
         {state}},
        {"alter a role that does not exist",
         "",
         alter([](records::AlterRoleRequest &r) { r.is_superuser = false; }),
         {"ALTER ROLE %r WITH NOSUPERUSER"},
         {state},
         "error returned from database: role \"%n\" does not exist",
         "role \"%n\" does not exist"},
        {"alter nothing: nothing sent", "CREATE ROLE %r", alter([](records::AlterRoleRequest &) {}), {}, {}},
        {"an expiry's quote doubled, the server refusing the text",
         "CREATE ROLE %r",
         alter([](records::AlterRoleRequest &r) { r.valid_until = "it's late"; }),
         {"ALTER ROLE %r WITH VALID UNTIL 'it''s late'"},
         {"ALTER ROLE %r WITH VALID UNTIL 'it''s late'"},
         "error returned from database: invalid input syntax for type timestamp with time zone: \"it's late\""},
        {"drop",
         "CREATE ROLE %r",
         [&](DatabaseDriver &driver) { return run(driver.drop_role(role_)); },
         {"DROP ROLE IF EXISTS %r"},
         {"DROP ROLE IF EXISTS %r"}},
        {"drop a role that does not exist",
         "",
         [&](DatabaseDriver &driver) { return run(driver.drop_role(role_)); },
         {"DROP ROLE IF EXISTS %r"},
         {"DROP ROLE IF EXISTS %r"}},
    };
    // Takes the lines by value, so the table keeps its placeholders for the second driver.
    const auto named = [&](std::vector<std::string> lines) {
        for (auto &line : lines) line = replaced(replaced(line, "%r", quoted_role_), "%n", role_);
        return lines;
    };
    for (const auto &c : cases) {
        for (auto *driver : {driver_.get(), cockroach_.get()}) {
            const bool postgres = driver == driver_.get();
            SCOPED_TRACE(fmt::format("{}, {}", c.label, postgres ? "PostgreSQL" : "CockroachDB"));
            // The previous driver may have changed or dropped the role, so it is removed and then
            // rebuilt by the case's own statement.
            forget_role();
            if (*c.before) admin(named({c.before})[0]);
            Result<void> outcome;
            // The outcome is assigned inside the callback because sent() returns the lines; it
            // must be read only after sent() has come back.
            const auto lines = sent([&] { outcome = c.call(*driver); });
            // Verifiers are masked because each has a random salt, so their text cannot be known
            // in advance.
            EXPECT_EQ(verifiers_masked(lines), named(postgres ? c.postgres : c.cockroach));
            // CockroachDB falls back to the shared message when it has none of its own. A case
            // that fails only there leaves `failure` null, which means that PostgreSQL must
            // succeed.
            const char *failure = !postgres && c.cockroach_failure ? c.cockroach_failure : c.failure;
            if (failure) EXPECT_EQ(outcome.ok() ? "success" : outcome.message(), named({failure})[0]);
            else EXPECT_TRUE(outcome.ok()) << outcome.message();
        }
    }
}

// Where the test above compares statement texts, this one reads the effects back: through the
// listing, through a login and from the catalog.
TEST_F(RolesTest, EveryOptionReachesTheCatalogAndTheListing) {
    for (auto *driver : {driver_.get(), cockroach_.get()}) {
        const bool postgres = driver == driver_.get();
        SCOPED_TRACE(postgres ? "PostgreSQL" : "CockroachDB");
        forget_role();
        // CockroachDB has neither a superuser option nor a connection limit.
        auto request = create_request();
        request.is_superuser = postgres;
        request.can_login = request.can_create_db = request.can_create_role = true;
        request.connection_limit = postgres ? 5 : -1;
        request.password = "first secret";
        request.valid_until = "2031-01-01 00:00:00+00";
        ASSERT_TRUE(run(driver->create_role(request)).ok());
        // The role's name goes through the JSON writer because its double quote appears escaped in
        // the listing.
        const std::string name = records::to_json_text(records::Json(role_));
        EXPECT_EQ(listed(*driver), R"({"name":)" + name + R"(,"is_superuser":)" + (postgres ? "true" : "false") +
                                       R"(,"can_login":true,"can_create_db":true,)"
                                       R"("can_create_role":true,"is_replication":false,"connection_limit":)" +
                                       (postgres ? "5" : "-1") +
                                       R"(,"valid_until":"2031-01-01 00:00:00+00","member_of":[]})");
        // Proves that the stored password is the one given, whichever form the driver sent it in.
        EXPECT_TRUE(log_in("first secret").ok());

        auto change = alter_request();
        // Every option is turned the other way, so a value that the alter ignored would still show
        // the setting made at creation.
        change.is_superuser = change.can_login = change.can_create_db = change.can_create_role = false;
        change.connection_limit = -1;
        change.valid_until = "infinity";
        ASSERT_TRUE(run(driver->alter_role(change)).ok());
        EXPECT_EQ(listed(*driver), R"({"name":)" + name +
                                       R"(,"is_superuser":false,"can_login":false,"can_create_db":false,)"
                                       R"("can_create_role":false,"is_replication":false,"connection_limit":-1,)"
                                       R"("valid_until":"infinity","member_of":[]})");
        // Compares the first 14 characters, the length of "SCRAM-SHA-256$"; the rest differs each
        // time because of the salt.
        EXPECT_EQ(stored("rolpassword").substr(0, 14), "SCRAM-SHA-256$") << "an alter without a password keeps it";

        ASSERT_TRUE(run(driver->drop_role(role_)).ok());
        EXPECT_EQ(listed(*driver), "absent");
    }

    // Memberships, a role without expiry or limit, and the built-in roles, in the server's order.
    groups_ = {fmt::format("morvex_group_b_{}", ::getpid()), fmt::format("morvex_group_a_{}", ::getpid())};
    for (const auto &group : groups_) admin("CREATE ROLE " + group);
    // The loop above dropped the role, so it is created again, this time with the two memberships
    // and no other option.
    admin("CREATE ROLE " + quoted_role_ + " IN ROLE " + groups_[0] + ", " + groups_[1]);
    auto roles = run(driver_->list_roles());
    ASSERT_TRUE(roles.ok()) << roles.message();
    std::vector<std::string> names;
    for (const auto &role : *roles) {
        // Collected in the order of the listing, which is what the sorting check further down
        // needs.
        names.push_back(role.name);
        if (role.name == role_) {
            // Compared as sets, since the order of memberships is not part of what is checked.
            EXPECT_EQ(std::set<std::string>(role.member_of.begin(), role.member_of.end()),
                      std::set<std::string>(groups_.begin(), groups_.end()));
            EXPECT_EQ(role.connection_limit, -1);
            EXPECT_EQ(role.valid_until, std::nullopt);
        }
        // Membership runs one way: the role lists its groups, but a group does not list its
        // members.
        if (role.name == groups_[0]) {
            EXPECT_TRUE(role.member_of.empty());
        }
        if (role.name == server_.user) {
            EXPECT_TRUE(role.is_superuser);
        }
    }
    // Role names sort byte by byte (the C collation of their type); other suites' roles come and go.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    // Only presence is checked, not the whole list, because the server may hold other roles.
    for (const auto &name : {role_, groups_[0], groups_[1], server_.user})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    // Both drivers must report the same role alike; here it has memberships and neither limit nor
    // expiry.
    EXPECT_EQ(listed(*cockroach_), listed(*driver_));
}

TEST_F(RolesTest, PasswordsReachTheServerOnlyAsVerifiersThatLogIn) {
    const auto log_file = morvex::testing::pg_server_log_file();
    ASSERT_TRUE(log_file.has_value()) << "MORVEX_PG_LOG_FILE names the test server's log";
    prepare("ALTER DATABASE " + quoted_identifier(database_) + " SET log_statement = 'all'");
    // Opened after the ALTER DATABASE, because such a setting reaches only sessions that start
    // later. Without that order the log would lack the statements and the search for passwords
    // would prove nothing.
    auto driver = driver_on_own_database(records::DbType::Postgres);
    // The process id in each password keeps texts that other runs left in the shared log or
    // statistics from matching.
    const std::string tag = std::to_string(::getpid());
    const std::string first = "first-secret-" + tag, second = "second-secret-" + tag, refused = "third-secret-" + tag;

    auto request = create_request();
    request.can_login = true;
    request.password = first;
    ASSERT_TRUE(run(driver->create_role(request)).ok());
    auto change = alter_request();
    change.password = second;
    ASSERT_TRUE(run(driver->alter_role(change)).ok());
    // A statement the server refuses goes to its log with the error.
    request.password = refused;
    EXPECT_EQ(run(driver->create_role(request)).message(),
              fmt::format("error returned from database: role \"{}\" already exists", role_));

    // The verifier of the second password must let the role in and the first password must no
    // longer do so, which shows that the alter really replaced it.
    const auto logged_in = log_in(second);
    EXPECT_TRUE(logged_in.ok()) << logged_in.message();
    EXPECT_EQ(log_in(first).message(),
              fmt::format("error returned from database: password authentication failed for user \"{}\"", role_));

    // The log first: the checks below bind the passwords as parameters.
    std::ifstream log(*log_file);
    // The log is copied here once, after the last statement of interest, and all later searches
    // use this copy.
    std::stringstream log_text;
    log_text << log.rdbuf();
    // How many statements pg_stat_statements keeps whose text holds `text`, from any database or
    // only from the test's own.
    const auto statements_holding = [&](const std::string &text, bool own_database_only = false) {
        // strpos looks for plain text, so no character acts as a wildcard. When $2 is false the
        // first half of the OR is true for every row and all databases count; when it is true only
        // rows of the current database remain.
        auto rows = run(own_->query("SELECT count(*)::text AS n FROM pg_stat_statements WHERE strpos(query, $1) > 0 "
                                    "AND (NOT $2::bool OR dbid = (SELECT oid FROM pg_database WHERE datname = "
                                    "current_database()))",
                                    {text, own_database_only ? "true" : "false"}));
        return rows ? rows->get<std::string>(0, "n").value() : "error: " + rows.message();
    };
    // The search covers every database and includes the password of the refused create, since a
    // failed statement is logged with its text.
    for (const auto &password : {first, second, refused}) {
        SCOPED_TRACE(password);
        EXPECT_EQ(statements_holding(password), "0");
        EXPECT_EQ(log_text.str().find(password), std::string::npos);
    }
    // Both places did see the statements, with the verifiers in them.
    EXPECT_EQ(statements_holding("ROLE " + quoted_role_ + " WITH", true), "2");
    // One for the create and one for the alter. The refused create adds none, because
    // pg_stat_statements records only statements that complete.
    EXPECT_EQ(statements_holding("SCRAM-SHA-256$4096:", true), "2");
    // The two log checks guard the absence checks above: a log that had not recorded the
    // statements would hold no password either.
    EXPECT_NE(log_text.str().find("CREATE ROLE " + quoted_role_ + " WITH NOSUPERUSER LOGIN"), std::string::npos);
    EXPECT_NE(log_text.str().find("ERROR:  role \"" + role_ + "\" already exists"), std::string::npos);
}

TEST_F(RolesTest, TheVerifierFollowsTheSessionsPasswordEncryption) {
    // md5 last but one: the server's logins check SCRAM verifiers only.
    for (const char *algorithm : {"md5", "scram-sha-256"}) {
        SCOPED_TRACE(algorithm);
        forget_role();
        prepare(
            fmt::format("ALTER DATABASE {} SET password_encryption = '{}'", quoted_identifier(database_), algorithm));
        // A new driver for each algorithm, opened after the setting is changed: sessions that were
        // already open would keep the old one.
        auto driver = driver_on_own_database(records::DbType::Postgres);
        auto request = create_request();
        request.can_login = true;
        // The space and the letter outside ASCII check that the driver hashes the same bytes as
        // the server does.
        request.password = "pass wörd";
        ASSERT_TRUE(run(driver->create_role(request)).ok());
        // md5 salts with the role's name.
        auto forms = run(admin_->query(
            "SELECT rolpassword, 'md5' || md5($1 || rolname) AS md5_form FROM pg_authid WHERE rolname = $2",
            {"pass wörd", role_}));
        ASSERT_TRUE(forms.ok()) << forms.message();
        const auto verifier = forms->get<std::string>(0, "rolpassword").value();
        // The md5 form can be recomputed by the server from password and name, so it is compared
        // exactly. A SCRAM verifier has a random salt, so only its shape is checked here; the
        // login after the loop tests its content.
        if (std::string_view(algorithm) == "md5") EXPECT_EQ(verifier, forms->get<std::string>(0, "md5_form").value());
        else EXPECT_TRUE(is_scram_verifier(verifier)) << verifier;
    }
    // The SCRAM verifier is the one the server checks the login against.
    EXPECT_TRUE(log_in("pass wörd").ok());
}

TEST_F(RolesTest, AnMd5VerifierIsSaltedWithTheNameTheServerKeeps) {
    // A name longer than an identifier may be is cut by the server, at a character boundary of its
    // encoding; the salt must be the name as stored, or the password never matches.
    prepare(fmt::format("ALTER DATABASE {} SET password_encryption = 'md5'", quoted_identifier(database_)));
    auto driver = driver_on_own_database(records::DbType::Postgres);
    auto request = create_request();
    // "long", the process id, 40 x and ten two-byte letters exceed the 63 bytes of an identifier.
    // With a four-digit id 48 bytes come before the first Ä; seven of them reach byte 62, and the
    // eighth would be split at 63, so 62 bytes are kept.
    request.name = fmt::format("long{}", ::getpid()) + std::string(40, 'x') + "ÄÄÄÄÄÄÄÄÄÄ";
    request.password = "pass wörd";
    ASSERT_TRUE(run(driver->create_role(request)).ok());
    // The cast of $2 to name cuts the long name as the server did at creation, so the row is
    // found. The md5 is then computed over the stored name, not over the one requested.
    auto forms = run(
        admin_->query("SELECT rolname::text, rolpassword = 'md5' || md5($1 || rolname) AS salted_with_stored "
                      "FROM pg_authid WHERE rolname = $2::name",
                      {*request.password, request.name}));
    (void)run(admin_->execute_discarding("DROP ROLE IF EXISTS " + quoted_identifier(request.name)));
    // The role is dropped before this check, because a failed ASSERT ends the test and TearDown
    // removes only role_ and the groups.
    ASSERT_TRUE(forms.ok()) << forms.message();
    ASSERT_EQ(forms->size(), 1);
    // Makes sure that the name was really cut; otherwise the salt check below would hold for
    // either form of the name.
    EXPECT_LT(forms->get<std::string>(0, "rolname").value().size(), request.name.size());
    EXPECT_TRUE(forms->get<bool>(0, "salted_with_stored").value());
}

TEST_F(RolesTest, AnEmptyPasswordClearsTheStoredOne) {
    for (auto *driver : {driver_.get(), cockroach_.get()}) {
        SCOPED_TRACE(driver == driver_.get() ? "PostgreSQL" : "CockroachDB");
        forget_role();
        admin("CREATE ROLE " + quoted_role_ + " LOGIN PASSWORD 'set before'");
        // Without a stored password at the start, the check for "NULL" below would pass even if
        // the alter did nothing.
        ASSERT_NE(stored("rolpassword"), "NULL");
        auto change = alter_request();
        // An empty text is a value that has been set, unlike an unset password: it sends PASSWORD
        // '' and clears, while an unset one leaves the stored password alone.
        change.password = "";
        ASSERT_TRUE(run(driver->alter_role(change)).ok());
        EXPECT_EQ(stored("rolpassword"), "NULL");

        // The role must go first, since the second half checks a create with an empty password and
        // not a change.
        forget_role();
        auto request = create_request();
        request.password = "";
        ASSERT_TRUE(run(driver->create_role(request)).ok());
        EXPECT_EQ(stored("rolpassword"), "NULL");
    }
}

TEST_F(RolesTest, ASessionReadingBackslashesAsEscapesGetsNoLiteral) {
    // Set before the drivers are opened in the loop, so that their sessions start with it.
    prepare("ALTER DATABASE " + quoted_identifier(database_) + " SET standard_conforming_strings = off");
    const std::string refusal =
        "The server has standard_conforming_strings off, so values cannot be written safely; nothing was saved.";
    // Quote doubling alone would end each literal at the backslash and make the role a superuser.
    const std::string breakout = R"(x\' SUPERUSER --)";
    for (const auto kind : {records::DbType::Postgres, records::DbType::CockroachDb}) {
        SCOPED_TRACE(kind == records::DbType::Postgres ? "PostgreSQL" : "CockroachDB");
        auto driver = driver_on_own_database(kind);
        forget_role();
        auto request = create_request();
        request.can_login = true;
        request.password = breakout;
        // A second request with the same text in the expiry, so each of the two values written as
        // literals is tested without the other.
        auto expiry = create_request();
        expiry.valid_until = breakout;
        for (const auto &refused : {request, expiry}) {
            const auto lines = sent([&] { EXPECT_EQ(run(driver->create_role(refused)).message(), refusal); });
            EXPECT_TRUE(lines.empty());
            // "none" means that there is no such role at all: the create was refused as a whole
            // and not carried out without the value.
            EXPECT_EQ(stored("rolsuper"), "none");
        }

        // An alter needs a role to act on. It is created without the superuser option, so "false"
        // further down shows that the refused alter changed nothing.
        admin("CREATE ROLE " + quoted_role_);
        auto change = alter_request();
        change.password = breakout;
        EXPECT_EQ(run(driver->alter_role(change)).message(), refusal);
        EXPECT_EQ(stored("rolsuper"), "false");
        // A statement without a literal reads the same either way.
        auto login = alter_request();
        login.can_login = true;
        EXPECT_TRUE(run(driver->alter_role(login)).ok());
        EXPECT_EQ(stored("rolcanlogin"), "true");
    }
}

// The cases spread over create, alter and drop, and over name, password and expiry; each must be
// stopped before anything is sent, whichever driver is used.
TEST_F(RolesTest, TextHoldingNulIsRefusedWithNothingSent) {
    struct Case {
        const char *label;
        std::function<Result<void>(DatabaseDriver &)> call;
        // The name of the value as the message gives it, put in behind "The".
        const char *what;
    };
    const Case cases[] = {
        {"a created role's name",
         [&](DatabaseDriver &driver) {
             auto request = create_request();
             request.name = with_nul("ro");
             return run(driver.create_role(request));
         },
         "role name"},
        {"a created role's password",
         [&](DatabaseDriver &driver) {
             auto request = create_request();
             request.password = with_nul("pw");
             return run(driver.create_role(request));
         },
         "password"},
        {"an altered role's expiry",
         [&](DatabaseDriver &driver) {
             // The role does not exist in this test, yet the error must be about the expiry: the
             // text is checked before the server is asked anything.
             auto request = alter_request();
             request.valid_until = with_nul("2030");
             return run(driver.alter_role(request));
         },
         "expiry time"},
        {"a dropped role's name", [&](DatabaseDriver &driver) { return run(driver.drop_role(with_nul("ro"))); },
         "role name"},
    };
    for (const auto &c : cases) {
        for (auto *driver : {driver_.get(), cockroach_.get()}) {
            SCOPED_TRACE(c.label);
            Result<void> outcome;
            // The outcome is set inside the callback and the list must be empty, so the refusal
            // cannot come from the server.
            EXPECT_TRUE(sent([&] { outcome = c.call(*driver); }).empty());
            EXPECT_EQ(outcome.ok() ? "success" : outcome.message(),
                      fmt::format("The {} contains a NUL character (U+0000), which PostgreSQL does not accept in "
                                  "text; remove it and try again.",
                                  c.what));
        }
    }
    // The password case carries the ordinary role name, so the role would exist now if its create
    // had gone through.
    EXPECT_EQ(stored("rolname"), "none");
}

}  // namespace
}  // namespace morvex::db::pg_common
