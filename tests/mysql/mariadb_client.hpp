// The mariadb command-line client as the oracle of the MariaDB suites: a statement run by it on the
// test server, outside the code under test. Invariant: the password reaches the client through its
// environment, never its argument list.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/program_run.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::mysql_common::testing {

// `sql` run by the mariadb client in `database`, printed in batch form without column names; a
// failing run fails the test.
inline std::string mariadb_output(const morvex::testing::MariaDbServer &server, const std::string &database,
                                  const std::string &sql) {
    auto run = morvex::testing::run_program({"mariadb", "--protocol=TCP", "-h", server.host, "-P",
                                             std::to_string(server.port), "-u", server.user, "-N", "-B", database, "-e",
                                             sql},
                                            {{"MYSQL_PWD", server.password}});
    EXPECT_EQ(run.exit_status, 0) << sql << "\n" << run.output;
    return run.output;
}

}  // namespace morvex::db::mysql_common::testing
