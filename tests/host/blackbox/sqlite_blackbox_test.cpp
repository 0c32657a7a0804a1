// A SQLite file driven end to end through the command bridge: connect, run and cancel scripts,
// browse and edit a table, as the interface does it. Everything goes over HTTP to the real host.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "host_process.hpp"
#include "http_client.hpp"

namespace morvex::test_host::blackbox {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// Each test sends commands to a HostProcess through send_once and compares the status and body of
// the answer. The base fixture makes a temporary directory and a connect body for a database file
// in it; the derived fixtures add request builders for table names and for other connections. A
// test has to connect before it uses a connection id, and it creates its tables by script, since
// the database file starts out absent. Successful commands go through ok(), which parses JSON,
// while failures are compared as plain text. Cancel tests run the slow script on a second thread
// and stop it by request id.
class SqliteOverTheBridge : public ::testing::Test {
protected:
    // Only builds the connect body; nothing is sent here, so a test can still choose when to
    // connect or use a different config.
    void SetUp() override {
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string and directory_ can only be taken from it after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "morvex-bridge-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        const std::string database = (directory_ / "shop.db").string();
        // The directory is new, so shop.db does not exist yet; mode=rwc lets SQLite create it on
        // opening.
        connect_body_ = json{{"config",
                              {{"id", "shop"},
                               {"name", "shop"},
                               {"db_type", "sqlite"},
                               {"host", ""},
                               {"port", 0},
                               {"user", ""},
                               {"password", ""},
                               {"database", "sqlite:" + database + "?mode=rwc"},
                               {"color", ""},
                               {"ssl", false}}}};
    }
    // GoogleTest calls this even after a fatal failure in SetUp; directory_ is then empty and
    // remove_all has nothing to delete. The error_code overload keeps a failed removal from
    // throwing out of the fixture.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // The JSON answer of a command that must succeed.
    json ok(const std::string &command, const json &arguments) {
        const auto response = send_once(host_.port(), ipc_request(command, arguments.dump()));
        EXPECT_EQ(response.result(), http::status::ok) << command << ": " << response.body();
        // A failed command yields null instead of parsing an error text that is not JSON. Callers
        // that expect null, such as the disconnect check, still fail then, because the EXPECT
        // above has already recorded the failure.
        return response.result() == http::status::ok ? json::parse(response.body()) : json();
    }
    // Runs a script on the "shop" connection. A null request_id leaves the key out of the request
    // altogether; it is not sent as null.
    json query(const std::string &sql, const json &request_id = nullptr) {
        json request{{"connection_id", "shop"}, {"database", ""}, {"sql", sql}};
        if (!request_id.is_null()) request["request_id"] = request_id;
        return ok("execute_query", json{{"request", request}});
    }
    // Sorting by id fixes the row order, so callers can compare the page with a literal list. The
    // limit of 10 exceeds the row counts used here, so one page holds the whole table.
    json page() {
        return ok("fetch_rows", json{{"request",
                                      {{"connection_id", "shop"},
                                       {"database", "main"},
                                       {"schema", "main"},
                                       {"table", "items"},
                                       {"offset", 0},
                                       {"limit", 10},
                                       {"sort", json::array({{{"column", "id"}, {"direction", "asc"}}})},
                                       {"filter", nullptr}}}});
    }

    // GoogleTest constructs the fixture anew for each test, so every test has its own HostProcess
    // object, built before SetUp runs and destroyed after TearDown.
    HostProcess host_;
    std::filesystem::path directory_;
    json connect_body_;
};

TEST_F(SqliteOverTheBridge, ScriptsRunAndCancel) {
    // Connect answers with the id from the config, which later requests pass as connection_id or
    // connectionId. ASSERT stops the test here, since without a connection the rest would only add
    // noise.
    ASSERT_EQ(ok("connect", connect_body_), "shop");
    // Three statements go in one script, and the answer describes the last one: the SELECT's
    // columns and rows, with rows_affected 0 although the INSERT added two.
    const json result = query(
        "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT); "
        "INSERT INTO items (name) VALUES ('apple'), ('pear'); SELECT name FROM items ORDER BY id");
    // The run time can't be predicted, so it is copied from the answer into the expected text.
    // Everything else is compared as a whole object, so an extra key such as "notices" would fail
    // the test as well.
    EXPECT_EQ(result, json::parse(R"({"columns":["name"],"rows":[["apple"],["pear"]],"rows_affected":0,
        "execution_time_ms":)" + std::to_string(result.value("execution_time_ms", 0)) +
                                  R"(,"is_select":true})"));

    // Nothing runs under this id yet: the cancel is remembered and stops the query that registers later.
    EXPECT_EQ(ok("cancel_execution", json{{"requestId", "early"}}), false);
    // Sent directly because ok() would count the expected 400 as a failure.
    const auto early = send_once(
        host_.port(),
        ipc_request("execute_query",
                    json{{"request",
                          {{"connection_id", "shop"}, {"database", ""}, {"sql", "SELECT 1"}, {"request_id", "early"}}}}
                        .dump()));
    EXPECT_EQ(early.result(), http::status::bad_request);
    EXPECT_EQ(early.body(), "Query cancelled");

    // Counting to two billion keeps the query busy long enough to be cancelled in mid-run. It
    // needs its own thread because send_once returns only with the answer.
    auto long_running = std::async(std::launch::async, [&] {
        return send_once(
            host_.port(),
            ipc_request(
                "execute_query",
                json{{"request",
                      {{"connection_id", "shop"},
                       {"database", ""},
                       {"request_id", "long"},
                       {"sql", "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000000000) "
                               "SELECT count(*) FROM c"}}}}
                    .dump()));
    });
    // Until the query has registered, the cancel is only remembered; either way it ends the query.
    for (int attempt = 0; attempt < 200 && !ok("cancel_execution", json{{"requestId", "long"}}).get<bool>();
         ++attempt) {
        // A cancel that answers false came before the query registered, or after it ended. Waiting
        // 10 ms gives the query time to register, and a ready future means the remembered cancel
        // has already ended it, so no further round is needed.
        if (long_running.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) break;
    }
    const auto cancelled = long_running.get();
    EXPECT_EQ(cancelled.result(), http::status::bad_request);
    EXPECT_EQ(cancelled.body(), "Query cancelled");
    // The two rows from the first script are still there and the connection id still works after
    // both cancellations.
    EXPECT_EQ(query("SELECT count(*) AS n FROM items")["rows"], json::parse("[[2]]"));

    // Arguments at the top level are spelled in camel case (connectionId, requestId), while fields
    // inside "request", "config" and "changes" use underscores (connection_id).
    EXPECT_EQ(ok("disconnect", json{{"connectionId", "shop"}}), nullptr);
}

TEST_F(SqliteOverTheBridge, BrowseAndEditATable) {
    ASSERT_EQ(ok("connect", connect_body_), "shop");
    query("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT); "
          "INSERT INTO items (name) VALUES ('apple'), ('pear'), ('plum')");

    const json tables = ok("list_tables", json{{"connectionId", "shop"}, {"database", "main"}, {"schema", "main"}});
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]["name"], "items");

    const json before = page();
    EXPECT_EQ(before["total_rows"], 3);
    EXPECT_EQ(before["rows"], json::parse(R"([[1,"apple"],[2,"pear"],[3,"plum"]])"));

    // Rows are addressed by lists of [key column, value] pairs, not by position. Starting from ids
    // 1, 2 and 3, the batch renames 1, deletes 2 and inserts a row without an id.
    const json changes{{"connection_id", "shop"},
                       {"database", "main"},
                       {"schema", "main"},
                       {"table", "items"},
                       {"updates", json::array({{{"row_index", 0},
                                                 {"column_name", "name"},
                                                 {"old_value", "apple"},
                                                 {"new_value", "quince"},
                                                 {"primary_key_values", json::array({json::array({"id", 1})})}}})},
                       {"inserts", json::array({{{"values", json::array({json::array({"name", "fig"})})}}})},
                       {"deletes", json::array({{{"primary_key_values", json::array({json::array({"id", 2})})}}})}};
    EXPECT_EQ(ok("apply_changes", json{{"changes", changes}}), nullptr);

    const json after = page();
    // Three rows less one deleted plus one inserted is three again. The new row gets id 4, because
    // SQLite picks the largest rowid plus one (3 + 1) and does not reuse the freed 2.
    EXPECT_EQ(after["total_rows"], 3);
    EXPECT_EQ(after["rows"], json::parse(R"([[1,"quince"],[3,"plum"],[4,"fig"]])"));
}

// ---- Names and columns in the statements the driver builds itself (key names, sort columns, the
// ---- columns of a page) and which keys it reports as filled in by the engine.

class SqliteNamesOverTheBridge : public SqliteOverTheBridge {
protected:
    // The base SetUp has to run first, as it fills connect_body_. Tests on this fixture start out
    // connected.
    void SetUp() override {
        SqliteOverTheBridge::SetUp();
        ASSERT_EQ(ok("connect", connect_body_), "shop");
    }
    // The error text of a command that must fail.
    std::string refused(const std::string &command, const json &arguments) {
        // The counterpart of ok(): it expects a 400 and returns the body unparsed. The body is
        // returned for any status, so a caller's comparison also shows what came instead.
        const auto response = send_once(host_.port(), ipc_request(command, arguments.dump()));
        EXPECT_EQ(response.result(), http::status::bad_request) << command << ": " << response.body();
        return response.body();
    }
    // Like page(), but with the table, the sort and the "count" flag left to the caller, so both
    // settings of the flag can be tested.
    static json fetch(const std::string &table, const json &sort, bool count) {
        return json{{"request",
                     {{"connection_id", "shop"},
                      {"database", "main"},
                      {"schema", "main"},
                      {"table", table},
                      {"offset", 0},
                      {"limit", 10},
                      {"sort", sort},
                      {"filter", nullptr},
                      {"count", count}}}};
    }
    // The table is always "t" and there are no inserts, so a test that uses this has to create a
    // table of that name.
    static json changes(const json &updates, const json &deletes) {
        return json{{"changes",
                     {{"connection_id", "shop"},
                      {"database", "main"},
                      {"schema", "main"},
                      {"table", "t"},
                      {"updates", updates},
                      {"inserts", json::array()},
                      {"deletes", deletes}}}};
    }
    json columns(const std::string &table) {
        return ok("list_columns",
                  json{{"connectionId", "shop"}, {"database", "main"}, {"schema", "main"}, {"table", table}});
    }
};

// SQLite may read a double-quoted name that matches no column as a string literal. The key ["k",
// "k"] would then compare 'k' with 'k', which is true for every row, and one delete would empty
// the table. The expected error names t.k: a name qualified by its table can't fall back to a
// literal.
TEST_F(SqliteNamesOverTheBridge, AKeyNameThatIsNoColumnChangesNothing) {
    query("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t (name) VALUES ('a'), ('b'), ('c')");
    const json text_key = json::parse(R"([["k", "k"]])");
    EXPECT_EQ(refused("apply_changes", changes(json::array(), json::array({{{"primary_key_values", text_key}}}))),
              "no such column: t.k");
    // The same trap for updates: with a condition that is true everywhere, all three names would
    // become "every".
    EXPECT_EQ(refused("apply_changes", changes(json::array({{{"row_index", 0},
                                                             {"column_name", "name"},
                                                             {"old_value", "a"},
                                                             {"new_value", "every"},
                                                             {"primary_key_values", text_key}}}),
                                               json::array())),
              "no such column: t.k");
    // Joins all the names into one value, so a lost or a changed row shows up in a single
    // comparison.
    EXPECT_EQ(query("SELECT group_concat(name, ',') AS names FROM t")["rows"], json::parse(R"([["a,b,c"]])"));
}

// Sorting by an unknown quoted name could likewise turn into sorting by a constant, giving rows in
// no particular order and no error. The qualified items.nope makes the engine refuse it, with and
// without the count.
TEST_F(SqliteNamesOverTheBridge, ASortColumnThatIsNoColumnIsTheEnginesError) {
    query("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO items (name) VALUES ('a'), ('b')");
    const json unknown = json::parse(R"([{"column": "nope", "direction": "desc"}])");
    EXPECT_EQ(refused("fetch_rows", fetch("items", unknown, true)), "no such column: items.nope");
    EXPECT_EQ(refused("fetch_rows", fetch("items", unknown, false)), "no such column: items.nope");
}

// Column b is computed on reading, so a = 10 gives b = 20. If b were missing from the headers but
// present in the rows, 20 would appear under c; headers and rows are therefore both checked.
TEST_F(SqliteNamesOverTheBridge, GeneratedColumnsShowTheirValuesUnderTheirOwnHeaders) {
    query("CREATE TABLE g (id INTEGER PRIMARY KEY, a INT, b INT GENERATED ALWAYS AS (a * 2) VIRTUAL, c TEXT); "
          "INSERT INTO g (id, a, c) VALUES (1, 10, 'see')");
    for (const bool count : {true, false}) {
        const json page = ok("fetch_rows", fetch("g", json::array(), count));
        json headers = json::array();
        for (const auto &column : page["columns"]) headers.push_back(column["name"]);
        EXPECT_EQ(headers, json::parse(R"(["id", "a", "b", "c"])")) << count;
        EXPECT_EQ(page["rows"], json::parse(R"([[1, 10, 20, "see"]])")) << count;
    }
    // The flag is true for id, which the engine assigns, and for b, which it computes; a and c
    // hold what the user enters.
    json generated = json::array();
    for (const auto &column : columns("g")) generated.push_back(column["is_auto_generated"]);
    EXPECT_EQ(generated, json::parse("[true, false, true, false]"));
}

// Only a plain INTEGER PRIMARY KEY is an alias of the rowid and gets a value when left out. SQLite
// makes an exception for the DESC spelling, which is an ordinary column, and a WITHOUT ROWID table
// has no rowid to take a value from.
TEST_F(SqliteNamesOverTheBridge, OnlyKeysTheEngineFillsInAreAutoGenerated) {
    query("CREATE TABLE plain (id INTEGER PRIMARY KEY, v); CREATE TABLE descending (id INTEGER PRIMARY KEY DESC, v); "
          "CREATE TABLE no_rowid (id INTEGER PRIMARY KEY, v) WITHOUT ROWID");
    EXPECT_EQ(columns("plain")[0]["is_auto_generated"], true);
    EXPECT_EQ(columns("descending")[0]["is_auto_generated"], false);
    EXPECT_EQ(columns("no_rowid")[0]["is_auto_generated"], false);
}

// ---- Connection life: in-memory data, what a script leaves on its connection, empty paths, and
// ---- the bound of a cancel.

const std::string session_notice =
    "This script changed session state (SET, temporary tables, ...). That only applied to this run: the "
    "connection was closed afterwards so it doesn't affect later queries.";

class SqliteConnectionLife : public SqliteOverTheBridge {
protected:
    // The same body as connect_body_, with the id and database chosen by the caller; the name
    // repeats the id.
    json config(const std::string &id, const std::string &database) {
        return json{{"config",
                     {{"id", id},
                      {"name", id},
                      {"db_type", "sqlite"},
                      {"host", ""},
                      {"port", 0},
                      {"user", ""},
                      {"password", ""},
                      {"database", database},
                      {"color", ""},
                      {"ssl", false}}}};
    }
    // Returns the raw response, so a test can check failures and cancellations as well as results,
    // on whichever connection it names.
    Response run(const std::string &connection, const std::string &sql, const json &request_id = nullptr) {
        json request{{"connection_id", connection}, {"database", ""}, {"sql", sql}};
        if (!request_id.is_null()) request["request_id"] = request_id;
        return send_once(host_.port(), ipc_request("execute_query", json{{"request", request}}.dump()));
    }
};

// SQLite drops an in-memory database when its last connection closes. Scripts that change session
// state have their connection closed afterwards, so this checks that the three rows outlive that.
TEST_F(SqliteConnectionLife, AnInMemoryDatabaseKeepsItsDataWhenAConnectionIsClosed) {
    ASSERT_EQ(ok("connect", config("mem", ":memory:")), "mem");
    const auto made = run("mem", "CREATE TABLE keep(a); INSERT INTO keep VALUES (1),(2),(3)");
    ASSERT_EQ(made.result(), http::status::ok) << made.body();
    // The flag tells whether the script leaves state on its connection. ATTACH, temporary tables
    // and foreign_keys belong to a connection; user_version is stored in the database itself, and
    // table_info only reads.
    const std::pair<const char *, bool> scripts[] = {
        {"PRAGMA table_info(keep)", false}, {"ATTACH ':memory:' AS aux", true}, {"CREATE TEMP TABLE scratch(a)", true},
        {"PRAGMA user_version = 4", false}, {"PRAGMA foreign_keys = ON", true},
    };
    for (const auto &[sql, changes_session] : scripts) {
        SCOPED_TRACE(sql);
        const auto ran = run("mem", sql);
        ASSERT_EQ(ran.result(), http::status::ok) << ran.body();
        const json answer = json::parse(ran.body());
        // Without a session change the "notices" key has to be absent, not just empty.
        EXPECT_EQ(answer.contains("notices"), changes_session);
        if (changes_session) {
            EXPECT_EQ(answer["notices"], json::array({session_notice}));
        }
        // Counting after each script ties a loss of data to the script named in the trace.
        const auto counted = run("mem", "SELECT count(*) FROM keep");
        ASSERT_EQ(counted.result(), http::status::ok) << counted.body();
        EXPECT_EQ(json::parse(counted.body())["rows"], json::parse("[[3]]"));
    }
    const json tables = ok("list_tables", json{{"connectionId", "mem"}, {"database", "main"}, {"schema", "main"}});
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]["name"], "keep");
}

// A trigger in the temp schema lives as long as its connection, yet fires on inserts into main.t.
// This one deletes each new row, so if it survived its script, later imports on that connection
// would lose their rows silently.
TEST_F(SqliteConnectionLife, ATriggerMadeInTheTempSchemaEndsWithItsScript) {
    ASSERT_EQ(ok("connect", connect_body_), "shop");
    query("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    const json made = query(
        "CREATE TRIGGER temp.hidden AFTER INSERT ON main.t BEGIN DELETE FROM t WHERE id = new.id; END");
    EXPECT_EQ(made["notices"], json::array({session_notice}));
    // The JSON library reads a braced list as an object when each element is a pair that starts
    // with a string. The one-element rows here stay arrays; rows of two strings would need
    // json::array.
    const json imported = ok("import_data", json{{"request",
                                                  {{"connection_id", "shop"},
                                                   {"database", "main"},
                                                   {"schema", "main"},
                                                   {"table", "t"},
                                                   {"columns", {"v"}},
                                                   {"rows", {{"a"}, {"b"}}}}}});
    EXPECT_EQ(imported, 2);
    // The import's own answer of 2 would not reveal a trigger that deletes the rows again, so the
    // table is counted too.
    EXPECT_EQ(query("SELECT count(*) FROM t")["rows"], json::parse("[[2]]"));
    EXPECT_EQ(
        ok("list_triggers", json{{"connectionId", "shop"}, {"database", "main"}, {"schema", "main"}, {"table", "t"}}),
        json::array());
}

// SQLite itself accepts an empty file name and opens a temporary database that vanishes on
// closing, so the refusal has to come from the host.
TEST_F(SqliteConnectionLife, AnEmptyPathIsRefused) {
    const auto refused = send_once(host_.port(), ipc_request("connect", config("empty", "").dump()));
    EXPECT_EQ(refused.result(), http::status::bad_request);
    EXPECT_EQ(refused.body(),
              "Failed to open SQLite database: the path is empty. Give the path of a database file, or :memory: for an "
              "in-memory database.");
}

// An insert that waits for a write lock gives up its wait when cancelled: the cancel answers within
// its rounds and the connection keeps serving other requests.
TEST_F(SqliteConnectionLife, ACancelAnswersWithinItsBoundWhileAStatementWaitsForALock) {
    ASSERT_EQ(ok("connect", connect_body_), "shop");
    query("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
    // Holds the write lock while it counts, until it is cancelled in turn.
    auto locker = std::async(std::launch::async, [&] {
        // BEGIN IMMEDIATE takes the write lock at once, and the long count keeps the transaction
        // open before COMMIT is reached.
        return run("shop",
                   "BEGIN IMMEDIATE; INSERT INTO t (v) VALUES ('locker'); WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL "
                   "SELECT i + 1 FROM c WHERE i < 2000000000) SELECT count(*) FROM c; COMMIT",
                   "locker");
    });
    // Gives the locker time to take the lock before the writer starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto writer = std::async(std::launch::async, [&] {
        // The script sets its own busy timeout, so without a cancel the INSERT would go on waiting
        // for up to 20 seconds.
        return run("shop", "PRAGMA busy_timeout = 20000; INSERT INTO t (v) VALUES ('late')", "writer");
    });
    // By now the writer should have registered and be waiting for the lock, so its cancel answers
    // true instead of being remembered.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Taken before the cancel is sent, so the measured time covers both the cancel request and the
    // writer's answer.
    const auto cancelled_at = std::chrono::steady_clock::now();
    EXPECT_EQ(ok("cancel_execution", json{{"requestId", "writer"}}), true);
    const auto cancelled = writer.get();
    const auto answered_after = std::chrono::steady_clock::now() - cancelled_at;
    EXPECT_EQ(cancelled.body(), "Query cancelled");
    EXPECT_LT(answered_after, std::chrono::seconds(6)) << "the rounds bound the answer, not the 20 s busy wait";
    // The locker's row is not committed yet and the writer's was never inserted, so a reader sees
    // an empty table.
    EXPECT_EQ(query("SELECT count(*) FROM t")["rows"], json::parse("[[0]]"));

    EXPECT_EQ(ok("cancel_execution", json{{"requestId", "locker"}}), true);
    EXPECT_EQ(locker.get().body(), "Query cancelled");
    // The cancelled script never reached COMMIT, so the locker's row must not remain either.
    EXPECT_EQ(query("SELECT count(*) FROM t")["rows"], json::parse("[[0]]"));
}

}  // namespace
}  // namespace morvex::test_host::blackbox
