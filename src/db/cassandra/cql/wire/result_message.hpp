// The RESULT message: what a statement or a preparation answered. Rows keep the frame's bytes and
// decode a row only when asked, so that one cell the client cannot read costs its row, not the
// result.
// Invariant: a Rows value has checked, when it was made, that every cell of every row lies inside
// its bytes; decoding a row can then fail only on a cell's own contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "db/cassandra/cql/value.hpp"
#include "db/cassandra/cql/wire/column_type.hpp"
#include "db/cassandra/cql/wire/primitives.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

struct ColumnSpec {
    std::string keyspace;
    std::string table;
    std::string name;
    ColumnType type;
};

struct RowsMetadata {
    std::vector<ColumnSpec> columns;
    bool has_more_pages = false;
    // Continues the same statement from the next row when sent back with it.
    std::optional<Bytes> paging_state;
};

class Rows {
public:
    Rows(RowsMetadata metadata, std::shared_ptr<const Bytes> body, std::vector<BytesPlace> cells, std::size_t rows);

    const std::vector<ColumnSpec> &columns() const noexcept { return metadata_.columns; }
    bool has_more_pages() const noexcept { return metadata_.has_more_pages; }
    const std::optional<Bytes> &paging_state() const noexcept { return metadata_.paging_state; }
    std::size_t row_count() const noexcept { return rows_; }
    // The frame body every cell lies in.
    const std::shared_ptr<const Bytes> &body() const noexcept { return body_; }

    // The bytes of one cell as they lie in the frame, none for a null cell. Both numbers must lie
    // within the result.
    std::optional<ByteView> cell(std::size_t row, std::size_t column) const;
    // One value per column, absent for a null cell; fails when a cell does not decode as its
    // column's type (the row is then unreadable, the others are not affected).
    Result<std::vector<OptionalValue>> decode_row(std::size_t row) const;

private:
    RowsMetadata metadata_;
    std::shared_ptr<const Bytes> body_;
    std::vector<BytesPlace> cells_;  // in the frame body, row by row, one per column
    std::size_t rows_ = 0;
};

struct VoidResult {};

struct SetKeyspaceResult {
    std::string keyspace;
};

struct PreparedResult {
    Bytes id;
    std::vector<ColumnSpec> bind_markers;
    std::vector<std::uint16_t> partition_key_indexes;
    // The columns an execution would answer; empty for statements without rows.
    std::vector<ColumnSpec> result_columns;
};

struct SchemaChangeResult {
    std::string change_type;  // CREATED, UPDATED or DROPPED
    std::string target;       // KEYSPACE, TABLE, TYPE, FUNCTION or AGGREGATE
    std::string keyspace;
    std::string name;                    // empty for a keyspace
    std::vector<std::string> arguments;  // argument types of a function or aggregate
};

class CqlResult {
public:
    using Body = std::variant<VoidResult, Rows, SetKeyspaceResult, PreparedResult, SchemaChangeResult>;

    explicit CqlResult(Body body) : body_(std::move(body)) {}

    const Body &body() const noexcept { return body_; }
    const Rows *rows() const noexcept { return std::get_if<Rows>(&body_); }
    // Fails with "Result is not of Rows kind" for every other kind.
    Result<Rows> into_rows() &&;

private:
    Body body_;
};

// The RESULT message in `message`, a view into *frame_body (which rows keep).
Result<CqlResult> decode_result(std::shared_ptr<const Bytes> frame_body, ByteView message);

}  // namespace morvex::db::cassandra::cql
