// The tools of a connection behind SSH, run for real through the OpenSSH test server: a backup and
// its restore through a tunnel of each run's own, a copy dumped through the source's tunnel into a
// direct connection, and the answers when no tunnel can be opened (the SSH port closed, the
// server's host key no longer the recorded one), where no tool starts.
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
#include <optional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "backup/command_fixture.hpp"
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
            const auto read = co_await from->async_read_some(asio::buffer(buffer),
                                                             asio::redirect_error(asio::use_awaitable, error));
            if (error) break;
            co_await asio::async_write(*to, asio::buffer(buffer.data(), read),
                                       asio::redirect_error(asio::use_awaitable, error));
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

bool accepts_connections(std::uint16_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({asio::ip::address_v4::loopback(), port}, error);
    return !error;
}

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

    dispatch::Answer backup(const std::string &id, const fs::path &output) {
        return call("backup_database", {{"request",
                                         {{"connection_id", id},
                                          {"database", source_},
                                          {"output_path", output.string()},
                                          {"format", "custom"},
                                          {"schema_only", false},
                                          {"data_only", false}}}});
    }
    dispatch::Answer restore(const std::string &id, const fs::path &input) {
        return call(
            "restore_database",
            {{"request",
              {{"connection_id", id}, {"database", target_}, {"input_path", input.string()}, {"format", "custom"}}}});
    }
    dispatch::Answer copy(const std::string &source_id, const std::string &target_id) {
        return call("dump_and_restore", {{"request",
                                          {{"source_connection_id", source_id},
                                           {"source_database", source_},
                                           {"target_connection_id", target_id},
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
    recreate_pg_database(admin_, source_);
    recreate_pg_database(admin_, target_);
    ASSERT_EQ(query(admin_, source_,
                    "CREATE TABLE items(id int PRIMARY KEY, name text); INSERT INTO items VALUES (1, 'via ssh')"),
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

TEST_F(TunnelledTools, ACopyDumpsThroughTheSourcesTunnelAndClosesItBeforeRestoringDirectly) {
    MORVEX_REQUIRE_SECOND_PG_SERVER();
    recreate_pg_database(admin_, source_);
    const auto direct = *second_pg_config("direct");
    recreate_pg_database(direct, target_);
    ASSERT_EQ(query(admin_, source_,
                    "CREATE TABLE items(id int PRIMARY KEY, name text); "
                    "INSERT INTO items VALUES (1, 'via ssh'), (2, 'and back')"),
              "[]");
    const auto source = tunnelled("ssh", ssh_.port);
    open_connection(source);
    open_connection(direct);

    // Whether pg_dump's port still took connections when the restore was announced.
    const std::string restore_start = "Dump complete. Starting pg_restore (transactional)…";
    std::optional<bool> dump_port_open_at_restore_start;
    watch_events_ = [&](const std::string &, const std::string &payload) {
        if (nlohmann::json::parse(payload, nullptr, false) != restore_start) return;
        const auto ports = values_given_to("pg_dump", "-p");
        if (ports.size() == 1 && !ports.front().empty()) {
            const auto port = static_cast<std::uint16_t>(std::stoul(ports.front()));
            dump_port_open_at_restore_start = accepts_connections(port);
        }
    };

    EXPECT_EQ(text(copy("ssh", "direct")),
              "ok: Successfully dumped '" + source_ + "' and restored to '" + target_ + "'");
    EXPECT_EQ(query(direct, target_, "SELECT id, name FROM items ORDER BY id"), R"([[1,"via ssh"],[2,"and back"]])");

    // pg_dump went to a local tunnel port; pg_restore to the target's stored host and port.
    const auto dump_ports = values_given_to("pg_dump", "-p");
    ASSERT_EQ(dump_ports.size(), 1u);
    EXPECT_NE(dump_ports.front(), "");
    EXPECT_NE(dump_ports.front(), std::to_string(source.port));
    EXPECT_NE(dump_ports.front(), std::to_string(direct.port));
    EXPECT_EQ(values_given_to("pg_dump", "-h"), std::vector<std::string>{"127.0.0.1"});
    EXPECT_EQ(values_given_to("pg_restore", "-h"), std::vector<std::string>{direct.host});
    EXPECT_EQ(values_given_to("pg_restore", "-p"), std::vector<std::string>{std::to_string(direct.port)});
    EXPECT_EQ(dump_port_open_at_restore_start, false);

    // The route is announced once, for pg_dump, before its first line; nothing of pg_dump follows
    // the restore's start.
    const auto lines = log_lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Starting pg_dump from " + source.host + " / " + source_ + "…");
    EXPECT_EQ(lines[1], fmt::format("Routing pg_dump through SSH tunnel {}:{} → {}:{}", ssh_.host, ssh_.port,
                                    source.host, source.port));
    const auto starting = [](std::string_view prefix) {
        return [prefix](const std::string &line) { return line.starts_with(prefix); };
    };
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), starting("Routing ")), 1);
    const auto restoring = std::find(lines.begin(), lines.end(), restore_start);
    ASSERT_NE(restoring, lines.end());
    EXPECT_TRUE(std::any_of(lines.begin(), restoring, starting("pg_dump: ")));
    EXPECT_TRUE(std::none_of(restoring, lines.end(), starting("pg_dump: ")));
    EXPECT_EQ(lines.back(), "Restore complete (transactional).");
    // The scratch HOME lives in the temporary directory too; only the copy's work directory must go.
    const auto left = temporary_entries();
    EXPECT_TRUE(std::none_of(left.begin(), left.end(), starting("morvex-dump-")));
}

TEST_F(TunnelledTools, WithoutATunnelNoToolStartsAndTheAnswerSaysWhy) {
    recreate_pg_database(admin_, source_);
    recreate_pg_database(admin_, target_);
    // A closed SSH port: the connection was opened through a relay that is gone now.
    PortRelay relay(ssh_.port);
    open_connection(tunnelled("closed", relay.port()));
    const auto closed_port = relay.port();
    relay.close();
    const std::string closed = fmt::format("error: Failed to open SSH tunnel: SSH connect to 127.0.0.1:{} failed",
                                           closed_port);

    // A changed host key: the server's keys were recorded when the connection opened, then replaced.
    open_connection(tunnelled("changed", ssh_.port));
    record_other_host_keys();

    const auto archive = scratch_ / "items.dump";
    write_bytes(archive, "not read");
    struct Case {
        const char *command;
        std::function<dispatch::Answer(const std::string &)> run;
    };
    const Case cases[] = {
        {"backup_database", [&](const std::string &id) { return backup(id, scratch_ / "out.dump"); }},
        {"restore_database", [&](const std::string &id) { return restore(id, archive); }},
        {"dump_and_restore", [&](const std::string &id) { return copy(id, id); }},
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
