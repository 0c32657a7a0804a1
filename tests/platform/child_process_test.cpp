// Child processes against real programs: what the child receives (arguments, environment,
// descriptors, signal state), how its end is reported, and that its pipes drain without stalling.
#include "platform/child_process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <thread>

#include <boost/asio/this_coro.hpp>

#include "platform/test_files.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::platform {
namespace {

namespace asio = boost::asio;

struct Ran {
    ChildExit exit;
    std::string stdout_bytes;
    std::string stderr_bytes;
};

asio::awaitable<Result<Ran>> run_collecting(ChildSpec spec) {
    spec.stdout_stream = ChildStream::pipe;
    spec.stderr_stream = ChildStream::pipe;
    auto child = ChildProcess::spawn(spec, co_await asio::this_coro::executor);
    if (!child) co_return std::move(child).error();
    auto out = child->take_stdout();
    std::string stdout_bytes = co_await read_to_end(*out);
    auto finished = co_await drain_and_wait(*child);
    if (!finished) co_return std::move(finished).error();
    co_return Ran{finished->exit, std::move(stdout_bytes), std::move(finished->stderr_bytes)};
}

ChildSpec spec(std::string program, std::vector<std::string> arguments,
               std::vector<EnvironmentVariable> environment = {}) {
    ChildSpec spec;
    spec.program = std::move(program);
    spec.arguments = std::move(arguments);
    spec.environment = std::move(environment);
    return spec;
}

asio::awaitable<Result<FinishedChild>> spawn_and_drain(ChildSpec spec) {
    auto child = ChildProcess::spawn(spec, co_await asio::this_coro::executor);
    if (!child) co_return std::move(child).error();
    co_return co_await drain_and_wait(*child);
}

class ChildProcessTest : public ::testing::Test {
protected:
    Ran run(ChildSpec spec) {
        auto ran = runtime::block_on(runtime_, run_collecting(std::move(spec)));
        EXPECT_TRUE(ran.ok()) << (ran.ok() ? "" : ran.message());
        return ran.ok() ? std::move(ran).value() : Ran{};
    }

    runtime::Runtime runtime_;
};

TEST_F(ChildProcessTest, ArgumentsReachTheChildAsTheyAreWithoutAShell) {
    const Ran ran = run(spec("printf", {"[%s]\n", "two words", "", "$(touch x); rm -rf ~", "-h", "'\"\\"}));
    EXPECT_EQ(ran.stdout_bytes, "[two words]\n[]\n[$(touch x); rm -rf ~]\n[-h]\n['\"\\]\n");
    EXPECT_EQ(ran.exit, (ChildExit{0, 0}));
}

TEST_F(ChildProcessTest, AddedVariablesOverrideTheInheritedEnvironment) {
    ::setenv("MORVEX_CHILD_INHERITED", "kept", 1);
    ::setenv("MORVEX_CHILD_REPLACED", "old", 1);
    const Ran ran = run(spec("env", {}, {{"MORVEX_CHILD_REPLACED", "new"}, {"MORVEX_CHILD_EMPTY", ""}}));
    ::unsetenv("MORVEX_CHILD_INHERITED");
    ::unsetenv("MORVEX_CHILD_REPLACED");
    EXPECT_NE(ran.stdout_bytes.find("MORVEX_CHILD_INHERITED=kept\n"), std::string::npos);
    EXPECT_NE(ran.stdout_bytes.find("MORVEX_CHILD_REPLACED=new\n"), std::string::npos);
    EXPECT_EQ(ran.stdout_bytes.find("MORVEX_CHILD_REPLACED=old"), std::string::npos);
    EXPECT_NE(ran.stdout_bytes.find("MORVEX_CHILD_EMPTY=\n"), std::string::npos);
}

TEST_F(ChildProcessTest, EndsAreReportedAsExitCodesOrSignals) {
    struct Case {
        const char *label;
        std::string script;
        ChildExit expected;
    };
    const Case cases[] = {
        {"success", "exit 0", {0, 0}},
        {"exit code", "echo failing >&2; exit 7", {7, 0}},
        {"killed", "kill -TERM $$", {std::nullopt, SIGTERM}},
    };
    for (const auto &c : cases) {
        const Ran ran = run(spec("sh", {"-c", c.script}));
        EXPECT_EQ(ran.exit, c.expected) << c.label;
    }
}

TEST_F(ChildProcessTest, ProgramsThatCannotStartAsAskedAreRefused) {
    struct Case {
        const char *label;
        ChildSpec spec;
        std::string expected;
    };
    const std::string nul_refusal = "an argument or environment value contains a NUL character (U+0000)";
    const Case cases[] = {
        {"not on the path", spec("morvex-no-such-tool-anywhere", {}), "No such file or directory"},
        // exec would cut the name at the NUL and dump another database than the one asked for.
        {"NUL in an argument", spec("printf", {"%s", std::string("prod\0uction", 11)}), nul_refusal},
        {"NUL in a variable", spec("env", {}, {{"PGPASSWORD", std::string("a\0b", 3)}}), nul_refusal},
    };
    for (const auto &c : cases) {
        auto spawned = ChildProcess::spawn(c.spec, runtime_.executor());
        ASSERT_FALSE(spawned.ok()) << c.label;
        EXPECT_EQ(spawned.message(), c.expected) << c.label;
    }
}

TEST_F(ChildProcessTest, TheChildHoldsNoDescriptorButItsStandardStreams) {
    // Opened without close-on-exec on purpose: only the spawn's own closing keeps it from the child.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const Ran ran = run(spec("test", {"-e", "/proc/self/fd/" + std::to_string(leaked)}));
    ::close(leaked);
    EXPECT_EQ(ran.exit.code, 1) << "the child could still see descriptor " << leaked;
}

// The signals a /proc/<pid>/status mask line (hexadecimal, bit n-1 for signal n) holds.
std::uint64_t signal_mask(const std::string &status, const std::string &key) {
    const auto at = status.find(key + ":\t");
    if (at == std::string::npos) return ~std::uint64_t{0};
    return std::stoull(status.substr(at + key.size() + 2, 16), nullptr, 16);
}

TEST_F(ChildProcessTest, TheChildStartsWithSigpipeAtItsDefaultAndNothingBlocked) {
    // An ignored SIGPIPE is inherited across exec unless the spawn resets it.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const Ran ran = run(spec("cat", {"/proc/self/status"}));
    std::signal(SIGPIPE, previous);
    EXPECT_EQ(signal_mask(ran.stdout_bytes, "SigIgn") & (std::uint64_t{1} << (SIGPIPE - 1)), 0u);
    EXPECT_EQ(signal_mask(ran.stdout_bytes, "SigBlk"), 0u);
}

TEST_F(ChildProcessTest, LargeOutputOnBothStreamsDrainsWithoutStallingAndKeepsABoundedPart) {
    ChildSpec chatty = spec(
        "sh", {"-c", "head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2; head -c 3000000 /dev/zero"});
    chatty.stdout_stream = ChildStream::pipe;
    chatty.stderr_stream = ChildStream::pipe;
    auto drained = runtime::block_on(runtime_, spawn_and_drain(chatty));
    ASSERT_TRUE(drained.ok()) << drained.message();
    // One line of 2,000,000 bytes, cut to its first 32 KiB.
    constexpr std::size_t kept = BoundedOutput::longest_line;
    EXPECT_TRUE(drained->stderr_bytes ==
                std::string(kept, '\0') + "…\n[… " + std::to_string(2000000 - kept) + " bytes left out …]\n")
        << drained->stderr_bytes.size();
    EXPECT_EQ(drained->exit, (ChildExit{0, 0}));
}

TEST_F(ChildProcessTest, AChildLeftUnwaitedRunsOnAndIsNotKilled) {
    testing::TempDir scratch;
    const auto marker = scratch / "finished";
    {
        auto child = ChildProcess::spawn(spec("sh", {"-c", "sleep 0.2; touch \"$1\"", "sh", marker.string()}),
                                         runtime_.executor());
        ASSERT_TRUE(child.ok()) << child.message();
    }
    // A generous bound on a behaviour, not a speed goal: the child only sleeps briefly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(std::filesystem::exists(marker));
}

// The end of the program, however it comes (a kill included), ends each of its threads; the end of
// the one thread that started a child shows what the child then gets.
TEST_F(ChildProcessTest, AChildEndsWithTheThreadThatStartedIt) {
    std::optional<Result<ChildProcess>> child;
    std::thread starter([this, &child] {
        child.emplace(ChildProcess::spawn(spec("sleep", {"30"}), runtime_.executor()));
        if (!child->ok()) return;
        // The thread ends only once the program runs, so its end cannot come before the child
        // was told what to do about it.
        const auto comm = "/proc/" + std::to_string((*child)->pid()) + "/comm";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (testing::read_bytes(comm) != "sleep\n" && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    starter.join();
    ASSERT_TRUE(child->ok()) << child->message();
    auto ended = runtime::block_on(runtime_, (*child)->wait());
    ASSERT_TRUE(ended.ok()) << ended.message();
    EXPECT_EQ(*ended, (ChildExit{std::nullopt, SIGTERM}));
}

}  // namespace
}  // namespace morvex::platform
