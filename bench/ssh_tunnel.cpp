// Moves 256 MiB through our SSH tunnel and through OpenSSH's own `ssh -L` to the same test sshd
// (scripts/test-servers.sh; source its env file first), in the same run, and prints the
// throughput ratio. Each transfer goes to a loopback sink that counts the bytes and closes at the
// client's end of stream, so a run ends only when every byte has crossed.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include "db/ssh_tunnel/ssh_tunnel.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "samples.hpp"

extern char **environ;

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr std::size_t kBytes = std::size_t{256} << 20;
constexpr int kRounds = 4;

std::string required(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(fmt::format("{} is not set: start scripts/test-servers.sh and source its env", name));
    }
    return value;
}

// Accepts connections on 127.0.0.1 and reads each to its end, each on a thread of its own (the
// readiness probe of `ssh -L` leaves a connection that ends only with ssh).
class Sink {
public:
    Sink() {
        thread_ = std::thread([this] {
            for (;;) {
                auto connection = std::make_shared<tcp::socket>(io_);
                boost::system::error_code error;
                acceptor_.accept(*connection, error);
                if (error || stopping_) return;
                std::thread([connection] {
                    std::vector<char> buffer(1 << 16);
                    boost::system::error_code ended;
                    while (!ended) connection->read_some(asio::buffer(buffer), ended);
                }).detach();
            }
        });
    }
    ~Sink() {
        stopping_ = true;
        tcp::socket wake(io_);
        boost::system::error_code ignored;
        wake.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

// Sends kBytes to 127.0.0.1:port, half-closes and waits for the far end to close.
void transfer(std::uint16_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    const std::vector<char> chunk(1 << 16, 'x');
    for (std::size_t sent = 0; sent < kBytes; sent += chunk.size()) asio::write(socket, asio::buffer(chunk));
    socket.shutdown(tcp::socket::shutdown_send);
    char byte = 0;
    boost::system::error_code end;
    socket.read_some(asio::buffer(&byte, 1), end);
    if (end != asio::error::eof) throw std::runtime_error("transfer: " + end.message());
}

std::uint16_t free_port() {
    asio::io_context io;
    tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

// `ssh -N -L` as a child, forwarding a local port to the sink; stopped on destruction.
class OpenSshForward {
public:
    OpenSshForward(std::uint16_t sink_port, const std::string &known_hosts) : port_(free_port()) {
        std::vector<std::string> arguments = {
            "ssh", "-N", "-o", "BatchMode=yes", "-o", "ExitOnForwardFailure=yes", "-o", "IdentitiesOnly=yes",
            "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=" + known_hosts,
            "-i", required("MORVEX_SSH_KEY_DIR") + "/id_ed25519", "-p", required("MORVEX_SSH_PORT"),
            "-L", fmt::format("127.0.0.1:{}:127.0.0.1:{}", port_, sink_port),
            required("MORVEX_SSH_USER") + "@" + required("MORVEX_SSH_HOST")};
        std::vector<char *> argv;
        for (auto &argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "ssh", nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start ssh");
        }
        asio::io_context io;
        for (int attempt = 0; attempt < 200; ++attempt) {
            tcp::socket probe(io);
            boost::system::error_code error;
            probe.connect({asio::ip::address_v4::loopback(), port_}, error);
            if (!error) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("ssh -L did not start listening");
    }
    ~OpenSshForward() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    std::uint16_t port_;
};

double mib_per_second(double ms) { return (static_cast<double>(kBytes) / (1 << 20)) / (ms / 1000.0); }

}  // namespace

int main() {
    try {
        // The tunnel records the server's key under $HOME: a scratch one, not the user's.
        std::string home = (std::filesystem::temp_directory_path() / "morvex-bench-XXXXXX").string();
        if (mkdtemp(home.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        setenv("HOME", home.c_str(), 1);

        Sink sink;
        morvex::records::ConnectionConfig config;
        config.host = "127.0.0.1";
        config.port = sink.port();
        config.ssh_enabled = true;
        config.ssh_host = required("MORVEX_SSH_HOST");
        config.ssh_port = static_cast<std::uint16_t>(std::stoul(required("MORVEX_SSH_PORT")));
        config.ssh_user = required("MORVEX_SSH_USER");
        config.ssh_auth_method = morvex::records::SshAuthMethod::IdentityFile;
        config.ssh_key_path = required("MORVEX_SSH_KEY_DIR") + "/id_ed25519";

        morvex::runtime::Runtime runtime;
        auto tunnel = morvex::runtime::block_on(runtime, morvex::db::SshTunnel::open(config));
        if (!tunnel) throw std::runtime_error("tunnel: " + tunnel.message());
        OpenSshForward openssh(sink.port(), home + "/openssh_known_hosts");

        morvex::bench::Samples ours;
        morvex::bench::Samples theirs;
        morvex::bench::take_turns(
            kRounds, [&] { morvex::bench::timed(ours, [&] { transfer(tunnel->local_port()); return 0; }); },
            [&] { morvex::bench::timed(theirs, [&] { transfer(openssh.port()); return 0; }); }, [](int) {});

        std::printf("256 MiB through the tunnel, best of %d: %.0f MiB/s (median %.0f ms)\n", kRounds,
                    mib_per_second(ours.best()), ours.median());
        std::printf("256 MiB through ssh -L,     best of %d: %.0f MiB/s (median %.0f ms)\n", kRounds,
                    mib_per_second(theirs.best()), theirs.median());
        std::printf("throughput ratio (ours / ssh -L): %.2f (target >= 0.80)\n", theirs.best() / ours.best());
        std::filesystem::remove_all(home);
        return 0;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench_ssh_tunnel: %s\n", failure.what());
        return 1;
    }
}
