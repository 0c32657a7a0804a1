// Replies of the server made without one: libpq's own result objects, filled through its public
// result-building calls, so the code under test reads them exactly as it reads a server's.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <libpq-fe.h>

namespace morvex::db::pg_common::testing {

struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Reply = std::unique_ptr<PGresult, ResultDeleter>;

struct ColumnSpec {
    std::string name;
    Oid type = 25;  // text
};

// A value's text as the server sends it; nullopt is SQL NULL.
using ValueText = std::optional<std::string>;

inline Reply make_reply(ExecStatusType status, const std::vector<ColumnSpec> &columns = {},
                        const std::vector<std::vector<ValueText>> &rows = {}) {
    Reply reply(PQmakeEmptyPGresult(nullptr, status));
    if (!columns.empty()) {
        std::vector<PGresAttDesc> descriptions;
        for (const auto &column : columns) {
            PGresAttDesc description{};
            description.name = const_cast<char *>(column.name.c_str());
            description.typid = column.type;
            description.typlen = -1;
            description.atttypmod = -1;
            descriptions.push_back(description);
        }
        EXPECT_TRUE(PQsetResultAttrs(reply.get(), static_cast<int>(descriptions.size()), descriptions.data()));
    }
    for (std::size_t row = 0; row < rows.size(); ++row) {
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            const auto &value = rows[row][column];
            std::string text = value.value_or("");
            EXPECT_TRUE(PQsetvalue(reply.get(), static_cast<int>(row), static_cast<int>(column), text.data(),
                                   value ? static_cast<int>(text.size()) : -1));
        }
    }
    return reply;
}

// One row as single-row mode delivers it.
inline Reply single_row(const std::vector<ColumnSpec> &columns, const std::vector<ValueText> &row) {
    return make_reply(PGRES_SINGLE_TUPLE, columns, {row});
}

}  // namespace morvex::db::pg_common::testing
