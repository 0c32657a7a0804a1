// Finding the stored key that a key sent back from a page or a result was read from. The cell rule
// shows some distinct stored values alike (a blob and the text of its literal, a text that is not
// UTF-8 and a blob of its bytes, an infinite real and the text "Infinity", a large integer and the
// text of its digits), so a change cannot write the key as one literal guessed from its text.
// Invariant: a key resolves to exactly one stored value per column, kept with its storage class and
// bytes and bound as it is, or to an error; a statement built from it matches that value only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite/execute.hpp"
#include "records/data_changes.hpp"
#include "runtime/result.hpp"

struct sqlite3;
struct sqlite3_value;

namespace morvex::db::sqlite {

// A copy of one stored value, as the engine holds it.
struct StoredValueDeleter {
    void operator()(sqlite3_value *value) const noexcept;
};
using StoredValue = std::unique_ptr<sqlite3_value, StoredValueDeleter>;

// One stored value per key column, in the order of the key that was sent.
struct StoredKey {
    std::vector<std::string> columns;
    std::vector<StoredValue> values;
};

// Looks keys of one table up by its key columns' index, compiling one statement per set of key
// columns for the lifetime of the object (one save).
class KeyLookup {
public:
    KeyLookup(sqlite3 *db, std::string table);

    // The stored key whose cells, by the cell rule, are the sent values. Several rows holding that
    // same key are fine. No such row: the no-matching-row error of `operation` ("update",
    // "delete"); rows of more than one distinct stored key: an error that says so.
    Result<StoredKey> find(std::string_view operation, const std::vector<records::ColumnValue> &key);

private:
    Result<sqlite3_stmt *> statement_for(const std::vector<std::string> &columns);

    sqlite3 *db_;
    std::string table_;
    std::map<std::vector<std::string>, Statement> statements_;
};

// "t"."a" = ?1 AND typeof("t"."a") = 'blob' AND ...: holds for the stored key's values only (a text
// also compared byte for byte, whatever the column's collation). Placeholders ?1 to ?n, one per
// key column; bind them with bind_stored_key.
std::string stored_key_condition(std::string_view table, const StoredKey &key);
Result<void> bind_stored_key(sqlite3 *db, sqlite3_stmt *statement, const StoredKey &key);

// Runs an UPDATE or DELETE whose WHERE is stored_key_condition(key) and answers the rows it changed
// itself (triggers not counted).
Result<std::uint64_t> run_change_at_key(sqlite3 *db, std::string_view sql, const StoredKey &key);

}  // namespace morvex::db::sqlite
