// XA branches left by console scripts: the xid read from the script's XA START as the server reads
// it, the xid written back for XA statements, and, against the real MariaDB, runs that leave a
// branch active, idle or prepared: the branch is rolled back (XA RECOVER no longer lists it and its
// row is free), or the answer says what outlives the session and how to end it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/mysql_common/xa.hpp"
#include "mysql/script_fixture.hpp"
#include "util/hex.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MySqlScriptTest;

TEST(XaXid, ReadFromTheStartStatementAsTheServerReadsIt) {
    const struct {
        const char *label;
        const char *statement;
        std::optional<Xid> xid;
    } cases[] = {
        {"a text gtrid", "XA START 'p1'", Xid{"p1", "", 1}},
        {"all three parts, BEGIN", "xa begin 'g', 'b', 7", Xid{"g", "b", 7}},
        {"hex parts and JOIN", "XA START X'00ff', 0x62 , 42 JOIN", Xid{std::string("\0\xff", 2), "b", 42}},
        {"a doubled quote and a double-quoted string", "XA START 'it''s', \"b\\\\q\"", Xid{"it's", "b\\q", 1}},
        {"escapes", "XA START 'n\\n\\0\\%'", Xid{std::string("n\n\0\\%", 5), "", 1}},
        {"inside an executable comment, with a terminator", "/*!XA START 'c' RESUME */;", Xid{"c", "", 1}},
        {"after a comment", "-- branch\nXA START 'd'", Xid{"d", "", 1}},
        {"not a start", "XA END 'a'", std::nullopt},
        {"a start inside a string", "SELECT 'XA START ''a'''", std::nullopt},
        {"a bit literal", "XA START b'0110'", std::nullopt},
        {"a hex format id", "XA START 'a', 'b', 0x1", std::nullopt},
        {"adjacent strings", "XA START 'a' 'b'", std::nullopt},
        {"no xid", "XA START", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(started_xid(c.statement, Backslashes::escape), c.xid);
    }
    EXPECT_EQ(started_xid("XA START 'a\\b'", Backslashes::plain), (Xid{"a\\b", "", 1}));
    EXPECT_FALSE(starts_xa_branch("XA PREPARE 'a'"));
    EXPECT_TRUE(starts_xa_branch("xa   begin 'a'"));
}

TEST(XaXid, WrittenAsTextOnlyWhenPrintableAndWithoutQuotesOrBackslashes) {
    const struct {
        Xid xid;
        const char *sql;
    } cases[] = {
        {{"p1", "", 1}, "'p1'"},
        {{"g", "b", 7}, "'g','b',7"},
        {{"a", "", 2}, "'a','',2"},
        {{std::string("\0\xff", 2), "", 1}, "X'00ff'"},
        {{"it's", "b\\q", 1}, "X'69742773',X'625c71'"},
        {{"tab\there", "", 1}, "X'7461620968657265'"},
        {{"", "", 1}, "''"},
    };
    for (const auto &c : cases) EXPECT_EQ(xid_sql(c.xid), c.sql);
}

constexpr const char *left_open =
    "error: The script left a transaction open; it was rolled back. Include COMMIT (or ROLLBACK) in the same run.";

// A row the script's branch inserts, and the xids of the test's own, made unique by the process.
class XaScriptTest : public MySqlScriptTest {
protected:
    void SetUp() override {
        MySqlScriptTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB");
        prepare("INSERT INTO t VALUES (1), (2)");
    }
    // A branch left prepared by a failing run would hold the table's locks past the test.
    void TearDown() override {
        if (admin_) {
            for (const Xid &xid : xids_) (void)admin_->execute("XA ROLLBACK " + xid_sql(xid));
        }
        MySqlScriptTest::TearDown();
    }

    Xid xid(const std::string &gtrid, std::string bqual = "", std::uint64_t format_id = 1) {
        xids_.push_back({gtrid + std::to_string(::getpid()), std::move(bqual), format_id});
        return xids_.back();
    }
    // Whether XA RECOVER, on the administrative connection, lists `xid`.
    bool recovered(const Xid &xid) {
        auto rows = admin_->query("XA RECOVER");
        if (!rows) {
            ADD_FAILURE() << rows.error().message;
            return false;
        }
        for (std::size_t row = 0; row < rows->size(); ++row) {
            const auto *data = rows->raw(row, 3);
            const auto *format_id = rows->raw(row, 0);
            if (data && *data && **data == xid.gtrid + xid.bqual && format_id && *format_id &&
                **format_id == std::to_string(xid.format_id))
                return true;
        }
        return false;
    }
    // The row the branch inserted: locked while a prepared branch holds it.
    std::string third_row() { return value("SELECT COUNT(*) FROM t WHERE id = 3 FOR UPDATE NOWAIT"); }

    static std::string hex(std::string_view bytes) {
        return "X'" + util::hex_encode({reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()}) + "'";
    }

private:
    std::vector<Xid> xids_;
};

TEST_F(XaScriptTest, ABranchLeftInAnyStateIsRolledBackWithTheScriptsXid) {
    const Xid prepared = xid("morvex_xa_p");
    const Xid binary = xid(std::string("\0\xff", 2), "q's", 7);
    const std::string binary_sql = hex(binary.gtrid) + ", 'q\\'s', 7";
    const Xid backslash = xid("morvex_xa_a\\b");
    const Xid idle = xid("morvex_xa_i");
    const Xid active = xid("morvex_xa_a");
    const Xid reading = xid("morvex_xa_r");
    const auto branch = [](const std::string &name, const char *then) {
        return fmt::format("XA START {0}; INSERT INTO t VALUES (3); {1}", name, fmt::format(fmt::runtime(then), name));
    };
    const struct {
        const char *label;
        std::string sql;
        Xid xid;
    } cases[] = {
        {"prepared", branch("'" + prepared.gtrid + "'", "XA END {0}; XA PREPARE {0}"), prepared},
        {"prepared, with binary parts and a format id", branch(binary_sql, "XA END {0}; XA PREPARE {0}"), binary},
        {"prepared under NO_BACKSLASH_ESCAPES",
         "SET sql_mode = 'NO_BACKSLASH_ESCAPES'; " + branch("'" + backslash.gtrid + "'", "XA END {0}; XA PREPARE {0}"),
         backslash},
        {"idle", branch("'" + idle.gtrid + "'", "XA END {0}"), idle},
        {"active", branch("'" + active.gtrid + "'", ""), active},
        {"active after a read only", "XA START '" + reading.gtrid + "'; SELECT COUNT(*) AS n FROM t", reading},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::string outcome;
        const auto sent = sent_during([&] { outcome = answer(c.sql); });
        EXPECT_EQ(outcome, left_open);
        EXPECT_FALSE(recovered(c.xid));
        EXPECT_EQ(third_row(), "0");
        EXPECT_EQ(value("SELECT GROUP_CONCAT(id ORDER BY id) FROM t"), "1,2");
        const std::string ending = "XA ROLLBACK " + xid_sql(c.xid);
        EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const auto &one) { return one.statement == ending; }))
            << ending;
    }
}

// The bits of each byte, most significant first.
std::string bit_literal(std::string_view bytes) {
    std::string bits = "b'";
    for (const char byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) bits += (static_cast<unsigned char>(byte) >> bit) & 1 ? '1' : '0';
    }
    return bits + "'";
}

TEST_F(XaScriptTest, ABranchWhoseXidIsNotReadIsRolledBackByTheCloseOrReportedWhenPrepared) {
    const Xid active = xid("morvex_xa_bits_a");
    const Xid prepared = xid("morvex_xa_bits_p");
    const std::string active_bits = bit_literal(active.gtrid);
    const std::string prepared_bits = bit_literal(prepared.gtrid);

    EXPECT_EQ(answer("XA START " + active_bits + "; INSERT INTO t VALUES (3)"), left_open);
    EXPECT_FALSE(recovered(active));

    EXPECT_EQ(answer(fmt::format("XA START {0}; INSERT INTO t VALUES (3); XA END {0}; XA PREPARE {0}", prepared_bits)),
              "error: The script left an XA transaction open that could not be rolled back (error returned from "
              "database: 1399 (XAE07): XAER_RMFAIL: The command cannot be executed when global transaction is in "
              "the  PREPARED state), and its xid is not known. If it is prepared, it still holds its locks and "
              "outlives this connection: XA RECOVER lists it, and XA COMMIT or XA ROLLBACK with its xid ends it.");
    // The report is the truth: the branch is still there, holding its row.
    EXPECT_TRUE(recovered(prepared));
    EXPECT_TRUE(third_row().starts_with("error: ")) << third_row();
    // Another session may end the branch only once the server has finished closing the script's
    // connection, which it does after the answer: until then the xid is not known to it.
    for (int attempt = 0;; ++attempt) {
        auto ended = admin_->execute("XA ROLLBACK " + prepared_bits);
        if (ended) break;
        ASSERT_NE(ended.error().message.find("XAER_NOTA"), std::string::npos) << ended.error().message;
        ASSERT_LT(attempt, 300) << "the script's connection was never closed";
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(third_row(), "0");
}

}  // namespace
}  // namespace morvex::db::mysql_common
