// OwnDatabaseTest: a DdlTest that also opens drivers whose main pool is on the test's own database,
// for the operations that run on the main pool (monitoring, roles) and for settings a test gives
// that database (ALTER DATABASE ... SET reaches only sessions opened after it).
// Invariant: each driver is opened when asked, so it sees the database's settings as they are then.
#pragma once

#include <stdexcept>

#include "db/cockroachdb/driver.hpp"
#include "db/postgres/driver.hpp"
#include "pg/ddl_fixture.hpp"

namespace morvex::db::pg_common::testing {

class OwnDatabaseTest : public DdlTest {
protected:
    SharedDriver driver_on_own_database(records::DbType kind) {
        auto own_config = config();
        own_config.database = database_;
        own_config.db_type = kind;
        auto connected = kind == records::DbType::Postgres ? run(postgres::PostgresDriver::connect(own_config))
                                                           : run(cockroachdb::CockroachDbDriver::connect(own_config));
        if (!connected) throw std::runtime_error(connected.message());
        return std::move(connected).value();
    }
};

}  // namespace morvex::db::pg_common::testing
