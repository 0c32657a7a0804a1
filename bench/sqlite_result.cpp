// Times a 50,000-row SQLite query answered by the real test host over HTTP (request sent to whole
// answer received) against `sqlite3 -json` writing the same rows into a pipe, and checks that both
// give the same rows wherever the two programs' cell rules agree. Prints the ratio and the host's
// peak resident memory.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "child_process.hpp"
#include "host_query.hpp"
#include "result_table.hpp"
#include "row_comparison.hpp"
#include "samples.hpp"
#include "scratch_directory.hpp"

namespace {

using namespace morvex::bench;
using Json = nlohmann::json;

void check(int rc, sqlite3 *db, const char *what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE) throw std::runtime_error(fmt::format("{}: {}", what, sqlite3_errmsg(db)));
}

// Rows of the kinds an ordinary table holds: identifiers, some beyond 2^53; prices; short codes;
// long descriptions with some non-ASCII and some characters JSON escapes; a small blob; a boolean
// flag; nulls scattered through.
void create_database(const std::string &path) {
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + path);
    check(sqlite3_exec(db,
                       "CREATE TABLE t (id INTEGER PRIMARY KEY, account_id INTEGER, price REAL, code TEXT, "
                       "description TEXT, city TEXT, note TEXT, payload BLOB, deleted_at TEXT, active BOOLEAN);"
                       "BEGIN",
                       nullptr, nullptr, nullptr),
          db, "schema");
    sqlite3_stmt *insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr), db, "insert");

    std::mt19937_64 random(20240517);
    auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
    const char *const cities[] = {"Zürich", "São Paulo", "Kraków", "東京", "Москва", "Αθήνα", "München", "Reykjavík"};
    const char *const words[] = {"alpha", "order", "shipped", "pending", "refund", "customer", "warehouse", "priority"};
    for (int i = 0; i < result_rows; ++i) {
        sqlite3_bind_int64(insert, 1, i + 1);
        if (chance(30)) {
            sqlite3_bind_int64(insert, 2,
                               static_cast<sqlite3_int64>((std::uint64_t{1} << 53) + random() % 1'000'000'000'000ULL));
        } else if (chance(5)) {
            sqlite3_bind_int64(insert, 2, -static_cast<sqlite3_int64>(random() % 10'000'000));
        } else {
            sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(random() % 10'000'000));
        }
        if (chance(10)) {
            sqlite3_bind_null(insert, 3);
        } else {
            sqlite3_bind_double(insert, 3, static_cast<double>(random() % 1'000'000) / 100.0 + 0.001 * (i % 7));
        }
        const std::string code = fmt::format("C-{:05}", random() % 100'000);
        sqlite3_bind_text(insert, 4, code.c_str(), -1, SQLITE_TRANSIENT);
        std::string description;
        const std::size_t length = 200 + random() % 200;
        while (description.size() < length) {
            if (!description.empty()) description += ' ';
            if (chance(3)) {
                description += cities[random() % std::size(cities)];
            } else if (chance(2)) {
                description += "\"quoted\"\\path\n";
            } else {
                description += words[random() % std::size(words)];
            }
        }
        sqlite3_bind_text(insert, 5, description.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 6, cities[random() % std::size(cities)], -1, SQLITE_STATIC);
        if (chance(20)) {
            sqlite3_bind_null(insert, 7);
        } else {
            const std::string note = chance(20) ? "said \"hi\"\tthen left" : "ok";
            sqlite3_bind_text(insert, 7, note.c_str(), -1, SQLITE_TRANSIENT);
        }
        // Bytes below 0x80 only: sqlite3 writes a blob's bytes into a JSON string as they are, and
        // other bytes would make its output invalid UTF-8.
        std::string payload(4 + random() % 12, '\0');
        for (auto &byte : payload) byte = static_cast<char>(random() % 0x80);
        sqlite3_bind_blob(insert, 8, payload.data(), static_cast<int>(payload.size()), SQLITE_TRANSIENT);
        if (chance(70)) {
            sqlite3_bind_null(insert, 9);
        } else {
            const std::string date = fmt::format("2024-0{}-1{} 10:20:30", 1 + random() % 9, random() % 10);
            sqlite3_bind_text(insert, 9, date.c_str(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(insert, 10, chance(50) ? 1 : 0);
        check(sqlite3_step(insert), db, "insert row");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

// `sqlite3 -json <file> <query>` with its output on a pipe; answers the output when asked to keep
// it, otherwise reads and drops it.
std::string run_sqlite3(const std::string &file, bool keep) {
    try {
        return run_program({"sqlite3", "-json", file, result_query}, keep);
    } catch (const std::runtime_error &) {
        throw std::runtime_error("sqlite3 did not run (Debian package sqlite3)");
    }
}

std::string hex_of(const std::string &bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : bytes) {
        out.push_back(digits[byte >> 4]);
        out.push_back(digits[byte & 0x0F]);
    }
    return out;
}

// Which of the two programs' cell rules explains a difference, or empty when none does.
std::string rule_between(const Json &ours, const Json &theirs) {
    if (theirs.is_number_integer() && ours.is_string() && ours.get<std::string>() == theirs.dump())
        return "integers beyond 2^53 as text";
    if (theirs.is_number_integer() && ours.is_boolean() && theirs.get<std::int64_t>() == (ours.get<bool>() ? 1 : 0))
        return "BOOLEAN 0/1 as false/true";
    if (theirs.is_string() && ours.is_string() &&
        ours.get<std::string>() == "X'" + hex_of(theirs.get<std::string>()) + "'")
        return "blobs as X'..' hex";
    return {};
}

}  // namespace

int main() try {
    const ScratchDirectory directory("morvex-bench");
    const std::string file = directory.file("rows.db");
    create_database(file);
    const Json config{{"db_type", "sqlite"}, {"host", ""},       {"port", 0},   {"user", ""},
                      {"password", ""},      {"database", file}, {"ssl", false}};
    HostQuery host(config, result_query);

    Samples ours, peer;
    std::string answer;
    std::string first_peak;
    take_turns(
        repetitions, [&] { answer = timed(ours, [&] { return host.answer(); }); },
        [&] { timed(peer, [&] { return run_sqlite3(file, false); }); },
        [&](int round) {
            if (round == 0) first_peak = peak_resident_memory(host.pid());
        });
    const std::string peak = peak_resident_memory(host.pid());

    const Json parsed = Json::parse(answer);
    const Json theirs = Json::parse(run_sqlite3(file, true));
    std::printf("sqlite result %d rows x %zu columns (answer %.1f MB), best of %d: test host %.1f ms (median %.1f), "
                "sqlite3 -json %.1f ms (median %.1f): ratio ours/sqlite3 %.2f; host peak RSS %s after the first "
                "answer, %s after all\n",
                result_rows, result_columns.size(), static_cast<double>(answer.size()) / 1e6, repetitions, ours.best(),
                ours.median(), peer.best(), peer.median(), ours.best() / peer.best(), first_peak.c_str(), peak.c_str());
    const bool same = parsed.at("columns") == Json(result_columns) &&
                      compare_rows(parsed.at("rows"), theirs, result_columns, "sqlite3", rule_between);
    std::printf("rows %s\n", same ? "match where the rules agree" : "DIFFER");
    return same ? 0 : 1;
} catch (const std::exception &failure) {
    std::fprintf(stderr, "bench_sqlite_result: %s\n", failure.what());
    return 1;
}
