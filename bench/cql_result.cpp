// Times a 50,000-row Cassandra query answered by the real test host over HTTP (request sent to
// whole answer received, on a connection the host already holds: the console's statement, its rows
// converted and written as the answer's JSON) against Debian's python3-cassandra driver (its Cython
// row decoder) on the same server, without TLS for both. The peer runs the query unpaged twice per
// turn, timed inside Python on an open connection: every row fetched, then every row fetched and
// written with json.dumps(default=str). Checks that our rows are the peer's wherever the two cell
// rules agree.
// Needs the test server: scripts/test-servers.sh start, then source the env file it writes.
// MORVEX_BENCH_ANSWER_FILE, when set, names a file that gets the last answer's body, for comparing
// the answers of two builds byte for byte (but their execution_time_ms).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "host_query.hpp"
#include "result_table.hpp"
#include "row_comparison.hpp"
#include "samples.hpp"
#include "server_settings.hpp"

namespace {

using namespace morvex::bench;
using Json = nlohmann::json;

// Debian's interpreter, for which its python3-cassandra package is installed.
constexpr const char *kPython3 = "/usr/bin/python3";
constexpr const char *kPeer = MORVEX_BENCH_CQL_PEER;

// SELECT * answers the partition key first, then the other columns by name.
const std::vector<std::string> kColumns = {"id",         "account_id",  "active", "city",    "code",
                                           "deleted_at", "description", "note",   "payload", "price"};

using Server = ServerSettings;

// The peer reads the server and login from the environment this process was started with.
std::string run_peer(const std::vector<std::string> &arguments, bool keep) {
    std::vector<std::string> argv = {kPython3, kPeer};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, keep);
}

}  // namespace

int main() {
    int exit_code = 0;
    const std::string keyspace = fmt::format("morvex_bench_{}", ::getpid());
    bool created = false;
    try {
        const Server server = server_from_environment("CASSANDRA");
        created = true;  // a fill that fails half-way leaves a keyspace to drop
        run_peer({"fill", keyspace, std::to_string(result_rows)}, false);
        const std::string query = fmt::format("SELECT * FROM {}.t", keyspace);

        const Json config{{"db_type", "cassandra"},
                          {"host", server.host},
                          {"port", std::stoi(server.port)},
                          {"user", server.user},
                          {"password", server.password},
                          {"database", ""},
                          {"ssl", false}};
        HostQuery host(config, query);

        Samples ours, fetch, fetch_json;
        std::string answer;
        std::size_t python_rows = 0;
        std::string first_peak;
        take_turns(
            repetitions, [&] { answer = timed(ours, [&] { return host.answer(); }); },
            [&] {
                const auto measured = Json::parse(run_peer({"time", query}, true));
                fetch.ms.push_back(measured.at(0).get<double>());
                fetch_json.ms.push_back(measured.at(1).get<double>());
                python_rows = measured.at(2).get<std::size_t>();
            },
            [&](int round) {
                if (round == 0) first_peak = peak_resident_memory(host.pid());
            });
        const std::string peak = peak_resident_memory(host.pid());

        if (const char *answer_file = std::getenv("MORVEX_BENCH_ANSWER_FILE")) {
            std::ofstream(answer_file, std::ios::binary) << answer;
        }
        const Json parsed = Json::parse(answer);
        std::printf("cassandra result %d rows x %zu columns (answer %.1f MB), unpaged, no TLS for both, best of %d: "
                    "test host %.1f ms (median %.1f); python3-cassandra fetch %.1f ms (median %.1f), fetch + "
                    "json.dumps %.1f ms (median %.1f)\n",
                    result_rows, kColumns.size(), static_cast<double>(answer.size()) / 1e6, repetitions, ours.best(),
                    ours.median(), fetch.best(), fetch.median(), fetch_json.best(), fetch_json.median());
        std::printf("ratio ours/python3-cassandra fetch %.2f (target <= 0.7); ours/python3-cassandra fetch + "
                    "json.dumps %.2f; host peak RSS %s after the first answer, %s after all\n",
                    ours.best() / fetch.best(), ours.best() / fetch_json.best(), first_peak.c_str(), peak.c_str());
        const Json theirs = Json::parse(run_peer({"rows", query}, true));
        const bool same = parsed.at("columns") == Json(kColumns) && parsed.at("rows").size() == result_rows &&
                          python_rows == result_rows &&
                          compare_rows(parsed.at("rows"), theirs, kColumns, "python3-cassandra", number_rule_between);
        std::printf("rows %s\n", same ? "match where the rules agree" : "DIFFER");
        if (!same) exit_code = 1;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench_cql_result: %s\n", failure.what());
        exit_code = 1;
    }
    if (created) {
        try {
            run_peer({"drop", keyspace}, false);
        } catch (const std::exception &failure) {
            std::fprintf(stderr, "bench_cql_result: %s\n", failure.what());
        }
    }
    return exit_code;
}
