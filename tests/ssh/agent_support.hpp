// Agents for the agent suites: a real OpenSSH ssh-agent of the test's own, loaded with keys made by
// ssh-keygen, and a stalling one (it takes requests and never answers some of them).
// Invariant: each agent ends with its object: the ssh-agent process by its own pid, the socket
// by closing its sockets and joining its thread.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/program_run.hpp"
#include "platform/ssh_wire.hpp"
#include "platform/test_files.hpp"

namespace morvex::testing {

class TestAgent {
public:
    TestAgent() : socket_path_((dir_ / "agent.sock").string()) {
        const auto run = run_program({"ssh-agent", "-a", socket_path_, "-s"});
        EXPECT_EQ(run.exit_status, 0) << run.output;
        const auto at = run.output.find("SSH_AGENT_PID=");
        if (at != std::string::npos) pid_ = std::stoi(run.output.substr(at + 14));
    }
    ~TestAgent() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
    }
    TestAgent(const TestAgent &) = delete;
    TestAgent &operator=(const TestAgent &) = delete;

    // Makes a key of the given ssh-keygen type and loads it; returns the private key file's path.
    std::string add_new_key(const std::string &name, const std::string &type) {
        std::string path = (dir_ / name).string();
        const auto made = run_program({"ssh-keygen", "-q", "-t", type, "-N", "", "-C", name, "-f", path});
        EXPECT_EQ(made.exit_status, 0) << made.output;
        add_key(path);
        return path;
    }
    void add_key(const std::string &path) {
        const auto added = run_program({"ssh-add", "-q", path}, {{"SSH_AUTH_SOCK", socket_path_}});
        EXPECT_EQ(added.exit_status, 0) << added.output;
    }
    void remove_all_keys() {
        const auto removed = run_program({"ssh-add", "-D"}, {{"SSH_AUTH_SOCK", socket_path_}});
        EXPECT_EQ(removed.exit_status, 0) << removed.output;
    }
    // Stops the agent now (it removes its socket), as if the user had quit it.
    void stop() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        pid_ = -1;
        for (int i = 0; i < 200 && std::filesystem::exists(socket_path_); ++i) ::usleep(10'000);
    }

    const std::string &socket_path() const { return socket_path_; }

private:
    TempDir dir_;
    std::string socket_path_;
    int pid_ = -1;
};

// An agent that stalls: it lists `identity_blob` (when given; else it never answers even the identity
// request) and takes signing requests without ever answering them.
class StallingAgent {
public:
    explicit StallingAgent(std::optional<std::string> identity_blob = std::nullopt)
        : socket_path_((dir_ / "stalling.sock").string()), identity_blob_(std::move(identity_blob)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket_path_.data(), socket_path_.size());
        EXPECT_EQ(::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener_, 16), 0);
        server_ = std::thread([this] { serve(); });
    }
    ~StallingAgent() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            for (const int fd : connections_) ::shutdown(fd, SHUT_RDWR);
        }
        ::shutdown(listener_, SHUT_RDWR);
        server_.join();
        for (const int fd : connections_) ::close(fd);
        ::close(listener_);
    }
    StallingAgent(const StallingAgent &) = delete;
    StallingAgent &operator=(const StallingAgent &) = delete;

    const std::string &socket_path() const { return socket_path_; }
    int signing_requests() const { return signing_requests_; }

private:
    void serve() {
        std::vector<std::thread> readers;
        for (;;) {
            const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) break;
            std::lock_guard lock(mutex_);
            connections_.push_back(fd);
            if (stopping_) ::shutdown(fd, SHUT_RDWR);
            readers.emplace_back([this, fd] { answer(fd); });
        }
        for (auto &reader : readers) reader.join();
    }

    void answer(int fd) {
        for (;;) {
            unsigned char length[4];
            if (::recv(fd, length, 4, MSG_WAITALL) != 4) return;
            std::string body((std::size_t{length[0]} << 24) | (length[1] << 16) | (length[2] << 8) | length[3], '\0');
            if (body.empty() || ::recv(fd, body.data(), body.size(), MSG_WAITALL) != static_cast<ssize_t>(body.size()))
                return;
            if (body[0] == 13) ++signing_requests_;
            if (body[0] != 11 || !identity_blob_) continue;  // never answered
            std::string reply;
            platform::ssh_wire::put_byte(reply, std::uint8_t{12});
            platform::ssh_wire::put_uint32(reply, 1);
            platform::ssh_wire::put_string(reply, *identity_blob_);
            platform::ssh_wire::put_string(reply, "stalling");
            std::string framed;
            platform::ssh_wire::put_string(framed, reply);
            (void)!::send(fd, framed.data(), framed.size(), MSG_NOSIGNAL);
        }
    }

    TempDir dir_;
    std::string socket_path_;
    std::optional<std::string> identity_blob_;
    int listener_ = -1;
    std::thread server_;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<int> connections_;
    std::atomic<int> signing_requests_{0};
};

}  // namespace morvex::testing
