// Export files: the temporary file beside the target (new, private, never a planted file or link),
// the final rename with the mode a new file gets, and a failed or stopped export that leaves the
// target as it was and no temporary file behind.
#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

#include "db/stream.hpp"
#include "export/export_file.hpp"
#include "export/export_jobs.hpp"
#include "export/export_test_support.hpp"

namespace morvex::exporting {
namespace {

using testing::TempDir;
using Json = nlohmann::json;

// Shared by the tests below that only need some content. As CSV these are the 16 bytes
// "id,name\n1,a\n2,b\n".
const std::vector<std::string> columns{"id", "name"};
const JsonRows rows{{1, "a"}, {2, "b"}};

TEST(ExportFile, TemporaryNameRepeatsTheTargetBesideIt) {
    // The name is built as a dot, the target's file name, another dot, eight lower-case hex digits
    // and ".part". For report.csv the fixed front ".report.csv." is 12 characters long, which is
    // why the digits are cut out at offset 12 below.
    const std::string name = temp_file_name("/some/dir/report.csv");
    ASSERT_EQ(name.size(), std::string(".report.csv.").size() + 8 + std::string(".part").size());
    EXPECT_TRUE(name.starts_with(".report.csv.")) << name;
    EXPECT_TRUE(name.ends_with(".part")) << name;
    EXPECT_EQ(name.substr(12, 8).find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    // A path without a file name has nothing to repeat, so the word "export" takes its place.
    EXPECT_TRUE(temp_file_name("/").starts_with(".export.")) << temp_file_name("/");

    TempDir scratch;
    auto file = ExportFile::open(CsvFormat{}, scratch / "report.csv");
    ASSERT_TRUE(file.ok()) << file.message();
    EXPECT_EQ(file->temp_path().parent_path(), scratch.path());
    // While rows are being written only the owner can read the file. The wider mode of a finished
    // file comes with the finish, as FinishedFileGetsTheModeOfANewFile checks.
    EXPECT_EQ(morvex::testing::mode_of(file->temp_path()), 0600);
}

TEST(ExportFile, PlantedLinkOrFileAtTheTemporaryNameIsNeverUsed) {
    TempDir scratch;
    const auto victim = scratch / "victim.txt";
    testing::write_bytes(victim, "keep me");
    // The link leads to a file that exists, so an open that followed it would overwrite
    // victim.txt. The second planted name is a plain file, which an open without exclusive
    // creation would reuse.
    std::filesystem::create_symlink(victim, scratch / ".out.csv.planted1.part");
    testing::write_bytes(scratch / ".out.csv.planted2.part", "someone else's");
    int drawn = 0;
    // The name source is passed in so that the collisions are certain: the first two draws give
    // taken names and the third a free one. It counts through a reference, so `drawn` must outlive
    // every call made by open.
    const TempNameSource names = [&drawn](const std::filesystem::path &) {
        ++drawn;
        return drawn == 1 ? ".out.csv.planted1.part" : drawn == 2 ? ".out.csv.planted2.part" : ".out.csv.fresh.part";
    };
    auto file = ExportFile::open(CsvFormat{}, scratch / "out.csv", names);
    ASSERT_TRUE(file.ok()) << file.message();
    // Exactly three draws: each taken name costs one, and open stops drawing once a name is free.
    EXPECT_EQ(drawn, 3);
    EXPECT_EQ(file->temp_path().filename(), ".out.csv.fresh.part");
    ASSERT_TRUE(write_rows_at_hand(file->writer(), columns, rows).ok());
    auto finished = ExportFile::finish(std::move(*file));
    ASSERT_TRUE(finished.ok()) << finished.message();
    EXPECT_EQ(testing::read_bytes(scratch / "out.csv"), "id,name\n1,a\n2,b\n");
    // Being left unused is not enough: the linked file, the foreign file and the link itself must
    // also survive the finish, so cleaning up may not touch names that open gave up on.
    EXPECT_EQ(testing::read_bytes(victim), "keep me");
    EXPECT_EQ(testing::read_bytes(scratch / ".out.csv.planted2.part"), "someone else's");
    EXPECT_TRUE(std::filesystem::is_symlink(scratch / ".out.csv.planted1.part"));
}

TEST(ExportFile, FinishedFileGetsTheModeOfANewFile) {
    // The modes expected are 0644, 0640 and 0600. The last equals the temporary file's own mode,
    // so only the first two show that finishing widens it.
    for (const mode_t mask : {mode_t{022}, mode_t{027}, mode_t{077}}) {
        SCOPED_TRACE(mask);
        // The umask belongs to the whole process. The override is declared outside the inner loop,
        // so it covers both formats and is undone before the next mask is set.
        testing::UmaskOverride umask(mask);
        for (const char *format : {"csv", "xlsx"}) {
            TempDir scratch;
            const auto target = scratch / (std::string("out.") + format);
            auto parsed = parse_export_format(format, std::nullopt, ExportDialect::Generic, "t");
            auto written = export_rows_to_file(*parsed, target, columns, rows);
            ASSERT_TRUE(written.ok()) << written.message();
            EXPECT_EQ(morvex::testing::mode_of(target), 0666 & ~mask) << format;
            // The target is the only name left, so the temporary file was renamed and not copied.
            EXPECT_EQ(testing::names_in(scratch.path()), std::set<std::string>{target.filename()}) << format;
        }
    }
}

TEST(ExportFile, ReplacesAnExistingTargetOnlyWhenComplete) {
    TempDir scratch;
    const auto target = scratch / "out.json";
    testing::write_bytes(target, "old");
    // The channel has to hold everything the producer sends, because nothing reads from it until
    // the producer has been joined.
    auto [sender, receiver] = db::ExportChannel::open(db::export_channel_capacity);
    // The producer sends a header and one batch, then goes away without the end marker.
    std::thread producer([sender = std::move(sender)]() mutable {
        db::ExportChunk header = db::ExportColumns{{"a"}, {}};
        db::ExportChunk batch = db::ExportRows{records::ResultRows::from_json({{1}, {2}})};
        sender.async_send(std::move(header), [](auto, bool) {});
        sender.async_send(std::move(batch), [](auto, bool) {});
    });
    // After the join both chunks are sent and the sender, owned by the thread's lambda, is gone.
    // The reader therefore meets valid rows followed by a channel that ends without ExportEnd,
    // which must count as a failure and not as a short export.
    producer.join();
    auto written = export_stream_to_file(JsonFormat{}, target, std::move(receiver));
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.message(), "The export did not finish.");
    EXPECT_EQ(testing::read_bytes(target), "old");
    EXPECT_EQ(testing::names_in(scratch.path()), std::set<std::string>{"out.json"});

    // The same target again, this time with a complete export: now the old bytes must go, which
    // shows that the failure above left nothing in the way.
    auto replaced = export_rows_to_file(JsonFormat{}, target, {"a"}, {{1}});
    ASSERT_TRUE(replaced.ok()) << replaced.message();
    EXPECT_EQ(testing::read_bytes(target), "[\n  {\n    \"a\": 1\n  }\n]");
    EXPECT_EQ(testing::names_in(scratch.path()), std::set<std::string>{"out.json"});
}

TEST(ExportFile, StreamEndingsGiveCompleteFiles) {
    // Each case ends with ExportEnd, the marker the test above leaves out. Without rows JSON still
    // writes its brackets and CSV the line end of its header, while the SQLite script stays empty.
    // The PostgreSQL case shows the encoding line coming before the first INSERT.
    const struct {
        ExportFormat format;
        std::vector<db::ExportChunk> chunks;
        std::string expected;
    } cases[] = {
        {JsonFormat{}, {db::ExportColumns{{"a"}, {}}, db::ExportEnd{}}, "[]"},
        {CsvFormat{}, {db::ExportColumns{{}, {}}, db::ExportEnd{}}, "\n"},
        {SqlFormat{"t", std::nullopt, ExportDialect::Sqlite}, {db::ExportColumns{{"a"}, {}}, db::ExportEnd{}}, ""},
        {SqlFormat{"t", std::string("s"), ExportDialect::Postgres},
         {db::ExportColumns{{"b"}, {2}}, db::ExportRows{records::ResultRows::from_json({{"\\x00ff"}})},
          db::ExportEnd{}},
         "SET client_encoding = 'UTF8';\nINSERT INTO \"s\".\"t\" (\"b\") VALUES (E'\\\\x00ff'::bytea);\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        TempDir scratch;
        auto [sender, receiver] = db::ExportChannel::open(db::export_channel_capacity);
        // The cases are const, so each chunk is copied by the loop and the copy is moved into the
        // channel.
        for (auto chunk : c.chunks) sender.async_send(std::move(chunk), [](auto, bool) {});
        sender.close();
        auto written = export_stream_to_file(c.format, scratch / "out", std::move(receiver));
        ASSERT_TRUE(written.ok()) << written.message();
        // ok() alone does not tell the whole result: it carries an optional, which must be empty
        // for a stream that reached its end marker.
        EXPECT_FALSE(written->has_value());
        EXPECT_EQ(testing::read_bytes(scratch / "out"), c.expected);
    }
}

TEST(ExportFile, MissingDirectoryFailsWithTheSystemsText) {
    TempDir scratch;
    const auto target = scratch.path() / "missing" / "out";
    // The system's text is the same for all three, but the words before it depend on the format:
    // xlsx reports through its own encoding error.
    const struct {
        const char *format;
        std::string expected;
    } cases[] = {
        {"csv", "Failed to write file: No such file or directory"},
        {"json", "Failed to write file: No such file or directory"},
        {"xlsx", "xlsx encoding failed: No such file or directory"},
    };
    for (const auto &c : cases) {
        auto format = parse_export_format(c.format, std::nullopt, ExportDialect::Generic, "t");
        auto written = export_rows_to_file(*format, target, columns, rows);
        ASSERT_FALSE(written.ok()) << c.format;
        EXPECT_EQ(written.message(), c.expected);
    }
    // The missing directory is not created on the way, and no temporary file lands in its parent.
    EXPECT_TRUE(testing::names_in(scratch.path()).empty());
}

TEST(ExportFile, ATargetThatIsNoRegularFileIsRefusedAndKept) {
    TempDir scratch;
    const auto pipe = scratch / "pipe";
    // A pipe makes a telling target: opening it for writing would block with no reader, and a
    // rename onto it would silently replace it with a regular file. The refusal has to come before
    // either.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    for (const char *format : {"csv", "xlsx"}) {
        auto parsed = parse_export_format(format, std::nullopt, ExportDialect::Generic, "t");
        auto written = export_rows_to_file(*parsed, pipe, columns, rows);
        ASSERT_FALSE(written.ok()) << format;
        // Unlike a missing directory, this gives the same message for csv and xlsx.
        EXPECT_EQ(written.message(), "Failed to write file: the target exists and is not a regular file");
        EXPECT_TRUE(std::filesystem::is_fifo(pipe)) << format;
    }
    EXPECT_EQ(testing::names_in(scratch.path()), std::set<std::string>{"pipe"});
}

}  // namespace
}  // namespace morvex::exporting
