// TiDB's plan of a statement: its EXPLAIN table as tab-separated text under one fixed node.
// Invariant: the statement is only planned, never run: a text that could turn "EXPLAIN <text>" into
// EXPLAIN ANALYZE (ANALYZE or an inner EXPLAIN first, or an executable comment, whose content the
// server reads as part of the statement, before the first word) is refused before anything is
// sent, and the client never lets the server read a second statement from one text; whatever the
// server evaluates while it plans stays inside a transaction that is never committed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::tidb {

// Why the text must not follow "EXPLAIN ", or none when it may.
std::optional<std::string> explain_refusal(std::string_view sql);

// "EXPLAIN " and the text as given, on a connection of the pool closed afterwards, every row
// collected; the server's refusal is the call's error.
Task<records::ExplainResult> explain_query(const mysql_common::Pool &pool, std::string sql);

}  // namespace morvex::db::tidb
