// The scripted peer driven by FreeTDS's db-lib directly, without our client: what FreeTDS sends for
// each of its encryption settings (why the client writes `request` for a connection without TLS),
// and that the peer's login, typed rows, errors and attention are what db-lib accepts.
#include <gtest/gtest.h>
#include <sybdb.h>
#include <sybfront.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "mssql/tds_peer.hpp"

namespace morvex::testing::tds {
namespace {

// These tests start a TdsPeer, write a PeerConf that gives its port to FreeTDS under the server
// name "peer", and connect with open_peer. That order matters: the port exists only once the peer
// does, and the configuration must be in place when dbopen looks the name up. Each test then
// checks both ends, db-lib's return codes and data on one side and peer.sessions() on the other.
// Server errors arrive through a db-lib callback, which leaves the latest one in this variable for
// the test to read.
thread_local std::string last_server_message;

int keep_message(DBPROCESS *, DBINT, int, int severity, char *text, char *, char *, int) {
    // Severity 10 and below is informational, so such a message cannot overwrite the error a test
    // is waiting to see.
    if (severity > 10) last_server_message = text;
    return 0;
}

// INT_CANCEL makes the failing db-lib call return its failure code, so a refused dbopen yields a
// null pointer that a test can check.
int cancel_on_error(DBPROCESS *, int, int, int, char *, char *) { return INT_CANCEL; }

// A private freetds.conf with one section for the peer, named by FREETDSCONF while it lives.
class PeerConf {
public:
    PeerConf(std::uint16_t port, const std::string &encryption) {
        // The process id keeps test processes running side by side apart. Within one process the
        // path and FREETDSCONF are shared, so only one PeerConf may live at a time.
        path_ = std::filesystem::temp_directory_path() / ("tds-peer-" + std::to_string(::getpid()) + ".conf");
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // db-lib can read the file.
        std::ofstream(path_) << "[peer]\n  host = 127.0.0.1\n  port = " << port
                             << "\n  tds version = 7.4\n  client charset = UTF-8\n  encryption = " << encryption
                             << "\n  login timeout = 5\n";
        ::setenv("FREETDSCONF", path_.c_str(), 1);
    }
    ~PeerConf() {
        ::unsetenv("FREETDSCONF");
        std::filesystem::remove(path_);
    }

private:
    std::filesystem::path path_;
};

// db-lib's process-wide handlers for one test; the client's own are given back afterwards, since
// the client tests run in the same process.
class TdsPeerWithDbLib : public ::testing::Test {
protected:
    TdsPeerWithDbLib() {
        dbinit();
        previous_error_ = dberrhandle(cancel_on_error);
        previous_message_ = dbmsghandle(keep_message);
        // Keeps a message left by an earlier test on this thread from satisfying this one.
        last_server_message.clear();
    }
    ~TdsPeerWithDbLib() override {
        dberrhandle(previous_error_);
        dbmsghandle(previous_message_);
    }

    // Returns null when the connection or login fails; otherwise the caller must dbclose the
    // result. Needs a live PeerConf.
    static DBPROCESS *open_peer(const char *user = "tester", const char *password = "secret") {
        LOGINREC *login = dblogin();
        DBSETLUSER(login, user);
        DBSETLPWD(login, password);
        DBSETLAPP(login, "peer-check");
        DBSETLDBNAME(login, "scratch");
        // "peer" is the section name in the configuration file, not a host name.
        DBPROCESS *process = dbopen(login, "peer");
        dbloginfree(login);
        return process;
    }

private:
    EHANDLEFUNC previous_error_ = nullptr;
    MHANDLEFUNC previous_message_ = nullptr;
};

TEST_F(TdsPeerWithDbLib, SendsTheEncryptionByteOfEachSetting) {
    const struct {
        const char *setting;
        Encryption sent;
        bool logs_in;
    } cases[] = {
        // `off` claims no TLS at all, so a server that offers TLS still gets the password in clear.
        {"off", Encryption::NotSupported, true},
        {"request", Encryption::Off, true},
        {"require", Encryption::On, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        // A new peer for each setting, so its session list holds this attempt alone. By default it
        // answers NotSupported, which `require` does not accept: the client gives up, yet its
        // pre-login byte is already recorded.
        TdsPeer peer;
        PeerConf conf(peer.port(), c.setting);
        DBPROCESS *process = open_peer();
        EXPECT_EQ(process != nullptr, c.logs_in);
        if (process) dbclose(process);
        const auto sessions = peer.sessions();
        ASSERT_EQ(sessions.size(), 1u);
        EXPECT_EQ(sessions[0].client_encryption, c.sent);
    }
}

TEST_F(TdsPeerWithDbLib, CarriesOnlyTheLoginInTlsWhenTheServerAnswersEncryptOff) {
    TdsPeer peer({.encryption = Encryption::Off});
    PeerConf conf(peer.port(), "request");
    DBPROCESS *process = open_peer();
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(dbcmd(process, "SELECT 1"), SUCCEED);
    // No script matches, so the peer answers with a bare DONE, which db-lib counts as success.
    EXPECT_EQ(dbsqlexec(process), SUCCEED);
    dbclose(process);
    const auto sessions = peer.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_TRUE(sessions[0].login_encrypted);
    EXPECT_EQ(sessions[0].batches, std::vector<std::string>{"SELECT 1"});
    EXPECT_FALSE(sessions[0].batches_encrypted);
}

TEST_F(TdsPeerWithDbLib, RecordsTheLoginAndChecksThePassword) {
    TdsPeer peer({.password = "secret"});
    PeerConf conf(peer.port(), "request");
    DBPROCESS *process = open_peer("tester", "secret");
    ASSERT_NE(process, nullptr);
    dbclose(process);
    // The same peer accepts this as a second connection, hence two sessions below; the refusal is
    // an error message, so the handler keeps its text.
    EXPECT_EQ(open_peer("tester", "wrong"), nullptr);
    EXPECT_EQ(last_server_message, "Login failed for user 'tester'.");

    const auto sessions = peer.sessions();
    ASSERT_EQ(sessions.size(), 2u);
    ASSERT_TRUE(sessions[0].login);
    EXPECT_EQ(sessions[0].login->user, "tester");
    EXPECT_EQ(sessions[0].login->app_name, "peer-check");
    EXPECT_EQ(sessions[0].login->database, "scratch");
    EXPECT_EQ(sessions[0].login->tds_version, 0x74000004u);
}

TEST_F(TdsPeerWithDbLib, AnswersABatchWithTypedRowsAndAnError) {
    TdsPeer peer;
    peer.script("SELECT typed",
                Reply::rows({{int_column("i", 4), nvarchar_column("n", 20), datetime_column("d")},
                             {{std::int64_t{-7}, std::string("h\xC3\xA9llo"), DateTimeValue{45000, 300}},
                              {Null{}, Null{}, Null{}}}}));
    peer.script("SELECT broken", Reply::message({8134, 16, "Divide by zero error encountered."}));
    PeerConf conf(peer.port(), "request");
    DBPROCESS *process = open_peer();
    ASSERT_NE(process, nullptr);

    ASSERT_EQ(dbcmd(process, "SELECT typed"), SUCCEED);
    ASSERT_EQ(dbsqlexec(process), SUCCEED);
    ASSERT_EQ(dbresults(process), SUCCEED);
    ASSERT_EQ(dbnumcols(process), 3);
    EXPECT_STREQ(dbcolname(process, 2), "n");
    ASSERT_EQ(dbnextrow(process), REG_ROW);
    EXPECT_EQ(*reinterpret_cast<DBINT *>(dbdata(process, 1)), -7);
    // dbdata is not null-terminated, so the length comes from dbdatlen. The five characters travel
    // as UTF-16 and come back as six UTF-8 bytes, because the configuration sets the client
    // charset.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(dbdata(process, 2)), dbdatlen(process, 2)), "h\xC3\xA9llo");
    const auto *stamp = reinterpret_cast<DBDATETIME *>(dbdata(process, 3));
    EXPECT_EQ(stamp->dtdays, 45000);
    // 300 ticks of 1/300 second are one second after midnight.
    EXPECT_EQ(stamp->dttime, 300);
    ASSERT_EQ(dbnextrow(process), REG_ROW);
    // db-lib reports NULL as a null data pointer.
    EXPECT_EQ(dbdata(process, 1), nullptr);
    // Rows and results are both read to their end, since db-lib refuses a new command while
    // results are pending.
    EXPECT_EQ(dbnextrow(process), NO_MORE_ROWS);
    EXPECT_EQ(dbresults(process), NO_MORE_RESULTS);

    ASSERT_EQ(dbcmd(process, "SELECT broken"), SUCCEED);
    // The error is the whole reply, so dbsqlexec itself fails and there is no result set to fetch.
    EXPECT_EQ(dbsqlexec(process), FAIL);
    EXPECT_EQ(last_server_message, "Divide by zero error encountered.");
    dbclose(process);

    const auto sessions = peer.sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0].batches.back(), "SELECT broken");
}

TEST_F(TdsPeerWithDbLib, AcknowledgesAnAttention) {
    TdsPeer peer;
    peer.script("WAITFOR", Reply::nothing().then_wait_for_attention());
    PeerConf conf(peer.port(), "request");
    DBPROCESS *process = open_peer();
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(dbcmd(process, "WAITFOR DELAY '01:00'"), SUCCEED);
    // dbsqlsend returns without waiting for the reply; dbsqlexec would block here, as the peer
    // stays silent until the attention.
    ASSERT_EQ(dbsqlsend(process), SUCCEED);
    EXPECT_EQ(dbcancel(process), SUCCEED);
    // A further batch on the same connection shows that the cancel consumed the acknowledgement
    // and left the stream in step.
    ASSERT_EQ(dbcmd(process, "SELECT 1"), SUCCEED);
    EXPECT_EQ(dbsqlexec(process), SUCCEED);
    dbclose(process);
    EXPECT_EQ(peer.sessions().at(0).attentions, 1);
}

}  // namespace
}  // namespace morvex::testing::tds
