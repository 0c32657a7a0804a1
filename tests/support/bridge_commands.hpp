// The command surface as the page reaches it: a JSON text body read by the bridge's own parsing,
// then the real dispatcher and command table over the real pool manager; and the change sets and
// imports whose numbers no 64-bit integer or double holds, written into that text as they stand.
// Invariant: the runtime outlives the dispatcher and every connection (declared first).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/startup.hpp"
#include "dispatch/answer_recorder.hpp"
#include "dispatch/bridge_protocol.hpp"
#include "dispatch/dispatcher.hpp"
#include "runtime/runtime.hpp"

namespace morvex::testing {

class BridgeCommands {
public:
    // The answer's text, tagged so that a success is never mistaken for an error.
    std::string call(const std::string &name, const std::string &body) {
        auto payload = dispatch::payload_from_body(dispatch::json_content_type, body, name);
        if (!payload) return "refused: " + payload.message();
        auto recorder = std::make_shared<dispatch::testing::AnswerRecorder>();
        dispatch::CommandCall command{name, std::move(payload).value(), recorder->responder()};
        if (!dispatcher_->invoke_handler(std::move(command))) return "not found";
        if (!recorder->wait_for(1)) return "no answer";
        const auto answer = recorder->answers().front();
        return answer ? "ok: " + answer.value() : "error: " + answer.message();
    }
    std::string call(const std::string &name, const nlohmann::json &arguments) { return call(name, arguments.dump()); }

private:
    runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 4}};
    std::shared_ptr<dispatch::AppState> state_ = app::create_app_state([](const std::string &, const std::string &) {});
    std::optional<dispatch::Dispatcher> dispatcher_{std::in_place, state_, app::all_commands(), runtime_.executor()};
};

// The table a change set or an import names.
struct BridgeTable {
    std::string connection_id;
    std::string database;
    std::string schema;
    std::string table;

    // Its four members as the start of a request object's JSON text.
    std::string members() const {
        return fmt::format(R"("connection_id":{},"database":{},"schema":{},"table":{})",
                           nlohmann::json(connection_id).dump(), nlohmann::json(database).dump(),
                           nlohmann::json(schema).dump(), nlohmann::json(table).dump());
    }
};

// The answer to a change set on `table` whose updates, inserts and deletes are the elements (JSON
// texts, as they stand) of the three lists.
inline std::string apply_change_set(BridgeCommands &bridge, const BridgeTable &table, std::string_view updates,
                                    std::string_view inserts, std::string_view deletes) {
    return bridge.call("apply_changes",
                       fmt::format(R"({{"changes":{{{},"updates":[{}],"inserts":[{}],"deletes":[{}]}}}})",
                                   table.members(), updates, inserts, deletes));
}

// The answer to an import into `table` of `columns` and `rows`, the JSON texts of the two lists.
inline std::string import_rows(BridgeCommands &bridge, const BridgeTable &table, std::string_view columns,
                               std::string_view rows) {
    return bridge.call("import_data",
                       fmt::format(R"({{"request":{{{},"columns":{},"rows":{}}}}})", table.members(), columns, rows));
}

// Beyond 64 bits both ways, and more digits than a double keeps.
inline constexpr std::string_view long_integer = "123456789012345678901234567890";
inline constexpr std::string_view long_integer_after = "123456789012345678901234567891";
inline constexpr std::string_view long_negative = "-98765432109876543210987654321";
inline constexpr std::string_view long_decimal = "0.1234567890123456789012345";

// Writes the long numbers into `table` (columns id, v, doc, where doc takes an object) through the
// bridge: rows long_integer and long_negative inserted; then, in a second change set, v of the
// first updated to long_negative by its key and the second deleted by its key; then row
// long_integer_after imported with v long_decimal. Answers the three answers, one a line.
inline std::string write_long_numbers(BridgeCommands &bridge, const BridgeTable &table) {
    const auto inserted = apply_change_set(bridge, table, "",
                                           fmt::format(R"({{"values":[["id",{0}],["v",{2}],["doc",{{"n":{0}}}]]}},)"
                                                       R"({{"values":[["id",{1}],["v",1],["doc",null]]}})",
                                                       long_integer, long_negative, long_decimal),
                                           "");
    const auto changed = apply_change_set(
        bridge, table,
        fmt::format(R"({{"row_index":0,"column_name":"v","old_value":{2},"new_value":{1},)"
                    R"("primary_key_values":[["id",{0}]]}})",
                    long_integer, long_negative, long_decimal),
        "", fmt::format(R"({{"primary_key_values":[["id",{}]]}})", long_negative));
    const auto imported = import_rows(
        bridge, table, R"(["id","v","doc"])",
        fmt::format(R"([[{},{},{{"n":{}}}]])", long_integer_after, long_decimal, long_negative));
    return inserted + "\n" + changed + "\n" + imported;
}

// Below the smallest double, each with a nonzero digit.
inline constexpr std::string_view tiny_number = "1e-400";
inline constexpr std::string_view tiny_negative = "-2.5e-350";

// Writes row 1 by a change set and row 2 by an import into `table` (an id column and the two named),
// each with tiny_number and tiny_negative. Answers the two answers, one a line.
inline std::string write_tiny_numbers(BridgeCommands &bridge, const BridgeTable &table, std::string_view first_column,
                                      std::string_view second_column) {
    const auto columns = nlohmann::json{"id", first_column, second_column};
    const auto inserted = apply_change_set(bridge, table, "",
                                           fmt::format(R"({{"values":[["id",1],[{},{}],[{},{}]]}})", columns[1].dump(),
                                                       tiny_number, columns[2].dump(), tiny_negative),
                                           "");
    const auto imported = import_rows(bridge, table, columns.dump(),
                                      fmt::format("[[2,{},{}]]", tiny_number, tiny_negative));
    return inserted + "\n" + imported;
}

inline constexpr const char *tiny_numbers_written = "ok: null\nok: 1";

inline constexpr const char *long_numbers_written = "ok: null\nok: null\nok: 1";

}  // namespace morvex::testing
