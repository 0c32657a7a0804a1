// The table of database kinds and their driver constructors. Invariant: every DbType has exactly one
// row; a kind whose constructor is not built in is refused by name, never half-opened.
#include "db/driver_factory.hpp"

#include <array>
#include <string_view>

#include <fmt/format.h>

#include "db/cassandra/driver.hpp"
#include "db/cockroachdb/driver.hpp"
#include "db/mariadb/driver.hpp"
#include "db/mssql/driver.hpp"
#include "db/mysql/driver.hpp"
#include "db/postgres/driver.hpp"
#include "db/sqlite/driver.hpp"
#include "db/tidb/driver.hpp"

namespace morvex::db {

namespace {

using records::DbType;
using Constructor = Task<SharedDriver> (*)(const records::ConnectionConfig &config);

struct Kind {
    DbType type;
    std::string_view display_name;
    Constructor connect;  // null while the kind's driver is not part of the build
};

// A driver joins the build by naming its constructor in its row.
constexpr std::array kinds{
    Kind{DbType::Postgres, "PostgreSQL", &postgres::PostgresDriver::connect},
    Kind{DbType::MySql, "MySQL", &mysql::MySqlDriver::connect},
    Kind{DbType::Sqlite, "SQLite", &sqlite::SqliteDriver::connect},
    Kind{DbType::MariaDb, "MariaDB", &mariadb::MariaDbDriver::connect},
    Kind{DbType::CockroachDb, "CockroachDB", &cockroachdb::CockroachDbDriver::connect},
    Kind{DbType::TiDb, "TiDB", &tidb::TiDbDriver::connect},
    Kind{DbType::Cassandra, "Cassandra", &cassandra::CassandraDriver::connect},
    Kind{DbType::MsSql, "SQL Server", &mssql::MssqlDriver::connect},
};

Task<SharedDriver> refuse(std::string message) { co_return make_error(std::move(message)); }

}  // namespace

DriverFactory default_driver_factory() {
    return [](const records::ConnectionConfig &config) -> Task<SharedDriver> {
        for (const auto &kind : kinds) {
            if (kind.type != config.db_type) continue;
            if (kind.connect != nullptr) return kind.connect(config);
            return refuse(fmt::format("{} connections are not available in this build", kind.display_name));
        }
        return refuse(fmt::format("Connections of kind '{}' are not available in this build",
                                  records::wire_text(config.db_type)));
    };
}

}  // namespace morvex::db
