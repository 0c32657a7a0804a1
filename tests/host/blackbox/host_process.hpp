// The test host run as a child process: started with posix_spawn on a system-chosen port, its port
// read from the one line it prints. Invariant: the child is always terminated and reaped, by stop()
// or by the destructor, so no test leaves a host process behind.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace morvex::test_host::blackbox {

class HostProcess {
public:
    // Throws std::runtime_error when the host cannot be started or does not announce its port.
    HostProcess();
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }

    // Sends SIGTERM and reaps the child; answers its wait status. The SIGKILL after a long wait is
    // only a hang guard.
    int stop();

private:
    pid_t pid_ = -1;
    int stdout_read_ = -1;  // held open so a late write by the host never meets a closed pipe
    std::uint16_t port_ = 0;
};

}  // namespace morvex::test_host::blackbox
