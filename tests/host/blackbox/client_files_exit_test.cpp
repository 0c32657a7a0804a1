// The host's normal end leaves none of its private files behind: it ends with _exit, which runs no
// destructor, so the directory of db-lib's configuration that a SQL Server connection made is
// removed on purpose before it.
// Invariant: the host's temporary directory (TMPDIR) is one of the test's own, so only its files are
// looked at.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host_process.hpp"
#include "http_client.hpp"

namespace morvex::test_host::blackbox {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view configuration_prefix = "morvex-freetds-";

// TMPDIR names a fresh directory while this lives; the host started meanwhile inherits it.
class OwnTemporaryDirectory {
public:
    OwnTemporaryDirectory() {
        std::string pattern = (fs::temp_directory_path() / "morvex-host-exit-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary directory");
        path_ = pattern;
        if (const char *before = std::getenv("TMPDIR")) before_ = before;
        ::setenv("TMPDIR", path_.c_str(), 1);
    }
    ~OwnTemporaryDirectory() {
        if (before_) ::setenv("TMPDIR", before_->c_str(), 1);
        else ::unsetenv("TMPDIR");
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    OwnTemporaryDirectory(const OwnTemporaryDirectory &) = delete;
    OwnTemporaryDirectory &operator=(const OwnTemporaryDirectory &) = delete;

    // The entries named as db-lib's configuration directories are.
    std::vector<fs::path> configuration_directories() const {
        std::vector<fs::path> found;
        for (const auto &entry : fs::directory_iterator(path_))
            if (entry.path().filename().string().starts_with(configuration_prefix)) found.push_back(entry.path());
        return found;
    }

private:
    fs::path path_;
    std::optional<std::string> before_;
};

TEST(HostExit, RemovesTheDirectoryOfTheSqlServerClientConfiguration) {
    OwnTemporaryDirectory temporary;
    HostProcess host;
    const json config{
        {"id", "mssql"}, {"name", "mssql"},  {"db_type", "mssql"},        {"host", "no-such-host.invalid"},
        {"port", 1433},  {"user", "tester"}, {"password", "secret"},      {"database", ""},
        {"color", ""},   {"ssl", false},     {"trust_server_cert", false}};
    const auto response = send_once(host.port(), ipc_request("test_connection", json{{"config", config}}.dump()));
    // The login's configuration was written before the host name was looked up.
    EXPECT_NE(response.body().find("TCP connect failed"), std::string::npos) << response.body();
    const auto made = temporary.configuration_directories();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(fs::exists(made.front() / "freetds.conf"));

    const int status = host.stop();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(temporary.configuration_directories().empty());
}

}  // namespace
}  // namespace morvex::test_host::blackbox
