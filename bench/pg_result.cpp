// Times a 50,000-row PostgreSQL query answered by the real test host over HTTP (request sent to
// whole answer received, on a connection the host already holds) against two peers on the same
// server and the same TLS mode (prefer, so all three speak TLS): `psql -At` writing the rows to
// /dev/null as a whole process, less the time of the same run with `SELECT 1` (its start and TLS
// connect), so that both sides are timed on the query alone; and Python's psycopg2 `fetchall` +
// `json.dumps(..., default=str)` (timed inside Python on an open connection). Checks that our rows
// are psycopg2's wherever the two cell rules agree.
// Needs the test server: scripts/test-servers.sh start, then source the env file it writes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "host_query.hpp"
#include "result_table.hpp"
#include "row_comparison.hpp"
#include "samples.hpp"
#include "server_settings.hpp"

namespace {

using namespace morvex::bench;
using Json = nlohmann::json;

// Rows of the kinds an ordinary table holds: identifiers, some beyond 2^53; prices; short codes;
// long descriptions with some non-ASCII and some characters JSON escapes; a small bytea; a
// timestamp with time zone; a boolean flag; nulls scattered through. Made by the server from a
// fixed seed.
constexpr const char *kCreateTable = R"sql(
CREATE TABLE t (id bigint PRIMARY KEY, account_id bigint, price numeric(12, 2), code text, description text,
                city text, note text, payload bytea, deleted_at timestamptz, active boolean);
SELECT setseed(0.20240517);
INSERT INTO t
SELECT n,
       CASE WHEN random() < 0.3 THEN 9007199254740992 + (random() * 1e12)::bigint
            WHEN random() < 0.05 THEN -(random() * 1e7)::bigint
            ELSE (random() * 1e7)::bigint END,
       CASE WHEN random() < 0.1 THEN NULL ELSE round((random() * 10000)::numeric, 2) END,
       'C-' || lpad((random() * 99999)::int::text, 5, '0'),
       (SELECT string_agg(CASE WHEN random() < 0.03
                                    THEN (ARRAY['Zürich', 'São Paulo', 'Kraków', '東京', 'Москва', 'Αθήνα'])[1 + (random() * 5)::int]
                               WHEN random() < 0.02 THEN E'"quoted"\\path\n'
                               ELSE (ARRAY['alpha', 'order', 'shipped', 'pending', 'refund', 'customer',
                                           'warehouse', 'priority'])[1 + (random() * 7)::int] END, ' ')
          FROM generate_series(1, 30 + n % 31)),
       (ARRAY['Zürich', 'São Paulo', 'Kraków', '東京', 'München', 'Reykjavík'])[1 + (random() * 5)::int],
       CASE WHEN random() < 0.2 THEN NULL WHEN random() < 0.2 THEN E'said "hi"\tthen left' ELSE 'ok' END,
       substring(decode(md5(n::text), 'hex') FROM 1 FOR 4 + n % 12),
       CASE WHEN random() < 0.7 THEN NULL ELSE timestamptz '2024-01-01' + random() * interval '300 days' END,
       random() < 0.5
  FROM generate_series(1, 50000) AS n;
ANALYZE t;
)sql";

// Debian's interpreter, for which its python3-psycopg2 package is installed.
constexpr const char *kPython3 = "/usr/bin/python3";

// argv: mode ("time" or "rows"), query, repetitions. "time" prints the milliseconds of each
// execute + fetchall + json.dumps(default=str); "rows" prints the rows as JSON, bytea as \x hex.
constexpr const char *kPython = R"py(
import json, sys, time
import psycopg2
mode, query, repetitions = sys.argv[1], sys.argv[2], int(sys.argv[3])
connection = psycopg2.connect("")
cursor = connection.cursor()
if mode == "time":
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        cursor.execute(query)
        rows = cursor.fetchall()
        text = json.dumps(rows, default=str)
        times.append((time.perf_counter() - start) * 1000)
        connection.rollback()
    print(json.dumps(times))
else:
    cursor.execute(query)
    def cell(value):
        return "\\x" + value.hex() if isinstance(value, memoryview) else str(value)
    print(json.dumps(cursor.fetchall(), default=cell))
)py";

using Server = ServerSettings;

// libpq's own variables, for psql and psycopg2 alike.
std::vector<std::string> libpq_environment(const Server &server, const std::string &database) {
    return {"PGHOST=" + server.host,         "PGPORT=" + server.port,  "PGUSER=" + server.user,
            "PGPASSWORD=" + server.password, "PGDATABASE=" + database, "PGSSLMODE=prefer"};
}

void psql_script(const Server &server, const std::string &database, const std::string &sql) {
    run_program({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", sql}, false, libpq_environment(server, database));
}

// "2024-03-05 10:20:30.120000+00:00" and "2024-03-05T10:20:30.120+00:00" alike become
// "2024-03-05 10:20:30.12+00:00".
std::string canonical_timestamp(std::string text) {
    if (text.size() > 10 && text[10] == 'T') text[10] = ' ';
    const auto point = text.find('.');
    if (point == std::string::npos) return text;
    auto end = text.find_first_of("+-", point);
    if (end == std::string::npos) end = text.size();
    auto last = end;
    while (last > point + 1 && text[last - 1] == '0') --last;
    if (last == point + 1) --last;
    return text.substr(0, last) + text.substr(end);
}

// Which of the two programs' cell rules explains a difference, or empty when none does.
std::string rule_between(const Json &ours, const Json &theirs) {
    if (auto rule = number_rule_between(ours, theirs); !rule.empty()) return rule;
    if (theirs.is_string() && ours.is_string() &&
        canonical_timestamp(ours.get<std::string>()) == canonical_timestamp(theirs.get<std::string>()))
        return "timestamptz as RFC 3339";
    return {};
}

}  // namespace

int main() {
    int exit_code = 0;
    const std::string database = fmt::format("morvex_bench_{}", ::getpid());
    Server server;
    bool created = false;
    try {
        server = server_from_environment("PG");
        psql_script(server, "postgres", "CREATE DATABASE " + database);
        created = true;
        psql_script(server, database, kCreateTable);
        const auto environment = libpq_environment(server, database);

        const Json config{{"db_type", "postgres"}, {"host", server.host},         {"port", std::stoi(server.port)},
                          {"user", server.user},   {"password", server.password}, {"database", database},
                          {"ssl", false}};
        HostQuery host(config, result_query);

        Samples ours, psql, psql_connect;
        std::string answer;
        auto run_psql = [&](const char *sql) {
            return run_program({"psql", "-X", "-At", "-o", "/dev/null", "-c", sql}, false, environment);
        };
        std::string first_peak;
        take_turns(
            repetitions, [&] { answer = timed(ours, [&] { return host.answer(); }); },
            [&] { timed(psql, [&] { return run_psql(result_query); }); },
            [&](int round) {
                timed(psql_connect, [&] { return run_psql("SELECT 1"); });
                if (round == 0) first_peak = peak_resident_memory(host.pid());
            });
        const std::string peak = peak_resident_memory(host.pid());
        Samples python;
        const auto python_times = Json::parse(run_program(
            {kPython3, "-c", kPython, "time", result_query, std::to_string(repetitions)}, true, environment));
        for (const auto &ms : python_times) python.ms.push_back(ms.get<double>());

        const Json parsed = Json::parse(answer);
        const double psql_query = psql.best() - psql_connect.best();
        std::printf("postgres result %d rows x %zu columns (answer %.1f MB), sslmode prefer (TLS) for all, best of %d: "
                    "test host %.1f ms (median %.1f); psql -At %.1f ms (median %.1f) less its start and connect "
                    "(SELECT 1) %.1f ms (median %.1f): %.1f ms; psycopg2 fetchall + json.dumps %.1f ms (median %.1f)\n",
                    result_rows, result_columns.size(), static_cast<double>(answer.size()) / 1e6, repetitions,
                    ours.best(), ours.median(), psql.best(), psql.median(), psql_connect.best(), psql_connect.median(),
                    psql_query, python.best(), python.median());
        std::printf("ratio ours/psql query %.2f (target <= 1.0); %.2f against the whole psql process; ratio "
                    "ours/psycopg2 %.2f (target < 1); host peak RSS %s after the first answer, %s after all\n",
                    ours.best() / psql_query, ours.best() / psql.best(), ours.best() / python.best(),
                    first_peak.c_str(), peak.c_str());
        const Json theirs = Json::parse(
            run_program({kPython3, "-c", kPython, "rows", result_query, "1"}, true, environment));
        const bool same = parsed.at("columns") == Json(result_columns) && parsed.at("rows").size() == result_rows &&
                          compare_rows(parsed.at("rows"), theirs, result_columns, "psycopg2", rule_between);
        std::printf("rows %s\n", same ? "match where the rules agree" : "DIFFER");
        if (!same) exit_code = 1;
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench_pg_result: %s\n", failure.what());
        exit_code = 1;
    }
    if (created) {
        try {
            psql_script(server, "postgres", "DROP DATABASE " + database + " WITH (FORCE)");
        } catch (const std::exception &failure) {
            std::fprintf(stderr, "bench_pg_result: %s\n", failure.what());
        }
    }
    return exit_code;
}
