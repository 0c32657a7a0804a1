// The statement trace of test builds: what every pg_common connection of the process sends (text,
// protocol, parameters and the types declared for them), for the suites to check statements as the
// server receives them. Invariant: it exists only where MORVEX_STATEMENT_TRACE is defined (test
// builds); the shipped program never keeps a statement, since statements carry role passwords.
#pragma once

#ifdef MORVEX_STATEMENT_TRACE

#include <string>
#include <vector>

#include <libpq-fe.h>

#include "db/pg_common/connection.hpp"

namespace morvex::db::pg_common {

enum class TracedProtocol {
    Simple,       // the simple query protocol: the text may hold several statements
    Extended,     // parse, bind and execute of one statement
    PrepareOnly,  // parsed and described, never executed
};

struct TracedStatement {
    std::string sql;
    TracedProtocol protocol = TracedProtocol::Simple;
    std::vector<Oid> parameter_types;  // one per parameter; 0 leaves the type to the server
    Parameters parameters;
};

// Collects, from construction to destruction, every statement sent by any connection of the
// process, in the order they were sent (several traces may be alive; each sees them all). The
// pool's liveness check is no statement and is left out.
class StatementTrace {
public:
    StatementTrace();
    ~StatementTrace();
    StatementTrace(const StatementTrace &) = delete;
    StatementTrace &operator=(const StatementTrace &) = delete;

    std::vector<TracedStatement> statements() const;
    // The statements whose text contains `fragment`.
    std::vector<TracedStatement> containing(std::string_view fragment) const;
};

// Called by the connection just before a statement goes out.
void trace_statement(const TracedStatement &statement);

}  // namespace morvex::db::pg_common

#endif
