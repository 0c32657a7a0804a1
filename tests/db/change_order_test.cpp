// The frame every SQL driver saves a change set in: updates, then inserts, then deletes; a row
// without key values refused at its turn; the first failure ends the run. Both forms, the plain
// one and the coroutine one, are held to the same table of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/change_order.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db {
namespace {

// Feeds one table of change sets to write_in_change_order and co_write_in_change_order and
// compares the rows written and the final result. The builders make one-row changes, cases puts
// them together with the expected outcome, and the writers turn each row into a short text such as
// "update a" for a Log. Each case gets a fresh Log, so the texts show how far that run came.
records::CellChange update_of(std::string column, bool keyed = true) {
    records::CellChange change;
    change.column_name = std::move(column);
    if (keyed) change.primary_key_values = {{"id", 1}};
    return change;
}

records::NewRow insert_of(std::string column) {
    records::NewRow row;
    row.values = {{std::move(column), 2}};
    return row;
}

records::DeleteRow delete_of(int id, bool keyed = true) {
    records::DeleteRow row;
    if (keyed) row.primary_key_values = {{"id", id}};
    return row;
}

// What the writers were given, in order; a row named "fail" fails its write.
struct Log {
    std::vector<std::string> written;

    runtime::Result<void> write(std::string row) {
        // Looked at before the move below empties row. A failing row is still recorded, so the
        // expected list ends with "insert fail", showing that the write was tried.
        const bool fails = row.ends_with(" fail");
        written.push_back(std::move(row));
        if (fails) return runtime::make_error("write failed");
        return runtime::ok();
    }
};

struct Case {
    const char *label;
    records::DataChanges changes;
    std::vector<std::string> written;
    std::string error;  // empty: the run succeeds
};

std::vector<Case> cases() {
    // The base set has rows of all three kinds; the sets below copy it and replace one list, so
    // the rows of the other kinds show what still ran.
    records::DataChanges mixed;
    mixed.deletes = {delete_of(7)};
    mixed.inserts = {insert_of("n")};
    mixed.updates = {update_of("a"), update_of("b")};

    records::DataChanges keyless_update = mixed;
    keyless_update.updates = {update_of("a"), update_of("b", false)};
    records::DataChanges keyless_delete = mixed;
    // Row 8 has no key and stands between two that do: 7 is written, 8 ends the run and 9 is not
    // reached, so keys are looked at row by row and not for the whole set first.
    keyless_delete.deletes = {delete_of(7), delete_of(8, false), delete_of(9)};
    records::DataChanges failing_insert = mixed;
    failing_insert.inserts = {insert_of("fail"), insert_of("later")};

    return {
        {"updates, then inserts, then deletes", mixed, {"update a", "update b", "insert n", "delete 7"}, ""},
        {"a keyless update is refused at its turn",
         keyless_update,
         {"update a"},
         "Cannot update row: no primary key values provided"},
        {"a keyless delete is refused at its turn",
         keyless_delete,
         {"update a", "update b", "insert n", "delete 7"},
         "Cannot delete row: no primary key values provided"},
        {"the first failed write ends the run", failing_insert, {"update a", "update b", "insert fail"}, "write failed"},
        {"an empty change set writes nothing", records::DataChanges{}, {}, ""},
    };
}

// Needs a key value, as front() on an empty list is undefined; the frame refuses keyless rows
// before it calls the writer.
std::string id_of(const records::DeleteRow &row) { return row.primary_key_values.front().second.dump(); }

void expect_outcome(const Case &c, const Log &log, const runtime::Result<void> &result) {
    EXPECT_EQ(log.written, c.written) << c.label;
    if (c.error.empty()) {
        EXPECT_TRUE(result) << c.label << ": " << (result ? "" : result.message());
    } else {
        // ASSERT leaves this helper at once, so message() is not read from a result that
        // succeeded.
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.message(), c.error) << c.label;
    }
}

TEST(ChangeOrder, PlainWritersInTheFramesOrder) {
    for (const auto &c : cases()) {
        Log log;
        const auto result = write_in_change_order(
            c.changes, [&](const records::CellChange &change) { return log.write("update " + change.column_name); },
            [&](const records::NewRow &row) { return log.write("insert " + row.values.front().first); },
            [&](const records::DeleteRow &row) { return log.write("delete " + id_of(row)); });
        expect_outcome(c, log, result);
    }
}

// Takes the row by value so the text lives in the coroutine frame, not in a temporary of the
// lambda that may be gone when the coroutine runs. The Log is a reference and must outlive the
// run, which block_on waits for.
boost::asio::awaitable<runtime::Result<void>> logged(Log &log, std::string row) { co_return log.write(std::move(row)); }

TEST(ChangeOrder, CoroutineWritersInTheFramesOrder) {
    runtime::Runtime runtime;
    for (const auto &c : cases()) {
        Log log;
        const auto result = runtime::block_on(
            runtime, co_write_in_change_order(
                         c.changes,
                         [&](const records::CellChange &change) { return logged(log, "update " + change.column_name); },
                         [&](const records::NewRow &row) { return logged(log, "insert " + row.values.front().first); },
                         [&](const records::DeleteRow &row) { return logged(log, "delete " + id_of(row)); }));
        expect_outcome(c, log, result);
    }
}

}  // namespace
}  // namespace morvex::db
