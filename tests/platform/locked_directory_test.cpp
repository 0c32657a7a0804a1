// Locked private directories: a new one removes the directories of runs that ended without
// removing their own (killed by a signal) and keeps those of runs still going, and anything that
// is not such a directory of this user.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "platform/locked_directory.hpp"
#include "platform/test_files.hpp"

namespace morvex::platform {
namespace {

namespace fs = std::filesystem;
// Exercises the clean-up with real processes, locks and directories under a temporary parent. One
// test sets up directories that differ from a removable one in a single point each, creates a new
// LockedDirectory and looks at what is left. The other follows one object from creation through a
// move to its destruction.
constexpr std::string_view prefix = "morvex-freetds-";

// A copy of the program that made its directory and was then killed.
fs::path directory_of_a_killed_run(const fs::path &parent) {
    // The child picks a random name, so it sends the path back through this pipe before it dies.
    int report[2];
    EXPECT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        auto directory = LockedDirectory::create(parent, prefix);
        // A failed create is reported as an empty path, which the caller refuses.
        const std::string path = directory ? directory->path().string() : "";
        (void)!::write(report[1], path.data(), path.size());
        ::close(report[1]);
        ::raise(SIGKILL);
    }
    ::close(report[1]);
    std::string path(4096, '\0');
    // A failed read returns -1, which becomes length 0 and so an empty path instead of a huge
    // size.
    path.resize(static_cast<std::size_t>(std::max<ssize_t>(::read(report[0], path.data(), path.size()), 0)));
    ::close(report[0]);
    // Waiting matters for more than the status: once the child is gone, the kernel has dropped its
    // lock, so the caller gets a directory that is free to remove.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status));
    return path;
}

fs::path make_directory(const fs::path &path, bool with_lock_file) {
    fs::create_directory(path);
    if (with_lock_file) std::ofstream(path / directory_lock_name) << "";
    return path;
}

TEST(LockedDirectory, ANewStartRemovesOnlyTheDirectoriesOfEndedRuns) {
    morvex::testing::TempDir parent;
    const fs::path killed = directory_of_a_killed_run(parent.path());
    ASSERT_FALSE(killed.empty());
    // Checked before this process creates a directory of its own, since that call may already
    // clear the killed run's.
    ASSERT_TRUE(fs::exists(killed / "lock"));
    auto running = LockedDirectory::create(parent.path(), prefix);
    ASSERT_TRUE(running) << running.message();
    const fs::path unlocked = make_directory(parent.path() / "morvex-freetds-Unlock", true);

    // A copy still running holds its lock through its own open file.
    const fs::path held = make_directory(parent.path() / "morvex-freetds-Heldby", true);
    const int holder = ::open((held / "lock").c_str(), O_RDWR | O_CLOEXEC);
    // flock belongs to the open file, not the process, so this lock blocks the code under test
    // although both run in one process.
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

    struct Kept {
        fs::path path;
        const char *why;
    };
    // Heldby, NoLock and Abcdef have six characters after the prefix, like the names create makes,
    // so only the stated reason can save them; toolong has seven.
    const Kept kept[] = {
        {held, "its lock is held"},
        {running->path(), "this process's own"},
        {make_directory(parent.path() / "morvex-freetds-NoLock", false), "no lock file: still being made"},
        {make_directory(parent.path() / "morvex-freetds-toolong", true), "another naming"},
        {make_directory(parent.path() / "other-freetds-Abcdef", true), "another prefix"},
    };
    fs::create_directory_symlink(unlocked, parent.path() / "morvex-freetds-Linked");

    auto next = LockedDirectory::create(parent.path(), prefix);
    ASSERT_TRUE(next) << next.message();
    EXPECT_FALSE(fs::exists(killed)) << "the killed run's directory";
    EXPECT_FALSE(fs::exists(unlocked)) << "a directory whose lock is free";
    // is_symlink looks at the link itself; exists would follow it to the directory just removed
    // and answer false.
    EXPECT_TRUE(fs::is_symlink(parent.path() / "morvex-freetds-Linked")) << "a link is never followed or removed";
    for (const auto &[path, why] : kept) EXPECT_TRUE(fs::exists(path)) << why;
    ::close(holder);
}

TEST(LockedDirectory, HoldsItsLockWhileItLivesAndRemovesItselfAtTheEnd) {
    morvex::testing::TempDir parent;
    fs::path path;
    {
        auto directory = LockedDirectory::create(parent.path(), prefix);
        ASSERT_TRUE(directory) << directory.message();
        path = directory->path();
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_all);
        // The prefix has 15 characters and the random part 6, so the name has 21.
        EXPECT_EQ(path.filename().string().size(), prefix.size() + 6);
        const int other = ::open((path / "lock").c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock is taken";
        ::close(other);
        // Both objects end at the closing brace; the directory must last until then under the new
        // owner and be gone afterwards.
        auto moved = std::move(directory).value();
        EXPECT_EQ(moved.path(), path);
    }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace morvex::platform
