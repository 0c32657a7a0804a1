// Times 2,000 pages of 100 rows of a plain 20,000-row table (its 200 pages, ten times over) read by
// the real test host's fetch_rows over HTTP, one request per page, against the engine's own client
// running the same SELECT ... ORDER BY id LIMIT 100 OFFSET n statements from one file in one
// process: PostgreSQL against `psql -At`, MariaDB against `mariadb --quick -N -B`, each client's
// start and connect (the same run of `SELECT 1`) taken off, so that both sides are timed on the
// pages alone. Checks that every page holds its own 100 rows.
// Needs the test servers: scripts/test-servers.sh start, then source the env file it writes.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "host_calls.hpp"
#include "samples.hpp"
#include "scratch_directory.hpp"
#include "server_settings.hpp"

namespace {

using namespace morvex::bench;
using Json = nlohmann::json;

constexpr int table_rows = 20'000;
constexpr int page_rows = 100;
constexpr int pages = 2'000;
// Best of three: other work on the machine only ever adds time to a run, and one run is long.
constexpr int rounds = 3;

std::uint64_t page_offset(int page) { return static_cast<std::uint64_t>(page % (table_rows / page_rows)) * page_rows; }

// Rows of an ordinary table: a key, a short code, a price, a note that is sometimes null, a
// timestamp and a flag. Made by the server, the same on every run.
constexpr const char *kPgCreateTable = R"sql(
CREATE TABLE t (id bigint PRIMARY KEY, code text, price numeric(12, 2), note text, created_at timestamptz,
                active boolean);
INSERT INTO t
SELECT n, 'C-' || lpad((n * 7919 % 99999)::text, 5, '0'), (n * 37 % 1000000) / 100.0,
       CASE WHEN n % 5 = 0 THEN NULL ELSE 'note ' || n END, timestamptz '2024-01-01 00:00:00+00' + n * interval '17 minutes',
       n % 2 = 0
  FROM generate_series(1, 20000) AS n;
ANALYZE t;
)sql";

constexpr const char *kMariadbCreateTable = R"sql(
CREATE TABLE t (id BIGINT PRIMARY KEY, code VARCHAR(10), price DECIMAL(12, 2), note VARCHAR(40),
                created_at DATETIME(6), active BOOLEAN) CHARACTER SET utf8mb4;
INSERT INTO t
SELECT seq, CONCAT('C-', LPAD(seq * 7919 % 99999, 5, '0')), (seq * 37 % 1000000) / 100.0,
       CASE WHEN seq % 5 = 0 THEN NULL ELSE CONCAT('note ', seq) END,
       TIMESTAMP '2024-01-01 00:00:00' + INTERVAL seq * 17 MINUTE, seq % 2 = 0
  FROM seq_1_to_20000;
ANALYZE TABLE t;
)sql";

// One engine as the bench drives it: its name in the host's configuration and in the report, the
// schema its pages name, its table and the way it drops a database, and its client run on one
// statement or on a file of statements in a database.
struct Engine {
    std::string name;
    std::string schema;
    std::string admin_database;
    const char *create_table;
    std::string drop_database;  // the statement, the database's name to follow
    ServerSettings server;
    std::string client_label;
    std::function<void(const std::string &database, const std::string &sql)> run_script;
    std::function<void(const std::string &database, const std::string &file)> run_file;
};

Engine postgres(const ServerSettings &server) {
    const auto environment = [server](const std::string &database) {
        return std::vector<std::string>{"PGHOST=" + server.host,  "PGPORT=" + server.port,
                                        "PGUSER=" + server.user,  "PGPASSWORD=" + server.password,
                                        "PGDATABASE=" + database, "PGSSLMODE=prefer"};
    };
    return {"postgres",
            "public",
            "postgres",
            kPgCreateTable,
            "DROP DATABASE {} WITH (FORCE)",
            server,
            "psql -At",
            [environment](const std::string &database, const std::string &sql) {
                run_program({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", sql}, false, environment(database));
            },
            [environment](const std::string &database, const std::string &file) {
                run_program({"psql", "-X", "-At", "-v", "ON_ERROR_STOP=1", "-o", "/dev/null", "-f", file}, false,
                            environment(database));
            }};
}

Engine mariadb(const ServerSettings &server) {
    // The password travels in the environment.
    const auto client = [server](const std::string &database, const std::string &sql) {
        run_program({"mariadb", "--protocol=TCP", "-h", server.host, "-P", server.port, "-u", server.user, "--skip-ssl",
                     "-D", database, "--quick", "-N", "-B", "-e", sql},
                    false, {"MYSQL_PWD=" + server.password});
    };
    return {"mariadb",
            "",
            "mysql",
            kMariadbCreateTable,
            "DROP DATABASE {}",
            server,
            "mariadb --quick -N -B",
            client,
            [client](const std::string &database, const std::string &file) { client(database, "source " + file); }};
}

// The host's pages in order; throws when one of them is not the 100 rows it should hold.
void fetch_pages(HostCalls &host, const Engine &engine, const std::string &database) {
    for (int page = 0; page < pages; ++page) {
        const std::uint64_t offset = page_offset(page);
        const Json request{{"request",
                            {{"connection_id", "bench"},
                             {"database", database},
                             {"schema", engine.schema},
                             {"table", "t"},
                             {"offset", offset},
                             {"limit", page_rows},
                             {"sort", Json::array()},
                             {"filter", nullptr},
                             {"count", false}}}};
        const Json answer = Json::parse(host.call("fetch_rows", request));
        const auto &rows = answer.at("rows");
        if (rows.size() != page_rows || rows.front().front() != offset + 1)
            throw std::runtime_error(
                fmt::format("the page at offset {} is not rows {} to {}", offset, offset + 1, offset + page_rows));
    }
}

void bench(const Engine &engine) {
    const std::string database = fmt::format("morvex_bench_page_{}", ::getpid());
    engine.run_script(engine.admin_database, "CREATE DATABASE " + database);
    const auto drop = [&] {
        engine.run_script(engine.admin_database, fmt::format(fmt::runtime(engine.drop_database), database));
    };
    try {
        engine.run_script(database, engine.create_table);
        const ScratchDirectory scratch("morvex-bench-page");
        const std::string statements = scratch.file("pages.sql");
        const std::string connect_only = scratch.file("connect.sql");
        {
            std::ofstream out(statements);
            for (int page = 0; page < pages; ++page)
                out << fmt::format("SELECT * FROM t ORDER BY id LIMIT {} OFFSET {};\n", page_rows, page_offset(page));
            std::ofstream(connect_only) << "SELECT 1;\n";
        }

        HostCalls host;
        host.connect("bench", Json{{"db_type", engine.name},
                                   {"host", engine.server.host},
                                   {"port", std::stoi(engine.server.port)},
                                   {"user", engine.server.user},
                                   {"password", engine.server.password},
                                   {"database", database},
                                   {"ssl", false}});
        Samples ours, client, client_connect;
        take_turns(
            rounds,
            [&] {
                timed(ours, [&] {
                    fetch_pages(host, engine, database);
                    return 0;
                });
            },
            [&] {
                timed(client, [&] {
                    engine.run_file(database, statements);
                    return 0;
                });
            },
            [&](int) {
                timed(client_connect, [&] {
                    engine.run_file(database, connect_only);
                    return 0;
                });
            });
        const double client_pages = client.best() - client_connect.best();
        std::printf("%s table pages: %d pages of %d rows (a %d-row table, ORDER BY its key), best of %d: test host "
                    "fetch_rows %.1f ms (median %.1f, %.3f ms a page); %s %.1f ms (median %.1f) less its start and "
                    "connect (SELECT 1) %.1f ms (median %.1f): %.1f ms (%.3f ms a page)\n",
                    engine.name.c_str(), pages, page_rows, table_rows, rounds, ours.best(), ours.median(),
                    ours.best() / pages, engine.client_label.c_str(), client.best(), client.median(),
                    client_connect.best(), client_connect.median(), client_pages, client_pages / pages);
        std::printf("ratio ours/%s pages %.2f; %.2f against the whole client process\n", engine.name.c_str(),
                    ours.best() / client_pages, ours.best() / client.best());
    } catch (...) {
        drop();
        throw;
    }
    drop();
}

}  // namespace

int main() {
    try {
        bench(postgres(server_from_environment("PG")));
        bench(mariadb(server_from_environment("MARIADB")));
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench_table_page: %s\n", failure.what());
        return 1;
    }
    return 0;
}
