// The claims backups hold on their output paths: every spelling of a claimed path meets the claim,
// another path does not, and a path is free again once its claim has ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "backup/backup_claim.hpp"
#include "platform/test_files.hpp"

namespace morvex::backup {
namespace {

namespace fs = std::filesystem;

TEST(BackupClaim, EverySpellingOfAClaimedPathIsRefusedUntilTheClaimEnds) {
    testing::TempDir dir;
    fs::create_directories(dir / "real");
    fs::create_symlink(dir / "real", dir / "link");
    const fs::path claimed = dir / "real" / "out";
    const fs::path previous = fs::current_path();
    fs::current_path(dir / "real");

    std::optional<BackupClaim> claim;
    if (auto taken = BackupClaim::take(claimed.string())) claim.emplace(std::move(taken).value());
    ASSERT_TRUE(claim.has_value());
    struct Case {
        std::string path;
        bool refused;
    };
    const Case cases[] = {
        {claimed.string(), true},
        {(dir / "real" / "." / "out").string(), true},
        {(dir / "real" / ".." / "real" / "out").string(), true},
        {dir.path().string() + "/real//out", true},
        {claimed.string() + "/", true},
        {(dir / "link" / "out").string(), true},
        {"out", true},
        {(dir / "real" / "other").string(), false},
        {(dir / "real").string(), false},
        {(dir / "real" / "out" / "inner").string(), false},
    };
    for (const auto &c : cases) {
        auto taken = BackupClaim::take(c.path);
        EXPECT_EQ(!taken.ok(), c.refused) << c.path;
        if (c.refused && !taken.ok()) {
            EXPECT_EQ(taken.message(), "A backup to " + c.path + " is already running.");
        }
    }
    claim.reset();
    EXPECT_TRUE(BackupClaim::take((dir / "link" / "out").string()).ok());
    fs::current_path(previous);
}

}  // namespace
}  // namespace morvex::backup
