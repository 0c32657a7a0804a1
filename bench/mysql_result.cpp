// Times a 50,000-row MariaDB query answered by the real test host over HTTP (request sent to whole
// answer received, on a connection the host already holds) against the `mariadb` client on the same
// server, without TLS for both. The client runs `--quick -N -B` (rows written as they arrive, not
// buffered whole first) into /dev/null as a whole process; the time of the same run with `SELECT 1`,
// its start and connect, is taken off, so that both sides are timed on the query alone.
// Needs the test server: scripts/test-servers.sh start, then source the env file it writes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "host_query.hpp"
#include "result_table.hpp"
#include "samples.hpp"
#include "server_settings.hpp"

namespace {

using namespace morvex::bench;
using Json = nlohmann::json;

// Rows of the kinds an ordinary table holds: identifiers, some unsigned beyond 2^53; prices; short
// codes; long descriptions with some non-ASCII and some characters JSON escapes; a small binary
// value; a timestamp with microseconds; a boolean flag; nulls scattered through. Made by the server
// from a fixed seed.
constexpr const char *kCreateTable = R"sql(
CREATE TABLE t (id BIGINT PRIMARY KEY, account_id BIGINT UNSIGNED, price DECIMAL(12, 2), code VARCHAR(10),
                description TEXT, city VARCHAR(40), note VARCHAR(40), payload VARBINARY(16),
                deleted_at DATETIME(6), active BOOLEAN) CHARACTER SET utf8mb4;
INSERT INTO t
SELECT seq,
       CASE WHEN RAND(seq) < 0.3 THEN 9007199254740992 + FLOOR(RAND(seq * 3) * 1e12) ELSE FLOOR(RAND(seq * 5) * 1e7) END,
       CASE WHEN RAND(seq * 7) < 0.1 THEN NULL ELSE ROUND(RAND(seq * 11) * 10000, 2) END,
       CONCAT('C-', LPAD(FLOOR(RAND(seq * 13) * 99999), 5, '0')),
       CONCAT(REPEAT(ELT(1 + seq % 8, 'alpha ', 'order ', 'shipped ', 'pending ', 'refund ', 'customer ',
                         'warehouse ', 'priority '), 30 + seq % 31),
              CASE WHEN seq % 33 = 0 THEN 'Zürich 東京 Москва' WHEN seq % 50 = 0 THEN '"quoted"\\path\n' ELSE '' END),
       ELT(1 + seq % 6, 'Zürich', 'São Paulo', 'Kraków', '東京', 'München', 'Reykjavík'),
       CASE WHEN seq % 5 = 0 THEN NULL WHEN seq % 7 = 0 THEN 'said "hi"\tthen left' ELSE 'ok' END,
       SUBSTRING(UNHEX(MD5(seq)), 1, 4 + seq % 12),
       CASE WHEN RAND(seq * 17) < 0.7 THEN NULL
            ELSE TIMESTAMP '2024-01-01 00:00:00' + INTERVAL FLOOR(RAND(seq * 19) * 300 * 86400 * 1000000) MICROSECOND END,
       seq % 2
  FROM seq_1_to_50000;
ANALYZE TABLE t;
)sql";

using Server = ServerSettings;

// The client's arguments before the statement; the password travels in the environment.
std::vector<std::string> client(const Server &server, const std::string &database) {
    return {"mariadb", "--protocol=TCP", "-h",         server.host, "-P",    server.port,
            "-u",      server.user,      "--skip-ssl", "-D",        database};
}

// The peer's run of one statement: rows written as they arrive, without column names, tab-separated.
std::vector<std::string> quick_query(const std::string &sql) { return {"--quick", "-N", "-B", "-e", sql}; }

std::string run_client(const Server &server, const std::string &database, std::vector<std::string> arguments,
                       bool keep) {
    auto argv = client(server, database);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, keep, {"MYSQL_PWD=" + server.password});
}

}  // namespace

int main() {
    int exit_code = 0;
    const std::string database = fmt::format("morvex_bench_{}", ::getpid());
    Server server;
    bool created = false;
    try {
        server = server_from_environment("MARIADB");
        run_client(server, "mysql", {"-e", "CREATE DATABASE " + database}, false);
        created = true;
        run_client(server, database, {"-e", kCreateTable}, false);

        const Json config{{"db_type", "mariadb"}, {"host", server.host},         {"port", std::stoi(server.port)},
                          {"user", server.user},  {"password", server.password}, {"database", database},
                          {"ssl", false}};
        HostQuery host(config, result_query);

        Samples ours, mariadb, mariadb_connect;
        std::string answer;
        std::string first_peak;
        take_turns(
            repetitions, [&] { answer = timed(ours, [&] { return host.answer(); }); },
            [&] { timed(mariadb, [&] { return run_client(server, database, quick_query(result_query), false); }); },
            [&](int round) {
                timed(mariadb_connect, [&] { return run_client(server, database, quick_query("SELECT 1"), false); });
                if (round == 0) first_peak = peak_resident_memory(host.pid());
            });
        const std::string peak = peak_resident_memory(host.pid());

        const Json parsed = Json::parse(answer);
        const double mariadb_query = mariadb.best() - mariadb_connect.best();
        std::printf("mariadb result %d rows x %zu columns (answer %.1f MB), no TLS for both, best of %d: test host "
                    "%.1f ms (median %.1f); mariadb --quick -N -B %.1f ms (median %.1f) less its start and connect "
                    "(SELECT 1) %.1f ms (median %.1f): %.1f ms\n",
                    result_rows, result_columns.size(), static_cast<double>(answer.size()) / 1e6, repetitions,
                    ours.best(), ours.median(), mariadb.best(), mariadb.median(), mariadb_connect.best(),
                    mariadb_connect.median(), mariadb_query);
        std::printf("ratio ours/mariadb query %.2f (target <= 1.0); %.2f against the whole client process; host "
                    "peak RSS %s after the first answer, %s after all\n",
                    ours.best() / mariadb_query, ours.best() / mariadb.best(), first_peak.c_str(), peak.c_str());
        const bool complete = parsed.at("columns") == Json(result_columns) && parsed.at("rows").size() == result_rows;
        std::printf("rows %s\n", complete ? "complete" : "INCOMPLETE");
        if (!complete) exit_code = 1;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench_mysql_result: %s\n", failure.what());
        exit_code = 1;
    }
    if (created) {
        try {
            run_client(server, "mysql", {"-e", "DROP DATABASE " + database}, false);
        } catch (const std::exception &failure) {
            std::fprintf(stderr, "bench_mysql_result: %s\n", failure.what());
        }
    }
    return exit_code;
}
