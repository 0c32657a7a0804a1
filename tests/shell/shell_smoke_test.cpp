// The real window under Xvfb, driven through WebKitWebDriver: the page comes over the application's
// scheme under its content-security policy, the window shows itself, commands and a 20 MB body cross
// the bridge, a backend event reaches the page, the page cannot leave its origin, its storage
// persists, and without a display the program stops with status 101.
// Invariant: every check runs against the built program; nothing here links it.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/child_process.hpp"
#include "platform/test_files.hpp"
#include "webdriver_session.hpp"

namespace morvex::shell_smoke {
namespace {

const std::filesystem::path program = MORVEX_PROGRAM_PATH;
const std::filesystem::path artifacts = MORVEX_SMOKE_ARTIFACT_DIR;
constexpr const char *test_event = "smoke-event";

// Resolves after the tasks the page queued so far (policy-violation events among them) have run.
constexpr const char *settle = "const settle = () => new Promise((resolve) => setTimeout(() => setTimeout(resolve, 0), 0));\n";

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

    // The value the script passes to `done` (the last argument), after `settle` is defined.
    json run_async(const std::string &body) {
        return session_->execute_async(std::string("const done = arguments[arguments.length - 1];\n") + settle +
                                       "(async () => {\n" + body + "\n})().catch((failure) => done({ threw: String(failure) }));");
    }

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
        EXPECT_EQ(session_->execute("return [location.href, window.__marker];"), json({page, "still here"})) << elsewhere;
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

TEST_F(ShellSmoke, ScreenshotIsSavedAsATestArtifact) {
    run_async(R"JS(
        while (document.visibilityState !== 'visible') {
          await new Promise((resolve) => document.addEventListener('visibilitychange', resolve, { once: true }));
        }
        done(true);
    )JS");
    const auto png = session_->screenshot();
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    const auto path = artifacts / "shell-smoke-window.png";
    testing::write_bytes(path, png);
    EXPECT_EQ(std::filesystem::file_size(path), png.size());
}

TEST(ShellWithoutDisplay, ExitsWithStatus101) {
    const auto run = testing::run_program({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", program.string()});
    EXPECT_EQ(run.exit_status, 101) << run.output;
    EXPECT_NE(run.output.find("no display"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace morvex::shell_smoke
