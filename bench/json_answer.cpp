// Times writing a 50,000-row query answer from ResultRows with our JsonWriter against
// nlohmann::ordered_json::dump() on the same cells, and checks that both texts parse to the same
// document. Only serialisation is timed on either side: the table and the ordered_json document are
// built before the clock starts.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/json_writer.hpp"
#include "records/result_rows.hpp"
#include "samples.hpp"

namespace {

using morvex::records::JsonWriter;
using morvex::records::ResultRows;
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

constexpr std::size_t kRows = 50'000;
// Best of several runs: other work on the machine only ever adds time to a run.
constexpr int kRepetitions = 16;

struct Answer {
    std::vector<std::string> columns;
    std::vector<std::vector<Json>> rows;
    std::uint64_t rows_affected = 0;
    std::uint64_t execution_time_ms = 12;
    bool is_select = true;
};

// Cells of the kinds a driver hands over, in the proportions of an ordinary table: mostly short
// values, some long text, some non-ASCII and escaped text, nulls scattered through.
Answer make_answer() {
    Answer answer;
    answer.columns = {"id",   "account_id", "price",      "code",   "description",
                      "city", "note",       "deleted_at", "active", "score"};
    std::mt19937_64 random(20240517);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const char *const cities[] = {"Zürich", "São Paulo", "Kraków", "東京", "Москва", "Αθήνα", "München", "Reykjavík"};
    const char *const words[] = {"alpha", "order", "shipped", "pending", "refund", "customer", "warehouse", "priority"};
    answer.rows.reserve(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
        std::vector<Json> row;
        row.reserve(answer.columns.size());
        row.emplace_back(static_cast<std::int64_t>(i + 1));
        // Identifiers past 2^53 travel as text so that the page does not round them.
        if (chance(30)) {
            row.emplace_back(std::to_string((std::uint64_t{1} << 53) + random() % 1'000'000'000'000ULL));
        } else {
            row.emplace_back(static_cast<std::int64_t>(random() % 10'000'000));
        }
        row.emplace_back(static_cast<double>(random() % 1'000'000) / 100.0 + 0.001 * static_cast<double>(i % 7));
        row.emplace_back(fmt::format("C-{:05}", random() % 100'000));
        std::string description;
        for (int w = 0, n = 6 + static_cast<int>(random() % 20); w < n; ++w) {
            if (w > 0) description += ' ';
            description += words[random() % std::size(words)];
        }
        row.emplace_back(std::move(description));
        row.emplace_back(cities[random() % std::size(cities)]);
        row.emplace_back(chance(20)
                             ? Json(fmt::format("said \"{}\"\nthen left\\tab\t", words[random() % std::size(words)]))
                             : Json("ok"));
        row.emplace_back(chance(70) ? Json()
                                    : Json(fmt::format("2024-0{}-1{} 10:20:30", 1 + random() % 9, random() % 10)));
        row.emplace_back(chance(50));
        row.emplace_back(chance(10) ? Json() : Json(std::ldexp(static_cast<double>(random() % 1'000'000), -13)));
        answer.rows.push_back(std::move(row));
    }
    return answer;
}

std::string write_with_ours(const Answer &answer, const ResultRows &rows) {
    std::string out;
    JsonWriter writer(out);
    writer.begin_object().key("columns").begin_array();
    for (const auto &column : answer.columns) writer.string(column);
    writer.end_array().key("rows");
    write_json(writer, rows);
    writer.key("rows_affected").unsigned_integer(answer.rows_affected);
    writer.key("execution_time_ms").unsigned_integer(answer.execution_time_ms);
    writer.key("is_select").boolean(answer.is_select);
    writer.end_object();
    return out;
}

OrderedJson build_ordered(const Answer &answer) {
    OrderedJson rows = OrderedJson::array();
    for (const auto &row : answer.rows) {
        OrderedJson cells = OrderedJson::array();
        for (const auto &cell : row) cells.push_back(OrderedJson(cell));
        rows.push_back(std::move(cells));
    }
    OrderedJson document = OrderedJson::object();
    document["columns"] = answer.columns;
    document["rows"] = std::move(rows);
    document["rows_affected"] = answer.rows_affected;
    document["execution_time_ms"] = answer.execution_time_ms;
    document["is_select"] = answer.is_select;
    return document;
}

struct Timing : morvex::bench::Samples {
    std::string text;  // the last repetition's output, kept for the comparison
};

template <class Write>
void time_once(Timing &timing, Write &write) {
    const auto start = std::chrono::steady_clock::now();
    std::string text = write();
    const auto stop = std::chrono::steady_clock::now();
    timing.ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
    timing.text = std::move(text);  // frees the previous run's text outside the timed span
}

// The two sides take turns, each going first half the time, so that the allocator's state (how much
// freed memory it holds back for the next big string) favours neither.
template <class Ours, class Peer>
std::pair<Timing, Timing> time_both(Ours &&ours, Peer &&peer) {
    Timing ours_timing, peer_timing;
    for (int i = 0; i < kRepetitions; ++i) {
        if (i % 2 == 0) {
            time_once(ours_timing, ours);
            time_once(peer_timing, peer);
        } else {
            time_once(peer_timing, peer);
            time_once(ours_timing, ours);
        }
    }
    return {std::move(ours_timing), std::move(peer_timing)};
}

}  // namespace

int main() {
    const Answer answer = make_answer();
    // The cells as a driver appends them, rules applied (the texts beyond 2^53 are texts already).
    const ResultRows rows = ResultRows::from_json(answer.rows);
    const OrderedJson document = build_ordered(answer);

    const auto [ours, peer] = time_both([&] { return write_with_ours(answer, rows); }, [&] { return document.dump(); });

    const bool same = Json::parse(ours.text) == Json::parse(peer.text);
    std::printf("json answer %zu rows x %zu columns (%.1f MB), best of %d: ResultRows written %.2f ms (median %.2f), "
                "ordered_json::dump %.2f ms (median %.2f): ours is %.2fx faster; outputs %s\n",
                answer.rows.size(), answer.columns.size(), static_cast<double>(ours.text.size()) / 1e6, kRepetitions,
                ours.best(), ours.median(), peer.best(), peer.median(), peer.best() / ours.best(),
                same ? "match" : "differ");
    return 0;
}
