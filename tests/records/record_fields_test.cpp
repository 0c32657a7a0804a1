// What every record and enumeration on the command bridge carries: its wire names against
// web/src/lib/recordFields.json (which the interface's test compares with its types, so a rename on
// either side fails one of the two) and each field's kind against its type in records.ts. Answers as
// written, requests as read; MORVEX_WRITE_RECORD_FIELDS=1 rewrites the names file instead.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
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
#include "records/field_kinds.hpp"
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
#include "records/typescript_records.hpp"
#include "records/workbook_results.hpp"

namespace morvex::records {
namespace {

using Names = std::vector<std::string>;
using NameLists = std::map<std::string, Names>;

const std::filesystem::path checked_in_file = MORVEX_RECORD_FIELDS_FILE;
const std::filesystem::path records_ts_file = MORVEX_RECORDS_TS_FILE;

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

template <class... Records>
struct RecordList {};

using Answers =
    RecordList<ConnectionConfig, SavedCredentials, SavedQuery, DatabaseInfo, TableInfo, ColumnInfo, IndexInfo,
               ForeignKeyInfo, ReferencedByInfo, FunctionInfo, TriggerInfo, SchemaGraphTable, TableStats,
               FetchRowsResult, ExplainNode, ExplainResult, ValidationError, SessionInfo, LockInfo, DatabaseStats,
               ServerSetting, QueryStatsEntry, QueryStats, RoleInfo, ResourceUsage, QueryExportResult, WorkbookPreview,
               SheetPreview, SheetData, db::KnownHostEntry, db::SshConfigEntry>;
using Requests =
    RecordList<ExecuteQueryRequest, SortSpec, FetchRowsRequest, DataChanges, CellChange, NewRow, DeleteRow,
               GetDdlRequest, DropObjectRequest, TruncateTableRequest, CreateTableRequest, ColumnDefinition,
               AlterTableRequest, ImportDataRequest, ExportRequest, QueryExportRequest, ExportResultRequest,
               ServerActivityRequest, QueryStatsRequest, CancelQueryRequest, CreateRoleRequest, AlterRoleRequest,
               DropRoleRequest, BackupRequest, RestoreRequest, DumpRestoreRequest>;

template <class... Records>
void add_answers(NameLists &lists, RecordList<Records...>) {
    add_answers<Records...>(lists);
}

template <class... Records>
void add_requests(NameLists &lists, RecordList<Records...>) {
    add_requests<Records...>(lists);
}

NameLists record_fields() {
    NameLists lists;
    add_answers(lists, Answers{});
    // Written by its own writer, which leaves empty members out; it has no reader and no json_name.
    lists["QueryResult"] = written_keys<QueryResult>();
    add_requests(lists, Requests{});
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

// ---- field kinds ---------------------------------------------------------------------------------

using KindLists = std::map<std::string, FieldKinds>;

template <class Fields>
FieldKinds kinds_of(const Fields &fields) {
    FieldKinds kinds;
    std::apply(
        [&](const auto &...each) {
            ((kinds[std::string(each.key)] = field_kind<typename std::decay_t<decltype(each)>::member_type>()), ...);
        },
        fields);
    return kinds;
}

template <class... Records>
void add_kinds(KindLists &lists, RecordList<Records...>) {
    ((lists[std::string(Records::json_name)] = kinds_of(Records::json_fields())), ...);
}

// Each alter kind under the name record_fields() gives it, its tag a text.
template <class... Kinds>
void add_alter_kinds(KindLists &lists, std::variant<Kinds...> *) {
    const auto add = [&]<class Kind>(Kind *) {
        FieldKinds kinds = kinds_of(Kind::json_fields());
        kinds[std::string(alter_operation_tag_key)] = "text";
        lists["AlterTableOperation:" + std::string(Kind::op)] = std::move(kinds);
    };
    (add(static_cast<Kinds *>(nullptr)), ...);
}

KindLists record_kinds() {
    KindLists lists;
    add_kinds(lists, Answers{});
    add_kinds(lists, Requests{});
    // QueryResult has no json_fields(); its members as its writer writes them.
    lists["QueryResult"] = kinds_of(std::tuple{
        field("columns", &QueryResult::columns), field("rows", &QueryResult::rows),
        field("rows_affected", &QueryResult::rows_affected),
        field("execution_time_ms", &QueryResult::execution_time_ms), field("is_select", &QueryResult::is_select),
        field("notices", &QueryResult::notices), field("total_rows", &QueryResult::total_rows)});
    add_alter_kinds(lists, static_cast<AlterTableOperation *>(nullptr));
    return lists;
}

// The fields whose two sides differ, each as "Record.field" with both kinds as they are now. An
// entry that no longer matches a difference fails too, so the list holds only what is still true.
struct KnownDifference {
    std::string_view field;
    std::string_view cpp_kind;
    std::string_view typescript_kind;
};
constexpr std::array<KnownDifference, 2> known_differences{{
    // The writer leaves an empty notice list out, so the page reads a missing key as none.
    {"QueryResult.notices", "list of text", "optional list of text"},
    // The session id is written whole as text (TiDB's exceed 2^53); the page only shows it, and its
    // declaration still says number.
    {"LockInfo.pid", "text", "number"},
}};

// "Record.field: C++ <kind>, records.ts <kind>" for each field whose kinds differ and is not listed
// above, and each listed difference that is no longer there.
std::string kind_differences(const KindLists &cpp, const KindLists &typescript) {
    std::string lines;
    std::vector<bool> seen(known_differences.size(), false);
    for (const auto &[record, fields] : cpp) {
        const auto declared = typescript.find(record);
        for (const auto &member : fields) {
            const std::string field = record + "." + member.first;
            const std::string &cpp_kind = member.second;
            std::string typescript_kind = "(no such record)";
            if (declared != typescript.end()) {
                const auto found = declared->second.find(member.first);
                typescript_kind = found == declared->second.end() ? "(no such field)" : found->second;
            }
            if (cpp_kind == typescript_kind) continue;
            const auto known = std::find_if(known_differences.begin(), known_differences.end(), [&](const auto &k) {
                return k.field == field && k.cpp_kind == cpp_kind && k.typescript_kind == typescript_kind;
            });
            if (known != known_differences.end()) {
                seen[static_cast<std::size_t>(known - known_differences.begin())] = true;
                continue;
            }
            lines += "  " + field + ": C++ " + cpp_kind + ", records.ts " + typescript_kind + "\n";
        }
    }
    for (std::size_t i = 0; i < known_differences.size(); ++i) {
        if (!seen[i]) lines += "  " + std::string(known_differences[i].field) + ": listed as a difference, now none\n";
    }
    return lines;
}

TEST(RecordFields, EachFieldHasOneKindInTheRecordsAndInRecordsTs) {
    std::ifstream in(records_ts_file);
    ASSERT_TRUE(in) << "cannot read " << records_ts_file;
    std::stringstream text;
    text << in.rdbuf();
    KindLists kinds = record_kinds();
    // The kinds cover the very fields the wire names list, QueryResult's hand-made table included.
    for (auto [record, names] : record_fields()) {
        Names kinded;
        for (const auto &[name, kind] : kinds[record]) kinded.push_back(name);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(kinded, names) << record;
    }
    const std::string differences = kind_differences(kinds, typescript_record_kinds(text.str()));
    EXPECT_EQ(differences, "") << "fields whose kind differs between the C++ records and " << records_ts_file << ":\n"
                               << differences;
}

}  // namespace
}  // namespace morvex::records
