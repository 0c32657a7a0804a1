// Precompiled for the record and SQL text libraries: the standard library, nlohmann::json and fmt.
// Only headers that never change with the project go here (a change to one rebuilds every target),
// and nothing may depend on being included through this file: each source includes what it uses.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
