// Bench: a 50,000 × 10 SQLite result in the query console of the real window (WebKitGTK, driven by
// WebKitWebDriver), from Ctrl+Enter to its first rows painted, part by part: the median over several
// runs and each run's figures. It asserts nothing. Build the program and the bench in Release:
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   ninja -C build-release morvex bench_result_window
//   xvfb-run -a -s '-screen 0 1920x1200x24' build-release/bench/bench_result_window [runs [program]]
// Parts, in ms after the key press: answered (the console shows the run ended: its loading bar
// goes, in the same update that hands the grid the result), rows in DOM (the grid has drawn its first row's cells) and
// painted (the frame after that); then, apart, bridge: the same statement sent through the bridge
// alone, from the call to the decoded answer (the engine reports no timing of the app's scheme). A
// second argument names another build of the program to measure in place of this one. Each run
// shows a different first row (the sort direction is flipped in the file between runs), so the rows
// drawn are always the new result's. After each run `sqlite3 -json` prints the same rows into a pipe,
// and the last line is painted's median against that peer's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "webdriver_session.hpp"

namespace {

using morvex::shell_smoke::WebDriverSession;
using nlohmann::json;

constexpr int rows = 50'000;

// The table of the browser bench (web/tests/browser/bench/resultFirstRows.bench.ts), and a one-row
// table whose sign orders it.
const std::string table_script = R"SQL(
  CREATE TABLE big (id INTEGER PRIMARY KEY, name TEXT, amount REAL, qty INTEGER, created TEXT,
                    note TEXT, flag INTEGER, code TEXT, price REAL, comment TEXT);
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000)
  INSERT INTO big SELECT i, 'customer name number ' || i || ' of the bench table', i * 1.25, i % 97,
    date('2026-01-01', '+' || (i % 365) || ' days') || ' 12:34:56.789', CASE WHEN i % 3 = 0 THEN NULL ELSE
    'a note of a few words on row ' || i || ' that some rows lack' END, i % 2, printf('CODE-%08d-%s', i, hex(randomblob(8))),
    round(i * 0.37, 2), 'a longer comment text of some length for row ' || i || ', to make each row of the answer about as ' ||
    'wide as the rows of a real table of ten columns, with addresses, descriptions and the like in it' FROM n;
  CREATE TABLE direction (sign INTEGER);
  INSERT INTO direction VALUES (1);
)SQL";
const std::string query = "SELECT * FROM big ORDER BY id * (SELECT sign FROM direction)";

const char *prelude = R"JS(const done = arguments[arguments.length - 1];
const invoke = (command, args) => window.__MORVEX_SHELL__.invoke(command, args);
const until = async (check) => { while (!check()) await new Promise((resolve) => setTimeout(resolve, 20)); };
)JS";

json run_async(WebDriverSession &session, const std::string &body, const json &args = json::array()) {
    const auto answer = session.execute_async(std::string(prelude) + "(async () => {\n" + body +
                                                  "\n})().catch((failure) => done({ threw: String(failure) }));",
                                              args);
    if (answer.is_object() && answer.contains("threw")) throw std::runtime_error(answer.at("threw").get<std::string>());
    return answer;
}

// One run: the file's order flipped to `sign`, then Ctrl+Enter in the editor and the marks of the page.
json measured_run(WebDriverSession &session, int sign) {
    return run_async(session, R"JS(
        const [sign, firstId] = arguments;
        await invoke('execute_query', { request: { connection_id: 'bench', database: 'main', sql: `UPDATE direction SET sign = ${sign}` } });
        performance.clearResourceTimings();
        const marks = {};
        const cell = () => document.querySelector('.result-grid-body .ag-row[row-index="0"] [col-id="c0"]');
        const painted = new Promise((resolve) => {
          const observer = new MutationObserver(() => {
            if (marks.answered === undefined && marks.pressed !== undefined && !document.querySelector('.query-loading-bar') && marks.barSeen) marks.answered = performance.now();
            if (document.querySelector('.query-loading-bar')) marks.barSeen = true;
            if (cell()?.textContent !== firstId) return;
            observer.disconnect();
            marks.inDom = performance.now();
            requestAnimationFrame(() => setTimeout(() => resolve((marks.painted = performance.now())), 0));
          });
          observer.observe(document.body, { childList: true, subtree: true, characterData: true });
        });
        const editor = document.querySelector('.query-editor-zoom textarea');
        editor.focus();
        marks.pressed = performance.now();
        editor.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', keyCode: 13, ctrlKey: true, bubbles: true, cancelable: true }));
        await painted;
        await new Promise((resolve) => setTimeout(resolve, 2000));
        // The same statement through the bridge alone: request to decoded answer, nothing drawn.
        const asked = performance.now();
        await invoke('execute_query', { request: { connection_id: 'bench', database: 'main', sql: arguments[2] } });
        done({ bridge: performance.now() - asked, answered: marks.answered - marks.pressed, inDom: marks.inDom - marks.pressed, painted: marks.painted - marks.pressed });
    )JS",
                     json::array({sign, sign > 0 ? "1" : std::to_string(rows), query}));
}

// The peer: the engine's own client printing the same query's rows as JSON, read to the end.
double sqlite_json_ms(const std::string &file) {
    const auto started = std::chrono::steady_clock::now();
    morvex::bench::run_program({"sqlite3", "-json", file, query}, false);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 7;
    const auto scratch = std::filesystem::temp_directory_path() / ("morvex-result-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch / "home");
    try {
        const auto file = (scratch / "big.db").string();
        morvex::bench::run_program({"sqlite3", file, table_script}, false);
        WebDriverSession session(
            argc > 2 ? argv[2] : MORVEX_PROGRAM_PATH,
            {{"HOME", (scratch / "home").string()}, {"MORVEX_WEBVIEW_DATA_DIR", (scratch / "webview").string()}},
            scratch / "webdriver.log");
        session.set_script_timeout(120'000);
        // The connection saved and opened, a query tab on it with the query as its text, and the page
        // loaded again to show it.
        run_async(session, R"JS(
            const [file, query] = arguments;
            await until(() => document.querySelector('.app-layout'));
            const config = { id: 'bench', name: 'Bench', db_type: 'sqlite', host: '', port: 0, user: '', password: '', database: file,
                             color: '', ssl: false, trust_server_cert: false, group: null, ssh_enabled: false, ssh_host: '', ssh_port: 22,
                             ssh_user: '', ssh_password: '', ssh_key_path: '', ssh_auth_method: 'password', ssh_prompt_passphrase: false };
            await invoke('save_connection', { config });
            await invoke('connect', { config });
            const tab = { id: 'q1', type: 'query', title: 'Query - bench', connectionId: 'bench', connectionColor: '', database: 'main', schema: '' };
            sessionStorage.setItem('morvex-open-tabs', JSON.stringify({ tabs: [tab], activeTabId: 'q1' }));
            sessionStorage.setItem('morvex-query-sql:q1', query);
            done(true);
        )JS",
                  json::array({file, query}));
        session.execute("setTimeout(() => location.reload(), 0);");
        // A script that began before the reload ends with the page it ran in; the next one waits.
        for (int attempt = 0;; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            try {
                run_async(session,
                          "await until(() => document.querySelector('.query-editor-zoom textarea')); done(true);");
                break;
            } catch (const std::exception &) {
                if (attempt == 20) throw;
            }
        }

        measured_run(session, -1);  // loads the grid's code and warms the engine; not counted
        std::map<std::string, std::vector<double>> parts;
        for (int run = 0; run < runs; ++run) {
            const auto marks = measured_run(session, run % 2 == 0 ? 1 : -1);
            parts["bridge"].push_back(marks.at("bridge").get<double>());
            parts["answered"].push_back(marks.at("answered").get<double>());
            parts["inDom"].push_back(marks.at("inDom").get<double>());
            parts["painted"].push_back(marks.at("painted").get<double>());
            parts["sqlite3 -json"].push_back(sqlite_json_ms(file));
        }
        std::printf("real window: %d rows × 10 columns, %d runs (ms after Ctrl+Enter; median, then each run)\n", rows,
                    runs);
        for (const char *name : {"answered", "inDom", "painted", "bridge", "sqlite3 -json"}) {
            std::printf("  %-13s %6.0f  ", name, median(parts[name]));
            for (const double value : parts[name]) std::printf(" %.0f", value);
            std::printf("\n");
        }
        std::printf("  painted / sqlite3 -json: %.2f\n", median(parts["painted"]) / median(parts["sqlite3 -json"]));
        session.end();
    } catch (const std::exception &failure) {
        std::fprintf(stderr, "bench_result_window: %s\n", failure.what());
        std::filesystem::remove_all(scratch);
        return 1;
    }
    std::filesystem::remove_all(scratch);
    return 0;
}
