// libFuzzer entry for reading command arguments and writing values back: any input becomes a call
// payload (JSON, or a raw-bytes body when it starts with '#') read through from_command as several
// kinds. Invariant checked: every read gives a value that writes as JSON and reads back to the same
// text, or exactly one refusal "invalid args `<key>` for command `<command>`: <detail>" that shows no secret.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "records/command_args.hpp"
#include "records/connection_config.hpp"
#include "records/data_changes.hpp"
#include "records/enums.hpp"
#include "records/import_export_requests.hpp"
#include "records/json_read.hpp"
#include "records/json_text.hpp"
#include "records/json_write.hpp"
#include "records/json_writer.hpp"
#include "records/query_requests.hpp"
#include "records/saved_query.hpp"
#include "records/server_requests.hpp"
#include "records/table_requests.hpp"

namespace morvex::records::fuzzing {
namespace {

// Records of every field kind the readers know, with keys shared between them so that one input
// reaches several readers.
struct Endpoint {
    std::string host;
    std::uint16_t port = 0;
    std::optional<std::uint16_t> local_port;
    bool enabled = true;

    static constexpr std::string_view json_name = "Endpoint";
    static constexpr auto json_fields() {
        return std::tuple{field("host", &Endpoint::host), field("port", &Endpoint::port),
                          field("local_port", &Endpoint::local_port),
                          defaulted("enabled", &Endpoint::enabled, [] { return true; })};
    }
};

struct Request {
    std::string connection_id;
    DbType db_type = DbType::Postgres;
    std::uint64_t offset = 0;
    std::int32_t limit = 0;
    std::vector<ColumnValue> primary_key;
    std::vector<SortSpec> sort;
    std::optional<SshAuthMethod> auth;
    std::optional<Endpoint> tunnel;
    std::optional<std::vector<std::vector<Json>>> rows;
    Json value;

    static constexpr std::string_view json_name = "Request";
    static constexpr auto json_fields() {
        return std::tuple{field("connection_id", &Request::connection_id),
                          field("db_type", &Request::db_type),
                          field("offset", &Request::offset),
                          field("limit", &Request::limit),
                          field("primary_key", &Request::primary_key),
                          defaulted("sort", &Request::sort, [] { return std::vector<SortSpec>{}; }),
                          defaulted("auth", &Request::auth, [] { return std::optional<SshAuthMethod>{}; }),
                          field("tunnel", &Request::tunnel),
                          field("rows", &Request::rows),
                          defaulted("value", &Request::value, [] { return Json(); })};
    }
};

// Secrets: a refusal may name the kind of value met, never the value.
struct Login {
    std::string user;
    std::string password;
    std::optional<std::string> passphrase;
    std::uint16_t port = 0;

    static constexpr std::string_view json_name = "Login";
    static constexpr auto json_fields() {
        return std::tuple{
            field("user", &Login::user), secret_field("password", &Login::password),
            secret_defaulted("passphrase", &Login::passphrase, [] { return std::optional<std::string>{}; }),
            field("port", &Login::port)};
    }
};

struct Single {
    std::string connection_id;

    static constexpr std::string_view json_name = "Single";
    static constexpr auto json_fields() { return std::tuple{field("connection_id", &Single::connection_id)}; }
};

constexpr std::string_view kCommand = "fuzz_command";

[[noreturn]] void fail(std::string_view what, std::string_view detail) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(what.size()), what.data(), static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

Json parse_written(std::string_view text) {
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded()) fail("written text is not JSON", text);
    return parsed;
}

// The refusal forms of read_error and command_args; a detail in any other form leaked from elsewhere.
bool known_detail(std::string_view detail, std::string_view key) {
    const std::string missing_key = fmt::format("command {} missing required key {}", kCommand, key);
    const std::string bytes_body = fmt::format(
        "command {} expected a value for key {} but the IPC call used a bytes payload", kCommand, key);
    for (std::string_view form :
         {"invalid type: ", "invalid value: ", "invalid length ", "missing field `", "unknown variant `"}) {
        if (detail.starts_with(form)) return true;
    }
    return detail == missing_key || detail == bytes_body;
}

// A member of a record given in either form: by key, or by its declaration position.
const Json *member_of(const Json &record, std::string_view key, std::size_t position) {
    if (record.is_object()) {
        const auto &object = record.get_ref<const Json::object_t &>();
        const auto entry = object.find(key);
        return entry == object.end() ? nullptr : &entry->second;
    }
    if (record.is_array() && position < record.size()) return &record[position];
    return nullptr;
}

// Whether a refusal of a Login shows a secret's value: its description is in the text although no
// other member has the same description (which would then be the one quoted).
bool shows_secret(std::string_view message, const Json &login) {
    const Json *user = member_of(login, "user", 0);
    const Json *port = member_of(login, "port", 3);
    for (const Json *secret : {member_of(login, "password", 1), member_of(login, "passphrase", 2)}) {
        if (secret == nullptr || !secret->is_primitive() || secret->is_null()) continue;
        const std::string shown = describe_value(*secret);
        const bool quoted_elsewhere = (user != nullptr && describe_value(*user) == shown) ||
                                      (port != nullptr && describe_value(*port) == shown);
        if (!quoted_elsewhere && message.find(shown) != std::string_view::npos) return true;
    }
    return false;
}

template <class T>
void read_argument(std::string_view key, const CommandPayload &payload) {
    const Result<T> result = from_command<T>(kCommand, key, payload);
    if (result) {
        if (payload.is_bytes()) fail("a bytes payload gave a value", key);
        // Change sets, alter-table operations and imports are only ever read, never written.
        if constexpr (!std::is_same_v<T, AlterTableRequest> && !std::is_same_v<T, DataChanges> &&
                      !std::is_same_v<T, ImportDataRequest>) {
            const std::string text = to_json_text(*result);
            const auto again = decode<T>(parse_written(text));
            if (!again) fail("a written value does not read back", again.message() + " <- " + text);
            if (to_json_text(*again) != text) fail("a value read back writes differently", text);
        }
        return;
    }
    const std::string &message = result.message();
    const std::string prefix = fmt::format("invalid args `{}` for command `{}`: ", key, kCommand);
    if (!message.starts_with(prefix)) fail("refusal without its argument prefix", message);
    const std::string_view detail = std::string_view(message).substr(prefix.size());
    if (detail.empty() || !known_detail(detail, key)) fail("refusal with an unknown detail", message);
    if constexpr (std::is_same_v<T, Login>) {
        const Json *arguments = payload.arguments();
        const Json *login = arguments == nullptr ? nullptr : member_of(*arguments, key, SIZE_MAX);
        if (login != nullptr && shows_secret(detail, *login)) fail("a refusal shows a secret", message);
    }
}

// The whole payload as file bytes: raw bytes unchanged, else byte values or one refusal.
void read_bytes(const CommandPayload &payload) {
    const auto bytes = bytes_from_payload(payload);
    if (payload.is_bytes()) {
        if (!bytes || *bytes != std::get<std::vector<std::uint8_t>>(payload.body)) fail("raw bytes not passed on", "");
        return;
    }
    if (bytes) return;
    constexpr std::string_view prefix = "Invalid workbook payload: ";
    const std::string &message = bytes.message();
    if (!message.starts_with(prefix) || !known_detail(std::string_view(message).substr(prefix.size()), "bytes")) {
        fail("file bytes refused with an unknown text", message);
    }
}

void read_arguments(const CommandPayload &payload) {
    read_argument<std::string>("connectionId", payload);
    read_argument<std::uint16_t>("port", payload);
    read_argument<std::optional<bool>>("allKeys", payload);
    read_argument<std::vector<ColumnValue>>("keys", payload);
    read_argument<DbType>("dbType", payload);
    read_argument<std::optional<std::int64_t>>("limit", payload);
    read_argument<Json>("value", payload);
    read_argument<Request>("request", payload);
    read_argument<std::optional<Endpoint>>("request", payload);
    read_argument<Single>("request", payload);
    read_argument<Login>("request", payload);
    read_argument<std::vector<SortSpec>>("request", payload);
    read_argument<ConnectionConfig>("config", payload);
    read_argument<SavedQuery>("query", payload);
    read_argument<FetchRowsRequest>("request", payload);
    read_argument<DataChanges>("changes", payload);
    read_argument<AlterTableRequest>("request", payload);
    read_argument<AlterRoleRequest>("request", payload);
    read_argument<ImportDataRequest>("request", payload);
    read_bytes(payload);
}

// Descriptions of every value in the document; floats must read back from their shortest text.
void describe_all(const Json &root) {
    std::vector<const Json *> pending{&root};
    while (!pending.empty()) {
        const Json &value = *pending.back();
        pending.pop_back();
        const std::string description = describe_value(value);
        if (description.empty() || description == "unknown value") fail("no description", value.dump());
        if (value.is_number_float()) {
            const double number = value.get<double>();
            const std::string text = shortest_float_text(number);
            double back = 0;
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
            if (ec != std::errc() || end != text.data() + text.size() || back != number) {
                fail("float text does not read back", text);
            }
        }
        if (value.is_structured()) {
            for (const auto &element : value) pending.push_back(&element);
        }
    }
}

// Raw bytes as a string value: always valid JSON, and unchanged when they were valid UTF-8.
void write_bytes_as_text(std::string_view bytes) {
    std::string out;
    append_json_string(out, bytes);
    const Json parsed = parse_written(out);
    if (!parsed.is_string()) fail("a text was not written as a string", out);
    bool valid_utf8 = true;
    try {
        (void)Json(std::string(bytes)).dump(-1, ' ', false, Json::error_handler_t::strict);
    } catch (const Json::type_error &) {
        valid_utf8 = false;
    }
    if (valid_utf8 && parsed.get_ref<const std::string &>() != bytes) fail("a valid text changed when written", out);
}

}  // namespace
}  // namespace morvex::records::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    using namespace morvex::records;
    using namespace morvex::records::fuzzing;
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    write_bytes_as_text(input);

    if (input.starts_with('#')) {
        read_arguments(CommandPayload{std::vector<std::uint8_t>(data + 1, data + size)});
        return 0;
    }
    auto payload_json = parse_json_text(input);
    if (!payload_json) {
        if (!payload_json.message().starts_with("invalid JSON"))
            fail("unexpected parse refusal", payload_json.message());
        return 0;
    }
    const Json &parsed = *payload_json;
    describe_all(parsed);
    if (parse_written(to_json_text(parsed)) != parsed) fail("a document writes as a different one", input);

    const CommandPayload payload{parsed};
    read_arguments(payload);
    if (*payload.arguments() != parsed) fail("reading changed the payload", input);
    return 0;
}
