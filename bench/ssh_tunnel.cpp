// Our SSH tunnel against OpenSSH's own `ssh -L` to the same test sshd (scripts/test-servers.sh;
// source its env file first), both with chacha20-poly1305, in the same run, taking turns, best of
// three: 256 MiB up, one 200 MB download, 64 MiB echoed both ways at once, four 64 MiB downloads
// side by side, and a 50,000-row PostgreSQL query (our driver through the tunnel against psql
// through `ssh -L`, each less its own connect). Each line prints the ratio ours / ssh -L in
// throughput (in speed for the query). Every transfer ends only when every byte has crossed.
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

#include "child_process.hpp"
#include "db/pool_manager.hpp"
#include "db/ssh_tunnel/ssh_tunnel.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "samples.hpp"
#include "server_settings.hpp"

// Measures the same transfers through two local ports that lead to one destination, the first
// opened by our tunnel, the second by an ssh child process. Peer is that destination for the raw
// streams, and each client function takes just a port, so the same code drives either route.
// compare times a transfer on both ports in turn and prints the speeds. compare_query sets up its
// own pool connection and its own ssh forward, since its destination is the PostgreSQL server.
// main must set HOME and start Peer before it opens the routes.
extern char **environ;

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// With three rounds, take_turns lets our side go first in rounds 0 and 2 and ssh in round 1.
constexpr int kRounds = 3;
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr const char *kCipher = "chacha20-poly1305@openssh.com";
constexpr const char *kQuery = "SELECT g, md5(g::text), repeat('x', 40), now() FROM generate_series(1, 50000) AS g";

// A variable set to empty text counts as missing, so the bench stops here with its name instead of
// failing later in ssh or in a number conversion.
std::string required(const char *name) {
    const char *value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(fmt::format("{} is not set: start scripts/test-servers.sh and source its env", name));
    }
    return value;
}

// The far end of every transfer, on 127.0.0.1, one thread per connection. The first byte says what
// the connection wants: 'u' is read to its end, 'd' with an 8-byte count gets that many bytes, 'e'
// is echoed to its end; each then closes. Anything else (the readiness probe of `ssh -L` sends
// nothing) is just closed.
class Peer {
public:
    // The acceptor is already listening when the body runs, so a client can connect as soon as the
    // constructor returns. The accept loop ends on an accept error or once stopping_ is set.
    Peer() {
        thread_ = std::thread([this] {
            for (;;) {
                // Shared ownership lets the detached thread keep its socket after this iteration
                // has ended.
                auto connection = std::make_shared<tcp::socket>(io_);
                boost::system::error_code error;
                acceptor_.accept(*connection, error);
                if (error || stopping_) return;
                std::thread([connection] { serve(*connection); }).detach();
            }
        });
    }
    // accept blocks without a timeout, so the destructor makes a connection of its own to wake it.
    // stopping_ has to be set before that, or the loop would serve the wake-up as a client and
    // block again, and join would never return.
    ~Peer() {
        stopping_ = true;
        tcp::socket wake(io_);
        boost::system::error_code ignored;
        wake.connect(acceptor_.local_endpoint(), ignored);
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    static void serve(tcp::socket &connection) {
        std::vector<char> buffer(1 << 16);
        boost::system::error_code ended;
        char mode = 0;
        asio::read(connection, asio::buffer(&mode, 1), ended);
        if (ended) return;
        if (mode == 'd') {
            // The count travels in the machine's own byte order, which works because client and
            // Peer are in the same process.
            std::uint64_t count = 0;
            asio::read(connection, asio::buffer(&count, sizeof(count)), ended);
            // sent may step past count on the last round; the min trims that write. For
            // 200,000,000 bytes, 3,051 full buffers of 65,536 leave a last write of 49,664.
            for (std::uint64_t sent = 0; !ended && sent < count; sent += buffer.size()) {
                asio::write(connection,
                            asio::buffer(buffer.data(), std::min<std::uint64_t>(buffer.size(), count - sent)), ended);
            }
        } else if (mode == 'u' || mode == 'e') {
            // The client's half-close appears as an end-of-file error and ends the loop. In echo
            // mode a failed write ends it too, as it sets the same error variable.
            while (!ended) {
                const auto read = connection.read_some(asio::buffer(buffer), ended);
                if (mode == 'e' && read > 0) asio::write(connection, asio::buffer(buffer.data(), read), ended);
            }
        }
        // Ends the stream towards the client, whose read_to_end waits for it. For an upload this
        // comes only after the last byte was read here, which makes it the receipt for the whole
        // transfer.
        connection.shutdown(tcp::socket::shutdown_send, ended);
    }

    asio::io_context io_;
    // Port 0 has the system pick a free port, which port() reads back. The acceptor is built on
    // io_, so io_ must stay declared before it.
    tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

// Sends the mode byte at once, since serve reads it before anything else. The socket returned
// still uses `io`, so the caller must keep that context alive longer than the socket.
tcp::socket connect_to(asio::io_context &io, std::uint16_t port, char mode) {
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), port});
    asio::write(socket, asio::buffer(&mode, 1));
    return socket;
}

// Reads to the end of stream and answers the byte count.
std::size_t read_to_end(tcp::socket &socket) {
    std::vector<char> buffer(1 << 16);
    std::size_t total = 0;
    boost::system::error_code end;
    while (!end) total += socket.read_some(asio::buffer(buffer), end);
    // End of file is the normal way out; another error, such as a reset, must not pass for a
    // finished transfer.
    if (end != asio::error::eof) throw std::runtime_error("read: " + end.message());
    return total;
}

// The half-close at the end tells the far side that no more will come while leaving the receiving
// direction open. Without it Peer's read loop would not end, and the caller would wait in
// read_to_end for good.
void write_bytes(tcp::socket &socket, std::size_t bytes) {
    const std::vector<char> chunk(1 << 16, 'x');
    for (std::size_t sent = 0; sent < bytes; sent += chunk.size()) {
        asio::write(socket, asio::buffer(chunk.data(), std::min(chunk.size(), bytes - sent)));
    }
    socket.shutdown(tcp::socket::shutdown_send);
}

// Writes return once the bytes are in a local buffer, so the time would be too short if it stopped
// there. Reading to the end waits until Peer has drained the stream and closed its side.
void upload(std::uint16_t port, std::size_t bytes) {
    asio::io_context io;
    auto socket = connect_to(io, port, 'u');
    write_bytes(socket, bytes);
    read_to_end(socket);
}

// Sends the count after the mode byte, in the order serve reads them, then checks that exactly
// that many bytes came back.
void download(std::uint16_t port, std::size_t bytes) {
    asio::io_context io;
    auto socket = connect_to(io, port, 'd');
    const std::uint64_t count = bytes;
    asio::write(socket, asio::buffer(&count, sizeof(count)));
    if (read_to_end(socket) != bytes) throw std::runtime_error("download: short read");
}

void echo(std::uint16_t port, std::size_t bytes) {
    asio::io_context io;
    auto socket = connect_to(io, port, 'e');
    // Writing needs its own thread: if this side sent everything before reading, the echoed bytes
    // would fill the buffers on the way back, Peer would stop reading, and both ends would block.
    std::thread writer([&] { write_bytes(socket, bytes); });
    const auto received = read_to_end(socket);
    writer.join();
    if (received != bytes) throw std::runtime_error("echo: short read");
}

// Each stream opens its own connection, so one route carries four at once; the joins make the time
// that of the slowest.
void four_downloads(std::uint16_t port, std::size_t bytes_each) {
    std::vector<std::thread> streams;
    for (int stream = 0; stream < 4; ++stream) streams.emplace_back([=] { download(port, bytes_each); });
    for (auto &stream : streams) stream.join();
}

// ssh needs a port number in its -L argument, so one is picked beforehand: the system assigns it
// to a probe listener, which closes on return and frees it for ssh.
std::uint16_t free_port() {
    asio::io_context io;
    tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

// `ssh -N -L` as a child, forwarding a local port to host:port as the sshd sees it; stopped on
// destruction.
class OpenSshForward {
public:
    // Returns only once the forwarded port accepts connections, so ssh's start and login stay out
    // of the timings. BatchMode keeps ssh from waiting at a prompt, and ExitOnForwardFailure makes
    // it quit when it cannot bind the port.
    OpenSshForward(const std::string &host, std::uint16_t target_port, const std::string &known_hosts)
        : port_(free_port()) {
        std::vector<std::string> arguments = {"ssh",
                                              "-N",
                                              "-c",
                                              kCipher,
                                              "-o",
                                              "BatchMode=yes",
                                              "-o",
                                              "ExitOnForwardFailure=yes",
                                              "-o",
                                              "IdentitiesOnly=yes",
                                              "-o",
                                              "StrictHostKeyChecking=no",
                                              "-o",
                                              "UserKnownHostsFile=" + known_hosts,
                                              "-i",
                                              required("MORVEX_SSH_KEY_DIR") + "/id_ed25519",
                                              "-p",
                                              required("MORVEX_SSH_PORT"),
                                              "-L",
                                              fmt::format("127.0.0.1:{}:{}:{}", port_, host, target_port),
                                              required("MORVEX_SSH_USER") + "@" + required("MORVEX_SSH_HOST")};
        // argv holds pointers into the strings of `arguments`, which must therefore stay unchanged
        // until the spawn; the null pointer marks the end of the list.
        std::vector<char *> argv;
        for (auto &argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "ssh", nullptr, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start ssh");
        }
        asio::io_context io;
        // Up to 200 tries with 50 ms between them, about 10 seconds in all.
        for (int attempt = 0; attempt < 200; ++attempt) {
            tcp::socket probe(io);
            boost::system::error_code error;
            probe.connect({asio::ip::address_v4::loopback(), port_}, error);
            if (!error) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        throw std::runtime_error("ssh -L did not start listening");
    }
    // waitpid follows the signal so that the child is gone and reaped, not left as a zombie, when
    // the object ends.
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

// `host` and `port` name the destination as the SSH server reaches it, while the ssh_ fields say
// how to log in to that server. The login matches the one OpenSshForward uses.
morvex::records::ConnectionConfig tunnel_config(const std::string &host, std::uint16_t port) {
    morvex::records::ConnectionConfig config;
    config.host = host;
    config.port = port;
    config.ssh_enabled = true;
    config.ssh_host = required("MORVEX_SSH_HOST");
    config.ssh_port = static_cast<std::uint16_t>(std::stoul(required("MORVEX_SSH_PORT")));
    config.ssh_user = required("MORVEX_SSH_USER");
    config.ssh_auth_method = morvex::records::SshAuthMethod::IdentityFile;
    config.ssh_key_path = required("MORVEX_SSH_KEY_DIR") + "/id_ed25519";
    return config;
}

// One transfer both ways, taking turns; prints the best of each and their ratio.
void compare(const char *label, std::size_t bytes, const std::function<void(std::uint16_t)> &transfer,
             std::uint16_t ours_port, std::uint16_t theirs_port) {
    morvex::bench::Samples ours;
    morvex::bench::Samples theirs;
    morvex::bench::take_turns(
        kRounds,
        [&] {
            morvex::bench::timed(ours, [&] {
                transfer(ours_port);
                // timed stores and returns the result of its work, so the lambda has to return a
                // value; 0 is a filler.
                return 0;
            });
        },
        [&] {
            morvex::bench::timed(theirs, [&] {
                transfer(theirs_port);
                return 0;
            });
        },
        [](int) {});
    // `bytes` serves only this figure and must match what the transfer moves: 256 MiB in 500 ms
    // gives 512 MiB/s.
    const auto speed = [&](double ms) { return static_cast<double>(bytes) / kMiB / (ms / 1000.0); };
    // The times are divided the other way round to give a ratio of speeds: 400 ms for ssh against
    // 500 ms for ours is 0.80.
    std::printf("%-36s tunnel %6.0f MiB/s, ssh -L %6.0f MiB/s, ratio %.2f\n", label, speed(ours.best()),
                speed(theirs.best()), theirs.best() / ours.best());
}

// Our side connects once, before the timing, while psql is a new process with a new connection for
// every run. To even that out, a trivial statement is timed as well and its time taken off psql's.
void compare_query(morvex::runtime::Runtime &runtime, const std::string &home) {
    const auto pg = morvex::bench::server_from_environment("PG");
    auto config = tunnel_config(pg.host, static_cast<std::uint16_t>(std::stoul(pg.port)));
    config.id = "bench";
    config.db_type = morvex::records::DbType::Postgres;
    config.user = pg.user;
    config.password = pg.password;
    config.database = "postgres";
    OpenSshForward openssh(pg.host, config.port, home + "/openssh_known_hosts");
    const std::vector<std::string> environment = {"PGHOST=127.0.0.1",    fmt::format("PGPORT={}", openssh.port()),
                                                  "PGUSER=" + pg.user,   "PGPASSWORD=" + pg.password,
                                                  "PGDATABASE=postgres", "PGSSLMODE=disable"};
    // -X skips the user's psqlrc and -At prints bare rows. The output goes to /dev/null, so psql
    // still receives and formats the rows but no terminal slows it.
    auto psql = [&](const char *sql) {
        return morvex::bench::run_program({"psql", "-X", "-At", "-o", "/dev/null", "-c", sql}, false, environment);
    };

    morvex::db::PoolManager pool;
    auto connected = morvex::runtime::block_on(runtime, pool.connect(config));
    if (!connected) throw std::runtime_error("connect: " + connected.message());
    auto driver = morvex::runtime::block_on(runtime, pool.get_driver(config.id));
    if (!driver) throw std::runtime_error("driver: " + driver.message());
    morvex::bench::Samples ours, theirs, theirs_connect;
    morvex::bench::take_turns(
        kRounds,
        [&] {
            morvex::bench::timed(ours, [&] {
                auto rows = morvex::runtime::block_on(runtime, (*driver)->execute_query("", kQuery));
                if (!rows) throw std::runtime_error("query: " + rows.message());
                return 0;
            });
        },
        [&] { morvex::bench::timed(theirs, [&] { return psql(kQuery); }); },
        [&](int) { morvex::bench::timed(theirs_connect, [&] { return psql("SELECT 1"); }); });
    // With 180 ms for the query run and 30 ms for SELECT 1, 150 ms remain; against 120 ms of ours
    // the ratio is 1.25.
    const double psql_query = theirs.best() - theirs_connect.best();
    std::printf("%-36s tunnel %6.1f ms,    psql -L %6.1f ms (%.1f less its start and connect), ratio %.2f\n",
                "50,000-row PostgreSQL query", ours.best(), theirs.best(), psql_query, psql_query / ours.best());
    morvex::runtime::block_on(runtime, pool.disconnect(config.id));
}

}  // namespace

// With arguments, only the named measurements run (up, down, echo, four, query), as when profiling one.
int main(int argc, char **argv) {
    const std::vector<std::string> chosen(argv + 1, argv + argc);
    // An empty list selects every measurement.
    const auto wanted = [&](const char *name) {
        return chosen.empty() || std::find(chosen.begin(), chosen.end(), name) != chosen.end();
    };
    try {
        // The tunnel records the server's key under $HOME: a scratch one, not the user's.
        std::string home = (std::filesystem::temp_directory_path() / "morvex-bench-XXXXXX").string();
        // mkdtemp replaces the X's inside `home` itself, so from here on the string holds the real
        // directory name.
        if (mkdtemp(home.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        // Done before Peer starts its thread, because changing the environment while another
        // thread reads it is undefined.
        setenv("HOME", home.c_str(), 1);

        // Declaration order matters: destruction runs backwards, so the ssh child and the tunnel
        // go first, then the runtime, and Peer, which both routes lead to, goes last.
        Peer peer;
        morvex::runtime::Runtime runtime;
        auto tunnel = morvex::runtime::block_on(runtime,
                                                morvex::db::SshTunnel::open(tunnel_config("127.0.0.1", peer.port())));
        if (!tunnel) throw std::runtime_error("tunnel: " + tunnel.message());
        OpenSshForward openssh("127.0.0.1", peer.port(), home + "/openssh_known_hosts");
        const auto ours = tunnel->local_port();
        const auto theirs = openssh.port();

        std::printf("best of %d, taking turns; ratio = ours / ssh -L (target >= 0.80)\n", kRounds);
        if (wanted("up")) {
            compare(
                "256 MiB up (client to server)", 256 * kMiB, [](std::uint16_t port) { upload(port, 256 * kMiB); }, ours,
                theirs);
        }
        if (wanted("down")) {
            compare(
                "200 MB down (server to client)", 200'000'000, [](std::uint16_t port) { download(port, 200'000'000); },
                ours, theirs);
        }
        if (wanted("echo")) {
            // 128 MiB is counted for 64 MiB sent, as each byte crosses the route twice.
            compare(
                "64 MiB echoed both ways at once", 128 * kMiB, [](std::uint16_t port) { echo(port, 64 * kMiB); }, ours,
                theirs);
        }
        if (wanted("four")) {
            // The 256 MiB are the four streams of 64 MiB together, so the speed printed is their
            // sum.
            compare(
                "four 64 MiB downloads side by side", 256 * kMiB,
                [](std::uint16_t port) { four_downloads(port, 64 * kMiB); }, ours, theirs);
        }
        if (wanted("query")) compare_query(runtime, home);
        std::filesystem::remove_all(home);
        return 0;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench_ssh_tunnel: %s\n", failure.what());
        return 1;
    }
}
