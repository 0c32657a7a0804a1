// The application resource usage command: this process's resident memory and processor use.
// Invariant: the processor sample waits without holding a runtime thread.
#pragma once

#include <chrono>
#include <cstdint>

#include "dispatch/dispatcher.hpp"
#include "records/server_results.hpp"

namespace morvex::commands {

void register_system_commands(dispatch::CommandTable &table);

// Resident bytes in MiB and processor time over wall time as percent of one core, each rounded to
// one decimal with halves away from zero (the processor figure in single precision).
records::ResourceUsage resource_usage_from(std::uint64_t resident_bytes, std::chrono::nanoseconds cpu_time,
                                           std::chrono::nanoseconds wall_time);

}  // namespace morvex::commands
