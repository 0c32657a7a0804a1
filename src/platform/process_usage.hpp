// Samples of this process's own resource use, read from the operating system's accounting.
// Invariant: each call is one short system call or file read; nothing is cached between calls.
#pragma once

#include <chrono>
#include <cstdint>

#include "runtime/result.hpp"

namespace morvex::platform {

// Physical memory in use by this process: resident pages × page size.
Result<std::uint64_t> resident_memory_bytes();

// Processor time spent by all of this process's threads since it started.
Result<std::chrono::nanoseconds> process_cpu_time();

}  // namespace morvex::platform
