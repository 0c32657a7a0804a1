// libFuzzer entry for what a Cassandra server sends: the first 9 bytes are a response frame's
// header, the rest its body, read as the message past what the header's flags put in front of it,
// then as a RESULT (every row decoded) and as an ERROR; the body is also read as a type's class
// name. Invariants checked: an accepted header announces at most the protocol's limit; a decoded
// row holds one value per column; nothing is read past the bytes given.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "db/cassandra/cql/wire/frame.hpp"
#include "db/cassandra/cql/wire/marshal_type.hpp"
#include "db/cassandra/cql/wire/response.hpp"
#include "db/cassandra/cql/wire/result_message.hpp"

namespace morvex::db::cassandra::cql::fuzzing {
namespace {

void require(bool holds, const char *what) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// Rows past this many are not decoded: a large count of small rows only repeats the same work.
constexpr std::size_t rows_decoded = 4096;

void check_rows(const Rows &rows) {
    for (std::size_t row = 0; row < rows.row_count() && row < rows_decoded; ++row) {
        const auto values = rows.decode_row(row);
        if (values) require(values->size() == rows.columns().size(), "a decoded row holds one value per column");
    }
}

void check_result(const Result<CqlResult> &result) {
    if (!result) return;
    if (const Rows *rows = result->rows()) check_rows(*rows);
}

}  // namespace
}  // namespace morvex::db::cassandra::cql::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    namespace cql = morvex::db::cassandra::cql;
    if (size < cql::frame_header_size) return 0;
    const std::span<const std::uint8_t, cql::frame_header_size> header_bytes(data, cql::frame_header_size);
    const auto decoded = cql::decode_response_header(header_bytes);
    if (decoded)
        cql::fuzzing::require(decoded->length <= cql::max_frame_body, "an accepted header is within the limit");

    // The body is read whatever the header said, with the header's flags, as each kind of answer.
    cql::FrameHeader header{cql::response_version, data[1], 0, cql::Opcode::Result, 0};
    cql::Bytes body(data + cql::frame_header_size, data + size);
    header.length = static_cast<std::uint32_t>(body.size());
    cql::fuzzing::check_result(cql::read_result({header, body}));
    header.opcode = cql::Opcode::Error;
    (void)cql::response_message(header, body);

    // And as a RESULT message as it stands, without the flags' prefixes.
    auto shared = std::make_shared<const cql::Bytes>(std::move(body));
    cql::fuzzing::check_result(cql::decode_result(shared, *shared));
    (void)cql::parse_marshal_type(std::string_view(reinterpret_cast<const char *>(shared->data()), shared->size()));
    return 0;
}
