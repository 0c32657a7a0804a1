// The real window under Xvfb, driven through WebKitWebDriver: the page comes over the application's
// scheme under its content-security policy, the window shows itself, commands and bodies up to the
// largest import cross the bridge (from the shell object only, whatever body a page script sends),
// the X window is exactly the page with resize edges and the application icon, a backend event
// reaches the page, the page cannot leave its origin, its storage persists (also an edit made just
// before the window closes), a stored light theme
// starts without a dark frame, a crashed web process gives way to the page loaded again, the
// editor's own cancellations stay handled, and without a display the program stops with status 101.
// Invariant: every check runs against the built program; nothing here links it.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/program_run.hpp"
#include "platform/test_files.hpp"
#include "webdriver_session.hpp"
#include "x11_window.hpp"

namespace morvex::shell_smoke {
namespace {

const std::filesystem::path program = MORVEX_PROGRAM_PATH;
const std::filesystem::path artifacts = MORVEX_SMOKE_ARTIFACT_DIR;
const std::filesystem::path icon_directory = MORVEX_ICON_DIR;
constexpr const char *test_event = "smoke-event";
// The WM_CLASS instance of the program's windows: its application identifier.
constexpr const char *program_instance = "com.morvex.app";

// True once `condition` holds, false if it still does not after 5 s (a hang guard, not a goal).
bool eventually(const std::function<bool()> &condition) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// An image's pixels as _NET_WM_ICON carries them: ARGB, not premultiplied.
std::vector<std::uint32_t> argb_pixels(const std::filesystem::path &png) {
    GdkPixbuf *image = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (image == nullptr || !gdk_pixbuf_get_has_alpha(image) || gdk_pixbuf_get_n_channels(image) != 4) {
        if (image != nullptr) g_object_unref(image);
        return {};
    }
    std::vector<std::uint32_t> pixels;
    const guchar *rows = gdk_pixbuf_read_pixels(image);
    for (int y = 0; y < gdk_pixbuf_get_height(image); ++y) {
        const guchar *pixel = rows + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(image);
        for (int x = 0; x < gdk_pixbuf_get_width(image); ++x, pixel += 4) {
            pixels.push_back(std::uint32_t{pixel[3]} << 24 | std::uint32_t{pixel[0]} << 16 |
                             std::uint32_t{pixel[1]} << 8 | pixel[2]);
        }
    }
    g_object_unref(image);
    return pixels;
}

// The web processes of the program in `group`: WebKitWebProcess (15 characters of it in the
// kernel's process name) under the driver's process group.
std::vector<pid_t> web_processes(pid_t group) {
    std::vector<pid_t> found;
    for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto open = line.find('(');
        const auto close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (line.substr(open + 1, close - open - 1) != "WebKitWebProces") continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        pid_t process_group = 0;
        if (rest >> state >> parent >> process_group && process_group == group) found.push_back(std::stoi(name));
    }
    return found;
}

// Resolves after the tasks the page queued so far (policy-violation events among them) have run.
constexpr const char *settle =
    "const settle = () => new Promise((resolve) => setTimeout(() => setTimeout(resolve, 0), 0));\n";

class ShellSmoke : public ::testing::Test {
protected:
    void SetUp() override { session_ = start_session(); }

    std::unique_ptr<WebDriverSession> start_session() {
        const std::map<std::string, std::string> environment = {
            {"HOME", (scratch_ / "home").string()},
            {"MORVEX_WEBVIEW_DATA_DIR", (scratch_ / "webview").string()},
            {"MORVEX_TEST_EVENT", test_event},
        };
        return std::make_unique<WebDriverSession>(program, environment, scratch_ / "webdriver.log");
    }

    // The value the script passes to `done` (the last argument), after `settle` is defined; `args`
    // come before it.
    json run_async(const std::string &body, const json &args = json::array()) {
        return session_->execute_async(std::string("const done = arguments[arguments.length - 1];\n") + settle +
                                           "(async () => {\n" + body +
                                           "\n})().catch((failure) => done({ threw: String(failure) }));",
                                       args);
    }

    void wait_until_shown() {
        run_async(R"JS(
        while (document.visibilityState !== 'visible') {
          await new Promise((resolve) => document.addEventListener('visibilitychange', resolve, { once: true }));
        }
        done(true);
    )JS");
    }

    json page_size() { return session_->execute("return [window.innerWidth, window.innerHeight];"); }

    testing::TempDir scratch_;
    std::unique_ptr<WebDriverSession> session_;
};

TEST_F(ShellSmoke, WindowIsShownOnceThePageHasLaidOut) {
    const auto visible = run_async(R"JS(
        while (document.visibilityState !== 'visible') {
          await new Promise((resolve) => document.addEventListener('visibilitychange', resolve, { once: true }));
        }
        done({ visible: true, root: document.getElementById('root') !== null,
               showAgain: await window.__MORVEX_SHELL__.window.show() });
    )JS");
    EXPECT_EQ(visible, json({{"visible", true}, {"root", true}, {"showAgain", nullptr}})) << visible.dump();
    const auto rect = session_->window_rect();
    EXPECT_EQ(rect.at("width"), 1400) << rect.dump();
    EXPECT_EQ(rect.at("height"), 900) << rect.dump();
}

TEST_F(ShellSmoke, PageComesOverTheAppSchemeUnderItsPolicyWithoutViolations) {
    // The load happened before the session could listen, so every script and style sheet of the
    // document is inserted again: each passes the same policy checks as at load.
    const auto loaded = run_async(R"JS(
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective + ' ' + e.blockedURI));
        const response = await fetch('/index.html');
        const originals = [...document.querySelectorAll('script, link[rel="stylesheet"]')];
        for (const original of originals) {
          const copy = document.createElement(original.tagName);
          for (const attribute of original.attributes) copy.setAttribute(attribute.name, attribute.value);
          copy.textContent = original.textContent;
          document.head.appendChild(copy);
        }
        await settle();
        done({ href: location.href, status: response.status, type: response.headers.get('Content-Type'),
               policy: response.headers.get('Content-Security-Policy'), violations,
               inlineScripts: originals.filter((e) => e.tagName === 'SCRIPT' && !e.src).length,
               moduleScripts: originals.filter((e) => e.type === 'module').length,
               missing: (await fetch('/no/such/file.js')).status });
    )JS");
    ASSERT_FALSE(loaded.contains("threw")) << loaded.dump();
    EXPECT_TRUE(loaded.at("href").get<std::string>().starts_with("morvex://localhost/")) << loaded.dump();
    EXPECT_EQ(loaded.at("status"), 200);
    EXPECT_TRUE(loaded.at("type").get<std::string>().starts_with("text/html")) << loaded.dump();
    const auto policy = loaded.at("policy").get<std::string>();
    EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos) << policy;
    EXPECT_NE(policy.find("style-src 'self' 'unsafe-inline';"), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src 'self' ipc: morvex://localhost;"), std::string::npos) << policy;
    EXPECT_EQ(loaded.at("violations"), json::array()) << loaded.dump();
    EXPECT_GE(loaded.at("inlineScripts"), 1) << "the boot script's hash is not exercised";
    EXPECT_GE(loaded.at("moduleScripts"), 1);
    EXPECT_EQ(loaded.at("missing"), 404);
}

TEST_F(ShellSmoke, ScriptInsertedAtRunTimeIsRefusedWhileInsertedStylesApply) {
    const auto outcome = run_async(R"JS(
        const violations = [];
        document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
        const script = document.createElement('script');
        script.textContent = 'window.__x = 1';
        document.body.appendChild(script);
        const style = document.createElement('style');
        style.textContent = '#root { outline: 3px solid rgb(1, 2, 3); }';
        document.head.appendChild(style);
        document.body.style.borderTopColor = 'rgb(4, 5, 6)';
        await settle();
        done({ ran: window.__x === 1, violations,
               styleElement: getComputedStyle(document.getElementById('root')).outlineColor,
               styleAttribute: getComputedStyle(document.body).borderTopColor });
    )JS");
    EXPECT_EQ(outcome.at("ran"), false) << outcome.dump();
    ASSERT_EQ(outcome.at("violations").size(), 1u) << outcome.dump();
    EXPECT_TRUE(outcome.at("violations")[0].get<std::string>().starts_with("script-src")) << outcome.dump();
    EXPECT_EQ(outcome.at("styleElement"), "rgb(1, 2, 3)");
    EXPECT_EQ(outcome.at("styleAttribute"), "rgb(4, 5, 6)");
}

TEST_F(ShellSmoke, CommandsRoundTripThroughTheBridge) {
    const auto answers = run_async(R"JS(
        const call = (command, args) => window.__MORVEX_SHELL__.invoke(command, args).then(
          (value) => ({ value }), (error) => ({ error }));
        done({
          usage: await call('get_app_resource_usage'),
          usageWithBytes: await call('get_app_resource_usage', new Uint8Array([80, 75, 3, 4])),
          unknown: await call('nonexistent', {}),
          trailingSpace: await call('list_tables ', {}),
          missingKey: await call('list_databases', {}),
          closedConnection: await call('list_databases', { connectionId: 'c1' }),
          written: await window.__MORVEX_SHELL__.invokeWritten('list_databases', new TextEncoder().encode('{"connectionId":"c1"}'))
            .then((value) => ({ value }), (error) => ({ error })),
        });
    )JS");
    ASSERT_TRUE(answers.at("usage").contains("value")) << answers.dump();
    EXPECT_GT(answers.at("usage").at("value").at("memory_mb").get<double>(), 0.0) << answers.dump();
    EXPECT_TRUE(answers.at("usageWithBytes").contains("value")) << answers.dump();
    const std::map<std::string, std::string> refusals = {
        {"unknown", "Command nonexistent not found"},
        {"trailingSpace", "Command list_tables  not found"},
        {"missingKey",
         "invalid args `connectionId` for command `list_databases`: command list_databases missing required key connectionId"},
        {"closedConnection", "Connection 'c1' not found"},
        {"written", "Connection 'c1' not found"},
    };
    for (const auto &[label, text] : refusals) EXPECT_EQ(answers.at(label), json({{"error", text}})) << label;
}

TEST_F(ShellSmoke, TwentyMegabyteBodiesArriveWhole) {
    const auto answers = run_async(R"JS(
        const size = 20 * 1024 * 1024 + 1;
        const bytes = await window.__MORVEX_SHELL__.invoke('list_databases', new Uint8Array(size)).then(
          (value) => ({ value }), (error) => ({ error }));
        // A text argument comes back inside the refusal, so its length shows the body arrived whole.
        const text = await window.__MORVEX_SHELL__.invoke('list_databases', { connectionId: 'x'.repeat(size) }).then(
          (value) => ({ value }), (error) => ({ length: error.length, head: error.slice(0, 13), tail: error.slice(-12) }));
        done({ bytes, text });
    )JS");
    EXPECT_EQ(answers.at("bytes"),
              json({{"error", "invalid args `connectionId` for command `list_databases`: command list_databases "
                              "expected a value for key connectionId but the IPC call used a bytes payload"}}));
    const std::size_t size = 20 * 1024 * 1024 + 1;
    EXPECT_EQ(answers.at("text"), json({{"length", size + std::string("Connection '' not found").size()},
                                        {"head", "Connection 'x"},
                                        {"tail", "x' not found"}}));
}

// Every body a script of the page can hand the engine, sent past the shell object: the engine cannot
// read a Blob in the window's process, so the bridge refuses such calls before touching the body.
TEST_F(ShellSmoke, BridgeCallsAroundTheShellObjectAreRefusedWhateverTheirBody) {
    const auto outcomes = run_async(R"JS(
        const withBlob = new FormData();
        withBlob.append('args', new Blob(['{}']));
        const withText = new FormData();
        withText.append('args', '{}');
        const bodies = {
          blob: new Blob(['{}']), emptyBlob: new Blob([]), typedBlob: new Blob(['{}'], { type: 'application/json' }),
          file: new File(['{}'], 'args.json'), emptyFile: new File([], 'empty.json'), formWithBlob: withBlob,
          formWithText: withText, params: new URLSearchParams('connectionId=c1'), buffer: new ArrayBuffer(2),
          bytes: new TextEncoder().encode('{}'), view: new DataView(new ArrayBuffer(2)), text: '{}', none: undefined,
        };
        const outcomes = {};
        for (const [label, body] of Object.entries(bodies)) {
          const response = await fetch('/ipc/list_databases', { method: 'POST', body });
          outcomes[label] = [response.status, await response.text()];
        }
        const forged = await fetch('/ipc/list_databases', {
          method: 'POST', headers: { 'X-Morvex-Bridge': '0'.repeat(32) }, body: new Blob(['{}']),
        });
        outcomes.forgedCredential = [forged.status, await forged.text()];
        outcomes.xhrBlob = await new Promise((resolve) => {
          const request = new XMLHttpRequest();
          request.open('POST', '/ipc/list_databases');
          request.onloadend = () => resolve([request.status, request.responseText]);
          request.send(new Blob(['{}']));
        });
        outcomes.stream = await fetch('/ipc/list_databases', {
          method: 'POST', duplex: 'half', body: new ReadableStream({ pull: (c) => c.close() }),
        }).then((response) => response.status, (failure) => failure.name);
        outcomes.afterwards = await window.__MORVEX_SHELL__.invoke('list_databases', { connectionId: 'c1' }).catch(String);
        done(outcomes);
    )JS");
    ASSERT_FALSE(outcomes.contains("threw")) << outcomes.dump();
    const json refused = {
        403, "Forbidden: the command bridge serves only calls made through window.__MORVEX_SHELL__.invoke"};
    for (const char *label : {"blob", "emptyBlob", "typedBlob", "file", "emptyFile", "formWithBlob", "formWithText",
                              "params", "buffer", "bytes", "view", "text", "none", "forgedCredential", "xhrBlob"}) {
        EXPECT_EQ(outcomes.at(label), refused) << label;
    }
    EXPECT_EQ(outcomes.at("stream"), "NotSupportedError") << "the engine itself refuses a streamed upload";
    EXPECT_EQ(outcomes.at("afterwards"), "Connection 'c1' not found");
}

// A page that replaces what the shell object would look up at call time cannot make it send a Blob,
// and a page's getters on Object.prototype never see what it sends (the credential among it).
TEST_F(ShellSmoke, ShellObjectSendsTextOrBytesWhateverThePageReplaces) {
    const auto outcome = run_async(R"JS(
        const call = (args) => window.__MORVEX_SHELL__.invoke('list_databases', args).then((value) => ({ value }), String);
        const originals = { stringify: JSON.stringify, isView: ArrayBuffer.isView, fetch: window.fetch };
        JSON.stringify = () => new Blob(['{}']);
        ArrayBuffer.isView = () => true;
        Object.defineProperty(Uint8Array, Symbol.hasInstance, { configurable: true, value: () => true });
        window.fetch = () => Promise.reject('the page fetch was used');
        const replaced = {
          blob: await call(new Blob(['{"connectionId":"c1"}'])),
          writtenBlob: await window.__MORVEX_SHELL__.invokeWritten('list_databases', new Blob(['{"connectionId":"c1"}'])).catch(String),
          object: await call({ connectionId: 'c1' }),
          bytes: await call(new TextEncoder().encode('{}')),
        };
        JSON.stringify = originals.stringify;
        ArrayBuffer.isView = originals.isView;
        window.fetch = originals.fetch;
        delete Uint8Array[Symbol.hasInstance];

        // The engine reads a call's request options while the call starts; the getters are removed before
        // awaiting it, so the interface's own work meanwhile is not counted.
        const seen = [];
        const requestInitKeys = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method',
                                 'mode', 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window'];
        for (const key of requestInitKeys) {
          Object.defineProperty(Object.prototype, key, {
            configurable: true, get() { seen.push(key); }, set(value) { seen.push(key); },
          });
        }
        const pending = call({ connectionId: 'c1' });
        for (const key of requestInitKeys) delete Object.prototype[key];
        const watched = await pending;
        done({ replaced, watched, seen });
    )JS");
    ASSERT_FALSE(outcome.contains("threw")) << outcome.dump();
    EXPECT_EQ(outcome.at("replaced"),
              json({{"blob", "invalid args `connectionId` for command `list_databases`: command list_databases missing "
                             "required key connectionId"},
                    {"object", "Connection 'c1' not found"},
                    {"writtenBlob", "The written arguments of a command must be bytes"},
                    {"bytes", "invalid args `connectionId` for command `list_databases`: command list_databases "
                              "expected a value for key connectionId but the IPC call used a bytes payload"}}));
    EXPECT_EQ(outcome.at("watched"), "Connection 'c1' not found");
    EXPECT_EQ(outcome.at("seen"), json::array()) << "a page's getter saw the request";
}

// The largest import the import dialog accepts is a 100 MiB CSV file sent as one `import_data` call.
// Its JSON is largest for a file of control characters: each becomes a six-byte escape ("\u0001").
// The body here has that size, carried by one long value the bridge parses cheaply.
TEST_F(ShellSmoke, LargestAcceptedImportCrossesTheBridgeAndLargerBodiesAreRefused) {
    // Hundreds of megabytes are built, copied and parsed, slowly under the sanitizers; a hang guard
    // below the HTTP client's own.
    session_->set_script_timeout(140'000);
    const auto answers = run_async(R"JS(
        const csvLimit = 100 * 1024 * 1024;
        const field = csvLimit - 'c0\n'.length;
        const request = { connection_id: 'not-open', database: 'main', schema: 'main', table: 'imported', columns: ['c0'] };
        const asDialogSends = JSON.stringify({ request: { ...request, rows: [['']] } }).length + field * '\\u0001'.length;
        const bare = JSON.stringify({ request: { ...request, rows: [['']] } }).length;
        const call = (args) => window.__MORVEX_SHELL__.invoke('import_data', args).then((value) => ({ value }), String);
        const largest = await call({ request: { ...request, rows: [['a'.repeat(asDialogSends - bare)]] } });
        const cap = 616 * 1024 * 1024;
        const beyond = await call(new Uint8Array(cap + 1));
        done({ size: asDialogSends, largest, beyond });
    )JS");
    ASSERT_FALSE(answers.contains("threw")) << answers.dump();
    EXPECT_GT(answers.at("size").get<double>(), 599.0 * 1024 * 1024) << answers.dump();
    EXPECT_EQ(answers.at("largest"), "Connection 'not-open' not found");
    EXPECT_EQ(answers.at("beyond"), "Request body too large");
}

// No frame of the desktop's: the X window is exactly the page's 1400 by 900 pixels (no title bar, no
// margin), and a press on the page's border resizes it as a frame would, a press inside does not.
TEST_F(ShellSmoke, WindowIsExactlyThePageAndResizesFromItsBorder) {
    wait_until_shown();
    ProgramWindow window(program_instance);
    const auto shown = window.geometry();
    EXPECT_EQ(std::pair(shown.width, shown.height), std::pair(1400, 900));
    EXPECT_EQ(page_size(), json({1400, 900}));

    window.drag(700, 450, 820, 500);
    EXPECT_EQ(window.geometry(), shown) << "a press inside the page resized the window";
    // Two pixels inside the right border, then two inside the bottom right corner.
    window.drag(shown.width - 2, 450, shown.width + 118, 450);
    EXPECT_TRUE(eventually([&] { return window.geometry().width == 1520; })) << window.geometry().width;
    window.drag(1518, shown.height - 2, 1418, shown.height + 58);
    EXPECT_TRUE(eventually([&] {
        return std::pair(window.geometry().width, window.geometry().height) == std::pair(1420, 960);
    })) << window.geometry().width
        << "x" << window.geometry().height;
    EXPECT_TRUE(eventually([&] { return page_size() == json({1420, 960}); })) << page_size().dump();
}

TEST_F(ShellSmoke, ApplicationIconIsTheWindowsIcon) {
    wait_until_shown();
    ProgramWindow window(program_instance);
    const auto images = window.icon();
    std::vector<std::pair<int, int>> sizes;
    for (const auto &image : images) sizes.emplace_back(image.width, image.height);
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{32, 32}, {128, 128}, {256, 256}}));
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(images.front().argb, argb_pixels(icon_directory / "32x32.png"));
}

TEST_F(ShellSmoke, BackendEventReachesThePageIntact) {
    const auto received = run_async(R"JS(
        const unlisten = await window.__MORVEX_SHELL__.events.listen('smoke-event', (event) => {
          unlisten();
          done(event);
        });
    )JS");
    ASSERT_TRUE(received.contains("event")) << received.dump();
    EXPECT_EQ(received.at("event"), test_event);
    EXPECT_GE(received.at("payload").at("sequence").get<int>(), 1);
    EXPECT_EQ(received.at("payload").at("text"), "quote \" backslash \\ newline \n separator \u2028 </script>");
}

TEST_F(ShellSmoke, PageCannotLeaveItsOriginOrOpenWindows) {
    const auto page = session_->execute("window.__marker = 'still here'; return location.href;");
    EXPECT_TRUE(session_->execute("return window.open('https://example.com/') === null;").get<bool>());
    // A refused load never completes, so the driver gives up waiting; an allowed one completes at once.
    session_->set_page_load_timeout(3000);
    for (const char *elsewhere : {"about:blank", "https://example.com/", "morvex://other/index.html"}) {
        EXPECT_EQ(session_->navigate(elsewhere), "timeout") << elsewhere;
        EXPECT_EQ(session_->execute("return [location.href, window.__marker];"), json({page, "still here"}))
            << elsewhere;
    }
}

TEST_F(ShellSmoke, LocalStoragePersistsBetweenRuns) {
    session_->execute("localStorage.setItem('morvex-smoke', 'kept');");
    session_->end();
    session_ = start_session();
    EXPECT_EQ(session_->execute("return localStorage.getItem('morvex-smoke');"), "kept");
    EXPECT_TRUE(std::filesystem::exists(scratch_ / "webview"));
    EXPECT_FALSE(std::filesystem::exists(scratch_ / "home" / ".morvex" / "webview"));
}

// What placing a floating element under zoom rests on in this engine, which zooms the root element:
// getBoundingClientRect answers in the page's own pixels (the root element too, so its reported
// width is the window's divided by the zoom), while the pointer's clientX and clientY are window
// pixels. A rectangle must therefore not be divided by the zoom again, unlike a pointer position.
TEST_F(ShellSmoke, ZoomedPageReportsRectanglesInPagePixelsAndThePointerInWindowPixels) {
    wait_until_shown();
    ProgramWindow window(program_instance);
    for (const int zoom : {50, 110, 150, 200}) {
        session_->execute("localStorage.setItem('morvex-zoom', arguments[0]); location.reload();",
                          json::array({std::to_string(zoom)}));
        const auto zoom_style = std::to_string(zoom) + "%";
        ASSERT_TRUE(eventually([&] {
            return session_->execute("return document.documentElement.style.zoom;") == zoom_style &&
                   session_->execute("return document.visibilityState;") == "visible";
        })) << zoom;
        const auto reported = session_->execute(R"JS(
            const marker = document.body.appendChild(document.createElement('div'));
            marker.id = 'zoom-marker';
            marker.style.cssText = 'position: fixed; left: 300px; top: 200px; width: 40px; height: 40px; z-index: 10';
            window.__presses = [];
            window.addEventListener('mousedown', (e) => window.__presses.push([e.clientX, e.clientY, e.target.id]));
            const rect = marker.getBoundingClientRect();
            const root = document.documentElement.getBoundingClientRect();
            const zoom = parseFloat(document.documentElement.style.zoom) / 100;
            return [rect.left, rect.top, rect.width, Math.round(root.width * zoom), innerWidth];
        )JS");
        EXPECT_EQ(reported, json({300, 200, 40, 1400, 1400})) << zoom;
        // The marker's middle, (320, 220) page pixels, is drawn at those times the zoom in the window.
        const int x = 320 * zoom / 100, y = 220 * zoom / 100;
        window.drag(x, y, x, y);
        EXPECT_TRUE(eventually([&] { return session_->execute("return window.__presses.length;") == 1; })) << zoom;
        EXPECT_EQ(session_->execute("return window.__presses[0];"), json({x, y, "zoom-marker"})) << zoom;
    }
}

// Whether a colour reads as light: its perceived brightness in the upper half.
bool is_light(std::uint32_t colour) {
    const auto red = colour >> 16 & 0xFF, green = colour >> 8 & 0xFF, blue = colour & 0xFF;
    return red * 299 + green * 587 + blue * 114 >= 128 * 1000;
}

std::string hex_colours(const std::vector<std::uint32_t> &colours) {
    std::string text;
    for (const auto colour : colours) {
        char hex[9];
        std::snprintf(hex, sizeof hex, "#%06x ", static_cast<unsigned>(colour));
        text += hex;
    }
    return text;
}

// The window and the view start with a dark background, and a hidden view does not render: the page
// hands its background over when it asks to be shown, so a light theme never starts with a dark frame.
TEST_F(ShellSmoke, StoredLightThemeStartsWithoutADarkFrame) {
    session_->execute("localStorage.setItem('morvex-theme', 'solarized-light');");
    session_->end();
    // The closed window goes away with its program, which has then written the storage out.
    ASSERT_TRUE(eventually([] { return !ProgramWindow::any_mapped(program_instance); }));

    constexpr std::uint32_t theme_background = 0xfdf6e3;
    // Until anything draws it, Xvfb shows a new window black; no theme's background is black.
    constexpr std::uint32_t undrawn = 0x000000;
    std::vector<std::uint32_t> shown;
    std::string watch_failure;
    std::thread watcher([&] {
        try {
            ProgramWindow window(program_instance);
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < give_up) {
                const auto colour = window.colour_at(700, 450);
                if (colour != undrawn && (shown.empty() || shown.back() != colour)) shown.push_back(colour);
                if (colour == theme_background) return;
            }
        } catch (const std::exception &failure) {
            watch_failure = failure.what();
        }
    });
    session_ = start_session();
    watcher.join();
    ASSERT_EQ(watch_failure, "");
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), theme_background) << hex_colours(shown);
    for (const auto colour : shown) EXPECT_TRUE(is_light(colour)) << "shown in turn: " << hex_colours(shown);
}

// A setting changed 50 ms before the window closes, well inside its delayed write, is still set when
// the program starts again: the close lets the page write first, whoever asks for it.
TEST_F(ShellSmoke, SettingChangedJustBeforeTheWindowClosesIsKept) {
    struct Closer {
        const char *label;
        std::function<void()> close;
    };
    const std::vector<std::pair<int, Closer>> cases = {
        {17,
         {"the title bar's button",
          [&] {
              try {
                  session_->execute("document.querySelector('.titlebar-btn-close').click();");
              } catch (const std::runtime_error &) {
                  // The window went before the driver could answer; what follows checks the close.
              }
          }}},
        {15, {"the desktop", [&] { ProgramWindow(program_instance).request_close(); }}},
    };
    for (const auto &[size, closer] : cases) {
        wait_until_shown();
        const auto shown = run_async(R"JS(
            const size = arguments[0];
            const appear = async (selector) => {
              for (let tries = 0; !document.querySelector(selector); tries += 1) {
                if (tries === 200) throw `no ${selector}`;
                await new Promise((resolve) => setTimeout(resolve, 25));
              }
              return document.querySelector(selector);
            };
            (await appear('button[aria-label="Settings"]')).click();
            (await appear('[data-testid="preferences-menu-item"]')).click();
            const field = await appear('.preferences-size-input');
            Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(field, String(size));
            field.dispatchEvent(new Event('input', { bubbles: true }));
            await settle();
            done(document.documentElement.style.getPropertyValue('--ui-font-size'));
        )JS",
                                     json::array({size}));
        ASSERT_EQ(shown, std::to_string(size) + "px") << closer.label;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        closer.close();
        ASSERT_TRUE(eventually([] { return !ProgramWindow::any_mapped(program_instance); })) << closer.label;
        session_->end();

        session_ = start_session();
        wait_until_shown();
        EXPECT_EQ(session_->execute("return document.documentElement.style.getPropertyValue('--ui-font-size');"),
                  std::to_string(size) + "px")
            << closer.label;
    }
}

// A page that never answers the close keeps the window only for the shell's bounded moment.
TEST_F(ShellSmoke, WindowClosesEvenWhenThePageNeverAnswers) {
    wait_until_shown();
    // The resolver is kept, so the engine cannot drop the promise as one that will never settle.
    session_->execute(
        "window.__MORVEX_SHELL__.window.beforeClose(() => new Promise((resolve) => { window.__held = resolve; }));");
    ProgramWindow(program_instance).request_close();
    EXPECT_TRUE(eventually([] { return !ProgramWindow::any_mapped(program_instance); }));
}

TEST_F(ShellSmoke, ScreenshotIsSavedAsATestArtifact) {
    wait_until_shown();
    const auto png = session_->screenshot();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto path = artifacts / "shell-smoke-window.png";
    testing::write_bytes(path, png);
    EXPECT_EQ(std::filesystem::file_size(path), png.size());
}

// The driver ends its session with the crashed page, so what the window shows tells: the page's
// own colours (its title bar, its side bar, its main area's text) come back only with the page.
TEST_F(ShellSmoke, PageIsLoadedAgainWhenItsWebProcessCrashes) {
    wait_until_shown();
    ProgramWindow window(program_instance);
    const std::vector<std::pair<int, int>> points = {{700, 12}, {100, 300}, {900, 500}};
    const auto shown = [&] {
        std::vector<std::uint32_t> colours;
        for (const auto &[x, y] : points) colours.push_back(window.colour_at(x, y));
        return colours;
    };
    // Drawn and done fading in: distinct colours that stay the same a moment later.
    std::vector<std::uint32_t> page_colours;
    const auto settled = [&] {
        const auto colours = shown();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        page_colours = shown();
        return colours == page_colours && colours[0] != colours[2] && colours[1] != colours[2];
    };
    ASSERT_TRUE(eventually(settled));
    const auto crashed = web_processes(session_->process_group());
    ASSERT_EQ(crashed.size(), 1u);
    ASSERT_EQ(::kill(crashed.front(), SIGKILL), 0);
    EXPECT_TRUE(eventually([&] { return web_processes(session_->process_group()) != crashed; }));
    const auto drawn_before = page_colours;
    // The page drawn again may differ from the first drawing by a unit in a channel where a point
    // meets a glyph's or an edge's antialiasing; anything more is another picture.
    const auto nearly_the_same = [](const std::vector<std::uint32_t> &a, const std::vector<std::uint32_t> &b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            for (const int shift : {0, 8, 16}) {
                const int difference = static_cast<int>((a[i] >> shift) & 0xff) -
                                       static_cast<int>((b[i] >> shift) & 0xff);
                if (difference < -2 || difference > 2) return false;
            }
        return true;
    };
    EXPECT_TRUE(eventually([&] { return settled() && nearly_the_same(page_colours, drawn_before); }))
        << json(drawn_before).dump() << " became " << json(shown()).dump();
    const auto now = web_processes(session_->process_group());
    ASSERT_EQ(now.size(), 1u);
    EXPECT_NE(now.front(), crashed.front());
}

// In this engine the editor library prepares a clipboard write on every click and key press and
// cancels the one before; those cancellations are its own and must not reach the window unhandled.
TEST_F(ShellSmoke, EditorCancellationsDoNotReachTheWindowUnhandled) {
    wait_until_shown();
    session_->execute(R"JS(
        const tab = { id: 'q1', type: 'query', title: 'Query - main', connectionId: 'c1', connectionColor: '#89b4fa',
                      database: 'main', schema: '' };
        sessionStorage.setItem('morvex-open-tabs', JSON.stringify({ tabs: [tab], activeTabId: 'q1' }));
        setTimeout(() => location.reload(), 0);
    )JS");
    const auto editor_shown = [&] {
        try {
            return session_->execute("return document.querySelector('.monaco-editor textarea') !== null;") == true;
        } catch (const std::runtime_error &) {
            return false;  // the page is being loaded again
        }
    };
    ASSERT_TRUE(eventually(editor_shown));
    const auto unhandled = run_async(R"JS(
        const unhandled = [];
        window.addEventListener('unhandledrejection', (event) => {
          if (!event.defaultPrevented) unhandled.push(String(event.reason));
        });
        const editor = document.querySelector('.monaco-editor textarea');
        for (let press = 0; press < 5; press += 1) {
          editor.dispatchEvent(new MouseEvent('click', { bubbles: true }));
          editor.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'Shift' }));
          await settle();
        }
        await new Promise((resolve) => setTimeout(resolve, 200));
        done(unhandled);
    )JS");
    EXPECT_EQ(unhandled, json::array()) << unhandled.dump();
}

TEST(ShellWithoutDisplay, ExitsWithStatus101) {
    const auto run = testing::run_program({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", program.string()});
    EXPECT_EQ(run.exit_status, 101) << run.output;
    EXPECT_NE(run.output.find("no display"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace morvex::shell_smoke
