// PostgreSQL connections opened through the command bridge against the test server: what the
// server sees of each TLS mode, failures that never show the password, names and passwords that
// look like connection syntax, hosts that are not one server, and the per-database pools' limit.
// Invariant: the server's own view (pg_stat_activity, pg_stat_ssl) decides, read through an
// administrator session of the test's own; the host is only ever spoken to over HTTP.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <libpq-fe.h>
#include <nlohmann/json.hpp>

#include "host_process.hpp"
#include "http_client.hpp"
#include "support/test_servers.hpp"

namespace morvex::test_host::blackbox {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

constexpr const char *root_certificate_variable = "MORVEX_PG_ROOT_CERT";

// Names can't be bound as statement parameters, so they are spliced into the SQL text. Each
// embedded double quote is doubled: dq"uote becomes "dq""uote", and an empty name becomes "",
// which PostgreSQL refuses.
std::string quoted_identifier(std::string_view name) {
    std::string out = "\"";
    for (const char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// The counterpart for string constants: qu'ote becomes 'qu''ote'. Backslashes pass unchanged,
// which is right while the server keeps standard_conforming_strings on, its default.
std::string quoted_literal(std::string_view text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

// A plain blocking session as the test server's superuser.
class AdminSession {
public:
    // Throws when the server can't be reached, so a fixture that holds a session holds a working
    // one.
    explicit AdminSession(const morvex::testing::PgServer &server) {
        // A named local, because the values array keeps a bare pointer into the string until the
        // connection call returns.
        const std::string port = std::to_string(server.port);
        // Keyword and value arrays are matched by position and each ends with a null pointer. An
        // entry added to one needs its partner at the same index of the other.
        const char *keywords[] = {"host", "port", "user", "password", "dbname", "sslmode", nullptr};
        const char *values[] = {
            server.host.c_str(), port.c_str(), server.user.c_str(), server.password.c_str(), server.database.c_str(),
            "disable",           nullptr};
        // The final 0 switches off expansion of dbname, so a database name holding an equals sign
        // is taken as a name and not parsed as a connection string.
        connection_.reset(PQconnectdbParams(keywords, values, 0));
        // libpq hands back a connection object even after a failed attempt, and the reason is read
        // from it. The member already owns that object, so the throw still closes it.
        if (PQstatus(connection_.get()) != CONNECTION_OK)
            throw std::runtime_error(std::string("admin session: ") + PQerrorMessage(connection_.get()));
        // Without a processor of its own libpq prints notices to stderr, for instance when DROP
        // ROLE IF EXISTS finds no such role.
        PQsetNoticeProcessor(
            connection_.get(), [](void *, const char *) {}, nullptr);
    }

    // The first column of every row; a failed statement fails the test.
    std::vector<std::string> column(const std::string &sql, const std::vector<std::string> &params = {}) {
        // These pointers borrow from params, which has to stay alive and unchanged until the
        // statement has been executed.
        std::vector<const char *> values;
        for (const auto &param : params) values.push_back(param.c_str());
        // PQexecParams takes exactly one statement per call. The null type array leaves the
        // parameter types to the server, and the final 0 asks for text results, which is why
        // callers compare strings.
        std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexecParams(connection_.get(), sql.c_str(),
                                                                          static_cast<int>(values.size()), nullptr,
                                                                          values.data(), nullptr, nullptr, 0),
                                                             &PQclear);
        const auto status = PQresultStatus(result.get());
        // Statements without a result set, such as CREATE DATABASE, end in PGRES_COMMAND_OK. They
        // pass here and give an empty list, because they have no tuples.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            ADD_FAILURE() << sql << ": " << PQresultErrorMessage(result.get());
            // The failure is recorded but the test goes on, so a caller sees the same empty list
            // as for a query without rows.
            return {};
        }
        std::vector<std::string> rows;
        // libpq gives an empty string for SQL NULL, so the two can't be told apart in the returned
        // list.
        for (int row = 0; row < PQntuples(result.get()); ++row) rows.emplace_back(PQgetvalue(result.get(), row, 0));
        return rows;
    }

    void run(const std::string &sql) { column(sql); }

private:
    std::unique_ptr<PGconn, decltype(&PQfinish)> connection_{nullptr, &PQfinish};
};

// Each test gets a database, an administrator session and a host process of its own. The tests
// send commands over HTTP through answer and compare the effect with what admin_ reads directly
// from the server.
class PgOverTheBridge : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to stand before the next line, which dereferences the configured server without a
        // check of its own.
        MORVEX_REQUIRE_PG_SERVER();
        server_ = *morvex::testing::pg_server();
        admin_.emplace(server_);
        // Suites run side by side on one server: the names carry this process's id.
        prefix_ = "bridge_" + std::to_string(::getpid());
        // The test's main database carries the bare prefix, for example bridge_4711. Further names
        // add a suffix to it, so they can't collide with it.
        database_ = create_database(prefix_);
        start_host(server_.ca_file);
    }

    // The host goes first, so that it can't open new sessions while its databases are dropped.
    // Databases go before roles, because PostgreSQL refuses to drop a role that still owns
    // something.
    void TearDown() override {
        host_.reset();
        ::unsetenv(root_certificate_variable);
        // GoogleTest runs TearDown even when SetUp stopped early, and then there is no session to
        // clean up with.
        if (!admin_) return;
        // IF EXISTS covers databases a test has already dropped itself, and FORCE ends sessions
        // still attached, which would otherwise make the drop fail.
        for (const auto &name : databases_)
            admin_->run("DROP DATABASE IF EXISTS " + quoted_identifier(name) + " WITH (FORCE)");
        for (const auto &name : roles_) admin_->run("DROP ROLE IF EXISTS " + quoted_identifier(name));
    }

    // verify-full of the host trusts only `root_certificates`.
    void start_host(const std::string &root_certificates) {
        // The old process is gone before the variable changes. Calling this again within a test
        // therefore drops every connection the previous host had open.
        host_.reset();
        ::setenv(root_certificate_variable, root_certificates.c_str(), 1);
        // The variable must be set by now, since the host gets it from the environment it is
        // started in.
        host_.emplace();
    }

    // Records the name for TearDown and returns it, so that a call can stand where the name is
    // needed. The name is recorded even when the statement failed, which the IF EXISTS of the drop
    // tolerates.
    std::string create_database(const std::string &name) {
        admin_->run("CREATE DATABASE " + quoted_identifier(name));
        databases_.push_back(name);
        return name;
    }

    // CREATE ROLE accepts no bound parameters, hence the two kinds of quoting. The password goes
    // in as a literal and the name as an identifier.
    void create_role(const std::string &name, const std::string &password) {
        admin_->run("CREATE ROLE " + quoted_identifier(name) + " LOGIN PASSWORD " + quoted_literal(password));
        roles_.push_back(name);
    }

    // A saved connection to the test server's own database of this test, as the interface sends it.
    json config(const std::string &id, bool ssl = false, bool trust_server_cert = false) const {
        // The two flags choose the TLS mode for PostgreSQL: neither set means prefer, both set
        // mean require, and ssl alone means verify-full. Tests copy this object and overwrite
        // single fields.
        return json{{"id", id},
                    {"name", id},
                    {"db_type", "postgres"},
                    {"host", server_.host},
                    {"port", server_.port},
                    {"user", server_.user},
                    {"password", server_.password},
                    {"database", database_},
                    {"color", ""},
                    {"ssl", ssl},
                    {"trust_server_cert", trust_server_cert}};
    }

    // The answer's JSON when the command succeeded, else its error text.
    std::string answer(const std::string &command, const json &arguments) {
        const auto response = send_once(host_->port(), ipc_request(command, arguments.dump()));
        // A success body is raw JSON text, so a string result arrives with its quotes and a
        // command without a result arrives as the four letters null.
        if (response.result() == http::status::ok) return response.body();
        // A command's own error comes as 400 Bad Request. Another status gets a prefix, so that
        // its body can't be mistaken for an expected error text.
        return response.result() == http::status::bad_request ? response.body() : "status " + response.body();
    }

    // Success answers the connection's id as a JSON string, so connecting "main" gives the word
    // main inside double quotes. A failure gives the plain error text.
    std::string connect(const json &config) { return answer("connect", json{{"config", config}}); }
    // The answer is dropped on purpose: the TLS test also calls this for connections that were
    // refused.
    void disconnect(const std::string &id) { answer("disconnect", json{{"connectionId", id}}); }

    // Polls the server's view until it shows `expected` (backends come and go in the background).
    std::vector<std::string> eventually(const std::vector<std::string> &expected, const std::string &sql,
                                        const std::vector<std::string> &params = {}) {
        // A steady clock keeps the ten-second limit independent of changes to the system time.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The first look comes before any waiting, so a state that already fits returns at once.
        // An expected empty list is therefore also met when nothing has appeared yet.
        auto seen = admin_->column(sql, params);
        // The comparison covers order and number of rows, so a query that can give several
        // different rows needs an ORDER BY.
        while (seen != expected && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen = admin_->column(sql, params);
        }
        // After a timeout the last view is returned instead of a failure being raised here, so the
        // caller's EXPECT_EQ prints what the server really showed.
        return seen;
    }

    // "true" or "false" for each session in `database`, as the server sees its line.
    std::vector<std::string> tls_of_sessions_in(const std::string &database, const std::vector<std::string> &expected) {
        // The administrator session doesn't show up here as long as it is connected to another
        // database, since the join keeps only sessions whose datname is the one asked for.
        return eventually(expected,
                          "SELECT ssl::text FROM pg_stat_ssl JOIN pg_stat_activity USING (pid) WHERE datname = $1",
                          {database});
    }

    morvex::testing::PgServer server_;
    // Optional because it can be opened only once the server's details are known. An empty value
    // also tells TearDown that SetUp didn't get that far.
    std::optional<AdminSession> admin_;
    // Optional so that start_host can end one process and start the next under a different
    // environment.
    std::optional<HostProcess> host_;
    std::string prefix_;
    std::string database_;
    // Everything create_database made, in order of creation, for TearDown to drop.
    std::vector<std::string> databases_;
    // Holds roles made through create_role, and those a test adds by hand when the host creates
    // the role.
    std::vector<std::string> roles_;
};

TEST_F(PgOverTheBridge, EachTlsModeAsTheServerSeesIt) {
    // The tls list has one entry per expected session: one "true" or "false" after a successful
    // connect, empty when the connect must be refused.
    struct Case {
        const char *label;
        json config;
        std::string answer;
        std::vector<std::string> tls;
    };
    // The test server is PostgreSQL throughout. Changing db_type only makes the host treat it as
    // CockroachDB, and there ssl switched off means no TLS at all, not prefer.
    auto cockroach = config("plain", false);
    cockroach["db_type"] = "cockroachdb";
    // The certificate has to match localhost, so this case passes only if the blanks are removed
    // before the name is compared.
    auto by_name = config("by-name", true);
    by_name["host"] = " localhost ";
    const auto refused = [](std::string_view why) {
        return "error occurred while attempting to establish a TLS connection: " + std::string(why);
    };
    // Trusting an unrelated CA: only verify-full looks at the certificate at all.
    start_host(server_.other_ca_file);
    const Case with_another_ca[] = {
        {"prefer", config("prefer"), "\"prefer\"", {"true"}},
        {"require", config("require", true, true), "\"require\"", {"true"}},
        {"CockroachDB without TLS", cockroach, "\"plain\"", {"false"}},
        {"verify-full", config("verify", true), refused("SSL error: certificate verify failed"), {}},
    };
    // Connect, look, disconnect and look again. Only one connection is open at a time, so a
    // session seen in the database belongs to the current case.
    for (const auto &c : with_another_ca) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(connect(c.config), c.answer);
        // The expected list is passed twice, once as the state to wait for and once as the value
        // to compare the final view with.
        EXPECT_EQ(tls_of_sessions_in(database_, c.tls), c.tls);
        disconnect(c.config["id"].get<std::string>());
        // Waits until the session is really gone. A backend that lingered would add its row to the
        // view of the next case.
        EXPECT_EQ(tls_of_sessions_in(database_, {}), std::vector<std::string>{});
    }

    // The same server and database, now with a host that trusts the CA which signed the server's
    // certificate, so what is left to fail is the host name check.
    start_host(server_.ca_file);
    auto by_other_address = config("by-other-address", true);
    by_other_address["host"] = "::ffff:127.0.0.1";
    const Case with_the_servers_ca[] = {
        {"verify-full by name, blanks around it", by_name, "\"by-name\"", {"true"}},
        {"verify-full by an address the certificate does not name",
         by_other_address,
         refused(
             "server certificate for \"127.0.0.1\" (and 1 other name) does not match host name \"::ffff:127.0.0.1\""),
         {}},
    };
    // No second wait is needed in this loop: only the first case opens a session, and the second
    // expects none, so its own look waits for that session to end.
    for (const auto &c : with_the_servers_ca) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(connect(c.config), c.answer);
        EXPECT_EQ(tls_of_sessions_in(database_, c.tls), c.tls);
        disconnect(c.config["id"].get<std::string>());
    }
}

TEST_F(PgOverTheBridge, FailuresNeverShowThePassword) {
    auto wrong_password = config("wrong");
    wrong_password["password"] = "not-the-password";
    // The message may name the user but must hold neither the password that was tried nor a hint
    // of it. The whole text is compared, so anything appended would show.
    EXPECT_EQ(connect(wrong_password),
              "error returned from database: password authentication failed for user \"" + server_.user + "\"");

    // The server names the database when it refuses it, here long after the connection was made:
    // the pool opens a new session once the old one is gone.
    const auto named = create_database(prefix_ + "_" + server_.password);
    // The password is part of the database name, so the server's message would repeat it. With
    // process id 4711 the host has to answer bridge_4711_**** in place of the real name.
    const std::string gone = "error returned from database: database \"" + prefix_ + "_****\" does not exist";
    auto later = config("later");
    later["database"] = named;
    ASSERT_EQ(connect(later), "\"later\"");
    // Two connections reach the database in different ways: "later" has it as its own, while
    // "main" opens a pool for it when a request names it.
    ASSERT_EQ(connect(config("main")), "\"main\"");
    // An ASSERT, because the pool must have worked before the drop. Otherwise the refusal below
    // would be that of a first connection and not of a reopened one.
    ASSERT_NE(answer("list_schemas", json{{"connectionId", "main"}, {"database", named}}).find("public"),
              std::string::npos);
    // FORCE ends the sessions of both pools. TearDown will try the same drop again, which its IF
    // EXISTS allows.
    admin_->run("DROP DATABASE " + quoted_identifier(named) + " WITH (FORCE)");
    // Four ways to the same refusal: the connection's own pool through two commands, the pool
    // named by a request, and a fresh trial connection. Each must mask the password.
    EXPECT_EQ(answer("list_databases", json{{"connectionId", "later"}}), gone);
    EXPECT_EQ(answer("list_schemas", json{{"connectionId", "later"}, {"database", ""}}), gone);
    EXPECT_EQ(answer("list_schemas", json{{"connectionId", "main"}, {"database", named}}), gone);
    EXPECT_EQ(answer("test_connection", json{{"config", later}}), gone);
}

TEST_F(PgOverTheBridge, NamesAndPasswordsThatLookLikeSyntaxAreTakenAsTheyAre) {
    // Each text would go wrong in some spelling of a connection: blanks, quotes, backslashes and
    // key=value pairs in a keyword string, the signs ? @ # : / in a URI, and %41, which URI
    // decoding would turn into A.
    const std::string texts[] = {"sp ace",       "qu'ote",    "dq\"uote", "x host=evil sslmode=disable",
                                 "ques?tion",    "at@sign#x", "ünï©ødé",  "back\\slash",
                                 "col:on/slash", "%41"};
    // Stays open through the loop, so the second half of each round can reach the new database by
    // name from a connection that belongs to another one.
    ASSERT_EQ(connect(config("main")), "\"main\"");
    int index = 0;
    for (const auto &text : texts) {
        SCOPED_TRACE(text);
        // The running number keeps names apart and comes first: the first round gives the suffix
        // "0 sp ace".
        const auto suffix = std::to_string(index++) + " " + text;
        // PostgreSQL cuts identifiers after 63 bytes. With a seven-digit process id the longest
        // name here has 45, so no comparison suffers from a shortened one.
        const auto role = prefix_ + "_r" + suffix;
        const auto password = "pw " + text;
        create_role(role, password);
        const auto database = create_database(prefix_ + "_d" + suffix);
        // Every round uses the id "own" again, which is why it is disconnected before the round
        // ends.
        auto own = config("own");
        own["user"] = role;
        own["password"] = password;
        own["database"] = database;
        ASSERT_EQ(connect(own), "\"own\"");
        // An empty database name stands for the connection's own database.
        EXPECT_EQ(answer("list_schemas", json{{"connectionId", "own"}, {"database", ""}}), R"([{"name":"public"}])");
        // The server's view proves that role and database arrived whole. A text read as syntax
        // would have led to another user, database or host, and the list also demands exactly one
        // session.
        EXPECT_EQ(eventually({role}, "SELECT usename FROM pg_stat_activity WHERE datname = $1", {database}),
                  std::vector<std::string>{role});
        // Has to happen before the second half, which expects the database to hold a session of
        // the server's user alone.
        disconnect("own");
        // A name from a request: the pool of that database, beside the connection's own.
        EXPECT_EQ(answer("list_schemas", json{{"connectionId", "main"}, {"database", database}}),
                  R"([{"name":"public"}])");
        // The name came from a request but the login is still that of "main", so the session
        // belongs to the server's user and no longer to the new role.
        EXPECT_EQ(eventually({server_.user}, "SELECT usename FROM pg_stat_activity WHERE datname = $1", {database}),
                  std::vector<std::string>{server_.user});
    }
}

TEST_F(PgOverTheBridge, AHostMustBeOneServer) {
    // The message repeats the host exactly as it was given, so each refused case is compared with
    // its own spelling.
    const auto not_one = [](std::string_view host) {
        return "error with configuration: the host \"" + std::string(host) +
               "\" is not a single server name or address";
    };
    // The refused hosts are lists, socket paths, abstract sockets and names with parameters
    // attached. Blanks count as empty when nothing else is there and are dropped around a name,
    // but a blank between two addresses makes a list.
    const struct {
        const char *host;
        std::string answer;
    } cases[] = {
        {"", "error with configuration: the host is empty; give the server's name or address"},
        {" \t", "error with configuration: the host is empty; give the server's name or address"},
        {"/tmp", not_one("/tmp")},
        {"127.0.0.1,127.0.0.2", not_one("127.0.0.1,127.0.0.2")},
        {"127.0.0.1 127.0.0.2", not_one("127.0.0.1 127.0.0.2")},
        {"@abstract", not_one("@abstract")},
        {"db?sslmode=disable", not_one("db?sslmode=disable")},
        {" localhost ", "true"},
        {"[::ffff:127.0.0.1]", "true"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        auto each = config("probe");
        each["host"] = c.host;
        // test_connection answers true where connect would answer the id. The configuration uses
        // prefer, so the two accepted spellings needn't match a name in the certificate.
        EXPECT_EQ(answer("test_connection", json{{"config", each}}), c.answer);
    }
}

TEST_F(PgOverTheBridge, PerDatabasePoolsKeepTheFourUsedLast) {
    std::vector<std::string> names;
    // One database more than the number of pools kept, so that the last visit must push one out.
    for (int each = 0; each < 5; ++each) names.push_back(create_database(prefix_ + "_pool" + std::to_string(each)));
    ASSERT_EQ(connect(config("main")), "\"main\"");
    // Either opens the pool of that database or uses the one already open. Both count as a use,
    // which is what decides the pool to be closed.
    const auto browse = [&](int each) {
        EXPECT_EQ(answer("list_schemas", json{{"connectionId", "main"}, {"database", names[each]}}),
                  R"([{"name":"public"}])");
    };
    // The first four visits fill the limit. The second visit to 0 leaves 1 as the one used longest
    // ago, so opening 4 closes 1. Closing by age of opening would have removed 0 instead.
    for (const int each : {0, 1, 2, 3, 0, 4}) browse(each);
    // DISTINCT because a pool may hold more than one session, and ORDER BY because the result is
    // compared position by position.
    const std::string open_pools =
        "SELECT DISTINCT datname FROM pg_stat_activity WHERE datname LIKE $1 ORDER BY datname";
    // In LIKE an underscore matches any one character, so the one before pool is escaped to stand
    // for itself. The test's main database has no such ending and stays out of the result.
    const std::string pattern = prefix_ + "\\_pool%";
    // Database 1 is the one left out. The names differ only in their last digit, so this is also
    // the order the query returns.
    const std::vector<std::string> kept = {names[0], names[2], names[3], names[4]};
    EXPECT_EQ(eventually(kept, open_pools, {pattern}), kept) << "the pool used longest ago was closed";
    disconnect("main");
    EXPECT_EQ(eventually({}, open_pools, {pattern}), std::vector<std::string>{}) << "a disconnect closes every pool";
}

// libpq would take a start-up time zone and date style, another address for the configured host, or a
// service file's keywords from the environment it is started in, over the connection's own settings.
TEST_F(PgOverTheBridge, TheEnvironmentChangesNeitherWhereNorHowItConnects) {
    const std::pair<const char *, const char *> variables[] = {
        {"PGTZ", "Asia/Tokyo"}, {"PGDATESTYLE", "German"}, {"PGHOSTADDR", "127.0.0.1"}, {"PGSERVICE", "elsewhere"}};
    // Set in the test's own process, because the host takes over the environment present when it
    // starts.
    for (const auto &[name, value] : variables) ::setenv(name, value, 1);
    // Replaces the host that SetUp started, which was launched before these variables existed.
    start_host(server_.ca_file);
    // Removed as soon as the host is running, so that later tests in this process, and the
    // administrator sessions they open through libpq, don't see them.
    for (const auto &[name, value] : variables) ::unsetenv(name);

    auto elsewhere = config("elsewhere");
    // Names under .invalid are reserved and don't resolve, so a successful connect could only mean
    // that PGHOSTADDR had replaced the configured host.
    elsewhere["host"] = "db.example.invalid";
    EXPECT_NE(connect(elsewhere), "\"elsewhere\"") << "connected to the address the environment named";
    // Also shows that PGSERVICE is ignored: libpq refuses to connect when it is told to use a
    // service it can't find.
    ASSERT_EQ(connect(config("here")), "\"here\"");
    const auto settings = json::parse(
        answer("execute_query", json{{"request",
                                      {{"connection_id", "here"},
                                       {"database", ""},
                                       {"sql", "SELECT current_setting('TimeZone'), current_setting('DateStyle')"}}}}));
    // Neither Asia/Tokyo nor the German date style may appear in the session.
    EXPECT_EQ(settings.at("rows"), json::parse(R"([["UTC", "ISO, MDY"]])"));
}

// A script may switch the session to another encoding; the server's message then arrives in it, and
// the answer, declared UTF-8, must still be UTF-8.
TEST_F(PgOverTheBridge, AnErrorInAnotherEncodingReachesThePageAsUtf8) {
    ASSERT_EQ(connect(config("latin")), "\"latin\"");
    // chr(233) is é. After the SET the server sends it as the single byte E9, which isn't valid
    // UTF-8 on its own. Both statements go in one request, so the DO block runs under the changed
    // encoding.
    const auto sql = "SET client_encoding = 'LATIN1'; DO $$ BEGIN RAISE EXCEPTION 'caf%', chr(233); END $$";
    // The stray byte becomes U+FFFD, whose UTF-8 form is the three bytes EF BF BD, while the ASCII
    // letters before it stay as they were.
    EXPECT_EQ(answer("execute_query", json{{"request", {{"connection_id", "latin"}, {"database", ""}, {"sql", sql}}}}),
              "error returned from database: caf\xEF\xBF\xBD");
}

// A table page end to end: the catalog's column list, the rows as cells, the count only on request,
// and a refused filter's text.
TEST_F(PgOverTheBridge, TablePagesComeWithTheirColumnsAndTheCountWhenAsked) {
    ASSERT_EQ(connect(config("pages")), "\"pages\"");
    // The ids are inserted out of order and the last row is all NULL but its key, so the order and
    // the nulls of the page below can't come out right by accident.
    const auto created = answer(
        "execute_query",
        json{{"request",
              {{"connection_id", "pages"},
               {"database", database_},
               {"sql", "CREATE TABLE \"Bü cher\" (id int PRIMARY KEY, title text, doc json); "
                       "INSERT INTO \"Bü cher\" VALUES (2, 'b', '[2]'), (1, 'a', '[1]'), (3, NULL, NULL)"}}}});
    ASSERT_EQ(json::parse(created).at("rows_affected"), 3) << created;
    // The sort column is of type json, for which PostgreSQL has no ordering, so a plain ORDER BY
    // on it would be refused. The page has to come back sorted all the same.
    const auto fetch = [&](bool count, const json &filter) {
        return answer("fetch_rows", json{{"request",
                                          {{"connection_id", "pages"},
                                           {"database", database_},
                                           {"schema", "public"},
                                           {"table", "Bü cher"},
                                           {"offset", 1},
                                           {"limit", 5},
                                           {"sort", json::array({{{"column", "doc"}, {"direction", "desc"}}})},
                                           {"filter", filter},
                                           {"count", count}}}});
    };
    // Asking for the count may change total_rows and nothing else, so both rounds share every
    // other expectation.
    for (const bool count : {true, false}) {
        SCOPED_TRACE(count);
        const auto page = json::parse(fetch(count, "id > 0"));
        json names = json::array();
        for (const auto &column : page.at("columns")) names.push_back(column.at("name"));
        EXPECT_EQ(names, json::parse(R"(["id", "title", "doc"])"));
        // PostgreSQL puts NULLs first in descending order, giving 3, 2, 1. Offset 1 skips row 3,
        // and the limit of 5 is more than the two rows left. The json cells arrive as text.
        EXPECT_EQ(page.at("rows"), json::parse(R"([[2, "b", "[2]"], [1, "a", "[1]"]])"));
        // The total is that of all rows the filter matches, 3, and not of the two on the page. A
        // count that wasn't asked for is reported as -1.
        EXPECT_EQ(page.at("total_rows"), count ? 3 : -1);
        EXPECT_EQ(page.at("offset"), 1);
        EXPECT_EQ(page.at("limit"), 5);
    }
    // The text lacks the prefix that marks the server's own errors: the filter is turned down by
    // the program and not by PostgreSQL.
    EXPECT_EQ(fetch(true, "id > 0; DROP TABLE x"), "Filter rejected: statement terminator (`;`)");
}

// The catalog commands reach the driver's listings and answer their records as the page reads them.
TEST_F(PgOverTheBridge, CatalogListingsAnswerTheirRecords) {
    ASSERT_EQ(connect(config("catalog")), "\"catalog\"");
    // The real name holds one double quote. In the SQL below it is doubled, while the commands get
    // it as it is and have to quote it themselves.
    const std::string schema = "Sch ö\"q";
    // Setting search_path lets the remaining statements use bare names and still land in the new
    // schema, provided they all run in the same session.
    const auto setup = answer("execute_query",
                              json{{"request",
                                    {{"connection_id", "catalog"},
                                     {"database", database_},
                                     {"sql", "CREATE SCHEMA \"Sch ö\"\"q\"; SET search_path = \"Sch ö\"\"q\";"
                                             "CREATE TABLE parent (id serial PRIMARY KEY, label varchar(20));"
                                             "CREATE TABLE \"kid \"\"1\"\"\" (id int PRIMARY KEY, "
                                             "parent_id int REFERENCES parent (id) ON DELETE CASCADE);"
                                             "CREATE UNIQUE INDEX \"kid idx\" ON \"kid \"\"1\"\"\" (parent_id)"}}}});
    ASSERT_EQ(setup.find("error"), std::string::npos) << setup;
    const auto listing = [&](const char *command, const std::string &table) {
        json arguments{{"connectionId", "catalog"}, {"database", database_}, {"schema", schema}};
        // Commands on a whole schema are sent without the key, not with an empty table name.
        if (!table.empty()) arguments["table"] = table;
        const auto text = answer(command, arguments);
        // An error text isn't JSON. The parser is told not to throw, and the text is wrapped as a
        // JSON string, so a failed command shows its message in the comparison.
        return json::parse(text, nullptr, false).is_discarded() ? json(text) : json::parse(text);
    };

    auto tables = listing("list_tables", "");
    ASSERT_EQ(tables.size(), 2U) << tables.dump();
    // Sizes and row estimates depend on the server, so only their type is checked. They are then
    // set to null, which lets the rest of each record be compared as a whole.
    for (auto &table : tables) {
        EXPECT_TRUE(table.at("total_bytes").is_number()) << table.dump();
        EXPECT_TRUE(table.at("row_count_estimate").is_number()) << table.dump();
        table["total_bytes"] = table["row_count_estimate"] = nullptr;
    }
    const auto table = [&](const char *name) {
        return json{{"name", name},
                    {"schema", schema},
                    {"table_type", "BASE TABLE"},
                    {"row_count_estimate", nullptr},
                    {"parent_table", nullptr},
                    {"partition_strategy", nullptr},
                    {"partition_bound", nullptr},
                    {"is_default_partition", nullptr},
                    {"total_bytes", nullptr}};
    };
    // The listing is ordered by table name, and the name comes back with its quotes undoubled.
    EXPECT_EQ(tables, json::array({table("kid \"1\""), table("parent")}));

    // The default names the sequence with its schema, as PostgreSQL does when the schema isn't on
    // the search path, so the setup's SET must not reach the listing session. The raw strings use
    // the delimiter j because the JSON itself contains a parenthesis followed by a quote.
    EXPECT_EQ(listing("list_columns", "parent"),
              json::parse(R"j([{"name":"id","data_type":"integer","is_nullable":false,"is_primary_key":true,)j"
                          R"j("default_value":"nextval('\"Sch ö\"\"q\".parent_id_seq'::regclass)",)j"
                          R"j("ordinal_position":1,"is_auto_generated":true},)j"
                          R"j({"name":"label","data_type":"character varying(20)","is_nullable":true,)j"
                          R"j("is_primary_key":false,"default_value":null,"ordinal_position":2,)j"
                          R"j("is_auto_generated":false}])j"));
    // The index behind the primary key is listed beside the one created by hand, and both names
    // keep their odd characters.
    EXPECT_EQ(listing("list_indexes", "kid \"1\""),
              json::parse(R"j([{"name":"kid \"1\"_pkey","columns":["id"],"is_unique":true,"index_type":"btree"},)j"
                          R"j({"name":"kid idx","columns":["parent_id"],"is_unique":true,"index_type":"btree"}])j"));
    EXPECT_EQ(listing("list_foreign_keys", "kid \"1\""),
              json::parse(R"j([{"name":"kid \"1\"_parent_id_fkey","column":"parent_id","referenced_table":"parent",)j"
                          R"j("referenced_column":"id","on_delete":"CASCADE","on_update":"NO ACTION"}])j"));
    // The same constraint seen from the referenced table: the record now names the referencing
    // schema, table and column. ON UPDATE wasn't given, so it reads NO ACTION.
    EXPECT_EQ(listing("list_referenced_by", "parent"),
              json::parse(R"j([{"constraint_name":"kid \"1\"_parent_id_fkey","referencing_schema":"Sch ö\"q",)j"
                          R"j("referencing_table":"kid \"1\"","referencing_column":"parent_id",)j"
                          R"j("referenced_column":"id","on_delete":"CASCADE","on_update":"NO ACTION"}])j"));
}

// The routine, trigger and schema-graph commands reach the driver and answer their records.
TEST_F(PgOverTheBridge, RoutinesTriggersAndSchemaGraphAnswerTheirRecords) {
    ASSERT_EQ(connect(config("routines")), "\"routines\"");
    const std::string schema = "Gräph ö\"q";
    // The view is there to be left out of the schema graph, and the function with umlauts to show
    // that names other than ASCII survive. The trigger fires on two events to produce two records.
    const auto setup = answer(
        "execute_query",
        json{{"request",
              {{"connection_id", "routines"},
               {"database", database_},
               {"sql", "CREATE SCHEMA \"Gräph ö\"\"q\"; SET search_path = \"Gräph ö\"\"q\";"
                       "CREATE TABLE parent (id int PRIMARY KEY);"
                       "CREATE TABLE \"kid \"\"1\"\"\" (id int, parent_id int REFERENCES parent (id));"
                       "CREATE VIEW kids AS SELECT id FROM \"kid \"\"1\"\"\";"
                       "CREATE FUNCTION \"größer\"(int) RETURNS int LANGUAGE sql AS 'SELECT $1 + 1';"
                       "CREATE FUNCTION stamp() RETURNS trigger LANGUAGE plpgsql AS 'BEGIN RETURN NEW; END';"
                       "CREATE TRIGGER \"on write\" AFTER INSERT OR UPDATE ON \"kid \"\"1\"\"\" "
                       "FOR EACH ROW EXECUTE FUNCTION stamp()"}}}});
    ASSERT_EQ(setup.find("error"), std::string::npos) << setup;
    const auto listing = [&](const char *command, std::optional<std::string> table) {
        json arguments{{"connectionId", "routines"}, {"database", database_}, {"schema", schema}};
        if (table) arguments["table"] = *table;
        const auto text = answer(command, arguments);
        return json::parse(text, nullptr, false).is_discarded() ? json(text) : json::parse(text);
    };

    // The return type is PostgreSQL's internal name, int4, whereas the column listing of the test
    // above spells the same type as integer.
    EXPECT_EQ(listing("list_functions", std::nullopt),
              json::parse(R"j([{"name":"größer","schema":"Gräph ö\"q","return_type":"int4","language":"sql",)j"
                          R"j("kind":"function"},{"name":"stamp","schema":"Gräph ö\"q","return_type":"trigger",)j"
                          R"j("language":"plpgsql","kind":"function"}])j"));
    auto triggers = listing("list_triggers", "kid \"1\"");
    // One record per event; the events of one trigger come in the server's order.
    ASSERT_EQ(triggers.size(), 2U) << triggers.dump();
    // Puts INSERT first, so the comparison below holds whichever event the server listed first.
    if (triggers[0].at("event") == "UPDATE") std::swap(triggers[0], triggers[1]);
    EXPECT_EQ(triggers,
              json::parse(R"j([{"name":"on write","table_name":"kid \"1\"","event":"INSERT","timing":"AFTER"},)j"
                          R"j({"name":"on write","table_name":"kid \"1\"","event":"UPDATE","timing":"AFTER"}])j"));

    auto graph = listing("get_schema_graph", std::nullopt);
    // Two entries for three relations: the view isn't part of the graph. The tables come in name
    // order, so index 0 is the kid table and index 1 the parent.
    ASSERT_EQ(graph.size(), 2U) << graph.dump();
    EXPECT_EQ(graph[0].at("table").at("name"), "kid \"1\"");
    EXPECT_EQ(graph[0].at("table").at("schema"), schema);
    EXPECT_EQ(graph[0].at("columns").size(), 2U);
    EXPECT_EQ(graph[0].at("foreign_keys"),
              json::parse(R"j([{"name":"kid \"1\"_parent_id_fkey","column":"parent_id","referenced_table":"parent",)j"
                          R"j("referenced_column":"id","on_delete":"NO ACTION","on_update":"NO ACTION"}])j"));
    EXPECT_EQ(graph[1].at("table").at("name"), "parent");
    EXPECT_EQ(graph[1].at("columns").at(0).at("is_primary_key"), true);
    // A table without foreign keys answers an empty array and not null.
    EXPECT_EQ(graph[1].at("foreign_keys"), json::array());
}

// Explain and the statement check answer their records; neither runs the statement.
TEST_F(PgOverTheBridge, ExplainAndValidationAnswerTheirRecordsWithoutRunningTheStatement) {
    ASSERT_EQ(connect(config("plans")), "\"plans\"");
    // Two connections to one database: the second takes the host's CockroachDB path although the
    // server is PostgreSQL, so both kinds of answer can be tested against the same table.
    auto cockroach = config("plans-cockroach");
    cockroach["db_type"] = "cockroachdb";
    ASSERT_EQ(connect(cockroach), "\"plans-cockroach\"");
    const auto request = [&](const char *connection, const std::string &sql) {
        return json{{"request", {{"connection_id", connection}, {"database", database_}, {"sql", sql}}}};
    };
    const auto setup = answer("execute_query",
                              request("plans", "CREATE TABLE kept (id int); INSERT INTO kept VALUES (1)"));
    ASSERT_EQ(setup.find("error"), std::string::npos) << setup;
    // A fresh count at each call. It is read after all the DELETE texts have been sent, so a
    // single one that ran would turn 1 into 0.
    const auto kept_rows = [&] {
        return json::parse(answer("execute_query", request("plans", "SELECT count(*)::int FROM kept"))).at("rows");
    };

    auto plan = json::parse(answer("explain_query", request("plans", "SELECT id FROM kept WHERE id > 0")));
    EXPECT_TRUE(plan.at("execution_time_ms").is_number_unsigned()) << plan.dump();
    EXPECT_TRUE(plan.at("raw_text").get<std::string>().starts_with("[\n  {\n    \"Plan\": {")) << plan.dump();
    const auto &scan = plan.at("plan");
    EXPECT_EQ(scan.at("node_type"), "Seq Scan");
    EXPECT_EQ(scan.at("relation"), "kept");
    EXPECT_EQ(scan.at("filter"), "(id > 0)");
    // Actual row counts exist only when the statement was executed, so null shows that it was
    // merely planned.
    EXPECT_EQ(scan.at("rows_actual"), nullptr);
    EXPECT_EQ(scan.at("children"), json::array());

    // One line of text plan under the one node.
    auto lines = json::parse(answer("explain_query", request("plans-cockroach", "SELECT id FROM kept")));
    EXPECT_TRUE(lines.at("raw_text").get<std::string>().starts_with("Seq Scan on kept  (cost=")) << lines.dump();
    EXPECT_EQ(lines.at("raw_text").get<std::string>().find('\n'), std::string::npos) << lines.dump();
    // The text plan isn't taken apart into nodes: it is carried whole in raw_text, under a node
    // with a fixed label.
    EXPECT_EQ(lines.at("plan").at("node_type"), "CockroachDB Plan");
    // Put after the word EXPLAIN, this text would read EXPLAIN analyze delete and run the delete.
    // The leading comment and the lower case must not hide the word from the check.
    EXPECT_EQ(answer("explain_query", request("plans-cockroach", "/* c */ analyze delete from kept")),
              "This text cannot be explained without running it: it begins with ANALYZE, ANALYSE, EXPLAIN or an "
              "option list in parentheses, which would make the server execute the statement. Explain the statement "
              "itself.");
    // Here the server itself refuses: a prepared statement can hold one command, so the DELETE
    // behind the semicolon is never reached.
    EXPECT_EQ(answer("explain_query", request("plans", "SELECT 1; DELETE FROM kept")),
              "error returned from database: cannot insert multiple commands into a prepared statement");

    // null means that nothing is wrong with the statement. The DELETE is valid and would empty the
    // table if it were run, which the count at the end rules out.
    EXPECT_EQ(answer("validate_query", request("plans", "DELETE FROM kept")), "null");
    // The position counts characters from 1: SELECT and a blank take 7, the quoted é 3, a blank 1,
    // FROM and a blank 5, so the name starts at 17. Counted in bytes it would be 18, as é takes
    // two.
    EXPECT_EQ(answer("validate_query", request("plans-cockroach", "SELECT 'é' FROM missing_table")),
              R"({"message":"relation \"missing_table\" does not exist","position":17})");
    EXPECT_EQ(answer("validate_query", request("plans", " ")), R"({"message":"Empty query","position":null})");
    EXPECT_EQ(kept_rows(), json::parse("[[1]]"));
}

// The table structure commands reach the driver: each answers null, get_ddl its text, and a refused
// column type its message with nothing created.
TEST_F(PgOverTheBridge, TableStructureCommandsAnswerNullOrTheirText) {
    ASSERT_EQ(connect(config("ddl")), "\"ddl\"");
    // Takes the fields by value and adds the parts every request here shares, so each call lists
    // only what is special to it.
    const auto request = [&](json fields) {
        fields["connection_id"] = "ddl";
        fields["database"] = database_;
        fields["schema"] = "Sch ö\"q";
        return json{{"request", fields}};
    };
    ASSERT_EQ(
        answer("execute_query",
               json{{"request",
                     {{"connection_id", "ddl"}, {"database", database_}, {"sql", "CREATE SCHEMA \"Sch ö\"\"q\""}}}})
            .find("error"),
        std::string::npos);
    const json key = {{"name", "id"},
                      {"data_type", "integer"},
                      {"is_nullable", false},
                      {"is_primary_key", true},
                      {"default_value", nullptr}};
    // Pasted into CREATE TABLE as it stands, this type would close the column list and start a
    // second statement.
    const json bad = {{"name", "c"},
                      {"data_type", "int); DROP TABLE x"},
                      {"is_nullable", true},
                      {"is_primary_key", false},
                      {"default_value", nullptr}};

    // The valid key column comes first, so the refusal must cover the whole table and not only the
    // column at fault.
    EXPECT_EQ(answer("create_table", request({{"table_name", "Tä;--"}, {"columns", {key, bad}}})),
              "Invalid character in data type for column c");
    // The same name works now, which it couldn't if the refused attempt had left a table behind.
    // Unquoted, the name would end the statement and start a comment.
    EXPECT_EQ(answer("create_table", request({{"table_name", "Tä;--"}, {"columns", {key}}})), "null");
    // The operations are applied in order. The column is added after the rename, so it has to go
    // to "neu", although the request still names the old table.
    EXPECT_EQ(answer("alter_table",
                     request({{"table_name", "Tä;--"},
                              {"operations", json::parse(R"j([{"op":"rename_table","new_name":"neu"},)j"
                                                         R"j({"op":"add_column","column":{"name":"n","data_type":)j"
                                                         R"j("varchar(5)","is_nullable":true,"is_primary_key":false,)j"
                                                         R"j("default_value":"'a'"}}])j")}})),
              "null");
    // The text is built from the catalog and not from what was sent: varchar(5) comes back as
    // character varying(5), and the default carries the cast PostgreSQL stores with it.
    EXPECT_EQ(json::parse(answer("get_ddl", request({{"object_name", "neu"}, {"object_type", "TABLE"}}))),
              "CREATE TABLE \"Sch ö\"\"q\".\"neu\" (\n    \"id\" integer NOT NULL,\n"
              "    \"n\" character varying(5) DEFAULT 'a'::character varying,\n    PRIMARY KEY (\"id\")\n);");
    EXPECT_EQ(answer("truncate_table", request({{"table_name", "neu"}})), "null");
    // The object type is accepted in lower case here and in upper case by the get_ddl request
    // above.
    EXPECT_EQ(answer("drop_object", request({{"object_name", "neu"}, {"object_type", "table"}})), "null");
    // pg_class lists indexes as well as tables, so zero means that the table is gone under both
    // its names and that its primary key index went with it.
    EXPECT_EQ(admin_->column("SELECT count(*)::text FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                             "WHERE n.nspname = 'Sch ö\"q'"),
              std::vector<std::string>{"0"});
}

// The change-set and import commands reach the driver: a saved change set answers null, an import
// its row count, and a change set that matches no row its message with nothing kept.
TEST_F(PgOverTheBridge, ChangeSetsAndImportsAnswerTheirResults) {
    ASSERT_EQ(connect(config("writes")), "\"writes\"");
    const auto setup = answer(
        "execute_query",
        json{{"request",
              {{"connection_id", "writes"},
               {"database", database_},
               {"sql", "CREATE SCHEMA \"Wr ö\"\"q\"; CREATE TABLE \"Wr ö\"\"q\".items (id int PRIMARY KEY, "
                       "\"na\"\"me\" text); INSERT INTO \"Wr ö\"\"q\".items VALUES (1, 'one'), (2, 'two')"}}}});
    ASSERT_EQ(setup.find("error"), std::string::npos) << setup;
    // One call carries all three kinds of change, so the tests can send them together or leave two
    // of them empty.
    const auto changes = [&](json updates, json inserts, json deletes) {
        return answer("apply_changes", json{{"changes",
                                             {{"connection_id", "writes"},
                                              {"database", database_},
                                              {"schema", "Wr ö\"q"},
                                              {"table", "items"},
                                              {"updates", std::move(updates)},
                                              {"inserts", std::move(inserts)},
                                              {"deletes", std::move(deletes)}}}});
    };
    // A row is found by pairs of column name and value, here id = 1. The new value holds a single
    // quote and the column name a double one, so both kinds of quoting are exercised.
    const auto update = json::array({{{"row_index", 0},
                                      {"column_name", "na\"me"},
                                      {"old_value", "one"},
                                      {"new_value", "O'Brien"},
                                      {"primary_key_values", json::array({json::array({"id", 1})})}}});
    const auto insert = json::array(
        {{{"values", json::array({json::array({"id", 3}), json::array({"na\"me", "thr'ee"})})}}});
    // An update of row 1, an insert of row 3 and a delete of row 2 in a single change set. The
    // result is looked at once, at the end of the test.
    EXPECT_EQ(changes(update, insert, json::array({{{"primary_key_values", json::array({json::array({"id", 2})})}}})),
              "null");
    // No row has id 7. The key is sent as a string, and the message shows it in quotes, just as it
    // came.
    EXPECT_EQ(changes(json::array(), json::array(),
                      json::array({{{"primary_key_values", json::array({json::array({"id", "7"})})}}})),
              "Cannot delete row (id = \"7\"): no matching row was found. It may have been changed or deleted "
              "concurrently; refresh and try again. No changes were saved.");

    // The answer is the number of rows imported. The JSON null in the second row has to be stored
    // as SQL NULL, which the last query shows.
    EXPECT_EQ(
        answer("import_data", json{{"request",
                                    {{"connection_id", "writes"},
                                     {"database", database_},
                                     {"schema", "Wr ö\"q"},
                                     {"table", "items"},
                                     {"columns", {"id", "na\"me"}},
                                     {"rows", json::array({json::array({10, "ten"}), json::array({11, nullptr})})}}}}),
        "2");
    const auto rows = json::parse(
        answer("execute_query", json{{"request",
                                      {{"connection_id", "writes"},
                                       {"database", database_},
                                       {"sql", "SELECT id, \"na\"\"me\" FROM \"Wr ö\"\"q\".items ORDER BY id"}}}}));
    // Row 1 was changed, row 2 deleted, row 3 inserted, and rows 10 and 11 imported. The failed
    // delete left no trace.
    EXPECT_EQ(rows.at("rows"), json::parse(R"([[1, "O'Brien"], [3, "thr'ee"], [10, "ten"], [11, null]])"));
}

// The monitoring commands reach the driver: the session list shows a statement the connection runs
// and cancel_query naming that run stops it (answering null), one naming no run stops nothing and
// says so, a pid the driver cannot read answers its message, and
// the locks, settings and statistics answer their records.
TEST_F(PgOverTheBridge, MonitoringCommandsAnswerTheirRecords) {
    ASSERT_EQ(connect(config("watch")), "\"watch\"");
    // Connects to the same PostgreSQL server, which shows how the CockroachDB forms of the
    // commands behave and lets them fail in a known way.
    auto cockroach = config("watch-cockroach");
    cockroach["db_type"] = "cockroachdb";
    ASSERT_EQ(connect(cockroach), "\"watch-cockroach\"");
    const auto request = [](const std::string &id, json fields = json::object()) {
        fields["connection_id"] = id;
        return json{{"request", fields}};
    };

    // The text is matched whole in pg_stat_activity. The looking query gets it as a parameter, so
    // its own text differs and it doesn't find itself.
    const std::string sleep = "SELECT pg_sleep(30) AS watched";
    // Written by the sleeper thread and read only after the join, so it needs no lock.
    std::string slept;
    std::thread sleeper([&] {
        slept = answer("execute_query",
                       json{{"request", {{"connection_id", "watch"}, {"database", database_}, {"sql", sleep}}}});
    });
    // No ASSERT until the sleeper is joined: it ends when its statement is cancelled.
    const bool started = eventually({"1"}, "SELECT count(*)::text FROM pg_stat_activity WHERE query = $1", {sleep}) ==
                         std::vector<std::string>{"1"};
    // Without a started statement there is no row to take a pid from, and the placeholder lets the
    // following checks fail with a readable value.
    const auto pid = started ? admin_->column("SELECT pid::text FROM pg_stat_activity WHERE query = $1", {sleep}).at(0)
                             : std::string("never started");
    const auto sessions = json::parse(answer("get_server_activity", request("watch")));
    // Starts as an empty object and not as null, because value() can be asked for a default only
    // on an object.
    json watched = json::object();
    for (const auto &session : sessions)
        if (session.at("pid") == pid) watched = session;
    // The defaults turn a session that wasn't found into ordinary mismatches, and the whole list
    // is printed with them.
    EXPECT_EQ(watched.value("query", ""), sleep) << sessions.dump();
    EXPECT_EQ(watched.value("database", ""), database_);
    EXPECT_EQ(watched.value("state", ""), "active");
    EXPECT_TRUE(watched.contains("duration_ms") && watched.at("duration_ms").is_number()) << watched.dump();
    ASSERT_TRUE(watched.contains("query_start") && watched.at("query_start").is_string()) << watched.dump();
    // The start time tells this run apart from a later statement of the same session, which would
    // have the same pid.
    const std::string run_start = watched.at("query_start");

    // A blank before the number is refused, while the plus sign sent further down is accepted.
    EXPECT_EQ(answer("cancel_query", request("watch", {{"pid", " " + pid}})), "invalid digit found in string");
    // A CockroachDB connection names sessions by hexadecimal id and cancels with CANCEL QUERIES,
    // which PostgreSQL refuses.
    EXPECT_EQ(answer("cancel_query", request("watch-cockroach", {{"pid", "-1"}})),
              "Invalid session id: a CockroachDB session is named by hexadecimal digits, as the session list "
              "shows it.");
    // The error shows which statement was sent. PostgreSQL doesn't know CANCEL, so the sleeping
    // statement goes on and is still there for the next two attempts.
    EXPECT_EQ(answer("cancel_query", request("watch-cockroach", {{"pid", pid}})),
              "error returned from database: syntax error at or near \"CANCEL\"");
    // Without the start time no run is named, so the right pid alone cancels nothing.
    EXPECT_EQ(answer("cancel_query", request("watch", {{"pid", pid}})),
              "The session's statement has changed since you chose it; nothing was cancelled.");
    // Now pid and start time name the same run, and the command answers null. This is the call
    // that lets the sleeper finish.
    EXPECT_EQ(answer("cancel_query", request("watch", {{"pid", "+" + pid}, {"query_start", run_start}})), "null");
    // Returns soon after the cancel. Had it not worked, the join would wait for the rest of the 30
    // seconds and the text below would differ.
    sleeper.join();
    EXPECT_EQ(slept, "error returned from database: canceling statement due to user request");

    const auto locks = answer("get_locks", request("watch-cockroach"));
    // The raw text is checked before parsing, because the parsed object sorts its keys and would
    // no longer show that pid comes first.
    EXPECT_TRUE(locks.starts_with(R"([{"pid":)")) << locks;
    const auto lock = json::parse(locks).at(0);
    EXPECT_EQ(lock.size(), 10u) << lock.dump();
    EXPECT_TRUE(lock.at("pid").is_string()) << "whole, whatever its size: " << lock.dump();
    EXPECT_TRUE(lock.at("granted").is_boolean() && lock.at("relation").is_string()) << lock.dump();

    for (const char *id : {"watch", "watch-cockroach"}) {
        // Stays null when the setting isn't in the list, and the comparison then shows null in
        // place of the record.
        json work_mem;
        for (const auto &setting : json::parse(answer("get_server_config", request(id))))
            if (setting.at("name") == "work_mem") work_mem = setting;
        // The parsed object prints its keys in alphabetical order, so this compares the fields and
        // their values but not the order they were sent in.
        EXPECT_EQ(work_mem.dump(),
                  R"({"category":"Resource Usage / Memory","context":"user","description":"Sets the maximum memory )"
                  R"(to be used for query workspaces.","name":"work_mem","pending_restart":false,)"
                  R"("set_by_program":false,"setting":"4096","source":"default","unit":"kB"})")
            << id;
    }

    // The test's database has no pg_stat_statements; CockroachDB never has statistics.
    EXPECT_EQ(answer("get_query_stats", request("watch")),
              R"({"available":false,"kind":"pg_stat_statements_missing","message":"The pg_stat_statements )"
              R"(extension is not installed. To enable it:\n\n1. Add to postgresql.conf:\n   )"
              R"(shared_preload_libraries = 'pg_stat_statements'\n\n2. Restart PostgreSQL\n\n3. Run in your )"
              R"(database:\n   CREATE EXTENSION pg_stat_statements;","entries":[]})");
    // The connection's kind decides this answer and not the server, since both connections lead to
    // the same database. The raw text is compared, so the order of the keys counts too.
    EXPECT_EQ(answer("get_query_stats", request("watch-cockroach")),
              R"({"available":false,"kind":"engine_unsupported","message":"Query statistics )"
              R"((pg_stat_statements) are not available in CockroachDB. Use the CockroachDB Admin UI for )"
              R"(query insights.","entries":[]})");
}

// The statistics and role commands reach the driver: the snapshot and a table's figures answer
// their records, a missing table its message, and a role is created, listed, altered and dropped,
// its password stored as a verifier.
TEST_F(PgOverTheBridge, StatisticsAndRolesAnswerTheirRecords) {
    ASSERT_EQ(connect(config("stats")), "\"stats\"");
    // PostgreSQL refuses VACUUM inside a transaction block, so this setup succeeds only if the
    // three statements aren't wrapped in one. ANALYZE makes the row estimate exact.
    const auto setup = answer("execute_query",
                              json{{"request",
                                    {{"connection_id", "stats"},
                                     {"database", database_},
                                     {"sql", "CREATE TABLE counted (id int PRIMARY KEY); INSERT INTO counted "
                                             "SELECT generate_series(1, 30); VACUUM ANALYZE counted"}}}});
    ASSERT_EQ(setup.find("error"), std::string::npos) << setup;

    // Parsed keeping the answer's key order, which is the record's wire order.
    const auto snapshot = nlohmann::ordered_json::parse(
        answer("get_database_stats", json{{"request", {{"connection_id", "stats"}}}}));
    std::vector<std::string> keys;
    for (const auto &[key, field] : snapshot.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"active_connections", "idle_connections", "idle_in_transaction",
                                              "total_connections", "xact_commit", "xact_rollback", "tup_inserted",
                                              "tup_updated", "tup_deleted", "tup_fetched", "blks_read", "blks_hit",
                                              "timestamp_ms"}));
    // At least one, because the session taking the snapshot is itself active while it does so.
    EXPECT_GE(snapshot.at("active_connections").get<std::int64_t>(), 1);
    EXPECT_GT(snapshot.at("xact_commit").get<std::int64_t>(), 0);
    // Milliseconds since 1970. A value in seconds would be about a thousand times smaller and fail
    // here.
    EXPECT_GT(snapshot.at("timestamp_ms").get<double>(), 1.7e12);

    const auto table_stats = [&](const std::string &table) {
        return answer("get_table_stats",
                      json{{"connectionId", "stats"}, {"database", database_}, {"schema", "public"}, {"table", table}});
    };
    const auto counted = json::parse(table_stats("counted"));
    EXPECT_EQ(counted.at("table_name"), "counted");
    // The planner's estimate, which is exactly 30 right after ANALYZE has read the whole small
    // table.
    EXPECT_EQ(counted.at("row_count"), 30);
    EXPECT_EQ(counted.at("live_tuples"), 30);
    EXPECT_EQ(counted.at("data_size"), "8192 bytes");  // thirty keys fill one page
    EXPECT_TRUE(counted.at("last_vacuum").is_string());
    // The name is matched with its case, so Counted isn't the table counted.
    EXPECT_EQ(table_stats("Counted"), "Table public.Counted not found");

    // The capital R would be folded to lower case if the host sent the name without quotes, and
    // the role would then not be found under this name.
    const std::string role = prefix_ + "_Role";
    // Registered before the host creates it, so TearDown removes the role even if the test stops
    // before its own drop.
    roles_.push_back(role);
    const auto role_request = [&](json fields) {
        fields["connection_id"] = "stats";
        fields["name"] = role;
        return json{{"request", fields}};
    };
    EXPECT_EQ(answer("create_role", role_request({{"password", "bridge secret"},
                                                  {"is_superuser", false},
                                                  {"can_login", true},
                                                  {"can_create_db", true},
                                                  {"can_create_role", false},
                                                  {"connection_limit", 4},
                                                  {"valid_until", nullptr}})),
              "null");
    // Reads the list afresh at each call and gives the role's record, or null when it isn't
    // listed. The later checks use both outcomes.
    const auto listed = [&] {
        for (const auto &entry : json::parse(answer("list_roles", json{{"connectionId", "stats"}}))) {
            if (entry.at("name") == role) return entry;
        }
        return json();
    };
    EXPECT_EQ(listed(), json::parse(R"({"name":")" + role +
                                    R"(","is_superuser":false,"can_login":true,)"
                                    R"("can_create_db":true,"can_create_role":false,"is_replication":false,)"
                                    R"("connection_limit":4,"valid_until":null,"member_of":[]})"));
    // The first 19 characters are the method and the iteration count. What follows holds a random
    // salt and differs from run to run.
    EXPECT_EQ(admin_->column("SELECT left(rolpassword, 19) FROM pg_authid WHERE rolname = $1", {role}),
              std::vector<std::string>{"SCRAM-SHA-256$4096:"});
    // A null field means leave as it is: the login right is taken away, while the connection limit
    // must still be 4 afterwards.
    EXPECT_EQ(answer("alter_role", role_request({{"can_login", false}, {"connection_limit", nullptr}})), "null");
    EXPECT_EQ(listed().at("can_login"), false);
    EXPECT_EQ(listed().at("connection_limit"), 4);
    EXPECT_EQ(answer("drop_role", role_request({})), "null");
    // A null record means that the role is no longer listed.
    EXPECT_EQ(listed(), json());
}

}  // namespace
}  // namespace morvex::test_host::blackbox
