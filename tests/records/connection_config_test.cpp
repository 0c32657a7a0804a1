// Saved connections: defaults, value ranges and enum texts on reading, both array-form limits,
// passwords kept out of refusals, and the two written forms (answer and store) reading back intact.
#include <gtest/gtest.h>

#include "read_cases.hpp"
#include "records/connection_config.hpp"
#include "records/json_write.hpp"

namespace morvex::records::testing {
namespace {

// Reads connections from object and array JSON, then writes them in two forms and checks that both
// read back to an equal record. This base text holds the ten keys that have no default; the
// record's other ten may be left out. Edit cases set or drop keys of this text, while array cases
// are written whole. For writing, to_json_text gives the answer form in declaration order, and
// serialize followed by dump gives the store form with sorted keys.
constexpr const char *required_only =
    R"({"id":"c1","name":"Local","db_type":"postgres","host":"localhost","port":5432,"user":"app",)"
    R"("password":"pw","database":"app","color":"#3b82f6","ssl":false})";

// Sets all 20 fields, nearly all to values other than their defaults, so that a field lost on the
// way out or back shows up as a difference. A field added to ConnectionConfig needs a value here
// too, or the round trips would compare nothing but its default.
ConnectionConfig fully_set() {
    ConnectionConfig config;
    config.id = "c1";
    // The quotes must be escaped when written and restored when read, so the round trips cover
    // escaping too.
    config.name = "Work \"main\"";
    config.db_type = DbType::MsSql;
    config.host = "db.example";
    config.port = 1433;
    config.user = "sa";
    config.password = "s3cret";
    config.database = "sales";
    config.color = "#ff0000";
    config.ssl = true;
    config.trust_server_cert = true;
    config.group = "Production";
    config.ssh_enabled = true;
    config.ssh_host = "bastion";
    config.ssh_port = 2222;
    config.ssh_user = "jump";
    config.ssh_password = "";
    config.ssh_key_path = "/home/u/.ssh/id_ed25519";
    config.ssh_auth_method = SshAuthMethod::IdentityFile;
    config.ssh_prompt_passphrase = true;
    return config;
}

TEST(ConnectionConfigReading, RequiredKeysOnlyTakeEveryDefault) {
    const auto config = read_ok<ConnectionConfig>(required_only);
    // db_type and ssl are given in the text but not set here, so equality also requires that a
    // fresh ConnectionConfig starts as postgres with ssl off.
    ConnectionConfig expected;
    expected.id = "c1";
    expected.name = "Local";
    expected.host = "localhost";
    expected.port = 5432;
    expected.user = "app";
    expected.password = "pw";
    expected.database = "app";
    expected.color = "#3b82f6";
    EXPECT_EQ(config, expected);
    // The comparison above takes its defaults from the struct itself, so a changed default would
    // pass there unnoticed. These lines state the values outright.
    EXPECT_EQ(config.ssh_port, 22);
    EXPECT_EQ(config.ssh_auth_method, SshAuthMethod::Password);
    EXPECT_EQ(config.group, std::nullopt);
}

// Enum texts must match exactly, including case: "Postgres" and "postgresql" are both refused. A
// one-entry object is also accepted, with its key as the variant name, and an unknown name is
// reported whatever value it carries. The alias "identity_file" is accepted beside "identityfile".
TEST(ConnectionConfigReading, ObjectForm) {
    // Type errors come up while the keys are walked, and missing keys are looked for afterwards:
    // with port as text and id dropped, the refusal is about port. Defaults fill in for absent
    // keys and not for nulls, so "ssh_port":null is refused, while group is optional and takes
    // null as none. Unknown keys are skipped, which is why dbType leaves db_type missing instead
    // of being refused itself.
    expect_edit_outcomes<ConnectionConfig>(
        required_only,
        {
            {"first missing in declaration order", "{}", {"name", "host"}, "missing field `name`"},
            {"store's keychain flags are unknown keys",
             R"({"password_in_keychain":true,"ssh_password_in_keychain":1})",
             {},
             "ok"},
            {"camelCase kind is unknown", R"({"dbType":"postgres"})", {"db_type"}, "missing field `db_type`"},
            {"type error while walking beats missing id",
             R"({"port":"5432"})",
             {"id"},
             "invalid type: string \"5432\", expected u16"},
            {"port 0", R"({"port":0})", {}, "ok"},
            {"port 65535", R"({"port":65535})", {}, "ok"},
            {"port 70000", R"({"port":70000})", {}, "invalid value: integer `70000`, expected u16"},
            {"port -1", R"({"port":-1})", {}, "invalid value: integer `-1`, expected u16"},
            {"port written as float", R"({"port":5432.0})", {}, "invalid type: floating point `5432.0`, expected u16"},
            {"ssh_port null is not absence", R"({"ssh_port":null})", {}, "invalid type: null, expected u16"},
            {"defaulted flag null", R"({"trust_server_cert":null})", {}, "invalid type: null, expected a boolean"},
            {"defaulted text null", R"({"ssh_host":null})", {}, "invalid type: null, expected a string"},
            {"group null is none", R"({"group":null})", {}, "ok"},
            {"ssl as text", R"({"ssl":"true"})", {}, "invalid type: string \"true\", expected a boolean"},
            {"kind in capitals",
             R"({"db_type":"Postgres"})",
             {},
             "unknown variant `Postgres`, expected one of `postgres`, `mysql`, `sqlite`, `mariadb`, `cockroachdb`, "
             "`tidb`, `cassandra`, `mssql`"},
            {"kind alias",
             R"({"db_type":"postgresql"})",
             {},
             "unknown variant `postgresql`, expected one of `postgres`, `mysql`, `sqlite`, `mariadb`, `cockroachdb`, "
             "`tidb`, `cassandra`, `mssql`"},
            {"kind as one-entry object", R"({"db_type":{"sqlite":null}})", {}, "ok"},
            {"unknown kind as one-entry object with value",
             R"({"db_type":{"Postgres":1}})",
             {},
             "unknown variant `Postgres`, expected one of `postgres`, `mysql`, `sqlite`, `mariadb`, `cockroachdb`, "
             "`tidb`, `cassandra`, `mssql`"},
            {"auth method alias", R"({"ssh_auth_method":"identity_file"})", {}, "ok"},
            {"auth method unknown",
             R"({"ssh_auth_method":"key"})",
             {},
             "unknown variant `key`, expected one of `password`, `identity_file`, `identityfile`, `agent`"},
        });
    expect_outcomes<ConnectionConfig>({
        {"null in place of the record", "null", "invalid type: null, expected struct ConnectionConfig"},
        {"text in place of the record", R"("c1")", "invalid type: string \"c1\", expected struct ConnectionConfig"},
    });
}

TEST(ConnectionConfigReading, PasswordsNeverAppearInRefusals) {
    // Elsewhere a refusal quotes the value, as with `70000` for port. For the two password fields
    // it names just the kind, such as "integer", because a number in the wrong place may still be
    // the password. A list or map is likewise named without its contents.
    expect_edit_outcomes<ConnectionConfig>(
        required_only,
        {
            {"password as number", R"({"password":20240601})", {}, "invalid type: integer, expected a string"},
            {"password as list", R"({"password":["hunter2"]})", {}, "invalid type: sequence, expected a string"},
            {"ssh password as number", R"({"ssh_password":1234})", {}, "invalid type: integer, expected a string"},
            {"ssh password as map", R"({"ssh_password":{"hunter2":null}})", {}, "invalid type: map, expected a string"},
        });
    // The password is the seventh element here. Reading by position must keep the same silence as
    // reading by key.
    expect_outcomes<ConnectionConfig>({
        {"array form", R"(["c1","n","postgres","h",1,"u",31337,"d","c",false])",
         "invalid type: integer, expected a string"},
    });
}

TEST(ConnectionConfigReading, ArrayForm) {
    // The ten required fields come first, so an array may stop anywhere after them and the rest
    // take their defaults. Nine elements are too few, yet the refusal speaks of 20, the full
    // length, and not of the minimum of 10. In the twenty-element case the null is the twelfth
    // element, group, which may be empty. One element more is refused with a different text.
    expect_outcomes<ConnectionConfig>({
        {"ten elements are complete", R"(["c1","n","postgres","h",5432,"u","p","d","c",false])", "ok"},
        {"nine elements", R"(["c1","n","postgres","h",5432,"u","p","d","c"])",
         "invalid length 9, expected struct ConnectionConfig with 20 elements"},
        {"empty", "[]", "invalid length 0, expected struct ConnectionConfig with 20 elements"},
        {"twenty elements",
         R"(["c1","n","mysql","h",3306,"u","p","d","c",true,true,null,true,"b",22,"j","","k","agent",false])", "ok"},
        {"twenty-one elements",
         R"(["c1","n","mysql","h",3306,"u","p","d","c",true,true,null,true,"b",22,"j","","k","agent",false,0])",
         "invalid length 21, expected fewer elements in array"},
    });
    // Twelve elements reach as far as group. The remaining eight fields take their defaults in
    // both forms, so the two records must be equal.
    EXPECT_EQ(read_ok<ConnectionConfig>(R"(["c1","n","postgres","h",5432,"u","p","d","c",false,true,"G"])"),
              read_ok<ConnectionConfig>(
                  R"({"id":"c1","name":"n","db_type":"postgres","host":"h","port":5432,"user":"u","password":"p",)"
                  R"("database":"d","color":"c","ssl":false,"trust_server_cert":true,"group":"G"})"));
}

TEST(ConnectionConfigWriting, AnswerFormIsCompactInDeclarationOrder) {
    const auto config = fully_set();
    const auto text = to_json_text(config);
    // The auth method is written as "identityfile", the main text, and the empty ssh_password is
    // written as "" and not left out. Passwords are withheld from refusals but not from this text,
    // since the record could not be read back without them.
    EXPECT_EQ(text,
              R"({"id":"c1","name":"Work \"main\"","db_type":"mssql","host":"db.example","port":1433,"user":"sa",)"
              R"("password":"s3cret","database":"sales","color":"#ff0000","ssl":true,"trust_server_cert":true,)"
              R"("group":"Production","ssh_enabled":true,"ssh_host":"bastion","ssh_port":2222,"ssh_user":"jump",)"
              R"("ssh_password":"","ssh_key_path":"/home/u/.ssh/id_ed25519","ssh_auth_method":"identityfile",)"
              R"("ssh_prompt_passphrase":true})");
    // Reading skips unknown keys, so a defaulted field written under a wrong key would silently
    // fall back to its default. Comparing with the fully set record exposes that.
    EXPECT_EQ(read_ok<ConnectionConfig>(text), config);

    auto without_group = read_ok<ConnectionConfig>(required_only);
    // An absent group is written as an explicit null, and the next line shows that null reads back
    // as no group.
    EXPECT_NE(to_json_text(without_group).find(R"("group":null)"), std::string::npos);
    EXPECT_EQ(read_ok<ConnectionConfig>(to_json_text(without_group)), without_group);
}

TEST(ConnectionConfigWriting, StoreFormKeysInByteOrderAndReadsBack) {
    // Read from the alias, so the store form must carry the main text.
    auto config = read_ok<ConnectionConfig>(
        R"({"id":"c2","name":"n","db_type":"tidb","host":"h","port":4000,"user":"u","password":"p",)"
        R"("database":"d","color":"c","ssl":false,"ssh_auth_method":"identity_file"})");
    // serialize builds a JSON value whose keys come out sorted by their bytes, not in declaration
    // order. For example, "ssh_user" comes before "ssl" because h sorts before l, and "color"
    // comes first although id is declared first.
    const auto stored = serialize(config).dump();
    EXPECT_EQ(stored,
              R"({"color":"c","database":"d","db_type":"tidb","group":null,"host":"h","id":"c2","name":"n",)"
              R"("password":"p","port":4000,"ssh_auth_method":"identityfile","ssh_enabled":false,"ssh_host":"",)"
              R"("ssh_key_path":"","ssh_password":"","ssh_port":22,"ssh_prompt_passphrase":false,"ssh_user":"",)"
              R"("ssl":false,"trust_server_cert":false,"user":"u"})");
    EXPECT_EQ(read_ok<ConnectionConfig>(stored), config);

    // The record above leaves most SSH fields at their defaults, so its read-back would not notice
    // one of those keys going missing. This second round trip uses values that would.
    const auto full = fully_set();
    EXPECT_EQ(read_ok<ConnectionConfig>(serialize(full).dump()), full);
}

}  // namespace
}  // namespace morvex::records::testing
