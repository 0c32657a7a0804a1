// One change of an alter-table request: a union of seven kinds chosen by the tag "op", which stands
// in the same object as the kind's fields (or first in the array form). The tag is judged before
// any field, so a faulty tag is always the reported refusal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "records/column_definition.hpp"
#include "records/json_read.hpp"

namespace morvex::records {

// The key of the tag that names an operation's kind.
inline constexpr std::string_view alter_operation_tag_key = "op";

// Each kind's json_name makes its too-short array refusal read
// "struct variant AlterTableOperation::<Kind> with N element(s)".

struct AddColumn {
    static constexpr std::string_view op = "add_column";
    ColumnDefinition column;

    friend bool operator==(const AddColumn &, const AddColumn &) = default;

    static constexpr std::string_view json_name = "variant AlterTableOperation::AddColumn";
    static constexpr auto json_fields() { return std::tuple{field("column", &AddColumn::column)}; }
};

struct DropColumn {
    static constexpr std::string_view op = "drop_column";
    std::string column_name;

    friend bool operator==(const DropColumn &, const DropColumn &) = default;

    static constexpr std::string_view json_name = "variant AlterTableOperation::DropColumn";
    static constexpr auto json_fields() { return std::tuple{field("column_name", &DropColumn::column_name)}; }
};

struct RenameColumn {
    static constexpr std::string_view op = "rename_column";
    std::string old_name;
    std::string new_name;

    friend bool operator==(const RenameColumn &, const RenameColumn &) = default;

    static constexpr std::string_view json_name = "variant AlterTableOperation::RenameColumn";
    static constexpr auto json_fields() {
        return std::tuple{field("old_name", &RenameColumn::old_name), field("new_name", &RenameColumn::new_name)};
    }
};

struct ChangeColumnType {
    static constexpr std::string_view op = "change_type";
    std::string column_name;
    // SQL type text, as in ColumnDefinition::data_type.
    std::string new_type;

    friend bool operator==(const ChangeColumnType &, const ChangeColumnType &) = default;

    static constexpr std::string_view json_name = "variant AlterTableOperation::ChangeColumnType";
    static constexpr auto json_fields() {
        return std::tuple{field("column_name", &ChangeColumnType::column_name),
                          field("new_type", &ChangeColumnType::new_type)};
    }
};

struct SetNullable {
    static constexpr std::string_view op = "set_nullable";
    std::string column_name;
    bool nullable = false;

    friend bool operator==(const SetNullable &, const SetNullable &) = default;

    static constexpr std::string_view json_name = "variant AlterTableOperation::SetNullable";
    static constexpr auto json_fields() {
        return std::tuple{field("column_name", &SetNullable::column_name), field("nullable", &SetNullable::nullable)};
    }
};

struct SetDefault {
    static constexpr std::string_view op = "set_default";
    std::string column_name;
    // None removes the column's default.
    std::optional<std::string> default_value;

    friend bool operator==(const SetDefault &, const SetDefault &) = default;

    static constexpr std::string_view json_name = "variant AlterTableOperation::SetDefault";
    static constexpr auto json_fields() {
        return std::tuple{field("column_name", &SetDefault::column_name),
                          field("default_value", &SetDefault::default_value)};
    }
};

struct RenameTable {
    static constexpr std::string_view op = "rename_table";
    std::string new_name;

    friend bool operator==(const RenameTable &, const RenameTable &) = default;

    static constexpr std::string_view json_name = "variant AlterTableOperation::RenameTable";
    static constexpr auto json_fields() { return std::tuple{field("new_name", &RenameTable::new_name)}; }
};

// The alternatives' order is the order in which an unknown tag's refusal lists the tags.
using AlterTableOperation =
    std::variant<AddColumn, DropColumn, RenameColumn, ChangeColumnType, SetNullable, SetDefault, RenameTable>;

template <>
struct JsonReader<AlterTableOperation> {
    static std::string expected() { return "internally tagged enum AlterTableOperation"; }
    static ReadStatus read(const Json &json, AlterTableOperation &out);
};

}  // namespace morvex::records
