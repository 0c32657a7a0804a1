// The memory that large calls free goes back to the system: after several large imports, and after
// many answers of a few megabytes, the host's resident memory, as the status bar reads it, returns
// near where it started. Only glibc's own
// allocator keeps freed memory in its arenas; a sanitizer's allocator has its own rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "host_process.hpp"
#include "http_client.hpp"

namespace morvex::test_host::blackbox {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool glibc_allocator = false;
#else
constexpr bool glibc_allocator = true;
#endif

class MemoryAfterLargeCalls : public ::testing::Test {
protected:
    void SetUp() override {
        if (!glibc_allocator) GTEST_SKIP() << "the host's allocator is the sanitizer's, not glibc's";
        std::string pattern = (std::filesystem::temp_directory_path() / "morvex-memory-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory_ = pattern;
        host_.emplace();
    }
    void TearDown() override {
        std::error_code ignored;
        if (!directory_.empty()) std::filesystem::remove_all(directory_, ignored);
    }

    json ok(const std::string &command, const std::string &body) {
        const auto response = send_once(host_->port(), ipc_request(command, body));
        EXPECT_EQ(response.result(), http::status::ok) << command << ": " << response.body().substr(0, 200);
        return response.result() == http::status::ok ? json::parse(response.body()) : json();
    }
    double memory_mb() { return ok("get_app_resource_usage", "").value("memory_mb", 0.0); }

    std::optional<HostProcess> host_;
    std::filesystem::path directory_;
};

TEST_F(MemoryAfterLargeCalls, ResidentMemoryComesBackDownAfterLargeImports) {
    const std::string database = (directory_ / "shop.db").string();
    const json config{{"config",
                       {{"id", "shop"},
                        {"name", "shop"},
                        {"db_type", "sqlite"},
                        {"host", ""},
                        {"port", 0},
                        {"user", ""},
                        {"password", ""},
                        {"database", "sqlite:" + database + "?mode=rwc"},
                        {"color", ""},
                        {"ssl", false}}}};
    ASSERT_EQ(ok("connect", config.dump()), "shop");
    ok("execute_query",
       json{{"request",
             {{"connection_id", "shop"}, {"database", ""}, {"sql", "CREATE TABLE t (a TEXT, b TEXT, c TEXT)"}}}}
           .dump());
    constexpr int row_count = 400'000;
    json rows = json::array();
    for (int i = 0; i < row_count; ++i) {
        rows.push_back(
            {"value " + std::to_string(i) + " aaaaaaaa", std::to_string(i * 7), "other " + std::to_string(i)});
    }
    const std::string import = json{{"request",
                                     {{"connection_id", "shop"},
                                      {"database", "main"},
                                      {"schema", "main"},
                                      {"table", "t"},
                                      {"columns", {"a", "b", "c"}},
                                      {"rows", std::move(rows)}}}}
                                   .dump();
    ASSERT_GT(import.size(), 16u * 1024 * 1024) << "each import is a large call";
    const double before = memory_mb();

    constexpr int imports = 6;
    for (int i = 0; i < imports; ++i) ASSERT_EQ(ok("import_data", import), row_count);

    // Kept without giving back: about a quarter of a gigabyte per import.
    const double bound = before + 150.0;
    double after = memory_mb();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (after > bound && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = memory_mb();
    }
    EXPECT_LE(after, bound) << "started at " << before << " MB";
}

// The trim that follows each large call gives back what the arena of the thread that served it
// holds free at the top; the runtime's many threads would each keep the peak of the calls they
// served in an arena of their own, well past any trim.
TEST_F(MemoryAfterLargeCalls, ResidentMemoryStaysNearIdleAfterManyLargeAnswers) {
    const std::string database = (directory_ / "rows.db").string();
    const json config{{"config",
                       {{"id", "rows"},
                        {"name", "rows"},
                        {"db_type", "sqlite"},
                        {"host", ""},
                        {"port", 0},
                        {"user", ""},
                        {"password", ""},
                        {"database", "sqlite:" + database + "?mode=rwc"},
                        {"color", ""},
                        {"ssl", false}}}};
    ASSERT_EQ(ok("connect", config.dump()), "rows");
    const auto query = [](const std::string &sql) {
        return json{{"request", {{"connection_id", "rows"}, {"database", ""}, {"sql", sql}}}}.dump();
    };
    ok("execute_query", query("CREATE TABLE t AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                              "WHERE i < 50000) SELECT i AS id, printf('order %d shipped to the warehouse', i) AS a, "
                              "hex(randomblob(150)) AS b, i * 0.5 AS c FROM n"));
    const double idle = memory_mb();
    const auto first = send_once(host_->port(), ipc_request("execute_query", query("SELECT * FROM t")));
    ASSERT_EQ(first.result(), http::status::ok);
    const double answer_mb = static_cast<double>(first.body().size()) / (1024.0 * 1024.0);

    constexpr int answers = 60;
    for (int i = 0; i < answers; ++i) {
        const auto response = send_once(host_->port(), ipc_request("execute_query", query("SELECT * FROM t")));
        ASSERT_EQ(response.result(), http::status::ok);
    }
    // Without a bound on the arenas, several hundred megabytes stay behind.
    const double bound = 2 * (idle + answer_mb);
    double after = memory_mb();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (after > bound && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        after = memory_mb();
    }
    EXPECT_LE(after, bound) << "idle " << idle << " MB, one answer " << answer_mb << " MB";
}

}  // namespace
}  // namespace morvex::test_host::blackbox
