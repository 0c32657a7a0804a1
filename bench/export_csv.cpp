// Times a 1,000,000-row PostgreSQL table exported to a CSV file by the real commands (the real
// dispatcher, pool manager and driver), as a query by export_query_to_file against
// `psql -c "\copy (...) to ... csv"` and as a table by export_table_to_file against
// `psql -c "\copy <table> to ... csv"`, on the same server and table in the same run. Prints both
// ratios and this process's peak resident memory before and after (the exports stream, so the peak
// must not grow with the rows).
// Needs the test server: scripts/test-servers.sh start, then source the env file it writes.
// MORVEX_BENCH_KEEP_DIR names a directory that keeps the last round's files (query.csv, table.csv),
// to compare the bytes of two builds.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "child_process.hpp"
#include "dispatch/dispatcher.hpp"
#include "dispatch/memory_return.hpp"
#include "runtime/runtime.hpp"

namespace {

using namespace morvex;
using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// Fills a table in a schema of its own, connects to the same server through an in-process
// dispatcher, and exports the table to CSV in two ways, as a query and as a table. In each round
// both ways run once with psql and once with the commands, and the seconds collect in that way's
// Side. The schema and the scratch directory go once the rounds are over, then the best time of
// each program gives the ratio. An exception ends the run with its message on stderr and exit code
// 1.
constexpr int rounds = 3;
// Held as text because it is spliced into the CREATE TABLE statement. The summary at the end of
// main spells the count out, so the two change together.
constexpr const char *table_rows = "1000000";

std::string required(const char *name) {
    const char *value = std::getenv(name);
    // An empty variable counts as unset, so a blank line in the env file is reported here by name.
    if (value == nullptr || *value == '\0') throw std::runtime_error(fmt::format("{} is not set", name));
    return value;
}

struct Server {
    // The members are initialized in this order, so the first missing variable is the one named in
    // the error.
    std::string host = required("MORVEX_PG_HOST");
    std::string port = required("MORVEX_PG_PORT");
    std::string user = required("MORVEX_PG_USER");
    std::string password = required("MORVEX_PG_PASSWORD");
    std::string database = required("MORVEX_PG_DATABASE");
};

// psql on the server without TLS, as the export's own connection; the password only in its environment.
void psql(const Server &server, const std::string &command) {
    // With --no-password psql fails instead of waiting at a prompt, and a failing command makes it
    // exit with a nonzero status, which run_program turns into an exception.
    bench::run_program({"psql", "--no-password", "-q", "-v", "ON_ERROR_STOP=1", "-h", server.host, "-p", server.port,
                        "-U", server.user, "-d", server.database, "-c", command},
                       false, {"PGPASSWORD=" + server.password, "PGSSLMODE=disable"});
}

double peak_rss_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in kB. It is a high-water mark that does not fall, and RUSAGE_SELF
    // leaves out child processes, so psql's memory is not in it.
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

class Commands {
public:
    Commands() : dispatcher_(state_, app::all_commands(), runtime_.executor()) {}

    // Turns the dispatcher's callback into a blocking call: the callback fulfils a promise and
    // this thread waits for its future.
    dispatch::Answer call(const std::string &name, const Json &arguments) {
        // Shared with the callback, so the promise outlives this function's return while set_value
        // may still be finishing on another thread.
        auto answer = std::make_shared<std::promise<dispatch::Answer>>();
        dispatch::CommandCall command{name, records::CommandPayload{arguments},
                                      [answer](dispatch::Answer result) { answer->set_value(std::move(result)); }};
        // A refused name throws here, before the wait for an answer.
        if (!dispatcher_.invoke_handler(std::move(command))) throw std::runtime_error("no command " + name);
        return answer->get_future().get();
    }

private:
    // The order of these members matters: the dispatcher is built from the state and the runtime's
    // executor, so it comes last and is destroyed first.
    runtime::Runtime runtime_;
    std::shared_ptr<dispatch::AppState> state_ = app::create_app_state([](const std::string &, const std::string &) {});
    dispatch::Dispatcher dispatcher_;
};

}  // namespace

int main() try {
    // As the program starts, before any thread.
    dispatch::bound_allocator_arenas();
    // Read before anything is created, so a missing variable leaves no directory or schema behind.
    const Server server;
    char pattern[] = "/tmp/morvex-bench-export-XXXXXX";
    // mkdtemp writes the final name over the X's in place, so the pattern has to be a writable
    // array and the path is taken from it afterwards.
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path scratch = pattern;
    // The process id keeps runs at the same time on one server apart.
    const std::string schema = fmt::format("bench_export_{}", getpid());
    const std::string query = fmt::format("SELECT * FROM {}.t", schema);

    // The note column mixes the cases a CSV writer has to tell apart. Row 17 has a comma and
    // quotes, which need quoting, row 5 is NULL and row 1 is plain text. Row 85 divides by both 17
    // and 5 and gets the quoted text, because the first matching CASE branch wins. Prices are
    // rounded to two places: row 10 holds 10 / 7.0 = 1.43.
    psql(server,
         fmt::format("CREATE SCHEMA {0}; CREATE TABLE {0}.t AS SELECT n AS id, 'C-' || lpad((n % 99999)::text, 5, '0') "
                     "AS code, round((n % 10000) / 7.0, 2)::numeric(12, 2) AS price, CASE WHEN n % 17 = 0 THEN "
                     "'said \"hi\", then left' WHEN n % 5 = 0 THEN NULL ELSE 'order ' || n || ' shipped to warehouse' "
                     "END AS note, timestamptz '2024-01-01' + n * interval '17 seconds' AS created, n % 2 = 0 AS flag "
                     "FROM generate_series(1, {1}) AS n; ALTER TABLE {0}.t ADD PRIMARY KEY (id); ANALYZE {0}.t",
                     schema, table_rows));

    Commands commands;
    const Json connection{{"id", "bench"},
                          {"name", "bench"},
                          {"db_type", "postgres"},
                          {"host", server.host},
                          {"port", std::stoi(server.port)},
                          {"user", server.user},
                          {"password", server.password},
                          {"database", server.database},
                          {"color", ""},
                          {"ssl", false}};
    auto connected = commands.call("connect", {{"config", connection}});
    if (!connected) throw std::runtime_error(connected.message());
    // Taken after connecting and before the first export, so that growth of the mark from here on
    // belongs to the rounds.
    const double rss_before = peak_rss_mb();

    struct Side {
        const char *label;
        // Has to name the same rows as the call in `ours`, or the two times do not compare.
        std::string peer_copy;  // what psql's \copy reads
        std::function<dispatch::Answer(const std::string &file)> ours;
        // Filled by the rounds; left out of the initializers below.
        std::vector<double> our_seconds{}, peer_seconds{};
        std::string answer{};
    };
    Side sides[] = {
        {"query", fmt::format("({})", query),
         [&](const std::string &file) {
             return commands.call("export_query_to_file", {{"request",
                                                            {{"connection_id", "bench"},
                                                             {"database", server.database},
                                                             {"sql", query},
                                                             {"format", "csv"},
                                                             {"table_name", nullptr}}},
                                                           {"filePath", file}});
         }},
        {"table", schema + ".t",
         [&](const std::string &file) {
             return commands.call("export_table_to_file", {{"request",
                                                            {{"connection_id", "bench"},
                                                             {"database", server.database},
                                                             {"schema", schema},
                                                             {"table", "t"},
                                                             {"format", "csv"},
                                                             {"filter", nullptr}}},
                                                           {"filePath", file}});
         }},
    };
    // Both programs take turns within each round, so a slow spell of the server is less likely to
    // fall on one of them alone.
    for (int round = 0; round < rounds; ++round) {
        for (auto &side : sides) {
            const auto peer_file = scratch / "psql.csv";
            auto start = Clock::now();
            // This time includes starting psql and its login, while the export below uses the
            // connection opened before the rounds.
            psql(server, fmt::format("\\copy {} to '{}' csv header", side.peer_copy, peer_file.string()));
            side.peer_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());

            const auto our_file = scratch / "morvex.csv";
            start = Clock::now();
            auto exported = side.ours(our_file.string());
            // The clock is read before the answer is checked, so error handling stays out of the
            // time.
            side.our_seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
            if (!exported) throw std::runtime_error(exported.message());
            side.answer = *exported;
            if (round + 1 == rounds) {
                fmt::print("{} files: morvex {:.1f} MB, psql {:.1f} MB\n", side.label,
                           std::filesystem::file_size(our_file) / 1e6, std::filesystem::file_size(peer_file) / 1e6);
                // The copy has to happen inside the loop, because the next side writes to the same
                // morvex.csv.
                if (const char *keep = std::getenv("MORVEX_BENCH_KEEP_DIR"); keep != nullptr && *keep != '\0')
                    std::filesystem::copy_file(our_file,
                                               std::filesystem::path(keep) / fmt::format("{}.csv", side.label),
                                               std::filesystem::copy_options::overwrite_existing);
            }
        }
    }
    // Raising the message level silences the notice that CASCADE gives about the dropped table.
    psql(server, fmt::format("SET client_min_messages = warning; DROP SCHEMA {} CASCADE", schema));
    std::filesystem::remove_all(scratch);

    for (const auto &side : sides) {
        // The minimum is used because disturbances from other work add time and rarely take it
        // away.
        const double best_ours = *std::min_element(side.our_seconds.begin(), side.our_seconds.end());
        const double best_peer = *std::min_element(side.peer_seconds.begin(), side.peer_seconds.end());
        fmt::print("{} export answer: {}\n", side.label, side.answer);
        fmt::print("1,000,000 rows to CSV as a {}, best of {}: morvex {:.3f} s, psql \\copy {:.3f} s, ratio {:.2f} "
                   "(target <= 1.2)\n",
                   side.label, rounds, best_ours, best_peer, best_ours / best_peer);
    }
    fmt::print("peak resident memory: {:.1f} MB after connecting, {:.1f} MB after {} exports\n", rss_before,
               peak_rss_mb(), rounds);
    return 0;
} catch (const std::exception &e) {
    std::fprintf(stderr, "bench_export_csv: %s\n", e.what());
    return 1;
}
