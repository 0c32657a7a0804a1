// The saved-query commands on real files under a temporary HOME: the first save, replacing in place
// and appending, deleting, damaged files left untouched, undecodable entries kept, bad arguments, and
// two program instances saving into one file at the same time without losing an update.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "commands/command_fixture.hpp"
#include "commands/saved_queries.hpp"
#include "platform/program_run.hpp"
#include "platform/test_files.hpp"
#include "util/log.hpp"

namespace morvex::commands::testing {
namespace {

namespace fs = std::filesystem;
using morvex::testing::read_bytes;
using morvex::testing::write_bytes;

// Pastes both arguments into the JSON unescaped, so an id or name holding a quote or backslash
// would yield invalid text. connection_id and database are left out on purpose of the cases below:
// the listing must then show them as null.
std::string query_json(const std::string &id, const std::string &name) {
    return fmt::format(
        R"({{"id":"{}","name":"{}","sql":"select 1","created_at":1700000000000,"updated_at":1700000000001}})", id,
        name);
}

class SavedQueriesTest : public CommandTest {
protected:
    fs::path data() const { return home_.path() / ".morvex"; }
    fs::path file() const { return data() / "saved_queries.json"; }

    // The query goes in as a raw JSON value, not as a string, so a test can pass an object with
    // fields left out. remove() below puts quotes around its id, which is why the test for a
    // numeric queryId builds its payload by hand.
    std::string save(const std::string &query) { return text(call("save_query", R"({"query":)" + query + "}")); }
    std::string remove(const std::string &id) {
        return text(call("delete_saved_query", R"({"queryId":")" + id + "\"}"));
    }
    std::string load() { return text(call("load_saved_queries", "{}")); }

    // Must stay declared before scoped_home_, which is initialised from its path. Members are
    // destroyed in reverse order, so the HOME override also ends before the directory object does.
    morvex::testing::TempDir home_;
    morvex::testing::ScopedHome scoped_home_{home_.path()};
};

TEST_F(SavedQueriesTest, TheFirstSaveCreatesAPrivateDirectoryAndFile) {
    EXPECT_EQ(load(), "ok: []");
    EXPECT_EQ(remove("q1"), "ok: null");
    EXPECT_FALSE(fs::exists(data())) << "neither listing nor deleting creates anything";

    EXPECT_EQ(save(query_json("q1", "First")), "ok: null");
    // The stored form is pinned byte for byte: keys in alphabetical order, two-space indentation,
    // absent optional fields written as null and no newline after the closing bracket.
    EXPECT_EQ(read_bytes(file()), "[\n"
                                  "  {\n"
                                  "    \"connection_id\": null,\n"
                                  "    \"created_at\": 1700000000000,\n"
                                  "    \"database\": null,\n"
                                  "    \"id\": \"q1\",\n"
                                  "    \"name\": \"First\",\n"
                                  "    \"sql\": \"select 1\",\n"
                                  "    \"updated_at\": 1700000000001\n"
                                  "  }\n"
                                  "]");
    // Owner-only modes, 0700 for the directory and 0600 for the file, since this save had to
    // create both.
    EXPECT_EQ(morvex::testing::mode_of(data()), 0700u);
    EXPECT_EQ(morvex::testing::mode_of(file()), 0600u);
    // The answer is compact and lists the fields in record order, id first, unlike the
    // alphabetical order on disk.
    EXPECT_EQ(load(), R"(ok: [{"id":"q1","name":"First","sql":"select 1","connection_id":null,"database":null,)"
                      R"("created_at":1700000000000,"updated_at":1700000000001}])");
}

TEST_F(SavedQueriesTest, SavingAnExistingIdReplacesInPlaceKeepingUnknownMembers) {
    // The first of the two "b" entries holds nothing but its id and an unknown member, so the
    // match has to work on the stored id alone. The second one is complete and must survive the
    // save.
    write_bytes(file(), "[" + query_json("a", "A") + R"(,{"id":"b","pinned":true},)" + query_json("b", "B") + "]");
    const std::string changed = R"({"id":"b","name":"B2","sql":"select 2","connection_id":"c1","database":"db",)"
                                R"("created_at":5,"updated_at":6})";
    EXPECT_EQ(save(changed), "ok: null");
    EXPECT_EQ(save(query_json("c", "C")), "ok: null");
    const auto stored = records::parse_json_text(read_bytes(file()));
    ASSERT_TRUE(stored.ok()) << stored.message();
    // Three entries to begin with; saving "b" replaces one and saving "c" appends one, which makes
    // four.
    ASSERT_EQ(stored->size(), 4u);
    // The expected entry is the new query with the old entry's unknown member added, so all known
    // fields come from the save.
    auto merged = records::parse_json_text(changed).value();
    merged["pinned"] = true;
    EXPECT_EQ((*stored)[1], merged)
        << "only the first entry of the id changes, and keeps its place and its unknown member";
    EXPECT_EQ((*stored)[2]["name"], "B");
    EXPECT_EQ((*stored)[3]["id"], "c");
    const auto listed = load();
    // Order is checked by the position of each name in the answer. The closing quote is part of
    // the search text, so looking for "B" cannot hit "B2".
    EXPECT_LT(listed.find(R"("name":"A")"), listed.find(R"("name":"B2")"));
    EXPECT_LT(listed.find(R"("name":"B2")"), listed.find(R"("name":"B")"));
    EXPECT_LT(listed.find(R"("name":"B")"), listed.find(R"("name":"C")"));
}

TEST_F(SavedQueriesTest, DeletingRemovesEveryEntryOfTheIdAndAnUnknownIdChangesNoByte) {
    // The two "a" entries have "b" between them, so a delete that stopped at the first match would
    // leave "A2" in the final listing.
    const std::string content = "[" + query_json("a", "A") + "," + query_json("b", "B") + "," + query_json("a", "A2") +
                                "]";
    write_bytes(file(), content);
    EXPECT_EQ(remove("zzz"), "ok: null");
    // The content was written without indentation, so even a rewrite with equal entries would
    // change the bytes and fail here.
    EXPECT_EQ(read_bytes(file()), content);
    EXPECT_EQ(remove("a"), "ok: null");
    EXPECT_EQ(load(), R"(ok: [{"id":"b","name":"B","sql":"select 1","connection_id":null,"database":null,)"
                      R"("created_at":1700000000000,"updated_at":1700000000001}])");
}

TEST_F(SavedQueriesTest, ADamagedFileIsRefusedByEveryCommandAndLeftAsItIs) {
    const std::string path = file().string();
    // One case is valid JSON of the wrong shape, the other is cut off before its closing brackets.
    // The cut-off text is 38 characters long, so the error points at column 39, just past the end.
    // Messages are compared whole, so one that quoted the stored SQL would fail.
    const struct {
        const char *label;
        std::string content;
        std::string error;
    } cases[] = {
        {"object", R"({"id":"q1"})",
         fmt::format("{} is not a JSON array; refusing to modify it. Fix or move the file and try again.", path)},
        {"garbage", "[{\"id\": \"q1\", \"sql\": \"select 'secret'\"",
         fmt::format("{} could not be parsed (invalid JSON at line 1 column 39); refusing to overwrite it. Fix or "
                     "move the file and try again.",
                     path)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Written afresh for each case, so the commands of one case never see the content of
        // another.
        write_bytes(file(), c.content);
        EXPECT_EQ(load(), "error: " + c.error);
        EXPECT_EQ(save(query_json("q2", "New")), "error: " + c.error);
        EXPECT_EQ(remove("q1"), "error: " + c.error);
        EXPECT_EQ(read_bytes(file()), c.content);
    }
}

TEST_F(SavedQueriesTest, AnUndecodableEntryIsSkippedWhenListingAndKeptByEveryChange) {
    // The text in created_at, where an unsigned number is expected, is what makes this entry
    // undecodable; its id is still readable and appears in the log message.
    const std::string broken = R"({"id":"old","name":"from a newer program","created_at":"yesterday"})";
    write_bytes(file(), "[" + broken + "," + query_json("a", "A") + "]");
    {
        // The capture covers the listing alone, so records logged by the later save and delete do
        // not count towards the single one expected. The message numbers entries from zero in file
        // order.
        util::log::ScopedCapture capture;
        EXPECT_EQ(load(), R"(ok: [{"id":"a","name":"A","sql":"select 1","connection_id":null,"database":null,)"
                          R"("created_at":1700000000000,"updated_at":1700000000001}])");
        const auto records = capture.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].message,
                  fmt::format("Skipping entry #0 (id old) in {}: invalid type: string \"yesterday\", expected u64. It "
                              "is kept in the file.",
                              file().string()));
    }
    EXPECT_EQ(save(query_json("b", "B")), "ok: null");
    EXPECT_EQ(remove("a"), "ok: null");
    const auto stored = records::parse_json_text(read_bytes(file()));
    ASSERT_TRUE(stored.ok());
    // Saving "b" gives old, a, b; deleting "a" leaves old and b. The kept entry is compared as
    // parsed JSON because the file's layout may change when it is rewritten.
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ((*stored)[0], records::parse_json_text(broken).value());
    EXPECT_EQ((*stored)[1]["id"], "b");
}

TEST_F(SavedQueriesTest, AQueryThatCannotBeReadTouchesNothing) {
    EXPECT_EQ(text(call("save_query", "{}")),
              "error: invalid args `query` for command `save_query`: command save_query missing required key query");
    EXPECT_EQ(save(R"({"id":"q","name":"n","sql":"s","updated_at":1})"),
              "error: invalid args `query` for command `save_query`: missing field `created_at`");
    EXPECT_EQ(text(call("delete_saved_query", R"({"queryId":5})")),
              "error: invalid args `queryId` for command `delete_saved_query`: invalid type: integer `5`, expected a "
              "string");
    // All three calls fail on their arguments, and not even the data directory may have been
    // created by then.
    EXPECT_FALSE(fs::exists(data()));
}

// One instance of the program saving queries; run in a child process by the next test.
TEST(SavedQueriesInstance, DISABLED_SavesItsQueries) {
    // The parent test passes the file and an id prefix through the environment. Without both, the
    // test fails at once instead of saving anywhere, for example when disabled tests are run by
    // hand.
    const char *path = std::getenv("MORVEX_TEST_STORE");
    const char *prefix = std::getenv("MORVEX_TEST_PREFIX");
    ASSERT_TRUE(path != nullptr && prefix != nullptr);
    for (int i = 0; i < 25; ++i) {
        // Prefix and counter make each id unique across the processes, p0-0 to p3-24, so a save
        // never replaces another's entry and the final count shows each lost update.
        const records::SavedQuery query{
            fmt::format("{}-{}", prefix, i), "n", "select 1", std::nullopt, std::nullopt, 1, 2};
        const auto saved = save_query_at(path, query);
        ASSERT_TRUE(saved.ok()) << saved.message();
    }
}

TEST(SavedQueriesInstances, FourProcessesSavingAtOnceLoseNoUpdate) {
    const morvex::testing::TempDir dir;
    const auto path = dir / "saved_queries.json";
    std::vector<std::thread> instances;
    // Sized before any thread starts: each thread writes its own element, and the vector must not
    // reallocate meanwhile. The index is captured by value because the loop goes on changing it.
    std::vector<morvex::testing::ProgramRun> runs(4);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        instances.emplace_back([&, i] {
            runs[i] = morvex::testing::run_child_test(
                "SavedQueriesInstance.DISABLED_*",
                {{"MORVEX_TEST_STORE", path.string()}, {"MORVEX_TEST_PREFIX", fmt::format("p{}", i)}});
        });
    }
    // All threads are joined before the first assertion. ASSERT_EQ returns from the test on
    // failure, and destroying a thread that is still joinable would terminate the program.
    for (auto &instance : instances) instance.join();
    for (const auto &run : runs) ASSERT_EQ(run.exit_status, 0) << run.output;
    const auto loaded = load_saved_queries_at(path);
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    // Four processes with 25 saves each make 100 entries; a process overwriting the file from an
    // outdated read would leave fewer.
    EXPECT_EQ(loaded->size(), 100u);
}

}  // namespace
}  // namespace morvex::commands::testing
