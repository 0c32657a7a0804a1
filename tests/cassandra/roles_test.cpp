// Roles on Cassandra: the exact role statements (names and passwords as string constants) and the
// reading of the role table in every shape a server may answer (against the scripted peer), then
// on the real test server, where a created role logs in with its password and loses its login.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cassandra/driver_fixture.hpp"
#include "cassandra/peer_driver.hpp"
#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/driver.hpp"

namespace morvex::db::cassandra {
namespace {

namespace peer = testing::cql;
using Strings = std::vector<std::string>;

// A missing password and an empty one are different requests: std::nullopt leaves the password out
// of the statement, while "" sets an empty one.
records::CreateRoleRequest create_request(std::string name, std::optional<std::string> password, bool can_login,
                                          bool is_superuser) {
    records::CreateRoleRequest request;
    request.name = std::move(name);
    request.password = std::move(password);
    request.can_login = can_login;
    request.is_superuser = is_superuser;
    return request;
}

// Only the name is filled in. A field left unset is one the ALTER statement does not mention, so
// each test sets just what it wants changed.
records::AlterRoleRequest alter_request(std::string name) {
    records::AlterRoleRequest request;
    request.name = std::move(name);
    return request;
}

using CassandraRoleStatements = testing::cassandra::CassandraPeerDriverTest;

TEST_F(CassandraRoleStatements, RoleStatementsWriteNamesAndPasswordsAsStringConstants) {
    // These fields have no counterpart in the statement: the role is created without an error, and
    // the first expected statement shows only login and superuser.
    auto ignored_fields = create_request("app", std::nullopt, true, false);
    ignored_fields.can_create_db = true;
    ignored_fields.can_create_role = true;
    ignored_fields.connection_limit = 5;
    ignored_fields.valid_until = "2030-01-01";
    ASSERT_TRUE(run(driver_->create_role(ignored_fields)));
    // Each quote inside a name or password is doubled, so it's becomes 'it''s'. The two dashes
    // would start a comment outside a string constant; inside one they are plain text and are sent
    // unchanged.
    ASSERT_TRUE(run(driver_->create_role(create_request("ops'team", "it's -- secret", false, true))));
    ASSERT_TRUE(run(driver_->create_role(create_request("empty", "", true, false))));

    auto login_off = alter_request("ops'team");
    login_off.can_login = false;
    ASSERT_TRUE(run(driver_->alter_role(login_off)));
    // The fields are set in a different order from the one in the statement, which is fixed:
    // password, login, superuser. The order of the assignments leaves no trace.
    auto everything = alter_request("app");
    everything.is_superuser = true;
    everything.password = "n'ew";
    everything.can_login = true;
    ASSERT_TRUE(run(driver_->alter_role(everything)));
    ASSERT_TRUE(run(driver_->drop_role("ops'team")));

    // The whole list is compared, so the statements must come in the order of the calls, with no
    // other statement between them.
    EXPECT_EQ(sent(), (Strings{
                          "CREATE ROLE 'app' WITH LOGIN = true AND SUPERUSER = false",
                          // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement written over two lines
                          "CREATE ROLE 'ops''team' WITH PASSWORD = 'it''s -- secret' AND LOGIN = false AND "
                          "SUPERUSER = true",
                          "CREATE ROLE 'empty' WITH PASSWORD = '' AND LOGIN = true AND SUPERUSER = false",
                          "ALTER ROLE 'ops''team' WITH LOGIN = false",
                          "ALTER ROLE 'app' WITH PASSWORD = 'n''ew' AND LOGIN = true AND SUPERUSER = true",
                          "DROP ROLE 'ops''team'",
                      }));
}

TEST_F(CassandraRoleStatements, AlterWithoutPasswordLoginOrSuperuserSendsNothing) {
    // With nothing to change there is no valid ALTER ROLE to write, so the call succeeds without a
    // round trip. The second request shows that what counts is whether a supported field is set:
    // connection limit, expiry and the create flags do not lead to a statement, even when they
    // hold a value.
    auto nothing = alter_request("app");
    ASSERT_TRUE(run(driver_->alter_role(nothing)));
    auto unsupported = alter_request("app");
    unsupported.connection_limit = 3;
    unsupported.can_create_db = true;
    unsupported.can_create_role = false;
    unsupported.valid_until = "tomorrow";
    ASSERT_TRUE(run(driver_->alter_role(unsupported)));
    EXPECT_TRUE(sent().empty());
}

TEST_F(CassandraRoleStatements, ServerRefusalsAreItsOwnWords) {
    // The peer picks its reply by a piece of the statement's text. The server's message must
    // arrive bare, with neither the error code nor a prefix of the driver added.
    node_.script("CREATE ROLE", peer::Reply::error(0x2400, "app already exists"));
    node_.script("DROP ROLE", peer::Reply::error(0x2200, "nobody doesn't exist"));
    EXPECT_EQ(run(driver_->create_role(create_request("app", "pw", true, false))).message(), "app already exists");
    EXPECT_EQ(run(driver_->drop_role("nobody")).message(), "nobody doesn't exist");
}

// A cell is optional bytes: std::nullopt is a null, and an empty text is a cell of no bytes.
peer::Cell text_cell(std::string_view text) { return peer::Bytes(text.begin(), text.end()); }
peer::Cell boolean_cell(bool value) { return peer::Bytes{static_cast<std::uint8_t>(value ? 1 : 0)}; }

// The order matches the SELECT that list_roles sends. 0x000D is a varchar and 0x0004 a boolean,
// which takes one byte.
const std::vector<peer::Column> role_columns = {
    {"role", peer::option(0x000D)}, {"is_superuser", peer::option(0x0004)}, {"can_login", peer::option(0x0004)}};

TEST_F(CassandraRoleStatements, ListedRolesKeepTheServersOrderAndSkipUnreadableRows) {
    // Of four rows two survive. A null login flag or a null name drops that row alone, instead of
    // being read as false or as an empty name, and the rest keep the order of the answer, "zed"
    // before "admin".
    node_.script("system_auth.roles",
                 peer::Reply::result(
                     peer::rows_result(role_columns, {{text_cell("zed"), boolean_cell(false), boolean_cell(true)},
                                                      {text_cell("no login flag"), boolean_cell(false), std::nullopt},
                                                      {std::nullopt, boolean_cell(true), boolean_cell(true)},
                                                      {text_cell("admin"), boolean_cell(true), boolean_cell(false)}})));
    const auto roles = run(driver_->list_roles());
    ASSERT_TRUE(roles) << roles.message();
    EXPECT_EQ(sent(), Strings{"SELECT role, is_superuser, can_login FROM system_auth.roles"});
    ASSERT_EQ(roles->size(), 2u);
    const auto &zed = (*roles)[0];
    EXPECT_EQ(zed.name, "zed");
    EXPECT_FALSE(zed.is_superuser);
    EXPECT_TRUE(zed.can_login);
    // The query has no column for this right; it follows the superuser flag, so it is false for
    // "zed" and true for "admin".
    EXPECT_FALSE(zed.can_create_role);
    const auto &admin = (*roles)[1];
    EXPECT_EQ(admin.name, "admin");
    EXPECT_TRUE(admin.is_superuser);
    EXPECT_FALSE(admin.can_login);
    EXPECT_TRUE(admin.can_create_role);
    // The query reads three columns only, so these fields have the same fixed values for every
    // listed role, with -1 as the connection limit.
    for (const auto &role : *roles) {
        EXPECT_FALSE(role.can_create_db);
        EXPECT_FALSE(role.is_replication);
        EXPECT_EQ(role.connection_limit, -1);
        EXPECT_FALSE(role.valid_until);
        EXPECT_TRUE(role.member_of.empty());
    }
}

// The driver and its peer, reachable from a table of cases.
class ListingPeer : public testing::cassandra::PeerDriver {
public:
    // The base class is constructed first, so its node exists by the time the reply is scripted,
    // and the reply is in place before list_roles can ask for it.
    explicit ListingPeer(peer::Reply reply) { node_.script("system_auth.roles", std::move(reply)); }
    Result<std::vector<records::RoleInfo>> list_roles() {
        // Without a connection this is an error, not an empty list, so a case that expects no
        // roles cannot pass just because the peer was out of reach.
        if (!driver_) return make_error("not connected to the scripted peer");
        return run(driver_->list_roles());
    }
};

// An error from the server, whatever its code, and rows that cannot be read as roles both give an
// empty list and a success. Only an answer of another kind than rows is passed on as an error.
TEST(CassandraRoleListing, AFailedReadIsNoRolesAndAnAnswerWithoutRowsIsAnError) {
    const struct {
        const char *what;
        peer::Reply reply;
        std::optional<std::string> error;  // none: answers no roles
    } cases[] = {
        {"authentication off", peer::Reply::error(0x2200, "unconfigured table roles"), std::nullopt},
        {"no permission", peer::Reply::error(0x2100, "User x has no SELECT permission"), std::nullopt},
        {"other column types",
         peer::Reply::result(
             peer::rows_result({{"role", peer::option(0x0009)},
                                {"is_superuser", peer::option(0x0004)},
                                {"can_login", peer::option(0x0004)}},
                               {{peer::WireBytes().i32(1).done(), boolean_cell(true), boolean_cell(true)}})),
         std::nullopt},
        {"too few columns",
         peer::Reply::result(
             peer::rows_result({role_columns[0], role_columns[1]}, {{text_cell("a"), boolean_cell(true)}})),
         std::nullopt},
        {"not rows", peer::Reply::result(peer::void_result()), "Result is not of Rows kind"},
    };
    for (const auto &answer : cases) {
        // Each case gets a peer and a connection of its own, so a reply scripted for one cannot
        // answer the next.
        ListingPeer listing(answer.reply);
        const auto roles = listing.list_roles();
        if (answer.error) {
            EXPECT_EQ(roles.message(), *answer.error) << answer.what;
        } else {
            ASSERT_TRUE(roles) << answer.what << ": " << roles.message();
            EXPECT_TRUE(roles->empty()) << answer.what;
        }
    }
}

// Roles belong to the whole server and not to a keyspace, so the prefix keeps the ones made here
// apart from other roles on it.
constexpr const char *role_prefix = "morvex_cql_roles";

class CassandraRoles : public testing::cassandra::CassandraDriverTest {
protected:
    CassandraRoles() : CassandraDriverTest("morvex_cql_roles") {}

    // For names without a quote.
    void drop_if_there(const std::string &name) { must(fmt::format("DROP ROLE IF EXISTS '{}'", name)); }

    // An empty answer can mean that the role is missing or that the listing failed. The second
    // also records a test failure, so a check that a role is gone cannot pass because of a failed
    // read.
    std::optional<records::RoleInfo> listed(const std::string &name) {
        auto roles = run(driver_->list_roles());
        EXPECT_TRUE(roles) << roles.message();
        if (!roles) return std::nullopt;
        const auto found = std::find_if(roles->begin(), roles->end(),
                                        [&](const auto &role) { return role.name == name; });
        if (found == roles->end()) return std::nullopt;
        return *found;
    }

    // Opens a separate connection to the fixture's server as the given role. The result tells
    // whether the server accepts the name and password, which the fixture's own connection could
    // not show.
    Result<SharedDriver> log_in(const std::string &name, const std::string &password) {
        return run(CassandraDriver::connect(
            testing::cassandra::connection_config(server_.host, server_.port, name, password)));
    }
};

TEST_F(CassandraRoles, ACreatedRoleLogsInWithItsPasswordUntilItsLoginIsTakenAway) {
    // A quote in the name is left to the scripted peer: Cassandra 5.0.4 builds statements of its own
    // from the role name without doubling it, so such a role is created half and cannot be dropped.
    const std::string name = fmt::format("{} Ops Team", role_prefix);
    // The password has both kinds of quotes and a comment marker. It is written into CREATE ROLE
    // as a string constant but given to the login as it is, so the login works only if the quoting
    // reproduced it exactly.
    const std::string password = "it's a \"pass\" -- word";
    // A role left behind by a run that stopped halfway would make the CREATE below fail.
    drop_if_there(name);
    const auto created = run(driver_->create_role(create_request(name, password, true, false)));
    ASSERT_TRUE(created) << created.message();

    auto logged_in = log_in(name, password);
    ASSERT_TRUE(logged_in) << logged_in.message();
    EXPECT_TRUE(run(logged_in.value()->test_connection()));
    // This is the password up to its first space. It would be accepted if the statement had stored
    // only that part.
    EXPECT_FALSE(log_in(name, "it's"));
    const auto role = listed(name);
    ASSERT_TRUE(role);
    EXPECT_TRUE(role->can_login);
    EXPECT_FALSE(role->is_superuser);
    EXPECT_FALSE(role->can_create_role);
    EXPECT_EQ(role->connection_limit, -1);

    // Only the login flag is altered. The password stays what it was, so the refusal that follows
    // comes from the flag alone.
    auto login_off = alter_request(name);
    login_off.can_login = false;
    ASSERT_TRUE(run(driver_->alter_role(login_off)));
    EXPECT_FALSE(log_in(name, password));
    EXPECT_FALSE(listed(name)->can_login);

    // Password and login change in one statement. The new password must work and the old one must
    // be refused; as login is allowed again, that refusal is now due to the password.
    auto new_password = alter_request(name);
    new_password.password = "n'ew";
    new_password.can_login = true;
    ASSERT_TRUE(run(driver_->alter_role(new_password)));
    EXPECT_TRUE(log_in(name, "n'ew"));
    EXPECT_FALSE(log_in(name, password));
    // An ALTER with nothing set has to succeed against the real server too.
    EXPECT_TRUE(run(driver_->alter_role(alter_request(name))));

    ASSERT_TRUE(run(driver_->drop_role(name)));
    EXPECT_FALSE(listed(name));
}

TEST_F(CassandraRoles, ListsTheTestSuperuserAndAPasswordlessRoleAndRefusesAMissingDrop) {
    // The role the fixture logs in with serves as the known superuser, so the flag is read from a
    // real role table and not from a scripted one.
    const auto superuser = listed(server_.user);
    ASSERT_TRUE(superuser);
    EXPECT_TRUE(superuser->is_superuser);
    EXPECT_TRUE(superuser->can_create_role);
    EXPECT_EQ(superuser->connection_limit, -1);

    // The capital letter in the name must come back from the listing unchanged, since listed
    // compares names exactly. The role is created without a password and still shows its login as
    // allowed.
    const std::string name = fmt::format("{}_Passwordless", role_prefix);
    drop_if_there(name);
    ASSERT_TRUE(run(driver_->create_role(create_request(name, std::nullopt, true, false))));
    const auto created = listed(name);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->can_login);
    EXPECT_FALSE(created->is_superuser);
    ASSERT_TRUE(run(driver_->drop_role(name)));

    // The role was dropped just above, so this second DROP, which has no IF EXISTS, is refused by
    // the server.
    const auto missing = run(driver_->drop_role(name));
    ASSERT_FALSE(missing);
    // The same statement goes through the general query path to get the server's own wording.
    // Comparing the two messages shows that drop_role adds nothing to it, without tying the test
    // to the text of one server version.
    const auto console = run(driver_->execute_query("", fmt::format("DROP ROLE '{}'", name)));
    ASSERT_FALSE(console);
    EXPECT_EQ(missing.message(), console.message());
}

}  // namespace
}  // namespace morvex::db::cassandra
