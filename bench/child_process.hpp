// Peer programs of the benches: run from PATH with an argument vector (never a shell), their
// standard output kept or read and dropped, and the resident memory of a process. Invariant: every
// child is reaped before run_program returns, whether it succeeded or not.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace morvex::bench {

// Runs argv[0] found on PATH with `extra_environment` ("NAME=value") added to this process's own.
// Answers its standard output when `keep`, otherwise reads it to the end and drops it. Throws
// std::runtime_error when the program cannot start or does not exit with 0.
std::string run_program(const std::vector<std::string> &argv, bool keep,
                        const std::vector<std::string> &extra_environment = {});

// The peak resident memory of a running process ("123.4 MB"), or "unknown".
std::string peak_resident_memory(pid_t pid);
// Its resident memory now in MB, or a negative number when it cannot be read.
double resident_memory_mb(pid_t pid);
// Its peak resident memory in MB (negative when unknown), and the reset of that peak to the memory
// it holds now (Linux's clear_refs), so that the peak of one call can be read.
double peak_resident_memory_mb(pid_t pid);
void reset_peak_resident_memory(pid_t pid);

}  // namespace morvex::bench
