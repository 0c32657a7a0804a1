// DdlTest: a database of the test's own with a schema whose name needs quoting (a double quote, a
// non-ASCII letter, ";" and "--"), a CockroachDB driver beside the PostgreSQL one (it runs on the
// same server wherever its SQL coincides), what a call sent as the server received it, and a
// table's shape as the server's catalog holds it.
// Invariant: the shape is read over the test's own connection, never through the code under test.
#pragma once

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/pg_common/statement_trace.hpp"
#include "pg/two_kinds_fixture.hpp"

namespace morvex::db::pg_common::testing {

class DdlTest : public TwoKindsTest {
protected:
    inline static const std::string odd_schema = "Sch ö\"q;--";

    void SetUp() override {
        TwoKindsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE SCHEMA " + quoted_identifier(odd_schema));
    }

    // What `call` sent, one line per statement: its text, then " <- " and the bound parameters when
    // it has any; a statement that did not go over the extended protocol says so first.
    template <class Call>
    static std::vector<std::string> sent(Call call) {
        StatementTrace trace;
        call();
        std::vector<std::string> lines;
        for (const auto &statement : trace.statements()) {
            std::string line = statement.protocol == TracedProtocol::Extended ? "" : "[not extended] ";
            line += statement.sql;
            std::vector<std::string> parameters;
            for (const auto &parameter : statement.parameters) parameters.push_back(parameter.value_or("NULL"));
            if (!parameters.empty()) line += fmt::format(" <- {}", fmt::join(parameters, " | "));
            lines.push_back(std::move(line));
        }
        return lines;
    }

    // "col type[ NOT NULL][ DEFAULT expr], ...[; PRIMARY KEY (...)]" in column order, names as
    // quote_ident writes them; "missing" when the schema has no such relation.
    std::string shape(const std::string &schema, const std::string &relation) {
        auto rows = run(own_->query(
            "SELECT CASE WHEN t.r IS NULL THEN 'missing' ELSE coalesce((SELECT string_agg(quote_ident(a.attname) "
            "|| ' ' || format_type(a.atttypid, a.atttypmod) || CASE WHEN a.attnotnull THEN ' NOT NULL' ELSE '' "
            "END || coalesce(' DEFAULT ' || pg_get_expr(d.adbin, d.adrelid), ''), ', ' ORDER BY a.attnum) FROM "
            "pg_attribute a LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum WHERE "
            "a.attrelid = t.r AND a.attnum > 0 AND NOT a.attisdropped), '') || coalesce((SELECT '; ' || "
            "pg_get_constraintdef(c.oid) FROM pg_constraint c WHERE c.conrelid = t.r AND c.contype = 'p'), '') "
            "END AS shape FROM (SELECT to_regclass(quote_ident($1) || '.' || quote_ident($2)) AS r) t",
            {schema, relation}));
        if (!rows) return "error: " + rows.message();
        return rows->get<std::string>(0, "shape").value();
    }
};

}  // namespace morvex::db::pg_common::testing
