// Batch budgets of the import; see batch_budget.hpp.
#include "db/cassandra/batch_budget.hpp"

#include <charconv>
#include <limits>
#include <utility>

#include "db/cassandra/statements.hpp"
#include "db/cassandra/typed_cells.hpp"

namespace morvex::db::cassandra {
namespace {

// A cell's timestamp (8 bytes), time to live (4) and local deletion time (up to 8), with room for
// its path in a collection or its row's share of the clustering and liveness.
constexpr std::size_t cell_overhead = 24;

// The leading decimal digits of `text`, and what follows them; none without digits or past size_t.
std::optional<std::pair<std::size_t, std::string_view>> leading_number(std::string_view text) {
    // from_chars accepts no sign and skips no blanks, so " 50" and "-50" give none, while "50KiB"
    // gives 50 with "KiB" left over.
    std::size_t number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc{}) return std::nullopt;
    return std::pair{number, text.substr(static_cast<std::size_t>(end - text.data()))};
}

// Dividing the maximum by the unit finds an overflow before the multiplication, so a product never
// wraps round to a small size. The unit must not be zero.
std::optional<std::size_t> scaled(std::size_t number, std::size_t unit) {
    if (number > std::numeric_limits<std::size_t>::max() / unit) return std::nullopt;
    return number * unit;
}

// "50KiB", "51200B", "1MiB": the units the node writes a data storage setting in.
std::optional<std::size_t> size_with_unit(std::string_view text) {
    const auto read = leading_number(text);
    if (!read) return std::nullopt;
    const auto [number, unit] = *read;
    // The unit must match exactly, case included: "50 KiB" leaves " KiB" and reads as none, and so
    // does a bare "50".
    if (unit == "B") return number;
    if (unit == "KiB") return scaled(number, std::size_t{1} << 10);
    if (unit == "MiB") return scaled(number, std::size_t{1} << 20);
    if (unit == "GiB") return scaled(number, std::size_t{1} << 30);
    return std::nullopt;
}

std::optional<std::size_t> kibibytes(std::string_view text) {
    const auto read = leading_number(text);
    // Here the digits must be the whole text: "50" becomes 51200, while "50KiB" is none.
    if (!read || !read->second.empty()) return std::nullopt;
    return scaled(read->first, std::size_t{1} << 10);
}

}  // namespace

std::optional<std::size_t> batch_fail_threshold(std::optional<std::string_view> in_kb,
                                                std::optional<std::string_view> with_unit) {
    if (in_kb) {
        // A value that is present but unreadable does not end the search; control falls through to
        // the setting with a unit.
        if (auto bytes = kibibytes(*in_kb)) return bytes;
    }
    if (with_unit) return size_with_unit(*with_unit);
    return std::nullopt;
}

std::size_t batch_byte_budget(std::size_t threshold) { return threshold / 2; }

boost::asio::awaitable<std::size_t> read_batch_byte_budget(cql::CqlSession &session) {
    auto asking = run_cql_for_rows(session, "SELECT name, value FROM system_views.settings WHERE name IN "
                                            "('batch_size_fail_threshold_in_kb', 'batch_size_fail_threshold')");
    auto answered = co_await std::move(asking);
    std::optional<std::string> in_kb;
    std::optional<std::string> with_unit;
    // A failed query is not passed on: both settings stay empty and the default threshold applies
    // below.
    if (answered) {
        const auto settings = read_typed_rows(*answered, {CellType::Text, CellType::Text}, [](const std::vector<cql::OptionalValue> &cells) {
            auto name = text_cell(cells[0]);
            auto value = text_cell(cells[1]);
            using Setting = std::pair<std::string, std::string>;
            return name && value ? std::optional<Setting>(Setting{std::move(*name), std::move(*value)}) : std::nullopt;
        });
        // The query asks for two names only, so a row not named by the first goes to the second.
        for (const auto &[name, value] : settings) {
            (name == "batch_size_fail_threshold_in_kb" ? in_kb : with_unit) = value;
        }
    }
    // The views passed here point into the two strings above, which live until the coroutine ends.
    const auto threshold = batch_fail_threshold(in_kb, with_unit);
    co_return batch_byte_budget(threshold.value_or(default_batch_fail_threshold));
}

// One cell count serves for the whole list in runs_within: a text of 100 bytes with 5 cells counts
// as 100 + 5 * 24 = 220.
std::size_t estimated_mutation_size(const std::string &statement, std::size_t cells) {
    return statement.size() + cells * cell_overhead;
}

std::vector<StatementRun> runs_within(std::span<const std::string> statements, std::size_t cells, std::size_t budget) {
    std::vector<StatementRun> runs;
    std::size_t filled = 0;
    for (std::size_t at = 0; at < statements.size(); ++at) {
        const auto size = estimated_mutation_size(statements[at], cells);
        // The first statement opens a run, so runs.back() below is valid. With a budget of 25600,
        // sizes 10000, 10000 and 10000 give the runs {0, 2} and {2, 1}, as 30000 would pass it; a
        // sum equal to the budget still fits. After an oversized statement the sum is already past
        // the budget, so the next one starts afresh.
        if (runs.empty() || filled + size > budget) {
            runs.push_back({at, 1});
            filled = size;
        } else {
            ++runs.back().count;
            filled += size;
        }
    }
    return runs;
}

}  // namespace morvex::db::cassandra
