// Requests of backup, restore and database copy. Every field is required and nothing is judged
// beyond JSON kinds: paths, format names and a copy onto itself are for the operations to refuse.
#pragma once

#include <string>
#include <tuple>

#include "records/json_read.hpp"

namespace morvex::records {

struct BackupRequest {
    std::string connection_id;
    std::string database;
    std::string output_path;
    std::string format;
    // Both flags must be given; both true passes the reader and is refused by the backup itself.
    bool schema_only = false;
    bool data_only = false;

    friend bool operator==(const BackupRequest &, const BackupRequest &) = default;

    static constexpr std::string_view json_name = "BackupRequest";
    static constexpr auto json_fields() {
        using R = BackupRequest;
        return std::tuple{field("connection_id", &R::connection_id), field("database", &R::database),
                          field("output_path", &R::output_path),     field("format", &R::format),
                          field("schema_only", &R::schema_only),     field("data_only", &R::data_only)};
    }
};

struct RestoreRequest {
    std::string connection_id;
    std::string database;
    std::string input_path;
    std::string format;

    friend bool operator==(const RestoreRequest &, const RestoreRequest &) = default;

    static constexpr std::string_view json_name = "RestoreRequest";
    static constexpr auto json_fields() {
        using R = RestoreRequest;
        return std::tuple{field("connection_id", &R::connection_id), field("database", &R::database),
                          field("input_path", &R::input_path), field("format", &R::format)};
    }
};

struct DumpRestoreRequest {
    std::string source_connection_id;
    std::string source_database;
    std::string target_connection_id;
    std::string target_database;

    friend bool operator==(const DumpRestoreRequest &, const DumpRestoreRequest &) = default;

    static constexpr std::string_view json_name = "DumpRestoreRequest";
    static constexpr auto json_fields() {
        using R = DumpRestoreRequest;
        return std::tuple{
            field("source_connection_id", &R::source_connection_id), field("source_database", &R::source_database),
            field("target_connection_id", &R::target_connection_id), field("target_database", &R::target_database)};
    }
};

}  // namespace morvex::records
