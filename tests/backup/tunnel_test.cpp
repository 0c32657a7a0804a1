// The tools of a connection behind SSH, run for real through the OpenSSH test server: a backup and
// its restore through a tunnel of each run's own, and the answers when no tunnel can be opened (the
// SSH port closed, the server's host key no longer the recorded one), where no tool starts.
// Invariant: HOME is a scratch directory, so the recorded host keys are this test's alone.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "backup/command_fixture.hpp"
#include "db/pg_common/identifiers.hpp"
#include "support/test_servers.hpp"

namespace morvex::backup::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// Relays every connection on its own loopback port to 127.0.0.1:`to`, until `close`, after which
// nothing listens on that port any more.
class PortRelay {
public:
    explicit PortRelay(std::uint16_t to) : to_(to) {
        asio::co_spawn(io_, accept_loop(), asio::detached);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~PortRelay() { close(); }
    std::uint16_t port() const { return port_; }
    void close() {
        io_.stop();
        if (thread_.joinable()) thread_.join();
        boost::system::error_code ignored;
        acceptor_.close(ignored);
    }

private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            boost::system::error_code error;
            auto client = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, error));
            if (error) co_return;
            auto server = std::make_shared<tcp::socket>(io_);
            server->connect({asio::ip::address_v4::loopback(), to_}, error);
            if (error) continue;
            auto shared_client = std::make_shared<tcp::socket>(std::move(client));
            asio::co_spawn(io_, pump(shared_client, server), asio::detached);
            asio::co_spawn(io_, pump(server, shared_client), asio::detached);
        }
    }
    static asio::awaitable<void> pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
        std::vector<char> buffer(65536);
        for (;;) {
            boost::system::error_code error;
            const auto read = co_await from->async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
            if (error) break;
            co_await asio::async_write(*to, asio::buffer(buffer.data(), read), asio::redirect_error(asio::use_awaitable, error));
            if (error) break;
        }
        boost::system::error_code ignored;
        to->shutdown(tcp::socket::shutdown_send, ignored);
    }

    asio::io_context io_;
    tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
    const std::uint16_t port_ = acceptor_.local_endpoint().port();
    const std::uint16_t to_;
    std::thread thread_;
};

// The first executable `name` on PATH outside `skipped`.
std::string installed_program(const std::string &name, const fs::path &skipped) {
    std::istringstream path(std::getenv("PATH"));
    for (std::string directory; std::getline(path, directory, ':');) {
        const auto candidate = fs::path(directory) / name;
        if (fs::path(directory) != skipped && ::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return name;
}

class TunnelledTools : public BackupCommandTest {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_PG_SERVER();
        MORVEX_REQUIRE_SSH_SERVER();
        ssh_ = *morvex::testing::ssh_server();
        if (ssh_.password.empty()) GTEST_SKIP() << "the test server has no password login";
        admin_ = pg_config("admin");
        // The real tools, each call recorded on the way.
        for (const char *tool : {"pg_dump", "pg_restore", "psql"}) {
            fake_tool(tool, "exec '" + installed_program(tool, scratch_ / "bin") + "' \"$@\"");
        }
    }

    // The PostgreSQL test server, reached through the SSH server at `ssh_port`.
    records::ConnectionConfig tunnelled(std::string id, std::uint16_t ssh_port) const {
        auto config = pg_config(std::move(id));
        config.ssh_enabled = true;
        config.ssh_host = ssh_.host;
        config.ssh_port = ssh_port;
        config.ssh_user = ssh_.user;
        config.ssh_password = ssh_.password;
        config.ssh_auth_method = records::SshAuthMethod::Password;
        return config;
    }

    void recreate_database(const std::string &name) {
        const auto quoted = db::pg_common::quote_pg_ident(name);
        ASSERT_EQ(query(admin_, "postgres", "DROP DATABASE IF EXISTS " + quoted + " WITH (FORCE)"), "[]");
        ASSERT_EQ(query(admin_, "postgres", "CREATE DATABASE " + quoted), "[]");
    }

    app::Answer backup(const std::string &id, const fs::path &output) {
        return call("backup_database", {{"request",
                                         {{"connection_id", id},
                                          {"database", source_},
                                          {"output_path", output.string()},
                                          {"format", "custom"},
                                          {"schema_only", false},
                                          {"data_only", false}}}});
    }
    app::Answer restore(const std::string &id, const fs::path &input) {
        return call("restore_database", {{"request",
                                          {{"connection_id", id},
                                           {"database", target_},
                                           {"input_path", input.string()},
                                           {"format", "custom"}}}});
    }
    app::Answer copy(const std::string &id) {
        return call("dump_and_restore", {{"request",
                                          {{"source_connection_id", id},
                                           {"source_database", source_},
                                           {"target_connection_id", id},
                                           {"target_database", target_}}}});
    }

    // What each recorded call of `tool` was given after `flag`.
    std::vector<std::string> values_given_to(const std::string &tool, const std::string &flag) const {
        std::vector<std::string> values;
        for (const auto &run : calls_of(tool)) {
            const auto &arguments = run.arguments;
            const auto at = std::find(arguments.begin(), arguments.end(), flag);
            values.push_back(at != arguments.end() && at + 1 != arguments.end() ? *(at + 1) : "");
        }
        return values;
    }

    // Replaces every recorded server key with a client key of the same type: another server's keys.
    void record_other_host_keys() const {
        std::map<std::string, std::string> other_keys;  // key type to base64
        for (const char *name : {"id_ed25519.pub", "id_rsa.pub", "id_ecdsa.pub"}) {
            std::istringstream fields(read_bytes(ssh_.key(name)));
            std::string type, base64;
            fields >> type >> base64;
            other_keys[type] = base64;
        }
        std::istringstream recorded(read_bytes(known_hosts()));
        std::string rewritten;
        for (std::string line; std::getline(recorded, line);) {
            std::istringstream fields(line);
            std::string host, type, base64;
            fields >> host >> type >> base64;
            if (host.empty()) continue;
            ASSERT_TRUE(other_keys.contains(type)) << line;
            rewritten += host + " " + type + " " + other_keys[type] + "\n";
        }
        write_bytes(known_hosts(), rewritten);
    }

    fs::path known_hosts() const { return home_.path() / ".morvex" / "known_hosts"; }

    morvex::testing::SshServer ssh_;
    records::ConnectionConfig admin_;
    const std::string source_ = own_name("morvex_tunnel_source");
    const std::string target_ = own_name("morvex_tunnel_target");
    TempDir home_;
    morvex::testing::ScopedHome scoped_home_{home_.path()};
};

TEST_F(TunnelledTools, BackupAndRestoreEachRunThroughATunnelOfTheirOwn) {
    recreate_database(source_);
    recreate_database(target_);
    ASSERT_EQ(query(admin_, source_, "CREATE TABLE items(id int PRIMARY KEY, name text); INSERT INTO items VALUES (1, 'via ssh')"),
              "[]");
    const auto config = tunnelled("ssh", ssh_.port);
    open_connection(config);

    const auto archive = scratch_ / "items.dump";
    EXPECT_EQ(text(backup("ssh", archive)), "ok: Backup completed: " + archive.string());
    EXPECT_EQ(text(restore("ssh", archive)), "ok: Restore completed");
    EXPECT_EQ(query(admin_, target_, "SELECT id, name FROM items"), R"([[1,"via ssh"]])");

    // Each tool reached the server at a local tunnel port, never at the stored one.
    const auto stored = std::to_string(config.port);
    for (const char *tool : {"pg_dump", "pg_restore"}) {
        const auto ports = values_given_to(tool, "-p");
        ASSERT_EQ(ports.size(), 1u) << tool;
        EXPECT_NE(ports.front(), stored) << tool;
        EXPECT_NE(ports.front(), "") << tool;
        EXPECT_EQ(values_given_to(tool, "-h"), std::vector<std::string>{"127.0.0.1"}) << tool;
    }
}

TEST_F(TunnelledTools, WithoutATunnelNoToolStartsAndTheAnswerSaysWhy) {
    recreate_database(source_);
    recreate_database(target_);
    // A closed SSH port: the connection was opened through a relay that is gone now.
    PortRelay relay(ssh_.port);
    open_connection(tunnelled("closed", relay.port()));
    const auto closed_port = relay.port();
    relay.close();
    const std::string closed = fmt::format("error: Failed to open SSH tunnel: SSH connect to 127.0.0.1:{} failed", closed_port);

    // A changed host key: the server's keys were recorded when the connection opened, then replaced.
    open_connection(tunnelled("changed", ssh_.port));
    record_other_host_keys();

    const auto archive = scratch_ / "items.dump";
    write_bytes(archive, "not read");
    struct Case {
        const char *command;
        std::function<app::Answer(const std::string &)> run;
    };
    const Case cases[] = {
        {"backup_database", [&](const std::string &id) { return backup(id, scratch_ / "out.dump"); }},
        {"restore_database", [&](const std::string &id) { return restore(id, archive); }},
        {"dump_and_restore", [&](const std::string &id) { return copy(id); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(text(c.run("closed")), closed);

        const auto mismatch = text(c.run("changed"));
        const std::string prefix = "error: ssh_host_key_mismatch:";
        ASSERT_TRUE(mismatch.starts_with(prefix)) << mismatch;
        const auto details = nlohmann::json::parse(mismatch.substr(prefix.size()));
        EXPECT_EQ(details["host"], ssh_.host);
        EXPECT_EQ(details["port"], ssh_.port);
        EXPECT_EQ(details["knownHostsPath"], known_hosts().string());
    }
    for (const char *tool : {"pg_dump", "pg_restore", "psql"}) EXPECT_TRUE(calls_of(tool).empty()) << tool;
    EXPECT_FALSE(fs::exists(scratch_ / "out.dump"));
}

}  // namespace
}  // namespace morvex::backup::testing
