// The test host's resident memory after many large calls against where it started: 100 answers of
// a 50,000-row SQLite query, 100 of a 50,000-row PostgreSQL query (when the test server's variables
// are set), then 10 JSON exports of a 600,000-row SQLite table to a file. Prints the host's resident
// memory idle, after one answer and after each series, against twice the idle memory plus one
// answer. Run it again with MALLOC_ARENA_MAX=64 in the environment to see glibc's own arena rule.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "host_calls.hpp"
#include "scratch_directory.hpp"
#include "server_settings.hpp"

namespace {

using morvex::bench::environment_or_empty;
using morvex::bench::HostCalls;
using morvex::bench::run_program;
using morvex::bench::ScratchDirectory;
using Json = nlohmann::json;

// Builds a SQLite file with the sqlite3 program, starts one host and connects it to that file,
// then sends it series of large calls and reads its resident memory after each. The bound comes
// from the idle memory and the size of the first answer, and the later series are held against
// that same figure. One host serves them all, so memory kept from an earlier series also shows in
// the later readings. A reading above the bound is printed as OVER and does not change the exit
// code; only an exception does.
constexpr int answers = 100;
constexpr int exports = 10;

// Ten columns of 50,000 rows, as an ordinary table holds them, and a keyed 600,000-row table.
constexpr const char *schema_sql =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, account_id INTEGER, price REAL, code TEXT, description TEXT, "
    "city TEXT, note TEXT, payload BLOB, deleted_at TEXT, active BOOLEAN);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
    "INSERT INTO t SELECT i, i * 7919 % 10000000, (i % 100000) / 100.0, printf('C-%05d', i % 100000), "
    "printf('order %d shipped to the warehouse with priority %d, \"quoted\" %s', i, i % 9, hex(randomblob(120))), "
    "'Zürich', CASE WHEN i % 5 = 0 THEN NULL ELSE 'said hi, then left' END, randomblob(12), "
    "CASE WHEN i % 3 = 0 THEN '2024-05-17 10:20:30' END, i % 2 FROM n;"
    "CREATE TABLE big (id INTEGER PRIMARY KEY, code TEXT, note TEXT, amount REAL, created TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600000) "
    "INSERT INTO big SELECT i, printf('C-%05d', i % 99999), 'order ' || i || ' shipped to warehouse', "
    "(i % 10000) / 7.0, '2024-01-01 00:00:00' FROM n;";

// The server generates these rows itself, so no table has to be created or dropped there. The
// product n * 7919 is computed as a 4-byte integer: at 50000 it is 395,950,000, but it would pass
// 2,147,483,647 and fail from n = 271,182 on, so a larger series needs a cast to bigint.
constexpr const char *pg_query =
    "SELECT n AS id, n * 7919 % 10000000 AS account_id, (n % 100000) / 100.0 AS price, "
    "'C-' || lpad((n % 100000)::text, 5, '0') AS code, 'order ' || n || ' shipped to the warehouse, \"quoted\" ' || "
    "md5(n::text) || md5((n + 1)::text) || md5((n + 2)::text) AS description, 'Zürich' AS city, "
    "CASE WHEN n % 5 = 0 THEN NULL ELSE 'said hi, then left' END AS note, decode(md5(n::text), 'hex') AS payload, "
    "CASE WHEN n % 3 = 0 THEN timestamp '2024-05-17 10:20:30' END AS deleted_at, n % 2 = 0 AS active "
    "FROM generate_series(1, 50000) AS n";

// A 50,000-row query's answer.
std::string query(HostCalls &host, const std::string &id, const std::string &sql) {
    // The body is returned whole, so its size can be measured; the repeated calls drop it.
    return host.call("execute_query", Json{{"request", {{"connection_id", id}, {"database", ""}, {"sql", sql}}}});
}

}  // namespace

int main() try {
    const ScratchDirectory directory("morvex-bench-memory");
    const std::string file = directory.file("rows.db");
    // Finishes before the host starts, so the host opens a file whose tables are already filled.
    run_program({"sqlite3", file, schema_sql}, false);
    HostCalls host;
    host.connect("lite", {{"db_type", "sqlite"},
                          {"host", ""},
                          {"port", 0},
                          {"user", ""},
                          {"password", ""},
                          {"database", file},
                          {"ssl", false}});
    // Measured with the SQLite connection already open, so the cost of opening it belongs to the
    // idle figure.
    const double idle = host.settled_resident_memory_mb();
    const std::string first = query(host, "lite", "SELECT * FROM t");
    // Divided by 1024 twice to match the resident figures, which come from kB divided by 1024.
    const double answer_mb = static_cast<double>(first.size()) / (1024.0 * 1024.0);
    const double after_one = host.settled_resident_memory_mb();
    // With 40 MB idle and an answer of 20 MB the bound is 2 x (40 + 20) = 120 MB.
    const double bound = 2 * (idle + answer_mb);
    fmt::print("host resident memory: idle {:.1f} MB; one 50,000-row answer ({:.1f} MB) {:.1f} MB; bound 2 x "
               "(idle + one answer) = {:.1f} MB\n",
               idle, answer_mb, after_one, bound);
    auto report = [&](const std::string &what, double resident) {
        fmt::print("  after {}: {:.1f} MB ({})\n", what, resident, resident <= bound ? "within" : "OVER");
    };

    // Starts at 1 because the first answer above already counts: 99 more make 100.
    for (int i = 1; i < answers; ++i) query(host, "lite", "SELECT * FROM t");
    report(fmt::format("{} SQLite answers", answers), host.settled_resident_memory_mb());

    // An unset host variable skips this series without failing the run. Once it is set, the port
    // must be a number, since std::stoi throws on an empty text.
    if (const std::string pg_host = environment_or_empty("MORVEX_PG_HOST"); !pg_host.empty()) {
        host.connect("pg", {{"db_type", "postgres"},
                            {"host", pg_host},
                            {"port", std::stoi(environment_or_empty("MORVEX_PG_PORT"))},
                            {"user", environment_or_empty("MORVEX_PG_USER")},
                            {"password", environment_or_empty("MORVEX_PG_PASSWORD")},
                            {"database", environment_or_empty("MORVEX_PG_DATABASE")},
                            {"ssl", false}});
        // Starts at 0, as PostgreSQL has given no answer yet.
        for (int i = 0; i < answers; ++i) query(host, "pg", pg_query);
        report(fmt::format("{} PostgreSQL answers", answers), host.settled_resident_memory_mb());
    } else {
        fmt::print("  PostgreSQL answers skipped: MORVEX_PG_HOST is not set\n");
    }

    const Json request{{"connection_id", "lite"}, {"database", ""},   {"schema", "main"},
                       {"table", "big"},          {"format", "json"}, {"filter", nullptr}};
    const std::string target = directory.file("big.json");
    // Each export writes to the same path, so the size printed below is that of the file left by
    // the last one.
    for (int i = 0; i < exports; ++i) host.call("export_table_to_file", {{"request", request}, {"filePath", target}});
    report(fmt::format("{} JSON exports of 600,000 rows ({:.1f} MB each)", exports,
                       static_cast<double>(std::filesystem::file_size(target)) / (1024.0 * 1024.0)),
           host.settled_resident_memory_mb());
    return 0;
} catch (const std::exception &failure) {
    std::fprintf(stderr, "bench_host_memory: %s\n", failure.what());
    return 1;
}
