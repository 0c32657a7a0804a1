// A 100 MB, 10-column CSV text imported through the real test host as the import dialog sends it
// (one `import_data` call, every cell a text or null), into SQLite and into a database of the
// PostgreSQL and of the MariaDB test server (when their variables are set), against the engines'
// own bulk loads of the same file in the same run: `sqlite3 .import`, `psql \copy` and `mariadb`
// LOAD DATA LOCAL INFILE. Prints the request's size, the host's peak resident memory during each
// call (and its memory before and after), the times, and the ratios to the goals: peak at most
// 3 x the request, time at most 2 x the engine's load.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "host_calls.hpp"
#include "scratch_directory.hpp"
#include "server_settings.hpp"

namespace {

using morvex::bench::environment_or_empty;
using morvex::bench::HostCalls;
using morvex::bench::peak_resident_memory_mb;
using morvex::bench::reset_peak_resident_memory;
using morvex::bench::run_program;
using morvex::bench::ScratchDirectory;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Generates one set of rows as CSV text and as JSON, and loads it twice into each engine: through
// the host as a single request, and with the engine's own client from the CSV file. The two loads
// go to separate tables of the same shape. SQLite is always measured; PostgreSQL and MariaDB run
// only when their host variable is set, each in a database created for the run and dropped after
// its comparison. The results are printed beside their goals, and missing a goal does not change
// the exit code.
constexpr std::size_t csv_bytes = 100ull * 1024 * 1024;
constexpr int columns = 10;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }
double mb(std::size_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// The CSV file and the import request built from the same rows: ids, short words, sentences with a
// delimiter and quotes (quoted in the file), numbers as text, and empty cells (null in the request).
struct ImportText {
    std::string csv;
    // A complete array with its brackets, ready to be spliced into a request.
    std::string rows_json;  // the request's "rows" array
    // While the text is being built this is also the number of the next row, used as its first
    // cell.
    std::size_t rows = 0;
};

// Writes every cell to both texts in the same pass, so that the file and the request cannot drift
// apart in content or order.
ImportText make_import_text() {
    ImportText text;
    // The loop checks the size only between rows, so the text ends up to one row past the limit;
    // the extra 4096 bytes take that row without a reallocation.
    text.csv.reserve(csv_bytes + 4096);
    // Half as much again, 157,286,400 bytes, because JSON puts quotes around each text and
    // brackets around each row.
    text.rows_json.reserve(csv_bytes * 3 / 2);
    std::string header;
    for (int c = 0; c < columns; ++c) header += fmt::format("{}c{}", c == 0 ? "" : ",", c);
    text.csv += header + "\n";
    text.rows_json += "[";
    // A fixed seed, so repeated runs of one build import the same text.
    std::mt19937 random(7);
    const char *words[] = {"alpha", "Zürich", "warehouse", "shipped", "pending", "order", "x", "said hi"};
    while (text.csv.size() < csv_bytes) {
        const std::size_t n = text.rows;
        // Ten initializers for the ten columns, with c0 the row number. Rows whose number divides
        // by 5 have an empty c4, and c5 starts again at C-00000 in row 99999.
        std::string cells[columns] = {
            std::to_string(n),
            words[random() % 8],
            fmt::format("order {} shipped, \"quoted\" {}", n, random() % 1000),
            fmt::format("{}.{:02}", random() % 100000, random() % 100),
            n % 5 == 0 ? std::string() : std::string(words[random() % 8]),
            fmt::format("C-{:05}", n % 99999),
            "2024-05-17 10:20:30",
            std::to_string(random() % 2),
            fmt::format("{:x}{:x}", random(), random()),
            "end",
        };
        text.rows_json += n == 0 ? "[" : ",[";
        for (int c = 0; c < columns; ++c) {
            const auto &cell = cells[c];
            // Only c2 has a comma or quotes. A cell with a line break would need quoting as well,
            // so this test has to grow if such a cell is added.
            const bool quoted = cell.find_first_of(",\"") != std::string::npos;
            if (c > 0) text.csv += ',';
            if (quoted) {
                text.csv += '"';
                // A quote inside a quoted cell is doubled: "quoted" becomes ""quoted"" in the
                // file.
                for (char ch : cell) text.csv += ch == '"' ? std::string("\"\"") : std::string(1, ch);
                text.csv += '"';
            } else {
                text.csv += cell;
            }
            if (c > 0) text.rows_json += ',';
            // An empty cell is null here and nothing between two commas in the file. The dump adds
            // the quotes and escapes of a JSON text.
            text.rows_json += cell.empty() ? std::string("null") : Json(cell).dump();
        }
        text.csv += '\n';
        text.rows_json += ']';
        ++text.rows;
    }
    text.rows_json += "]";
    return text;
}

std::string request_body(const std::string &connection, const std::string &database, const std::string &schema,
                         const ImportText &text) {
    Json columns_json = Json::array();
    for (int c = 0; c < columns; ++c) columns_json.push_back(fmt::format("c{}", c));
    const Json head{{"connection_id", connection},
                    {"database", database},
                    {"schema", schema},
                    {"table", "wide"},
                    {"columns", columns_json}};
    // The head is written as JSON, loses its closing brace, and gets the rows as one more field. A
    // head of {"table":"wide"} becomes {"request":{"table":"wide","rows":[...]}}, where the two
    // final braces close the head and the whole. Splicing the finished text avoids building a JSON
    // tree of all the cells.
    std::string body = R"({"request":)" + head.dump();
    body.pop_back();
    body += R"(,"rows":)" + text.rows_json + "}}";
    return body;
}

// One import through the host against the engine's own load of the same file.
void compare(HostCalls &host, const std::string &what, const std::string &body,
             const std::function<void()> &engine_load) {
    const double before = host.settled_resident_memory_mb();
    // Resetting after the settled reading and right before the call keeps the peaks of earlier
    // imports out of this one.
    reset_peak_resident_memory(host.pid());
    auto start = Clock::now();
    // The time covers copying the body for the call, sending it over HTTP and waiting for the
    // answer.
    const std::string written = host.call("import_data", body);
    const double host_seconds = seconds_since(start);
    const double peak = peak_resident_memory_mb(host.pid());
    // Read before the engine's load starts, after a pause that stays outside both times.
    const double after = host.settled_resident_memory_mb();
    start = Clock::now();
    engine_load();
    const double engine_seconds = seconds_since(start);
    const double body_mb = mb(body.size());
    fmt::print("{}: {} rows written; request {:.1f} MB\n", what, written, body_mb);
    // With a request of 130 MB, a peak of 390 MB gives 3.00; if the host held 40 MB before, the
    // second figure is (390 - 40) / 130 = 2.69.
    fmt::print("  host resident memory: before {:.1f} MB, peak {:.1f} MB, after {:.1f} MB; peak / request = {:.2f} "
               "(goal <= 3; above the memory before: {:.2f})\n",
               before, peak, after, peak / body_mb, (peak - before) / body_mb);
    fmt::print("  time: host {:.2f} s, engine's own load {:.2f} s; ratio {:.2f} (goal <= 2)\n", host_seconds,
               engine_seconds, host_seconds / engine_seconds);
}

}  // namespace

int main() try {
    const ScratchDirectory directory("morvex-bench-import");
    const ImportText text = make_import_text();
    const std::string csv_file = directory.file("wide.csv");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a client opens it.
    std::ofstream(csv_file, std::ios::binary) << text.csv;
    fmt::print("CSV {:.1f} MB, {} rows of {} columns\n", mb(text.csv.size()), text.rows, columns);
    // The names must match those that request_body lists, c0 to c9.
    const std::string create = "CREATE TABLE wide (c0 TEXT, c1 TEXT, c2 TEXT, c3 TEXT, c4 TEXT, c5 TEXT, c6 TEXT, "
                               "c7 TEXT, c8 TEXT, c9 TEXT);";
    HostCalls host;

    // Two files, so that both loads start from an empty table and neither waits for the other's
    // lock.
    const std::string ours = directory.file("ours.db");
    const std::string theirs = directory.file("theirs.db");
    run_program({"sqlite3", ours, create}, false);
    run_program({"sqlite3", theirs, create}, false);
    host.connect("lite", {{"db_type", "sqlite"},
                          {"host", ""},
                          {"port", 0},
                          {"user", ""},
                          {"password", ""},
                          {"database", ours},
                          {"ssl", false}});
    compare(host, "SQLite", request_body("lite", "", "main", text), [&] {
        // The table exists already, so .import would take the header line as data without the
        // skip.
        run_program({"sqlite3", theirs, ".mode csv", ".import --skip 1 " + csv_file + " wide"}, false);
    });

    if (const std::string pg_host = environment_or_empty("MORVEX_PG_HOST"); !pg_host.empty()) {
        // The process id keeps the databases of simultaneous runs apart.
        const std::string pg_database = fmt::format("morvex_bench_import_{}", getpid());
        const std::string port = environment_or_empty("MORVEX_PG_PORT");
        const std::string user = environment_or_empty("MORVEX_PG_USER");
        const std::vector<std::string> password{"PGPASSWORD=" + environment_or_empty("MORVEX_PG_PASSWORD")};
        auto psql = [&](const std::string &database, const std::string &command) {
            // The -X option ignores the user's psqlrc, whose settings could change the run.
            run_program({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", pg_host, "-p", port, "-U", user, "-d",
                         database, "-c", command},
                        false, password);
        };
        // Sent as a command of its own from the configured database, because PostgreSQL refuses
        // CREATE DATABASE inside a transaction, and several statements in one -c run as one.
        psql(environment_or_empty("MORVEX_PG_DATABASE"), "CREATE DATABASE " + pg_database);
        psql(pg_database, create + " CREATE TABLE theirs (LIKE wide);");
        host.connect("pg", {{"db_type", "postgres"},
                            {"host", pg_host},
                            {"port", std::stoi(port)},
                            {"user", user},
                            {"password", environment_or_empty("MORVEX_PG_PASSWORD")},
                            {"database", pg_database},
                            {"ssl", false}});
        // The \copy reads the file in the client, so the server needs no access to it. An unquoted
        // empty field loads as NULL, which agrees with the null in the request.
        compare(host, "PostgreSQL", request_body("pg", "", "public", text),
                [&] { psql(pg_database, "\\copy theirs FROM '" + csv_file + "' WITH (FORMAT csv, HEADER true)"); });
        // The host's connection to this database is still open; FORCE ends it, where a plain drop
        // would be refused.
        psql(environment_or_empty("MORVEX_PG_DATABASE"), "DROP DATABASE " + pg_database + " WITH (FORCE)");
    } else {
        fmt::print("PostgreSQL skipped: MORVEX_PG_HOST is not set\n");
    }

    if (const std::string my_host = environment_or_empty("MORVEX_MARIADB_HOST"); !my_host.empty()) {
        const std::string my_database = fmt::format("morvex_bench_import_{}", getpid());
        const std::string port = environment_or_empty("MORVEX_MARIADB_PORT");
        const std::string user = environment_or_empty("MORVEX_MARIADB_USER");
        const std::string password = environment_or_empty("MORVEX_MARIADB_PASSWORD");
        auto mariadb = [&](const std::string &database, const std::string &statement) {
            // Forcing TCP makes the port count even for localhost, where the client would
            // otherwise choose a Unix socket. The local-infile option allows the client to send
            // the file.
            run_program({"mariadb", "--protocol=TCP", "-h", my_host, "-P", port, "-u", user, "--skip-ssl",
                         "--local-infile=1", "-D", database, "-e", statement},
                        false, {"MYSQL_PWD=" + password});
        };
        // The client needs an existing database to log in to, so creating and dropping go through
        // the mysql system database.
        mariadb("mysql", "CREATE DATABASE " + my_database);
        mariadb(my_database, create + " CREATE TABLE theirs LIKE wide;");
        host.connect("my", {{"db_type", "mariadb"},
                            {"host", my_host},
                            {"port", std::stoi(port)},
                            {"user", user},
                            {"password", password},
                            {"database", my_database},
                            {"ssl", false}});
        // For MariaDB the database is named in the request and the schema is empty, the reverse of
        // the PostgreSQL call.
        compare(host, "MariaDB", request_body("my", my_database, "", text), [&] {
            // The empty escape character makes a backslash ordinary text, so doubled quotes are
            // the only escaping, as the file is written.
            mariadb(my_database, "LOAD DATA LOCAL INFILE '" + csv_file +
                                     "' INTO TABLE theirs FIELDS TERMINATED BY ',' OPTIONALLY ENCLOSED BY '\"' "
                                     "ESCAPED BY '' LINES TERMINATED BY '\\n' IGNORE 1 LINES");
        });
        mariadb("mysql", "DROP DATABASE " + my_database);
    } else {
        fmt::print("MariaDB skipped: MORVEX_MARIADB_HOST is not set\n");
    }
    return 0;
} catch (const std::exception &failure) {
    std::fprintf(stderr, "bench_import_memory: %s\n", failure.what());
    return 1;
}
