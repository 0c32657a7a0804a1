// Requests of the server-monitoring and role commands. Their texts are passed on untrimmed (a pid
// is text, never a number; the driver judges its form). Role passwords stay out of refusal texts.
// In an alter-role request every attribute is optional: none leaves it unchanged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "records/json_read.hpp"

namespace morvex::records {

// Received by the four server views: activity, database statistics, locks, configuration.
struct ServerActivityRequest {
    std::string connection_id;

    friend bool operator==(const ServerActivityRequest &, const ServerActivityRequest &) = default;

    static constexpr std::string_view json_name = "ServerActivityRequest";
    static constexpr auto json_fields() {
        return std::tuple{field("connection_id", &ServerActivityRequest::connection_id)};
    }
};

struct QueryStatsRequest {
    std::string connection_id;

    friend bool operator==(const QueryStatsRequest &, const QueryStatsRequest &) = default;

    static constexpr std::string_view json_name = "QueryStatsRequest";
    static constexpr auto json_fields() {
        return std::tuple{field("connection_id", &QueryStatsRequest::connection_id)};
    }
};

struct CancelQueryRequest {
    std::string connection_id;
    // The session id exactly as a listed session showed it.
    std::string pid;
    // The chosen run's query_start and query_id exactly as that session showed them: the drivers
    // that can name one run cancel only that one.
    std::optional<std::string> query_start;
    std::optional<std::string> query_id;

    friend bool operator==(const CancelQueryRequest &, const CancelQueryRequest &) = default;

    static constexpr std::string_view json_name = "CancelQueryRequest";
    static constexpr auto json_fields() {
        return std::tuple{
            field("connection_id", &CancelQueryRequest::connection_id), field("pid", &CancelQueryRequest::pid),
            field("query_start", &CancelQueryRequest::query_start), field("query_id", &CancelQueryRequest::query_id)};
    }
};

struct DropRoleRequest {
    std::string connection_id;
    std::string name;

    friend bool operator==(const DropRoleRequest &, const DropRoleRequest &) = default;

    static constexpr std::string_view json_name = "DropRoleRequest";
    static constexpr auto json_fields() {
        return std::tuple{field("connection_id", &DropRoleRequest::connection_id),
                          field("name", &DropRoleRequest::name)};
    }
};

struct CreateRoleRequest {
    std::string connection_id;
    std::string name;
    std::optional<std::string> password;
    bool is_superuser = false;
    bool can_login = false;
    bool can_create_db = false;
    bool can_create_role = false;
    // Passed on unchanged, negative values included.
    std::int32_t connection_limit = 0;
    // In the form the server accepts; not interpreted here.
    std::optional<std::string> valid_until;

    friend bool operator==(const CreateRoleRequest &, const CreateRoleRequest &) = default;

    static constexpr std::string_view json_name = "CreateRoleRequest";
    static constexpr auto json_fields() {
        using R = CreateRoleRequest;
        return std::tuple{field("connection_id", &R::connection_id),
                          field("name", &R::name),
                          secret_field("password", &R::password),
                          field("is_superuser", &R::is_superuser),
                          field("can_login", &R::can_login),
                          field("can_create_db", &R::can_create_db),
                          field("can_create_role", &R::can_create_role),
                          field("connection_limit", &R::connection_limit),
                          field("valid_until", &R::valid_until)};
    }
};

struct AlterRoleRequest {
    std::string connection_id;
    std::string name;
    std::optional<std::string> password;
    std::optional<bool> is_superuser;
    std::optional<bool> can_login;
    std::optional<bool> can_create_db;
    std::optional<bool> can_create_role;
    std::optional<std::int32_t> connection_limit;
    std::optional<std::string> valid_until;

    friend bool operator==(const AlterRoleRequest &, const AlterRoleRequest &) = default;

    static constexpr std::string_view json_name = "AlterRoleRequest";
    static constexpr auto json_fields() {
        using R = AlterRoleRequest;
        return std::tuple{field("connection_id", &R::connection_id),
                          field("name", &R::name),
                          secret_field("password", &R::password),
                          field("is_superuser", &R::is_superuser),
                          field("can_login", &R::can_login),
                          field("can_create_db", &R::can_create_db),
                          field("can_create_role", &R::can_create_role),
                          field("connection_limit", &R::connection_limit),
                          field("valid_until", &R::valid_until)};
    }
};

}  // namespace morvex::records
