// Times a 50,000-row Cassandra query read whole, unpaged, through CassandraDriver::execute_query
// (statement sent to the QueryResult with every cell converted to JSON) against Debian's
// python3-cassandra driver (execute with fetch_size=None and every row iterated, timed inside
// Python on an open connection) on the same server, the two taking turns round by round.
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
#include "db/cassandra/driver.hpp"
#include "result_table.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "samples.hpp"
#include "server_settings.hpp"

namespace {

using namespace morvex::bench;
using Json = nlohmann::json;

// Debian's interpreter, for which its python3-cassandra package is installed.
constexpr const char *kPython3 = "/usr/bin/python3";
constexpr const char *kPeer = MORVEX_BENCH_CQL_PEER;

// SELECT * answers the partition key first, then the other columns by name.
const std::vector<std::string> kColumns = {"id", "created_at", "name", "ref", "score", "tags"};

using Server = ServerSettings;

// The peer reads the server and login from the environment this process was started with.
std::string run_peer(const std::vector<std::string> &arguments, bool keep) {
    std::vector<std::string> argv = {kPython3, kPeer};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run_program(argv, keep);
}

morvex::records::ConnectionConfig config_of(const Server &server) {
    morvex::records::ConnectionConfig config;
    config.host = server.host;
    config.port = static_cast<std::uint16_t>(std::stoi(server.port));
    config.user = server.user;
    config.password = server.password;
    return config;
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

        morvex::runtime::Runtime runtime;
        auto connected = morvex::runtime::block_on(runtime, morvex::db::cassandra::CassandraDriver::connect(config_of(server)));
        if (!connected) throw std::runtime_error("connect: " + connected.message());
        const auto driver = std::move(connected).value();
        const std::string query = fmt::format("SELECT * FROM {}.t", keyspace);

        Samples ours, python;
        morvex::records::QueryResult answer;
        std::size_t python_rows = 0;
        take_turns(
            repetitions,
            [&] {
                auto result = timed(ours, [&] { return morvex::runtime::block_on(runtime, driver->execute_query("", query)); });
                if (!result) throw std::runtime_error("execute_query: " + result.message());
                answer = std::move(result).value();
            },
            [&] {
                const auto measured = Json::parse(run_peer({"time", query}, true));
                python.ms.push_back(measured.at(0).get<double>());
                python_rows = measured.at(1).get<std::size_t>();
            },
            [](int) {});

        std::printf("cassandra result %d rows x %zu columns, unpaged, no TLS for both, best of %d: "
                    "CassandraDriver::execute_query %.1f ms (median %.1f); python3-cassandra execute + iteration "
                    "%.1f ms (median %.1f)\n",
                    result_rows, kColumns.size(), repetitions, ours.best(), ours.median(), python.best(),
                    python.median());
        std::printf("ratio ours/python3-cassandra %.2f (target < 1)\n", ours.best() / python.best());
        const bool complete = answer.columns == kColumns && answer.rows.size() == result_rows && !answer.total_rows &&
                              python_rows == result_rows;
        std::printf("rows %s\n", complete ? "complete" : "INCOMPLETE");
        if (!complete) exit_code = 1;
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
