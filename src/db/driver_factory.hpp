// Opening a connected driver for a configuration: one constructor per database kind. Kinds whose
// driver is not part of this build are refused with a clear message rather than pretending to work.
#pragma once

#include <functional>

#include "db/driver.hpp"
#include "records/connection_config.hpp"

namespace morvex::db {

using DriverFactory = std::function<Task<SharedDriver>(const records::ConnectionConfig &config)>;

// The constructors of every database kind this build supports.
DriverFactory default_driver_factory();

}  // namespace morvex::db
