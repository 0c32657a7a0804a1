// A session-bus address at which nothing speaks D-Bus: a Unix socket that accepts each connection
// and closes it at once, counting them, so a test can tell how often a client reached the "bus".
// Invariant: the count only grows while the object lives; the destructor stops and joins the thread.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace morvex::testing {

class DeadBus {
public:
    explicit DeadBus(const std::filesystem::path &socket_path) : path_(socket_path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0) {
            ADD_FAILURE() << "cannot listen on " << path_;
            return;
        }
        acceptor_ = std::thread([this] {
            for (;;) {
                const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection < 0) return;  // shut down
                connections_.fetch_add(1);
                ::close(connection);
            }
        });
    }
    ~DeadBus() {
        ::shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        ::close(listener_);
    }
    DeadBus(const DeadBus &) = delete;
    DeadBus &operator=(const DeadBus &) = delete;

    std::string address() const { return "unix:path=" + path_.string(); }
    int connections() const { return connections_.load(); }

private:
    std::filesystem::path path_;
    int listener_ = -1;
    std::atomic<int> connections_{0};
    std::thread acceptor_;
};

}  // namespace morvex::testing
