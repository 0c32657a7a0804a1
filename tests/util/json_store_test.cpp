// The JSON store layer on real files: what reading accepts and refuses (and that refusals show no
// content), the exact written layout, put and remove by id, decoding with skipped entries, atomic
// replacement that survives failed writes and goes through trusted links, the data directory, and
// the locks of a store operation.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "platform/test_files.hpp"
#include "records/json_text.hpp"
#include "records/saved_query.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "util/json_store.hpp"
#include "util/log.hpp"
#include "util/private_files.hpp"

namespace morvex::util {
namespace {

namespace fs = std::filesystem;
using morvex::testing::names_in;
using morvex::testing::read_bytes;
using morvex::testing::TempDir;
using morvex::testing::write_bytes;
using records::Json;

// A text that does not parse records a failure without ending the test, and the caller goes on
// with a default Json.
Json parse(std::string_view text) {
    auto parsed = records::parse_json_text(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : Json();
}

// dump() without an indent writes one line without spaces, so the expected lists in the tables
// below are written that way too.
std::string as_text(const EntryList &entries) { return Json(entries).dump(); }

// Every test gets a TempDir of its own. store() only names a path in it, so until a test writes
// there the store is a missing file.
class JsonStoreTest : public ::testing::Test {
protected:
    fs::path store() const { return dir_ / "store.json"; }
    TempDir dir_;
};

TEST_F(JsonStoreTest, ReadAcceptsArraysAndBlankFilesAndRefusesEverythingElse) {
    // Takes the path and then the parser's position text. Both formats are constants because fmt
    // checks format strings at compile time.
    constexpr const char *parse_refusal =
        "{} could not be parsed ({}); refusing to overwrite it. Fix or move the file and try again.";
    constexpr const char *not_array =
        "{} is not a JSON array; refusing to modify it. Fix or move the file and try again.";
    const auto path = store().string();
    const struct {
        const char *label;
        std::string content;
        std::string entries;  // the list read, as compact JSON, or empty for a refusal
        // Empty when the content must be accepted; this field alone decides which branch of the
        // loop checks the case.
        std::string error;
    } cases[] = {
        {"empty file", "", "[]", ""},
        {"ASCII white space", " \n\t\r\n ", "[]", ""},
        {"Unicode white space", "\xC2\xA0\xE3\x80\x80\n", "[]", ""},
        {"empty array", "[]", "[]", ""},
        {"white space around", "\n  [1, {\"id\": \"a\"}, null]  \n", R"([1,{"id":"a"},null])", ""},
        {"null", "null", "", fmt::format(not_array, path)},
        {"object", "{}", "", fmt::format(not_array, path)},
        {"text", "\"[]\"", "", fmt::format(not_array, path)},
        {"number", "5", "", fmt::format(not_array, path)},
        {"text after the array", "[]\n x", "", fmt::format(parse_refusal, path, "invalid JSON at line 2 column 2")},
        {"second array", "[] []", "", fmt::format(parse_refusal, path, "invalid JSON at line 1 column 4")},
        {"cut short", "[\n  {\"id\": \"a\"", "", fmt::format(parse_refusal, path, "invalid JSON at line 2 column 13")},
        {"byte-order mark", "\xEF\xBB\xBF[]", "", fmt::format(parse_refusal, path, "invalid JSON at line 1 column 1")},
        {"invalid UTF-8", "[\"\xFF\"]", "", fmt::format("Failed to read {}: stream did not contain valid UTF-8", path)},
        {"UTF-16 surrogate in UTF-8", "[\"\xED\xA0\x80\"]", "",
         fmt::format("Failed to read {}: stream did not contain valid UTF-8", path)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Each case overwrites the same file, so nothing carries over from the one before.
        write_bytes(store(), c.content);
        const auto read = read_json_array(store());
        if (c.error.empty()) {
            // An ASSERT leaves the whole test function, so the first case that fails here also
            // stops the cases after it. It has to come before the dereference, which needs a
            // successful result.
            ASSERT_TRUE(read.ok()) << read.message();
            EXPECT_EQ(as_text(*read), c.entries);
        } else {
            ASSERT_FALSE(read.ok()) << as_text(*read);
            EXPECT_EQ(read.message(), c.error);
        }
    }
}

TEST_F(JsonStoreTest, AParseRefusalNamesThePositionButNoContent) {
    write_bytes(store(), "[\n  {\"password\": \"hunter2\" \"user\": \"admin\"}\n]");
    const auto read = read_json_array(store());
    ASSERT_FALSE(read.ok());
    // The text searched for ends before the column number, so the exact column is left open while
    // the line must be right.
    EXPECT_NE(read.message().find("(invalid JSON at line 2 column"), std::string::npos) << read.message();
    // Member names count as content too, which is why "password" is looked for beside the two
    // values.
    for (const char *content : {"hunter2", "password", "admin"}) {
        EXPECT_EQ(read.message().find(content), std::string::npos) << read.message();
    }
}

TEST_F(JsonStoreTest, MissingFileOrDirectoryReadsEmptyAndCreatesNothing) {
    // The first path lacks only the file, the second its parent directory as well; both must read
    // as an empty list instead of a failure.
    for (const auto &path : {store(), dir_ / "absent" / "store.json"}) {
        SCOPED_TRACE(path.string());
        const auto read = read_json_array(path);
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_TRUE(read->empty());
    }
    // Looks at the whole directory, so a lock file or a new "absent" folder would fail the test
    // just as a new store would.
    EXPECT_TRUE(names_in(dir_.path()).empty());
}

TEST_F(JsonStoreTest, AnUnreadableFileIsAReadFailure) {
    // A directory in the file's place makes reading fail for root as well, which taking away read
    // permission would not.
    fs::create_directories(store());
    const auto read = read_json_array(store());
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message(), fmt::format("Failed to read {}: Is a directory", store().string()));
}

TEST_F(JsonStoreTest, WritesTwoSpaceIndentedArraysWithMembersInByteOrderAndNoFinalNewline) {
    // Covers what a writer can get wrong: null, nested and empty containers, characters that need
    // escaping, and the largest unsigned 64-bit number, which would lose digits if it passed
    // through a double. The two plain values after it show that entries need not be objects.
    const EntryList entries{
        parse(R"({"id": "b", "zeta": null, "alpha": [1, 2], "Zulu": true, "nested": {}, "empty": [],
                  "\u00e9": "x\"y\\z\n\u0001\u00e9\u2028", "count": 18446744073709551615})"),
        parse("5"),
        parse(R"("text")"),
    };
    ASSERT_TRUE(write_json_array(store(), entries).ok());
    // Byte order puts "Zulu" first, since Z (0x5A) is below a (0x61), and the é member last, since
    // its first byte is 0xC3. Quote, backslash, line feed and U+0001 are escaped, while é and
    // U+2028 stay as raw UTF-8.
    const std::string expected = "[\n"
                                 "  {\n"
                                 "    \"Zulu\": true,\n"
                                 "    \"alpha\": [\n"
                                 "      1,\n"
                                 "      2\n"
                                 "    ],\n"
                                 "    \"count\": 18446744073709551615,\n"
                                 "    \"empty\": [],\n"
                                 "    \"id\": \"b\",\n"
                                 "    \"nested\": {},\n"
                                 "    \"zeta\": null,\n"
                                 "    \"\xC3\xA9\": \"x\\\"y\\\\z\\n\\u0001\xC3\xA9\xE2\x80\xA8\"\n"
                                 "  },\n"
                                 "  5,\n"
                                 "  \"text\"\n"
                                 "]";
    EXPECT_EQ(read_bytes(store()), expected);
    const auto read = read_json_array(store());
    ASSERT_TRUE(read.ok()) << read.message();
    // The round trip compares values, so it also shows that the big number and the escaped text
    // come back unchanged.
    EXPECT_EQ(*read, entries);

    // An empty list is written over the longer file; exactly two bytes may remain, with no line
    // break between the brackets.
    ASSERT_TRUE(write_json_array(store(), {}).ok());
    EXPECT_EQ(read_bytes(store()), "[]");
}

TEST(UpsertById, MergesIntoTheFirstEntryWithTheIdOrAppends) {
    // All three JSON columns are texts. The expected one has its members in byte order, because it
    // is compared with the dumped list.
    const struct {
        const char *label;
        const char *entries;
        const char *value;
        const char *expected;
    } cases[] = {
        {"no id: appended", R"([{"id":"a"}])", R"({"name":"x"})", R"([{"id":"a"},{"name":"x"}])"},
        {"id that is not a text: appended", R"([{"id":"5"}])", R"({"id":5})", R"([{"id":"5"},{"id":5}])"},
        {"new id: appended at the end", R"([{"id":"a"}])", R"({"id":"b"})", R"([{"id":"a"},{"id":"b"}])"},
        {"match: merged in place, unknown members kept", R"([{"extra":1,"id":"a","name":"old"},{"id":"b"}])",
         R"({"id":"a","name":"new","port":5})", R"([{"extra":1,"id":"a","name":"new","port":5},{"id":"b"}])"},
        {"two with the id: only the first changes", R"([{"id":"a","n":1},{"id":"a","n":2}])", R"({"id":"a","n":3})",
         R"([{"id":"a","n":3},{"id":"a","n":2}])"},
        {"entries of other shapes never match", R"([5,"a",{"name":"a"},{"id":null}])", R"({"id":"a"})",
         R"([5,"a",{"name":"a"},{"id":null},{"id":"a"}])"},
        {"ids compare byte for byte", R"([{"id":"A"}])", R"({"id":"a"})", R"([{"id":"A"},{"id":"a"}])"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Parsed anew for each case, because the upsert changes the list in place.
        EntryList entries = parse(c.entries).get<EntryList>();
        // In the merge case the stored entry has extra, id and name, and the value has id, name
        // and port. The result keeps extra 1, takes the new name, gains port 5 and stays ahead of
        // entry b.
        upsert_by_id(entries, parse(c.value));
        EXPECT_EQ(as_text(entries), c.expected);
    }
}

TEST(RemoveById, RemovesEveryEntryWithTheTextIdAndKeepsTheRestInOrder) {
    // Seven entries, of which the first and the fifth have the text id "a". The bare text "a", the
    // name "a" and the id that is an array holding "a" must not count as matches.
    EntryList entries =
        parse(R"([{"id":"a"},5,{"id":"b"},{"name":"a"},{"id":"a","x":1},"a",{"id":["a"]}])").get<EntryList>();
    remove_by_id(entries, "a");
    EXPECT_EQ(as_text(entries), R"([5,{"id":"b"},{"name":"a"},"a",{"id":["a"]}])");
    // An id that no entry has leaves the list alone: seven less the two removed above is still
    // five.
    remove_by_id(entries, "c");
    EXPECT_EQ(entries.size(), 5u);
}

TEST_F(JsonStoreTest, DecodingSkipsBadEntriesWithAWarningNamingTheirPlace) {
    // Entries 0 and 4 decode. Entry 0 has a member the record does not know and lacks
    // connection_id and database, and neither may make it fail. Entries 1 to 3 are a bare number,
    // an object without sql and an object without id.
    const EntryList entries = parse(R"([
        {"id": "q1", "name": "n", "sql": "select 1", "created_at": 1, "updated_at": 2, "future": true},
        5,
        {"id": "q2", "name": "n", "created_at": 1, "updated_at": 2},
        {"name": "no id", "sql": "x", "created_at": 1, "updated_at": 2},
        {"id": "q3", "name": "n", "sql": "select 3", "connection_id": "c", "database": "d", "created_at": 3,
         "updated_at": 4}
    ])")
                                  .get<EntryList>();
    // Must exist before the decoding call, whose warnings it is there to collect.
    log::ScopedCapture capture;
    const auto queries = decode_store_entries<records::SavedQuery>(entries, store());
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].id, "q1");
    // Compares the whole record, so a member decoded into the wrong field would show; the first
    // query is checked by its id alone.
    EXPECT_EQ(queries[1], (records::SavedQuery{"q3", "n", "select 3", "c", "d", 3, 4}));
    const auto path = store().string();
    // Places count from 0, so the bare number is #1. The id is shown when the entry has one, as
    // with q2, and is a question mark otherwise.
    const std::vector<std::string> expected{
        fmt::format("Skipping entry #1 (id ?) in {}: invalid type: integer `5`, expected struct SavedQuery. It is kept "
                    "in the file.",
                    path),
        fmt::format("Skipping entry #2 (id q2) in {}: missing field `sql`. It is kept in the file.", path),
        fmt::format("Skipping entry #3 (id ?) in {}: missing field `id`. It is kept in the file.", path),
    };
    const auto records = capture.records();
    // Equal counts also mean that the two good entries caused no warning, and they keep the
    // indexing below within bounds.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(records[i].level, log::Level::Warn);
        EXPECT_EQ(records[i].target, "morvex_lib::util::json_store");
        EXPECT_EQ(records[i].message, expected[i]);
    }
}

TEST_F(JsonStoreTest, AtomicWriteCreatesPrivateDirectoriesAndFiles) {
    const auto target = dir_ / "a" / "b" / "file";
    ASSERT_TRUE(write_file_atomic(target, "first").ok());
    // The first write had to create both directories and the file; this one takes the other path
    // and replaces a file that exists.
    ASSERT_TRUE(write_file_atomic(target, "second").ok());
    EXPECT_EQ(read_bytes(target), "second");
    // Both new levels are checked, since creating only the innermost one with a private mode would
    // leave "a" open to others.
    EXPECT_EQ(morvex::testing::mode_of(dir_ / "a"), 0700u);
    EXPECT_EQ(morvex::testing::mode_of(dir_ / "a" / "b"), 0700u);
    EXPECT_EQ(morvex::testing::mode_of(target), 0600u);
    EXPECT_EQ(names_in(dir_ / "a" / "b"), std::set<std::string>{"file"}) << "no temporary file may remain";
}

TEST_F(JsonStoreTest, AFailedRenameLeavesTheTargetAndNoTemporaryFile) {
    const auto target = dir_ / "target";
    // Writing a file below `target` makes `target` itself a directory that is not empty, and a
    // regular file cannot be renamed over a directory.
    write_bytes(target / "inside", "kept");
    const auto written = write_file_atomic(target, "new");
    ASSERT_FALSE(written.ok());
    // The bare system error: write_file_atomic adds no path, whereas write_json_array puts "Failed
    // to write" and the path in front, as the next test shows.
    EXPECT_EQ(written.message(), "Is a directory");
    EXPECT_EQ(read_bytes(target / "inside"), "kept");
    // The temporary file was complete when the rename failed, so it has to be removed on that path
    // too.
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"target"});
}

TEST_F(JsonStoreTest, AWriteFailingHalfwayLeavesTheOldFileWhole) {
    const std::string old_content = R"([{"id":"kept"}])";
    write_bytes(store(), old_content);
    // Round brackets matter here: they ask for fifty copies of one entry, which come to far more
    // than the 256 bytes allowed below.
    const EntryList bigger(50, parse(R"({"id": "new", "name": "an entry long enough to pass the limit"})"));
    // Declared outside the block so that the result outlives the limit.
    Result<void> written;
    {
        // The limit covers the write alone and is lifted before the checks. The old content is far
        // shorter than 256 bytes, so a writer that truncated the store and filled it in place
        // would leave a broken file here.
        const morvex::testing::ScopedFileSizeLimit limit(256);
        written = write_json_array(store(), bigger);
    }
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.message(), fmt::format("Failed to write {}: File too large", store().string()));
    EXPECT_EQ(read_bytes(store()), old_content);
    EXPECT_EQ(names_in(dir_.path()), std::set<std::string>{"store.json"});
}

// The written form of a store holding the one entry {"id": "new"}.
constexpr std::string_view new_list = "[\n  {\n    \"id\": \"new\"\n  }\n]";

// Must stay the same list as new_list above, since the link tests compare the file's bytes with
// one and the list read back with the other.
EntryList new_entries() { return {parse(R"({"id": "new"})")}; }

// A store kept elsewhere (a settings folder under version control, say) and linked into the data
// directory: each save lands in the file the links lead to, and the links stay links.
TEST_F(JsonStoreTest, AStoreThatIsALinkIsWrittenWhereTheLinksLead) {
    // Only this link is given to the store functions; the cases differ in where it leads.
    const auto store_link = dir_ / "data" / "connections.json";
    const auto settings = dir_ / "settings";
    struct Link {
        fs::path at;
        fs::path points_at;
    };
    // `written` is the file at the end of the links and `before` its old content, with none
    // meaning that the file does not exist yet. A relative target is resolved from the link's own
    // folder, so "../settings" beside data/connections.json is the settings folder.
    const struct {
        const char *label;
        std::vector<Link> links;
        fs::path written;
        std::optional<std::string> before;
    } cases[] = {
        {"a relative link into another folder",
         {{store_link, "../settings/connections.json"}},
         settings / "connections.json",
         R"([{"id": "old"}])"},
        {"a dangling link", {{store_link, settings / "connections.json"}}, settings / "connections.json", {}},
        {"a chain of two links",
         {{store_link, "../settings/current.json"}, {settings / "current.json", settings / "v2" / "connections.json"}},
         settings / "v2" / "connections.json",
         "[]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The links of the case before must go, because create_symlink fails on a name that is
        // taken.
        fs::remove_all(dir_ / "data");
        fs::remove_all(settings);
        fs::create_directories(dir_ / "data");
        // Only the folder is made, so the dangling link lacks nothing but the file. In the chain
        // case this makes settings/v2 and with it settings, where the second link goes.
        fs::create_directories(c.written.parent_path());
        for (const auto &link : c.links) fs::create_symlink(link.points_at, link.at);
        if (c.before) write_bytes(c.written, *c.before);

        const auto written = write_json_array(store_link, new_entries());
        ASSERT_TRUE(written.ok()) << written.message();
        EXPECT_EQ(read_bytes(c.written), new_list);
        EXPECT_EQ(morvex::testing::mode_of(c.written), 0600u);
        // The link's own text is compared, so replacing a relative link with an absolute one to
        // the same file would fail as well.
        for (const auto &link : c.links) {
            EXPECT_TRUE(fs::is_symlink(link.at)) << link.at;
            EXPECT_EQ(fs::read_symlink(link.at), link.points_at);
        }
        EXPECT_EQ(names_in(c.written.parent_path()).count(c.written.filename().string()), 1u);
        // The temporary file belongs beside the final target, as a rename works only within one
        // file system, so this is the folder where one could be left behind.
        for (const auto &name : names_in(c.written.parent_path())) {
            EXPECT_FALSE(name.starts_with(".tmp")) << "a temporary file was left: " << name;
        }
        // Reading has to follow the same links as writing, or a save would seem lost on the next
        // load.
        const auto read = read_json_array(store_link);
        ASSERT_TRUE(read.ok()) << read.message();
        EXPECT_EQ(*read, new_entries());
    }
}

// In a sticky directory that everyone may write to (like /tmp) anyone can plant a link, but only
// its owner or the directory's owner can replace one: a link is followed there only when one of
// them, or this user, owns it, which is the kernel's own rule for such directories.
TEST_F(JsonStoreTest, ALinkInASharedStickyDirectoryIsFollowedOnlyWhenThisUserOrTheDirectoryOwnerOwnsIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a link and a directory to other users needs root";
    // The two ids only have to differ from each other and from root, which runs the test; chown
    // takes numbers that have no account.
    constexpr uid_t directory_owner = 65533;
    constexpr uid_t stranger = 65534;
    const auto shared = dir_ / "shared";
    const auto real = dir_ / "real" / "connections.json";
    const std::string old_list = R"([{"id": "old"}])";
    // Only the third case combines a sticky bit, write permission for everyone and a foreign
    // owner. The last two each drop one of the directory's conditions and keep the stranger's
    // link, which is then followed.
    const struct {
        const char *label;
        fs::perms directory_mode;
        uid_t link_owner;
        bool followed;
    } cases[] = {
        {"sticky, world-writable, the link this user's", fs::perms(01777), ::geteuid(), true},
        {"sticky, world-writable, the link the directory owner's", fs::perms(01777), directory_owner, true},
        {"sticky, world-writable, the link a stranger's", fs::perms(01777), stranger, false},
        {"sticky but not world-writable", fs::perms(01775), stranger, true},
        {"world-writable but not sticky", fs::perms(0777), stranger, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(shared);
        fs::remove_all(real.parent_path());
        write_bytes(real, old_list);
        fs::create_directories(shared);
        const auto link = shared / "connections.json";
        fs::create_symlink(real, link);
        // lchown changes the link itself, where chown would change the file it leads to. The group
        // id of -1 leaves the group as it is.
        ASSERT_EQ(::lchown(link.c_str(), c.link_owner, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
        ASSERT_EQ(::chown(shared.c_str(), directory_owner, static_cast<gid_t>(-1)), 0) << std::strerror(errno);
        // Set explicitly, because create_directories gives no sticky bit and its mode passes
        // through the umask.
        fs::permissions(shared, c.directory_mode);

        const auto written = write_json_array(link, new_entries());
        // These three checks hold for both outcomes: followed or refused, the link stays a link
        // and neither folder keeps a temporary file.
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(names_in(shared), std::set<std::string>{"connections.json"});
        EXPECT_EQ(names_in(real.parent_path()), std::set<std::string>{"connections.json"});
        if (c.followed) {
            ASSERT_TRUE(written.ok()) << written.message();
            EXPECT_EQ(read_bytes(real), new_list);
        } else {
            ASSERT_FALSE(written.ok());
            // {0} is used twice: the store's path in the outer message and the refused link in the
            // inner one are the same path here. The chain below tells them apart.
            EXPECT_EQ(written.message(),
                      fmt::format("Failed to write {0}: Refusing to follow the symbolic link {0}: it lies in a "
                                  "directory that everyone may write to, and neither this user nor the "
                                  "directory's owner owns it",
                                  link.string()));
            // A refusal must come before any byte reaches the target.
            EXPECT_EQ(read_bytes(real), old_list);
        }
    }

    // Each link of a chain counts: the stranger's link is the second one here.
    write_bytes(real, old_list);
    // The owner and the sticky mode are set again, so this part does not depend on which case the
    // table ended with; the last one left the directory without its sticky bit.
    ASSERT_EQ(::lchown((shared / "connections.json").c_str(), stranger, static_cast<gid_t>(-1)), 0);
    fs::permissions(shared, fs::perms(01777));
    const auto store_link = dir_ / "data" / "connections.json";
    fs::create_directories(store_link.parent_path());
    // This first link is the user's own and lies in a folder that is not shared, so only the
    // second one can cause the refusal.
    fs::create_symlink(shared / "connections.json", store_link);
    const auto written = write_json_array(store_link, new_entries());
    ASSERT_FALSE(written.ok());
    // The message names the link that was refused, not the store's own path, so the user can find
    // the one at fault.
    EXPECT_NE(written.message().find("Refusing to follow the symbolic link " + (shared / "connections.json").string()),
              std::string::npos)
        << written.message();
    EXPECT_EQ(read_bytes(real), old_list);
    EXPECT_TRUE(fs::is_symlink(store_link));

    // A stranger's link to a directory counts as well: the store's link leads through it.
    const auto planted_directory = shared / "folder";
    // Here the foreign link is a folder in the middle of the path: data/connections.json leads to
    // shared/folder/connections.json, and the last name in that path is a plain file. Checking
    // only the final name would miss it.
    fs::create_symlink(real.parent_path(), planted_directory);
    ASSERT_EQ(::lchown(planted_directory.c_str(), stranger, static_cast<gid_t>(-1)), 0);
    // fs::remove deletes the link and not what it leads to, which frees the name for the next
    // link.
    fs::remove(store_link);
    fs::create_symlink(planted_directory / "connections.json", store_link);
    const auto through_directory = write_json_array(store_link, new_entries());
    ASSERT_FALSE(through_directory.ok());
    EXPECT_NE(through_directory.message().find("Refusing to follow the symbolic link " + planted_directory.string()),
              std::string::npos)
        << through_directory.message();
    EXPECT_EQ(read_bytes(real), old_list);
}

TEST_F(JsonStoreTest, TheDataDirectoryIsUnderHomeOrThePasswordDatabasesHome) {
    {
        // Kept in a block so that this home is undone before the next one is set.
        const morvex::testing::ScopedHome home(dir_.path());
        EXPECT_EQ(data_dir().value(), dir_ / ".morvex");
        EXPECT_EQ(store_path("connections.json").value(), dir_ / ".morvex" / "connections.json");
    }
    // An empty HOME counts as no home; taken literally it would give a relative path, so the data
    // would land in the working directory.
    const morvex::testing::ScopedHome empty("");
    // getpwuid does not look at HOME, so it gives the expected directory independently of the
    // variable just emptied.
    const passwd *account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(data_dir().value(), fs::path(account->pw_dir) / ".morvex");
}

// Whether another descriptor could take the lock file's lock right now.
bool lock_is_free(const fs::path &lock_file) {
    // A flock belongs to the open file, so a second open conflicts with a lock held by this same
    // process. Without O_CREAT the probe never makes the lock file itself.
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    // No lock file counts as free, since nobody can be holding it.
    if (fd < 0) return true;
    // LOCK_NB makes the call fail at once instead of waiting. If it succeeds, the probe holds the
    // lock itself until the descriptor is closed.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

TEST_F(JsonStoreTest, TheDirectoryLockExcludesOthersUntilReleased) {
    const auto data = dir_ / "data";
    {
        // With no directory yet, read access succeeds with a guard that holds nothing; callers
        // must not take ok() to mean that a lock is held.
        const auto reading = lock_store_directory(data / "store.json", StoreAccess::Existing);
        ASSERT_TRUE(reading.ok()) << reading.message();
        EXPECT_FALSE(reading->holds_lock()) << "nothing to guard where there is no directory";
        EXPECT_FALSE(fs::exists(data)) << "reading never creates the data directory";
    }
    {
        // Create makes the directory and its lock file, both private, and the lock lasts as long
        // as this guard, to the end of the block.
        const auto writing = lock_store_directory(data / "store.json", StoreAccess::Create);
        ASSERT_TRUE(writing.ok()) << writing.message();
        EXPECT_TRUE(writing->holds_lock());
        EXPECT_EQ(morvex::testing::mode_of(data), 0700u);
        EXPECT_EQ(morvex::testing::mode_of(data / ".lock"), 0600u);
        EXPECT_FALSE(lock_is_free(data / ".lock"));
    }
    EXPECT_TRUE(lock_is_free(data / ".lock"));
    // The same read access as at the start, but now the directory exists, so this time it takes
    // the lock.
    const auto reading = lock_store_directory(data / "store.json", StoreAccess::Existing);
    ASSERT_TRUE(reading.ok()) << reading.message();
    EXPECT_FALSE(lock_is_free(data / ".lock"));
}

// A store write killed between creating its temporary file and renaming it leaves that file for
// good; only such files, from before the start, are taken away.
TEST_F(JsonStoreTest, StaleTemporaryFilesOfKilledWritesAreRemovedAndNothingElse) {
    const auto data = dir_ / "data";
    // Taken from the file clock so that it can be compared with the files' modification times.
    const auto started = fs::file_time_type::clock::now();
    const auto before = started - std::chrono::hours(1);
    struct Case {
        std::string name;
        bool written_before_start;
        bool removed;
    };
    // A name matches when it is exactly .tmp and six letters or digits. Ab12C has five, Ab12Cde
    // seven, Ab-2Cd has a dash, and x.tmpAb12Cd does not begin with .tmp; each is old enough, so
    // only the name saves it.
    const Case cases[] = {
        {".tmpAb12Cd", true, true},        {".tmp9zZ0aA", true, true},
        {".tmpXy34Ef", false, false},  // a write of a running instance, begun after the start
        {"connections.json", true, false}, {".tmpAb12C", true, false},
        {".tmpAb12Cde", true, false},      {".tmpAb-2Cd", true, false},
        {"x.tmpAb12Cd", true, false},      {".morvex-backup-Ab12Cd", true, false},
    };
    for (const auto &c : cases) {
        write_bytes(data / c.name, "[]");
        // Sets the time back by an hour; a file without the flag keeps the time it was written at.
        if (c.written_before_start) fs::last_write_time(data / c.name, before);
    }
    // Dir123 has six characters and the time is set back too, so being a directory is all that
    // saves it.
    fs::create_directory(data / ".tmpDir123");
    fs::last_write_time(data / ".tmpDir123", before);
    // The link's name fits as well and it leads to a file an hour old; neither the link nor that
    // file may be removed.
    fs::create_symlink(data / "connections.json", data / ".tmpLink12");

    // The two are .tmpAb12Cd and .tmp9zZ0aA, the only regular files that have both a matching name
    // and an early time.
    EXPECT_EQ(remove_stale_temporary_files(data, started), 2u);
    for (const auto &c : cases) EXPECT_EQ(fs::exists(data / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(data / ".tmpDir123"));
    EXPECT_TRUE(fs::is_symlink(data / ".tmpLink12"));
    EXPECT_TRUE(lock_is_free(data / ".lock")) << "the directory's lock is given back";
    // A data directory that does not exist is no error: nothing is removed and the call does not
    // create it.
    EXPECT_EQ(remove_stale_temporary_files(dir_ / "missing", started), 0u);
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST(StoreLock, StoreWorkRunsOffTheRuntimeWhileHoldingTheLock) {
    runtime::Runtime runtime;
    // Returns true when the lock cannot be taken, so the work itself reports whether it was held
    // while it ran.
    auto work = [] { return !store_lock().try_lock().has_value(); };
    const auto held_during = runtime::block_on(runtime, run_locked_store_work(std::move(work)));
    // ok() says that the work ran to its end; the value checked next is what the work returned.
    ASSERT_TRUE(held_during.ok());
    EXPECT_TRUE(*held_during);
    EXPECT_TRUE(store_lock().try_lock().has_value()) << "released after the work";
}

}  // namespace
}  // namespace morvex::util
