/*
 * Decodes a RESULT message by the kind number at its start; decode_result picks the reader for
 * that kind, and the readers consume one BodyReader strictly in wire order. For rows, the metadata
 * is decoded at once, while cells are recorded as places in the shared frame body and turned into
 * values later by Rows::decode_row. Counts from the server are compared with the bytes left before
 * they size an allocation. Errors are fragments without a lead-in, which callers put in front.
 */
#include "db/cassandra/cql/wire/result_message.hpp"

#include <utility>

#include <fmt/format.h>

#include "db/cassandra/cql/wire/body_reader.hpp"
#include "db/cassandra/cql/wire/value_decoder.hpp"

namespace morvex::db::cassandra::cql {

namespace {

namespace metadata_flags {
constexpr std::int32_t global_table_spec = 0x0001;
constexpr std::int32_t has_more_pages = 0x0002;
constexpr std::int32_t no_metadata = 0x0004;
}  // namespace metadata_flags

enum class ResultKind : std::int32_t { Void = 1, Rows = 2, SetKeyspace = 3, Prepared = 4, SchemaChange = 5 };

// Each column description takes at least a [string] name and an [option] id.
constexpr std::size_t smallest_column_spec = 4;

// Refuses a negative count before the cast, which would turn -1 into the largest std::size_t.
Result<std::size_t> column_count(BodyReader &reader) {
    auto count = reader.read_int();
    if (!count) return std::move(count).error();
    if (*count < 0) return make_error(fmt::format("the result announces {} columns", *count));
    return static_cast<std::size_t>(*count);
}

Result<std::vector<ColumnSpec>> column_specs(BodyReader &reader, std::int32_t flags, std::size_t count) {
    // Checked before the reserve below, so a short message cannot ask for a huge allocation: with
    // 100 bytes left, at most 100 / 4 = 25 columns are believed.
    if (count > reader.remaining() / smallest_column_spec) {
        return make_error(fmt::format("the result announces {} columns in {} bytes", count, reader.remaining()));
    }
    std::string global_keyspace;
    std::string global_table;
    const bool global = (flags & metadata_flags::global_table_spec) != 0;
    // With the global flag, keyspace and table are sent once ahead of the columns; without it,
    // each column brings its own pair before its name.
    if (global) {
        auto keyspace = reader.read_string();
        if (!keyspace) return std::move(keyspace).error();
        auto table = reader.read_string();
        if (!table) return std::move(table).error();
        global_keyspace = std::move(keyspace).value();
        global_table = std::move(table).value();
    }
    std::vector<ColumnSpec> columns;
    columns.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Starts with the shared names, which are empty strings unless the global flag is set; the
        // branch below then fills in the column's own.
        ColumnSpec column{global_keyspace, global_table, {}, {}};
        if (!global) {
            auto keyspace = reader.read_string();
            if (!keyspace) return std::move(keyspace).error();
            auto table = reader.read_string();
            if (!table) return std::move(table).error();
            column.keyspace = std::move(keyspace).value();
            column.table = std::move(table).value();
        }
        auto name = reader.read_string();
        if (!name) return std::move(name).error();
        auto type = read_column_type(reader);
        if (!type) return std::move(type).error();
        column.name = std::move(name).value();
        column.type = std::move(type).value();
        columns.push_back(std::move(column));
    }
    return columns;
}

// <flags><columns_count>[<paging_state>][<global_table_spec>?<col_spec_1>...<col_spec_n>]. Without
// column descriptions (the no-metadata flag) the columns are left empty.
Result<RowsMetadata> rows_metadata(BodyReader &reader, std::size_t &announced_columns, bool &without_specs) {
    auto flags = reader.read_int();
    if (!flags) return std::move(flags).error();
    auto count = column_count(reader);
    if (!count) return std::move(count).error();
    // Handed out separately because metadata.columns stays empty when the descriptions are left
    // out, and the caller still needs the announced number.
    announced_columns = *count;
    RowsMetadata metadata;
    metadata.has_more_pages = (*flags & metadata_flags::has_more_pages) != 0;
    // The paging state lies before the column descriptions and is present even when they are not,
    // so it must be read before the early return below.
    if (metadata.has_more_pages) {
        auto state = reader.read_bytes();
        if (!state) return std::move(state).error();
        // Copied out of the frame, so it can be sent back after the frame is gone. A null state
        // leaves the optional absent, although has_more_pages stays true.
        if (*state) metadata.paging_state = Bytes((*state)->begin(), (*state)->end());
    }
    without_specs = (*flags & metadata_flags::no_metadata) != 0;
    if (without_specs) return metadata;
    auto columns = column_specs(reader, *flags, *count);
    if (!columns) return std::move(columns).error();
    metadata.columns = std::move(columns).value();
    return metadata;
}

// Checks the announced size of the result step by step, then locates its cells without decoding
// them. The shared body travels into the Rows, which keeps the bytes alive for as long as cells
// are read from it.
Result<CqlResult> rows(BodyReader &reader, std::shared_ptr<const Bytes> body) {
    std::size_t columns = 0;
    bool without_specs = false;
    auto metadata = rows_metadata(reader, columns, without_specs);
    if (!metadata) return std::move(metadata).error();
    // This client never asks the server to leave the metadata out, and cannot read rows without it.
    if (without_specs) return make_error("the rows come without their column metadata");
    auto count = reader.read_int();
    if (!count) return std::move(count).error();
    if (*count < 0) return make_error(fmt::format("the result announces {} rows", *count));
    const auto row_count = static_cast<std::size_t>(*count);
    // Rows without columns would take no bytes at all: no server sends them, and their count could
    // not be checked against the body.
    if (columns == 0 && row_count > 0) {
        return make_error(fmt::format("the result announces {} rows without columns", row_count));
    }
    // Every cell takes at least its [int] length.
    if (columns > 0 && row_count > reader.remaining() / 4 / columns) {
        return make_error(fmt::format("the result announces {} rows of {} columns in {} bytes", row_count, columns,
                                      reader.remaining()));
    }
    // The places are offsets from the start of the whole frame body, not of the message, because
    // Rows::cell adds them to body_->data(). The base must therefore be this same body.
    auto cells = reader.read_bytes_places(row_count * columns, body->data());
    if (!cells) return std::move(cells).error();
    return CqlResult(Rows(std::move(metadata).value(), std::move(body), std::move(cells).value(), row_count));
}

// Reads the statement id, the bind markers with the partition key indexes, and then the metadata
// of the rows an execution would return. The flags and both counts come before the indexes, and
// the indexes before the marker descriptions.
Result<CqlResult> prepared(BodyReader &reader) {
    PreparedResult result;
    auto id = reader.read_short_bytes();
    if (!id) return std::move(id).error();
    result.id.assign(id->begin(), id->end());
    auto flags = reader.read_int();
    if (!flags) return std::move(flags).error();
    auto markers = column_count(reader);
    if (!markers) return std::move(markers).error();
    auto keys = reader.read_int();
    if (!keys) return std::move(keys).error();
    // Each index takes two bytes, so 3 indexes need 6. This check is what lets the loop below
    // dereference read_short() without testing it; keep the two together.
    if (*keys < 0 || static_cast<std::size_t>(*keys) > reader.remaining() / 2) {
        return make_error(fmt::format("the preparation announces {} partition key indexes", *keys));
    }
    for (std::int32_t i = 0; i < *keys; ++i) result.partition_key_indexes.push_back(*reader.read_short());
    auto bind_markers = column_specs(reader, *flags, *markers);
    if (!bind_markers) return std::move(bind_markers).error();
    result.bind_markers = std::move(bind_markers).value();
    std::size_t result_columns = 0;
    bool without_specs = false;
    // Uses the same layout as a rows result, but missing descriptions are no error here:
    // result_columns is then left empty, as for a statement that returns no rows.
    auto result_metadata = rows_metadata(reader, result_columns, without_specs);
    if (!result_metadata) return std::move(result_metadata).error();
    result.result_columns = std::move(result_metadata->columns);
    return CqlResult(std::move(result));
}

Result<CqlResult> schema_change(BodyReader &reader) {
    SchemaChangeResult change;
    auto change_type = reader.read_string();
    if (!change_type) return std::move(change_type).error();
    auto target = reader.read_string();
    if (!target) return std::move(target).error();
    auto keyspace = reader.read_string();
    if (!keyspace) return std::move(keyspace).error();
    change.change_type = std::move(change_type).value();
    change.target = std::move(target).value();
    change.keyspace = std::move(keyspace).value();
    // The target decides what follows: a keyspace change ends after the keyspace name, while other
    // targets go on with the name of the changed object.
    if (change.target != "KEYSPACE") {
        auto name = reader.read_string();
        if (!name) return std::move(name).error();
        change.name = std::move(name).value();
    }
    // Functions and aggregates can be overloaded, so their name alone does not identify them and
    // the argument types follow.
    if (change.target == "FUNCTION" || change.target == "AGGREGATE") {
        auto arguments = reader.read_string_list();
        if (!arguments) return std::move(arguments).error();
        change.arguments = std::move(arguments).value();
    }
    return CqlResult(std::move(change));
}

}  // namespace

// Stores its parts without checking them. The caller must pass rows * metadata.columns.size()
// cells whose places lie inside the body.
Rows::Rows(RowsMetadata metadata, std::shared_ptr<const Bytes> body, std::vector<BytesPlace> cells, std::size_t rows)
    : metadata_(std::move(metadata)), body_(std::move(body)), cells_(std::move(cells)), rows_(rows) {}

std::optional<ByteView> Rows::cell(std::size_t row, std::size_t column) const {
    // Cells are stored row by row: with 3 columns, row 2 and column 1 are at index 2 * 3 + 1 = 7.
    // Neither number is checked here.
    const BytesPlace span = cells_[row * metadata_.columns.size() + column];
    // A negative length marks null. A length of 0 is a present cell with no bytes, and returns an
    // empty view instead.
    if (span.length < 0) return std::nullopt;
    return ByteView(body_->data() + span.offset, static_cast<std::size_t>(span.length));
}

// Checks the row number, then decodes the cells from left to right and stops at the first that
// fails, naming its column and row. It changes nothing in the result, so a row can be decoded
// repeatedly and other rows remain readable after a failure.
Result<std::vector<OptionalValue>> Rows::decode_row(std::size_t row) const {
    const std::size_t width = metadata_.columns.size();
    if (row >= rows_) return make_error(fmt::format("the result has no row {}", row));
    std::vector<OptionalValue> values;
    values.reserve(width);
    for (std::size_t column = 0; column < width; ++column) {
        const auto bytes = cell(row, column);
        if (!bytes) {
            values.emplace_back();
            continue;
        }
        auto value = decode_value(metadata_.columns[column].type, *bytes);
        if (!value) {
            return make_error(
                fmt::format("column '{}' of row {}: {}", metadata_.columns[column].name, row, value.message()));
        }
        values.emplace_back(std::move(value).value());
    }
    return values;
}

// Callable on an rvalue alone, because it moves the rows out and leaves the CqlResult with a
// moved-from value.
Result<Rows> CqlResult::into_rows() && {
    if (auto *found = std::get_if<Rows>(&body_)) return std::move(*found);
    return make_error("Result is not of Rows kind");
}

// The message must point into *frame_body, since cell offsets are computed against that buffer.
// Just the rows kind keeps the body; the other kinds copy what they need and let it go.
Result<CqlResult> decode_result(std::shared_ptr<const Bytes> frame_body, ByteView message) {
    BodyReader reader(message);
    auto kind = reader.read_int();
    if (!kind) return std::move(kind).error();
    // The enumeration has a fixed underlying type, so casting an unknown number is well defined;
    // it matches no case and reaches the error at the end.
    switch (static_cast<ResultKind>(*kind)) {
    case ResultKind::Void: return CqlResult(VoidResult{});
    case ResultKind::Rows: return rows(reader, std::move(frame_body));
    case ResultKind::SetKeyspace: {
        auto keyspace = reader.read_string();
        if (!keyspace) return std::move(keyspace).error();
        return CqlResult(SetKeyspaceResult{std::move(keyspace).value()});
    }
    case ResultKind::Prepared: return prepared(reader);
    case ResultKind::SchemaChange: return schema_change(reader);
    }
    return make_error(fmt::format("the result has the unknown kind {}", *kind));
}

}  // namespace morvex::db::cassandra::cql
