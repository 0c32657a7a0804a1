// After every suite's last test, waits until the SSH tunnels' detached threads have ended: a thread
// still closing its channels when the process exits would call into the crypto library after its
// exit handler tore it down. The program itself ends without exit handlers; the suites end with
// them, so they wait here, and a tunnel whose thread never ends fails the run instead.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/ssh_tunnel/tunnel_thread.hpp"

namespace morvex::testing {
namespace {

class TunnelThreadsEnd : public ::testing::Environment {
public:
    void TearDown() override {
        using namespace std::chrono_literals;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (db::running_tunnel_threads() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(db::running_tunnel_threads(), 0u) << "SSH tunnel threads still running 15 s after the last test";
    }
};

[[maybe_unused]] const auto *const registered = ::testing::AddGlobalTestEnvironment(new TunnelThreadsEnd);

}  // namespace
}  // namespace morvex::testing
