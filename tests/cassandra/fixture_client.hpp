// CQL run on the Cassandra test server by fixture.py, a client on the DataStax Python driver that
// shares no code with the program: rows written there for the program to read, and what the program
// wrote read back. It logs in as the test role from the environment unless a test passes another login.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/program_run.hpp"

namespace morvex::testing::cassandra {

inline const std::string fixture_script = MORVEX_CASSANDRA_FIXTURE;

// fixture.py, in `keyspace` when one is named.
inline std::vector<std::string> fixture_command(const std::string &keyspace) {
    std::vector<std::string> argv = {fixture_script};
    if (!keyspace.empty()) argv.insert(argv.end(), {"--keyspace", keyspace});
    return argv;
}

// Runs `statements`, given as arguments; `environment` replaces variables of the test server's
// settings (another login, say).
inline ProgramRun run_cql(const std::vector<std::string> &statements, const std::string &keyspace = {},
                          const std::map<std::string, std::string> &environment = {}) {
    std::vector<std::string> argv = fixture_command(keyspace);
    argv.insert(argv.end(), statements.begin(), statements.end());
    return run_program(argv, environment);
}

// Runs the statements of `script`, fed on standard input: a statement ends with the line that ends
// with ";".
inline ProgramRun run_cql_script(const std::string &script, const std::string &keyspace = {}) {
    return run_program(fixture_command(keyspace), {}, script);
}

// The result of each statement of a run, in order: {"columns": [...], "rows": [[...], ...]}. Lines
// that are no JSON object (a warning of Python's) are passed over.
inline std::vector<nlohmann::json> result_sets(const ProgramRun &run) {
    std::vector<nlohmann::json> results;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        auto result = nlohmann::json::parse(line, nullptr, false);
        if (result.is_object()) results.push_back(std::move(result));
    }
    return results;
}

// The rows of one query in `keyspace` as fixture.py reads them; none when it fails (a test failure).
inline nlohmann::json rows_read_outside(const std::string &cql, const std::string &keyspace) {
    const auto read = run_cql({cql}, keyspace);
    EXPECT_EQ(read.exit_status, 0) << read.output;
    const auto results = result_sets(read);
    return results.empty() ? nlohmann::json() : results.front()["rows"];
}

}  // namespace morvex::testing::cassandra
