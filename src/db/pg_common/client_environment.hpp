// The variables of the process environment that libpq would apply to every connection over what the
// connection's own settings say: a start-up time zone, date style or optimizer setting sent after
// our own, another address for the configured host, or keywords from a service file.
// Invariant: forget_client_environment() runs before any thread starts (it changes the environment).
#pragma once

namespace morvex::db::pg_common {

void forget_client_environment();

}  // namespace morvex::db::pg_common
