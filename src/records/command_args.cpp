// Argument lookup and the argument-error wrapper; see command_args.hpp.
#include "records/command_args.hpp"

namespace morvex::records {

Error argument_error(std::string_view command, std::string_view key, const Error &detail) {
    // Only the detail's message is carried on. When from_command wraps a find_argument error, that
    // whole sentence becomes the detail after the colon.
    return make_error(fmt::format("invalid args `{}` for command `{}`: {}", key, command, detail.message));
}

Result<const Json *> find_argument(std::string_view command, std::string_view key, const CommandPayload &payload) {
    const Json *arguments = payload.arguments();
    if (arguments == nullptr) {
        return make_error(
            fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
    }
    // Arguments that are an array, a scalar or null count as lacking the key, so from_command
    // gives an empty optional or refuses a required one.
    if (!arguments->is_object()) return static_cast<const Json *>(nullptr);
    const auto &object = arguments->get_ref<const Json::object_t &>();
    const auto entry = object.find(key);
    // The pointer borrows from the payload and must not outlive it. A key present with null yields
    // a non-null pointer, distinct from an absent key.
    return entry == object.end() ? nullptr : &entry->second;
}

Result<std::vector<std::uint8_t>> bytes_from_payload(const CommandPayload &payload) {
    const Json *arguments = payload.arguments();
    if (arguments == nullptr) return std::get<std::vector<std::uint8_t>>(payload.body);
    // Stands in as JSON null for a missing "bytes" key or non-object arguments, so decode handles
    // these cases too.
    static const Json absent;
    const Json *bytes = arguments;
    if (!arguments->is_array()) {
        bytes = &absent;
        if (arguments->is_object()) {
            const auto &object = arguments->get_ref<const Json::object_t &>();
            if (auto entry = object.find("bytes"); entry != object.end()) bytes = &entry->second;
        }
    }
    auto decoded = decode<std::vector<std::uint8_t>>(*bytes);
    if (!decoded) return make_error(fmt::format("Invalid workbook payload: {}", decoded.message()));
    return decoded;
}

}  // namespace morvex::records
