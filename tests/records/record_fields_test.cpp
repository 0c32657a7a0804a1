// The wire names of every record and enumeration that crosses the command bridge, checked against
// web/src/lib/recordFields.json, which the interface's own test compares with its record types: a
// field renamed on either side fails one of the two. Answers are listed as the writer writes them,
// requests as the reader reads them. MORVEX_WRITE_RECORD_FIELDS=1 rewrites the file instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/ssh_tunnel/known_host_lines.hpp"
#include "db/ssh_tunnel/ssh_config.hpp"
#include "records/alter_table_operation.hpp"
#include "records/backup_requests.hpp"
#include "records/catalog_results.hpp"
#include "records/connection_config.hpp"
#include "records/data_changes.hpp"
#include "records/enums.hpp"
#include "records/export_results.hpp"
#include "records/import_export_requests.hpp"
#include "records/json_write.hpp"
#include "records/object_requests.hpp"
#include "records/query_requests.hpp"
#include "records/query_results.hpp"
#include "records/saved_credentials.hpp"
#include "records/saved_query.hpp"
#include "records/server_requests.hpp"
#include "records/server_results.hpp"
#include "records/table_requests.hpp"
#include "records/workbook_results.hpp"

namespace morvex::records {
namespace {

using Names = std::vector<std::string>;
using NameLists = std::map<std::string, Names>;

const std::filesystem::path checked_in_file = MORVEX_RECORD_FIELDS_FILE;

// A value of the record with every member present, so the writer leaves no key out.
template <class R>
R with_every_member() {
    return R{};
}

template <>
QueryResult with_every_member<QueryResult>() {
    QueryResult result;
    result.notices = {"notice"};
    result.total_rows = 1;
    return result;
}

template <class R>
Names written_keys() {
    const auto written = nlohmann::ordered_json::parse(to_json_text(with_every_member<R>()));
    Names keys;
    for (const auto &item : written.items()) keys.push_back(item.key());
    return keys;
}

template <class R>
Names read_keys() {
    Names keys;
    std::apply([&](const auto &...each) { (keys.emplace_back(each.key), ...); }, R::json_fields());
    return keys;
}

template <class... Answers>
void add_answers(NameLists &lists) {
    ((lists[std::string(Answers::json_name)] = written_keys<Answers>()), ...);
}

template <class... Requests>
void add_requests(NameLists &lists) {
    ((lists[std::string(Requests::json_name)] = read_keys<Requests>()), ...);
}

// Each kind of an alter operation as "AlterTableOperation:<tag>", its tag key first.
template <class... Kinds>
void add_alter_kinds(NameLists &lists, std::variant<Kinds...> *) {
    const auto add = [&]<class Kind>(Kind *) {
        Names keys{std::string(alter_operation_tag_key)};
        for (auto &key : read_keys<Kind>()) keys.push_back(std::move(key));
        lists["AlterTableOperation:" + std::string(Kind::op)] = std::move(keys);
    };
    (add(static_cast<Kinds *>(nullptr)), ...);
}

// The texts a value is written as, in the order of the reader's accepted texts (aliases dropped).
template <class E>
Names written_texts() {
    Names texts;
    for (const auto &entry : EnumTexts<E>::accepted) {
        std::string text(wire_text(entry.value));
        if (std::find(texts.begin(), texts.end(), text) == texts.end()) texts.push_back(std::move(text));
    }
    return texts;
}

NameLists record_fields() {
    NameLists lists;
    add_answers<ConnectionConfig, SavedCredentials, SavedQuery, DatabaseInfo, TableInfo, ColumnInfo, IndexInfo,
                ForeignKeyInfo, ReferencedByInfo, FunctionInfo, TriggerInfo, SchemaGraphTable, TableStats,
                FetchRowsResult, ExplainNode, ExplainResult, ValidationError, SessionInfo, LockInfo, DatabaseStats,
                ServerSetting, QueryStatsEntry, QueryStats, RoleInfo, ResourceUsage, QueryExportResult, WorkbookPreview,
                SheetPreview, SheetData, db::KnownHostEntry, db::SshConfigEntry>(lists);
    // Written by its own writer, which leaves empty members out; it has no reader and no json_name.
    lists["QueryResult"] = written_keys<QueryResult>();
    add_requests<ExecuteQueryRequest, SortSpec, FetchRowsRequest, DataChanges, CellChange, NewRow, DeleteRow,
                 GetDdlRequest, DropObjectRequest, TruncateTableRequest, CreateTableRequest, ColumnDefinition,
                 AlterTableRequest, ImportDataRequest, ExportRequest, QueryExportRequest, ExportResultRequest,
                 ServerActivityRequest, QueryStatsRequest, CancelQueryRequest, CreateRoleRequest, AlterRoleRequest,
                 DropRoleRequest, BackupRequest, RestoreRequest, DumpRestoreRequest>(lists);
    add_alter_kinds(lists, static_cast<AlterTableOperation *>(nullptr));
    return lists;
}

NameLists enum_texts() {
    Names stats_kinds;
    for (int kind = 0; kind <= static_cast<int>(QueryStatsKind::EngineUnsupported); ++kind) {
        stats_kinds.emplace_back(wire_text(static_cast<QueryStatsKind>(kind)));
    }
    return {{"DbType", written_texts<DbType>()},
            {"SshAuthMethod", written_texts<SshAuthMethod>()},
            {"SortDirection", written_texts<SortDirection>()},
            {"QueryStatsKind", stats_kinds}};
}

nlohmann::json current_lists() { return {{"records", record_fields()}, {"enums", enum_texts()}}; }

// One record a line, so a change reads as a one-line difference.
std::string file_text(const nlohmann::json &lists) {
    std::string text = "{\n";
    for (auto section = lists.begin(); section != lists.end(); ++section) {
        text += "  " + nlohmann::json(section.key()).dump() + ": {\n";
        for (auto entry = section->begin(); entry != section->end(); ++entry) {
            std::string names;
            for (const auto &name : *entry) names += (names.empty() ? "" : ", ") + name.dump();
            text += "    " + nlohmann::json(entry.key()).dump() + ": [" + names + "]";
            text += std::next(entry) == section->end() ? "\n" : ",\n";
        }
        text += std::next(section) == lists.end() ? "  }\n" : "  },\n";
    }
    return text + "}\n";
}

// "section.name: in the file [...], written now [...]" for each list that differs.
std::string differences(const nlohmann::json &checked_in, const nlohmann::json &current) {
    std::string lines;
    for (const auto &[section, lists] : current.items()) {
        nlohmann::json names = lists;
        if (checked_in.contains(section) && checked_in[section].is_object()) names.update(checked_in[section]);
        for (const auto &[name, ignored] : names.items()) {
            const auto pointer = nlohmann::json::json_pointer("/" + section + "/" + name);
            const auto file_list = checked_in.contains(pointer) ? checked_in[pointer].dump() : "(none)";
            const auto now_list = current.contains(pointer) ? current[pointer].dump() : "(none)";
            if (file_list != now_list)
                lines += "  " + section + "." + name + ": in the file " + file_list + ", written now " + now_list +
                         "\n";
        }
    }
    return lines;
}

std::string regenerate_command() {
    std::error_code failed;
    const auto binary = std::filesystem::read_symlink("/proc/self/exe", failed);
    return "MORVEX_WRITE_RECORD_FIELDS=1 " + (failed ? std::string("records_tests") : binary.string()) +
           " --gtest_filter='RecordFields.*'";
}

TEST(RecordFields, CheckedInFileNamesTheFieldsAsTheRecordsWriteAndReadThem) {
    const nlohmann::json current = current_lists();
    if (const char *write = std::getenv("MORVEX_WRITE_RECORD_FIELDS"); write != nullptr && *write != '\0') {
        std::ofstream(checked_in_file) << file_text(current);
        GTEST_SKIP() << "wrote " << checked_in_file;
    }
    std::ifstream in(checked_in_file);
    ASSERT_TRUE(in) << "cannot read " << checked_in_file;
    std::stringstream text;
    text << in.rdbuf();
    // Compared as JSON values, so a reformatting of the file is no difference.
    const nlohmann::json checked_in = nlohmann::json::parse(text.str(), nullptr, false);
    EXPECT_TRUE(checked_in == current) << checked_in_file << " is stale:\n"
                                       << differences(checked_in, current) << "Regenerate it with\n  "
                                       << regenerate_command() << "\nand bring web/src/lib/records.ts in line.";
}

}  // namespace
}  // namespace morvex::records
