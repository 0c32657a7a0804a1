// The real psql as the suites' oracle: what the server holds or answers, read by a client this
// program did not make. Invariant: psql reads no startup file (-X) and stops at the first error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/program_run.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::pg_common::testing {

// `input` run by psql in `database` of `server`, with `statement` as its variable :'statement';
// the output, unaligned and without headers. `quiet` leaves out the command tags.
inline std::string psql_in(const morvex::testing::PgServer &server, const std::string &database,
                           const std::string &input, const std::string &statement = "", bool quiet = true) {
    std::vector<std::string> argv{"psql",
                                  "-X",
                                  "-At",
                                  "-v",
                                  "ON_ERROR_STOP=1",
                                  "-v",
                                  "statement=" + statement,
                                  "-h",
                                  server.host,
                                  "-p",
                                  std::to_string(server.port),
                                  "-U",
                                  server.user,
                                  "-d",
                                  database};
    if (quiet) argv.push_back("-q");
    auto run = morvex::testing::run_program(argv, {{"PGPASSWORD", server.password}}, input);
    EXPECT_EQ(run.exit_status, 0) << input << "\n" << run.output;
    return run.output;
}

// psql's pg_try_advisory_lock(`key`), asked until it answers "t" (at most 200 times): the backend
// of a session the program closed exits a moment after the close, and its locks with it.
inline std::string advisory_lock_once_free(const morvex::testing::PgServer &server, const std::string &database,
                                           int key) {
    const std::string ask = "SELECT pg_try_advisory_lock(" + std::to_string(key) + ");";
    std::string taken;
    for (int attempt = 0; attempt < 200 && taken != "t\n"; ++attempt) taken = psql_in(server, database, ask);
    return taken;
}

}  // namespace morvex::db::pg_common::testing
