// The saved-connection commands against the real keyring and real files: credentials move to the
// keyring and come back, legacy plain-text files are migrated on load, damaged files are refused
// untouched, stored credentials are read in parallel on at most 8 threads, and without a keyring
// the credentials are dropped with warnings while the commands still succeed.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/command_fixture.hpp"
#include "commands/saved_connections.hpp"
#include "platform/dead_bus.hpp"
#include "platform/keyring_support.hpp"
#include "platform/program_run.hpp"
#include "platform/test_files.hpp"
#include "records/json_document.hpp"
#include "util/log.hpp"

namespace morvex::commands::testing {
namespace {

namespace fs = std::filesystem;
using morvex::testing::read_bytes;
using morvex::testing::secret_tool_lookup;
using morvex::testing::write_bytes;
using platform::CredentialKind;
using records::ConnectionConfig;
using records::Json;

// A tunnelled connection with most fields set to values of their own, so that a field lost between
// saving and loading shows up when whole records are compared. Only the id and the two credentials
// vary. Members not set here, such as `ssl` and `ssh_port`, keep their defaults.
ConnectionConfig make_config(const std::string &id, std::string password, std::string ssh_password) {
    ConnectionConfig config;
    config.id = id;
    config.name = "Orders";
    config.db_type = records::DbType::MySql;
    config.host = "db.example";
    config.port = 3306;
    config.user = "app";
    config.password = std::move(password);
    config.database = "orders";
    config.color = "#ff0000";
    config.ssh_enabled = true;
    config.ssh_host = "bastion";
    config.ssh_user = "tunnel";
    config.ssh_password = std::move(ssh_password);
    return config;
}

// A stored entry as an older program wrote it: credentials in plain text and no flags.
Json legacy_entry(const std::string &id, const std::string &password, const std::string &ssh_password) {
    // Serializing the bare record writes both credentials as given and adds no `*_in_keychain`
    // members, which is the state that loading has to recognise as not yet migrated.
    return records::serialize(make_config(id, password, ssh_password));
}

Json parse_file(const fs::path &path) {
    auto parsed = records::parse_json_text(read_bytes(path));
    EXPECT_TRUE(parsed.ok()) << parsed.message();
    // A failed parse is recorded as a test failure and gives a null value, because an ASSERT
    // cannot be used in a function that returns something.
    return parsed.ok() ? *parsed : Json();
}

std::vector<std::string> messages(const util::log::ScopedCapture &capture) {
    std::vector<std::string> texts;
    for (const auto &record : capture.records()) texts.push_back(record.message);
    return texts;
}

class SavedConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override { MORVEX_REQUIRE_KEYRING(); }
    void TearDown() override {
        for (const auto &id : ids_) {
            // The results are dropped on purpose, since many tests have already removed some or
            // all of their credentials. The keyring outlives the temporary directory, so what a
            // failed test left there has to be cleared by id.
            for (const auto kind : platform::credential_kinds) (void)store_.remove(id, kind);
        }
    }

    std::string new_id(std::string_view label) {
        // Storing the id before handing it out ties it to the cleanup in TearDown. Ids are unique
        // because the keyring is shared with whatever else uses it, other test runs included.
        return ids_.emplace_back(morvex::testing::unique_connection_id(label));
    }
    fs::path file() const { return dir_ / "connections.json"; }
    void write_entries(const std::vector<Json> &entries) { write_bytes(file(), Json(entries).dump(2)); }

    morvex::testing::TempDir dir_;
    platform::OsCredentialStore store_;
    std::vector<std::string> ids_;
};

TEST_F(SavedConnectionsTest, CredentialsLiveInTheKeyringAndComeBackOnLoad) {
    const auto id = new_id("roundtrip");
    const auto config = make_config(id, "pg-secret", "ssh-secret");
    const auto saved = save_connection_at(file(), config, store_);
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_EQ(*saved, (records::SavedCredentials{.password_in_keychain = true, .ssh_password_in_keychain = true}));

    // The exact text fixes the layout of the file: two-space indentation, members in alphabetical
    // order, no newline at the end. Both credentials are written as empty strings, with a flag
    // beside each saying that the keyring has it. The doubled braces are fmt's escape for single
    // ones.
    EXPECT_EQ(read_bytes(file()), fmt::format(R"([
  {{
    "color": "#ff0000",
    "database": "orders",
    "db_type": "mysql",
    "group": null,
    "host": "db.example",
    "id": "{}",
    "name": "Orders",
    "password": "",
    "password_in_keychain": true,
    "port": 3306,
    "ssh_auth_method": "password",
    "ssh_enabled": true,
    "ssh_host": "bastion",
    "ssh_key_path": "",
    "ssh_password": "",
    "ssh_password_in_keychain": true,
    "ssh_port": 22,
    "ssh_prompt_passphrase": false,
    "ssh_user": "tunnel",
    "ssl": false,
    "trust_server_cert": false,
    "user": "app"
  }}
])",
                                              id));
    // Reading through a separate program shows that the entries exist in the keyring under the
    // expected names, and not merely in some state of `store_`.
    EXPECT_EQ(secret_tool_lookup(id, CredentialKind::Password), "pg-secret");
    EXPECT_EQ(secret_tool_lookup(id, CredentialKind::SshPassword), "ssh-secret");

    const auto loaded = load_connections_at(file(), store_);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    // The loaded record equals the one that was saved, with both credentials filled in again from
    // the keyring.
    EXPECT_EQ(*loaded, std::vector<ConnectionConfig>{config});

    ASSERT_TRUE(delete_connection_at(file(), id, store_).ok());
    // Deleting the last entry leaves an empty array; the file itself stays.
    EXPECT_EQ(read_bytes(file()), "[]");
    EXPECT_EQ(secret_tool_lookup(id, CredentialKind::Password), std::nullopt);
    EXPECT_EQ(secret_tool_lookup(id, CredentialKind::SshPassword), std::nullopt);
}

TEST_F(SavedConnectionsTest, SavingAnEmptyCredentialRemovesTheStoredOne) {
    const auto id = new_id("cleared");
    ASSERT_TRUE(save_connection_at(file(), make_config(id, "pg-secret", "passphrase"), store_).ok());
    // The second save differs only in its empty SSH password. An empty credential means "none", so
    // the stored one has to go, or a later load could bring back a secret the user had cleared.
    const auto saved = save_connection_at(file(), make_config(id, "pg-secret", ""), store_);
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_EQ(*saved, (records::SavedCredentials{.password_in_keychain = true, .ssh_password_in_keychain = false}));
    const auto entry = parse_file(file())[0];
    EXPECT_EQ(entry["ssh_password"], "");
    EXPECT_EQ(entry["ssh_password_in_keychain"], false);
    EXPECT_EQ(entry["password_in_keychain"], true);
    EXPECT_EQ(secret_tool_lookup(id, CredentialKind::SshPassword), std::nullopt);
    // The credential that was not cleared survives the second save.
    EXPECT_EQ(load_connections_at(file(), store_).value().at(0).password, "pg-secret");
}

TEST_F(SavedConnectionsTest, SavingKeepsMembersUnknownToTheProgramAndTheEntrysPlace) {
    const auto first = new_id("first");
    const auto second = new_id("second");
    Json stored = legacy_entry(second, "", "");
    stored["added_by_a_newer_version"] = Json::array({1, 2});
    // The changed entry is the second of two, so a save that moved it to the front or appended a
    // copy would be noticed.
    write_entries({legacy_entry(first, "", ""), stored});
    auto changed = make_config(second, "", "");
    changed.name = "Renamed";
    ASSERT_TRUE(save_connection_at(file(), changed, store_).ok());
    const auto entries = parse_file(file());
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1]["name"], "Renamed");
    // A save merges its members into the stored entry instead of replacing it, so data this
    // program does not understand is not lost.
    EXPECT_EQ(entries[1]["added_by_a_newer_version"], Json::array({1, 2}));
    // A save writes both flags even for empty credentials. Migration on load differs: it leaves
    // the flag of an empty credential out.
    EXPECT_EQ(entries[1]["password_in_keychain"], false);
    EXPECT_EQ(entries[1]["ssh_password_in_keychain"], false);
}

TEST_F(SavedConnectionsTest, PlainTextCredentialsAreMigratedOnLoadExceptForUndecodableEntries) {
    const auto a = new_id("legacy-a");
    const auto b = new_id("legacy-b");
    const auto broken = new_id("legacy-broken");
    Json undecodable = legacy_entry(broken, "kept-plain", "");
    // One unknown engine name makes the whole entry undecodable. It sits between two good ones, so
    // the test also shows that migration goes on past it.
    undecodable["db_type"] = "oracle";
    write_entries({legacy_entry(a, "pw-a", "ssh-a"), undecodable, legacy_entry(b, "pw-b", "")});
    const std::vector<ConnectionConfig> expected{make_config(a, "pw-a", "ssh-a"), make_config(b, "pw-b", "")};

    const auto first = load_connections_at(file(), store_);
    ASSERT_TRUE(first.ok()) << first.message();
    // The first load already answers with the credentials, although the same call moves them out
    // of the file.
    EXPECT_EQ(*first, expected);
    const auto entries = parse_file(file());
    EXPECT_EQ(entries[0]["password"], "");
    EXPECT_EQ(entries[0]["password_in_keychain"], true);
    EXPECT_EQ(entries[0]["ssh_password"], "");
    EXPECT_EQ(entries[0]["ssh_password_in_keychain"], true);
    EXPECT_EQ(entries[1], undecodable) << "an entry that cannot be decoded stays as it was";
    EXPECT_EQ(entries[2]["password_in_keychain"], true);
    EXPECT_FALSE(entries[2].contains("ssh_password_in_keychain")) << "an empty credential is not migrated";
    // The whole file is searched, so a copy left under any other member would be found too.
    EXPECT_EQ(read_bytes(file()).find("pw-a"), std::string::npos);
    EXPECT_EQ(secret_tool_lookup(a, CredentialKind::SshPassword), "ssh-a");
    // The undecodable entry keeps its plain text, so its password must not have been copied to the
    // keyring either.
    EXPECT_EQ(secret_tool_lookup(broken, CredentialKind::Password), std::nullopt);

    // The plain text is gone now, so this load has to fetch the credentials from the keyring and
    // must arrive at the same records.
    const auto second = load_connections_at(file(), store_);
    ASSERT_TRUE(second.ok()) << second.message();
    EXPECT_EQ(*second, expected);
}

TEST_F(SavedConnectionsTest, ADamagedFileIsRefusedUntouchedAndNothingIsStored) {
    const auto id = new_id("damaged");
    const std::string path = file().string();
    const struct {
        const char *label;
        std::string content;
        std::string error;
    } cases[] = {
        {"garbage", R"([{"id": ")" + id + R"(", "password": "hunter2"},)",
         fmt::format("{} could not be parsed (invalid JSON at line 1 column {}); refusing to overwrite it. Fix or move "
                     "the file and try again.",
                     path, 36 + id.size())},
        {"not an array", R"({"id": "x"})",
         fmt::format("{} is not a JSON array; refusing to modify it. Fix or move the file and try again.", path)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The content is written afresh for each case, and the three commands then run on the same
        // file. Each must give the same error and leave every byte alone.
        write_bytes(file(), c.content);
        EXPECT_EQ(save_connection_at(file(), make_config(id, "new-secret", ""), store_).message(), c.error);
        EXPECT_EQ(delete_connection_at(file(), id, store_).message(), c.error);
        EXPECT_EQ(load_connections_at(file(), store_).message(), c.error);
        EXPECT_EQ(read_bytes(file()), c.content);
        // The file is read before the keyring is touched, so a save refused for a damaged file
        // stores no credential. Storing first would leave a secret with no entry that refers to
        // it.
        EXPECT_EQ(secret_tool_lookup(id, CredentialKind::Password), std::nullopt);
    }
}

TEST_F(SavedConnectionsTest, AnUndecodableEntryIsSkippedWhenLoadingAndKeptBySaves) {
    const auto id = new_id("next-to-broken");
    // The entry is valid JSON with an id and a name, so the file as a whole is accepted and only
    // the decoding of this one record fails.
    const Json broken = Json::parse(R"({"id": "broken", "name": "no other fields"})");
    write_entries({broken});
    ASSERT_TRUE(save_connection_at(file(), make_config(id, "", ""), store_).ok());
    // Capturing starts after the save, so the list below holds what the load alone logged.
    util::log::ScopedCapture capture;
    const auto loaded = load_connections_at(file(), store_);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    ASSERT_EQ(loaded->size(), 1u);
    EXPECT_EQ(loaded->at(0).id, id);
    EXPECT_EQ(parse_file(file())[0], broken);
    // The warning counts entries from zero and names the first field found missing. It also says
    // that the entry is kept, which the check of the file above confirms.
    EXPECT_EQ(
        messages(capture),
        std::vector<std::string>{fmt::format(
            "Skipping entry #0 (id broken) in {}: missing field `db_type`. It is kept in the file.", file().string())});
}

TEST_F(SavedConnectionsTest, AFlaggedCredentialMissingFromTheKeyringLoadsEmptyWithAWarning) {
    const auto id = new_id("vanished");
    ASSERT_TRUE(save_connection_at(file(), make_config(id, "pg-secret", ""), store_).ok());
    ASSERT_TRUE(store_.remove(id, CredentialKind::Password).ok());  // as if removed outside the program
    // The snapshot is taken after the credential was removed and before the load, so the last
    // check isolates what loading does to the file.
    const auto before = read_bytes(file());
    util::log::ScopedCapture capture;
    const auto loaded = load_connections_at(file(), store_);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(loaded->at(0).password, "");
    EXPECT_EQ(messages(capture), std::vector<std::string>{fmt::format(
                                     "The password of connection {} is missing from the OS credential store.", id)});
    EXPECT_EQ(capture.records().at(0).target, "morvex_lib::commands::connection");
    // A missing credential is no reason to rewrite the file: the flag stays true and the load just
    // answers an empty password.
    EXPECT_EQ(read_bytes(file()), before);
}

TEST_F(SavedConnectionsTest, DeletingAnUnknownIdChangesNoByteButClearsItsCredentials) {
    const auto id = new_id("unknown");
    const auto other = new_id("other");
    // An unrelated entry gives the file some content that must survive the delete.
    ASSERT_TRUE(save_connection_at(file(), make_config(other, "", ""), store_).ok());
    // These credentials are set directly and have no entry in the file, like leftovers of an
    // interrupted save.
    ASSERT_TRUE(store_.set(id, CredentialKind::Password, "orphan").ok());
    ASSERT_TRUE(store_.set(id, CredentialKind::SshPassword, "orphan-ssh").ok());
    const auto before = read_bytes(file());
    ASSERT_TRUE(delete_connection_at(file(), id, store_).ok());
    // With no matching entry the content stays identical, while the keyring is cleared by id
    // regardless of what the file holds.
    EXPECT_EQ(read_bytes(file()), before);
    EXPECT_EQ(secret_tool_lookup(id, CredentialKind::Password), std::nullopt);
    EXPECT_EQ(secret_tool_lookup(id, CredentialKind::SshPassword), std::nullopt);
}

TEST_F(SavedConnectionsTest, AFailedWriteFailsTheSaveAfterTheKeyringHasTheCredential) {
    const auto id = new_id("write-fails");
    write_bytes(file(), "[]");
    // Declared outside the block so that the result outlives the size limit. The limit must end
    // before the checks below, which would otherwise run under it.
    Result<records::SavedCredentials> saved = records::SavedCredentials{};
    {
        // The serialized entry is far longer than 64 bytes, so writing it fails, while the
        // existing "[]" is only 2 bytes.
        const morvex::testing::ScopedFileSizeLimit limit(64);
        saved = save_connection_at(file(), make_config(id, "stored-first", ""), store_);
    }
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.message(), fmt::format("Failed to write {}: File too large", file().string()));
    EXPECT_EQ(read_bytes(file()), "[]");
    // No half-written or temporary file is left behind. Besides the untouched original there is
    // just the lock file.
    EXPECT_EQ(morvex::testing::names_in(dir_.path()), (std::set<std::string>{".lock", "connections.json"}));
    // The credential goes to the keyring before the file is written. The file can therefore not
    // claim a stored credential that was never stored, at the price of an unreferenced keyring
    // entry when the write fails.
    EXPECT_EQ(secret_tool_lookup(id, CredentialKind::Password), "stored-first");
}

// Passes every call to the real store and watches the reads: which thread made each, how many were
// in flight at once. The first read of each thread waits until `threads` threads have arrived, so
// the load only finishes when that many really read side by side.
class WatchingStore final : public platform::CredentialStore {
public:
    // The wrapped store is held by reference and must outlive this object. `threads` is the number
    // of readers that have to meet before any of them goes on.
    WatchingStore(platform::CredentialStore &inner, std::size_t threads) : inner_(inner), threads_(threads) {}

    CredentialRead get(std::string_view id, CredentialKind kind) override {
        const auto me = std::this_thread::get_id();
        {
            std::unique_lock lock(mutex_);
            reads_.push_back(Read{me, std::string(id), kind});  // clang 14 cannot build an aggregate from (…)
            // `insert` reports true only for a thread not seen before, so a thread waits for the
            // others once and its later reads pass straight through.
            const bool first_of_thread = arrived_.insert(me).second;
            // The read counts as in flight before the wait, so threads waiting here add to the
            // peak. With 5 expected threads, the last to arrive brings it to at least 5.
            peak_ = std::max(peak_, ++in_flight_);
            // Notifying comes before this thread's own wait. The last thread to arrive wakes the
            // others and finds its own condition already true.
            arrival_.notify_all();
            if (first_of_thread &&
                !arrival_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_.size() >= threads_; })) {
                timed_out_ = true;
            }
        }
        // The real read happens without the lock, so the watcher does not force the reads to run
        // one after another.
        auto read = inner_.get(id, kind);
        // The count is lowered only after the inner read has returned, so `in_flight_` covers its
        // full duration.
        std::lock_guard lock(mutex_);
        --in_flight_;
        return read;
    }
    Result<void> set(std::string_view id, CredentialKind kind, std::string_view text) override {
        return inner_.set(id, kind, text);
    }
    Result<void> remove(std::string_view id, CredentialKind kind) override { return inner_.remove(id, kind); }

    struct Read {
        std::thread::id thread;
        std::string id;
        CredentialKind kind;
    };
    std::vector<Read> reads() const {
        // The getters lock and return copies, as the members are written by the loading threads.
        std::lock_guard lock(mutex_);
        return reads_;
    }
    std::size_t peak() const {
        std::lock_guard lock(mutex_);
        return peak_;
    }
    bool timed_out() const {
        std::lock_guard lock(mutex_);
        return timed_out_;
    }

private:
    platform::CredentialStore &inner_;
    const std::size_t threads_;
    // Guards every member declared below it that holds state. It is mutable so that the const
    // getters can lock it.
    mutable std::mutex mutex_;
    std::condition_variable arrival_;
    std::vector<Read> reads_;
    std::set<std::thread::id> arrived_;
    std::size_t in_flight_ = 0;
    std::size_t peak_ = 0;
    bool timed_out_ = false;
};

TEST_F(SavedConnectionsTest, StoredCredentialsAreReadInConsecutiveChunksOnAtMostEightThreads) {
    const struct {
        std::size_t credentials;
        std::size_t threads;
        std::size_t chunk;
    } cases[] = {{1, 1, 1}, {9, 5, 2}, {20, 7, 3}, {64, 8, 8}};
    for (const auto &c : cases) {
        SCOPED_TRACE(fmt::format("{} credentials", c.credentials));
        // Entries with both credentials, the last one with only a password when the count is odd.
        std::vector<Json> entries;
        std::vector<ConnectionConfig> expected;
        // Each step accounts for two credentials. For 9, `stored` takes the values 0, 2, 4, 6 and
        // 8; at 8 there is no ninth partner, so the fifth entry gets a password only, and 4 * 2 +
        // 1 = 9.
        for (std::size_t stored = 0; stored < c.credentials; stored += 2) {
            const auto id = new_id("parallel");
            const bool both = stored + 1 < c.credentials;
            auto config = make_config(id, "pw-" + id, both ? "ssh-" + id : "");
            for (const auto kind : platform::credential_kinds) {
                const auto &secret = kind == CredentialKind::Password ? config.password : config.ssh_password;
                if (!secret.empty()) {
                    // The secrets go straight into the store, bypassing the save command, so this
                    // test depends on loading alone.
                    ASSERT_TRUE(store_.set(id, kind, secret).ok());
                }
            }
            // The entry has empty credentials plus flags, as a save leaves it. Without plain text
            // there is nothing to migrate, and each flagged credential costs exactly one read.
            Json entry = legacy_entry(id, "", "");
            entry["password_in_keychain"] = true;
            entry["ssh_password_in_keychain"] = both;
            entries.push_back(std::move(entry));
            expected.push_back(std::move(config));
        }
        write_entries(entries);

        WatchingStore watching(store_, c.threads);
        const auto loaded = load_connections_at(file(), watching);
        ASSERT_TRUE(loaded.ok()) << loaded.message();
        EXPECT_EQ(*loaded, expected);
        EXPECT_FALSE(watching.timed_out()) << "fewer threads read at once than expected";
        // Equality also rules out too many readers. The meeting point in `get` guarantees the
        // lower bound unless it timed out.
        EXPECT_EQ(watching.peak(), c.threads);
        // Each thread read one run of consecutive pairs in file order, chunk by chunk.
        const auto pairs = flagged_credentials(entries);
        auto reads = watching.reads();
        // As many reads as flagged pairs: an unflagged SSH password is not asked for.
        ASSERT_EQ(reads.size(), pairs.size());
        std::map<std::thread::id, std::vector<std::size_t>> by_thread;
        for (const auto &read : reads) {
            // The position in file order stands for the pair. Reads were appended under the lock,
            // so the positions of one thread stay in the order in which it read them.
            const auto at = std::find(pairs.begin(), pairs.end(), CredentialKey(read.id, read.kind));
            ASSERT_NE(at, pairs.end());
            by_thread[read.thread].push_back(static_cast<std::size_t>(at - pairs.begin()));
        }
        EXPECT_EQ(by_thread.size(), c.threads);
        for (const auto &[thread, indexes] : by_thread) {
            // A run starts on a chunk boundary, goes up by one and is no longer than a chunk. With
            // 20 credentials the starts are 0, 3, 6 and so on up to 18, and the last thread reads
            // just 18 and 19.
            EXPECT_EQ(indexes.front() % c.chunk, 0u);
            for (std::size_t i = 1; i < indexes.size(); ++i) EXPECT_EQ(indexes[i], indexes[i - 1] + 1);
            EXPECT_LE(indexes.size(), c.chunk);
        }
    }
}

// The expected warnings below spell this id out, so both have to change together.
constexpr const char *unavailable_id = "no-keyring";

// Runs in a child whose session bus is a DeadBus (see the next test).
TEST(SavedConnectionsWithoutKeyring, DISABLED_DropCredentialsWithWarningsAndStillSucceed) {
    const morvex::testing::TempDir dir;
    const auto path = dir / "connections.json";
    platform::OsCredentialStore store;
    util::log::ScopedCapture capture;
    const auto saved = save_connection_at(path, make_config(unavailable_id, "pg-secret", "ssh-secret"), store);
    ASSERT_TRUE(saved.ok()) << saved.message();
    // The answer tells that neither credential was kept.
    EXPECT_EQ(*saved, records::SavedCredentials{});
    // The entry is saved all the same, without the credentials. Falling back to plain text in the
    // file would show here.
    const auto entry = parse_file(path)[0];
    EXPECT_EQ(entry["password"], "");
    EXPECT_EQ(entry["password_in_keychain"], false);
    EXPECT_EQ(entry["ssh_password"], "");
    EXPECT_EQ(entry["ssh_password_in_keychain"], false);
    const auto warnings = messages(capture);
    ASSERT_EQ(warnings.size(), 2u);
    // The first failure ends in the platform's own reason, which can vary, so only its beginning
    // is compared. The second has a fixed text, because by then the store answers without asking
    // the platform again.
    EXPECT_TRUE(
        warnings[0].starts_with("Could not store the password of connection no-keyring in the OS credential store: "))
        << warnings[0];
    EXPECT_EQ(warnings[1], "Could not store the ssh_password of connection no-keyring in the OS credential store: OS "
                           "credential store is unavailable");
    // Both test credentials contain "secret", so this one search shows that neither of them
    // reached the log.
    for (const auto &warning : warnings) EXPECT_EQ(warning.find("secret"), std::string::npos) << warning;

    // A flagged entry's credential cannot be read either; the load still answers.
    Json flagged = legacy_entry("flagged", "", "");
    // The flag claims a stored credential, which makes the load try a read that must fail. The
    // outcome is an empty password and a warning, not an error for the whole list.
    flagged["password_in_keychain"] = true;
    write_bytes(path, Json::array({flagged}).dump());
    const auto loaded = load_connections_at(path, store);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    EXPECT_EQ(loaded->at(0).password, "");
    // The capture still holds the two warnings from the save, so the newest message is the one to
    // compare.
    EXPECT_EQ(messages(capture).back(), "Could not read the password of connection flagged from the OS credential "
                                        "store: OS credential store is unavailable");
}

TEST(SavedConnectionsWithoutKeyring, OnlyTheFirstCredentialCallReachesThePlatform) {
    const morvex::testing::TempDir dir;
    // The bus must live until the child has ended, since it is both what the child connects to and
    // what counts the connections.
    const morvex::testing::DeadBus bus(dir / "bus");
    const auto child = morvex::testing::run_child_test("SavedConnectionsWithoutKeyring.DISABLED_*",
                                                       {{"DBUS_SESSION_BUS_ADDRESS", bus.address()}});
    EXPECT_EQ(child.exit_status, 0) << child.output;
    // A gtest run whose filter matches nothing also exits with 0, so the exit status alone would
    // not prove that the child ran the test.
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
    // The child makes several credential calls: two while saving and one while loading. A single
    // connection shows that the failure is remembered for the rest of the process.
    EXPECT_EQ(bus.connections(), 1);
}

// The three commands through the dispatcher, with the process's own credential store.
class SavedConnectionCommandsTest : public CommandTest {
protected:
    void SetUp() override { MORVEX_REQUIRE_KEYRING(); }
    void TearDown() override {
        // These commands use the process-wide store, so the cleanup goes through that one.
        for (const auto kind : platform::credential_kinds) (void)platform::os_credential_store().remove(id_, kind);
    }

    morvex::testing::TempDir home_;
    // Must be declared after `home_`, whose path it takes. Members are destroyed in reverse order,
    // so the home setting is undone before the directory goes.
    morvex::testing::ScopedHome scoped_home_{home_.path()};
    std::string id_ = morvex::testing::unique_connection_id("command");
};

TEST_F(SavedConnectionCommandsTest, SaveLoadAndDelete) {
    // The record leaves out the SSH members, `group` and `trust_server_cert`. The load below
    // answers them with their defaults, for example port 22 and a null group.
    const std::string config = fmt::format(
        R"({{"id":"{}","name":"Local","db_type":"postgres","host":"localhost","port":5432,"user":"me",)"
        R"("password":"s3cret","database":"app","color":"","ssl":false}})",
        id_);
    // The answer says where each credential went: the password to the keyring, no SSH password given.
    EXPECT_EQ(text(call("save_connection", R"({"config":)" + config + "}")),
              R"(ok: {"password_in_keychain":true,"ssh_password_in_keychain":false})");
    const auto file = home_.path() / ".morvex" / "connections.json";
    EXPECT_EQ(read_bytes(file).find("s3cret"), std::string::npos);
    EXPECT_EQ(secret_tool_lookup(id_, CredentialKind::Password), "s3cret");
    // This command takes no arguments, so even a bytes payload, which would be refused as soon as
    // a key was read, does no harm. The members come in the record's own order here, unlike the
    // alphabetical order in the file.
    EXPECT_EQ(text(call("load_connections", records::CommandPayload{std::vector<std::uint8_t>{0x01}})),
              fmt::format(R"(ok: [{{"id":"{}","name":"Local","db_type":"postgres","host":"localhost","port":5432,)"
                          R"("user":"me","password":"s3cret","database":"app","color":"","ssl":false,)"
                          R"("trust_server_cert":false,"group":null,"ssh_enabled":false,"ssh_host":"","ssh_port":22,)"
                          R"("ssh_user":"","ssh_password":"","ssh_key_path":"","ssh_auth_method":"password",)"
                          R"("ssh_prompt_passphrase":false}}])",
                          id_));
    EXPECT_EQ(text(call("delete_connection", fmt::format(R"({{"connectionId":"{}"}})", id_))), "ok: null");
    EXPECT_EQ(text(call("load_connections", "{}")), "ok: []");
    EXPECT_EQ(secret_tool_lookup(id_, CredentialKind::Password), std::nullopt);
}

// Removes the entry of (id, kind) the way another program would, behind this one's back.
void clear_with_secret_tool(const std::string &id, CredentialKind kind) {
    const auto run = morvex::testing::run_program({"secret-tool", "clear", "service",
                                                   std::string(platform::credential_service), "account",
                                                   platform::credential_account(id, kind)});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    // Confirms that the entry is really gone, since a clear that removed nothing would make the
    // connect find the secret and the calling test fail for the wrong reason.
    ASSERT_EQ(secret_tool_lookup(id, kind), std::nullopt);
}

// Every engine and tunnel secret: saved with its secret in the keyring, the secret cleared behind the
// program's back, then connected with the record as loading now answers it (the secret empty). The
// connect names the keyring and the secret to enter, and no driver or tunnel is tried without it.
TEST_F(SavedConnectionCommandsTest, AConnectWhoseSavedSecretTheKeyringLostAsksForItForEveryEngine) {
    // `lost` selects which secret is cleared and `message` is the wording the user sees for it.
    // The same SSH credential is called a password or a key passphrase depending on the
    // authentication method.
    const struct {
        const char *engine;
        const char *tunnel;  // the ssh members, or "" for no tunnel
        CredentialKind lost;
        const char *message;
    } cases[] = {
        {"postgres", "", CredentialKind::Password, "password"},
        {"mariadb", "", CredentialKind::Password, "password"},
        {"mssql", "", CredentialKind::Password, "password"},
        {"cassandra", "", CredentialKind::Password, "password"},
        {"postgres", R"("ssh_auth_method":"password")", CredentialKind::SshPassword, "SSH password"},
        {"mariadb", R"("ssh_auth_method":"identityfile","ssh_key_path":"/keys/id")", CredentialKind::SshPassword,
         "SSH key passphrase"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.engine, c.tunnel));
        // The fragment begins with a comma because it is appended after the last fixed member.
        // Without a tunnel it is empty and the record stays valid JSON.
        const std::string tunnel = *c.tunnel == '\0'
                                       ? std::string()
                                       : fmt::format(R"(,"ssh_enabled":true,"ssh_host":"127.0.0.1","ssh_port":1,)"
                                                     R"("ssh_user":"tunnel",{})",
                                                     c.tunnel);
        const auto record = [&](std::string_view password, std::string_view ssh_password) {
            return fmt::format(R"({{"config":{{"id":"{}","name":"Orders","db_type":"{}","host":"127.0.0.1",)"
                               R"("port":1,"user":"app","password":"{}","database":"orders","color":"","ssl":false,)"
                               R"("ssh_password":"{}"{}}}}})",
                               id_, c.engine, password, ssh_password, tunnel);
        };
        const bool tunnelled = *c.tunnel != '\0';
        // Saving stores the secrets and sets their flags. The flag is what later tells a secret
        // that was lost from one that never existed.
        ASSERT_TRUE(call("save_connection", record("db-secret", tunnelled ? "ssh-secret" : "")).ok());
        clear_with_secret_tool(id_, c.lost);
        const bool password_lost = c.lost == CredentialKind::Password;
        // The connector counts attempts over the whole loop, so the number is noted right before
        // the connect and compared after it.
        const auto attempts = connector_.attempts();

        // When the SSH secret is the lost one, the database password is still supplied. The error
        // can then only be about the tunnel.
        EXPECT_EQ(text(call("connect", record(password_lost ? "" : "db-secret", ""))),
                  fmt::format("error: The saved {} could not be read from the keyring (OS credential store): it is "
                              "not there. Enter the {} in the connection's settings.",
                              c.message, c.message));
        EXPECT_EQ(connector_.attempts(), attempts);
        // The cases share one id, so the entry and any secret left in the keyring are removed
        // before the next engine is saved under it.
        ASSERT_TRUE(call("delete_connection", fmt::format(R"({{"connectionId":"{}"}})", id_)).ok());
    }
}

// A secret the record carries is used as given; an empty one that the keyring still holds is read
// from there; one never saved stays empty (a server without passwords).
TEST_F(SavedConnectionCommandsTest, AConnectTakesTheGivenSecretElseTheOneTheKeyringHolds) {
    const auto record = [this](std::string_view id, std::string_view password) {
        return fmt::format(R"({{"config":{{"id":"{}","name":"Orders","db_type":"postgres","host":"127.0.0.1",)"
                           R"("port":1,"user":"app","password":"{}","database":"orders","color":"","ssl":false}}}})",
                           id, password);
    };
    // This id is never saved, so it has neither a flag nor a keyring entry, and TearDown has
    // nothing to remove for it.
    const std::string unsaved = id_ + "-unsaved";
    ASSERT_TRUE(call("save_connection", record(id_, "kept")).ok());
    const struct {
        std::string id;
        const char *given;
        const char *used;
    } cases[] = {{id_, "typed", "typed"}, {id_, "", "kept"}, {unsaved, "", ""}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id + " given " + c.given);
        ASSERT_EQ(text(call("connect", record(c.id, c.given))), fmt::format(R"(ok: "{}")", c.id));
        // The connector records the configuration it was finally given, which shows the secret
        // after the keyring was consulted.
        EXPECT_EQ(connector_.opened().back().config.password, c.used);
        // The first two cases use the same id, so the connection is closed before the next one
        // opens.
        ASSERT_TRUE(call("disconnect", fmt::format(R"({{"connectionId":"{}"}})", c.id)).ok());
    }
}

TEST_F(SavedConnectionCommandsTest, ArgumentsThatCannotBeReadTouchNothing) {
    EXPECT_EQ(text(call("save_connection", R"({"config":{"id":"x"}})")),
              "error: invalid args `config` for command `save_connection`: missing field `name`");
    EXPECT_EQ(text(call("delete_connection", "{}")),
              "error: invalid args `connectionId` for command `delete_connection`: command delete_connection missing "
              "required key connectionId");
    // Both commands stop while reading their arguments, before even the directory for the file is
    // created.
    EXPECT_FALSE(fs::exists(home_.path() / ".morvex"));
}

}  // namespace
}  // namespace morvex::commands::testing
