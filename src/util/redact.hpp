// Hiding a connection's passwords in failure texts, wherever such a text may leave the backend
// (command answers, logs, errors of pools a driver opens later). Invariant: a password of 3 or
// more characters never survives where it stands as a value (between blanks, quotes, signs or
// text ends), neither as typed nor in the percent-encoded form of a URL; inside a longer word or a
// dotted name (the password "cassandra" in org.apache.cassandra.auth) it is part of that word and
// stays.
#pragma once

#include <string>
#include <string_view>

#include "records/connection_config.hpp"

namespace morvex::util {

// The message with `password` and `ssh_password` (each of 3 or more characters), and their
// percent-encoded forms, replaced by "****" wherever they stand as values.
std::string redact_passwords(std::string_view message, const records::ConnectionConfig &config);

// The same for one password, where no whole configuration is at hand.
std::string redact_password(std::string_view message, std::string_view password);

}  // namespace morvex::util
