// What BoundedOutput keeps of a message stream: all of a short one, the first and last 64 KiB of a
// long one with the telling lines between them and a line saying how much was left out, long lines
// cut at a character's edge, and nothing after a line its gate refuses.
#include "platform/bounded_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvex::platform {
namespace {

using Lines = std::vector<std::string>;
constexpr std::size_t edge = BoundedOutput::edge_bytes;

// `count` lines "{stem}{n}", each padded with dots to `width` bytes before its line break.
std::string numbered_lines(const std::string &stem, std::size_t count, std::size_t width) {
    std::string text;
    for (std::size_t n = 0; n < count; ++n) {
        std::string line = stem + std::to_string(n);
        line.resize(width, '.');
        text += line + "\n";
    }
    return text;
}

BoundedOutput fed(const std::string &text, std::size_t piece, BoundedOutput kept = {}) {
    for (std::size_t at = 0; at < text.size(); at += piece) kept.append(std::string_view(text).substr(at, piece));
    kept.finish();
    return kept;
}

TEST(BoundedOutput, AShortStreamIsKeptAsItIsInAnyPieces) {
    // The last: two lines as long as lines may be that fill the first 64 KiB exactly.
    const std::string texts[] = {"", "one\n", "a\r\n\nlast without end",
                                 std::string(BoundedOutput::longest_line, 'x') + "\n" +
                                     std::string(edge - BoundedOutput::longest_line - 2, 'y') + "\n"};
    for (const auto &text : texts) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, text.size() + 1}) {
            EXPECT_TRUE(fed(text, piece).text() == text) << piece << " " << text.substr(0, 20);
        }
    }
    EXPECT_EQ(fed("a\r\n\nlast without end", 3).lines(), (Lines{"a", "", "last without end"}));
}

TEST(BoundedOutput, ALongStreamKeepsItsEdgesItsTellingLinesAndSaysWhatItLeftOut) {
    // 100-byte lines: 655 fit in each edge. Every 2000th line is telling.
    const std::string text = numbered_lines("line ", 100'000, 99);
    BoundedOutput kept([](std::string_view line) { return std::stoi(std::string(line.substr(5, 6))) % 2000 == 0; });
    kept = fed(text, 4096, std::move(kept));
    const std::string result = kept.text();
    constexpr std::size_t edge_lines_bytes = std::size_t{655} * 100;
    const auto head = text.substr(0, edge_lines_bytes);
    const auto tail = text.substr(text.size() - edge_lines_bytes);
    ASSERT_TRUE(result.starts_with(head));
    ASSERT_TRUE(result.ends_with(tail));
    const std::string middle = result.substr(head.size(), result.size() - head.size() - tail.size());
    std::string telling;
    for (int n = 2000; n < 100'000 - 655; n += 2000) {
        std::string line = "line " + std::to_string(n);
        line.resize(99, '.');
        telling += line + "\n";
    }
    ASSERT_TRUE(middle.starts_with(telling)) << middle.substr(0, 300);
    const auto left_out = text.size() - head.size() - tail.size() - telling.size();
    EXPECT_EQ(middle.substr(telling.size()), "[… " + std::to_string(left_out) + " bytes left out …]\n");
}

TEST(BoundedOutput, OnlySoManyTellingLinesAreKeptFromTheMiddle) {
    const std::string text = numbered_lines("ERROR ", 10'000, 99);
    const auto kept = fed(text, 65536, BoundedOutput([](std::string_view) { return true; }));
    const auto lines = kept.lines();
    ASSERT_EQ(lines.size(), 655 + BoundedOutput::telling_lines + 1 + 655);
    EXPECT_EQ(lines[655].substr(0, 10), "ERROR 655.");
    EXPECT_EQ(lines[655 + BoundedOutput::telling_lines - 1].substr(0, 10), "ERROR 718.");
    EXPECT_TRUE(lines[655 + BoundedOutput::telling_lines].starts_with("[… ")) << lines[655 + 64];
}

TEST(BoundedOutput, ALineLongerThanItsBoundIsCutAtACharactersEdge) {
    // "ü" is two bytes; the bound falls in the middle of one, which goes with the cut.
    const std::string line = "x" + [] {
        std::string umlauts;
        for (std::size_t n = 0; n < BoundedOutput::longest_line; ++n) umlauts += "ü";
        return umlauts;
    }();
    const auto kept = fed(line + "\nnext\n", 1000);
    const std::string cut = line.substr(0, BoundedOutput::longest_line - 1) + "…\n";
    const auto expected = cut + "next\n[… " + std::to_string(line.size() - (BoundedOutput::longest_line - 1)) +
                          " bytes left out …]\n";
    EXPECT_TRUE(kept.text() == expected) << kept.text().substr(kept.text().size() - 60);
}

TEST(BoundedOutput, ARefusedLineEndsWhatIsKeptAndSeen) {
    Lines seen;
    BoundedOutput kept({}, [&seen](std::string_view line) {
        seen.emplace_back(line);
        return line != "stop";
    });
    kept = fed("one\ntwo\nstop\nthree\n", 5, std::move(kept));
    EXPECT_EQ(kept.text(), "one\ntwo\n");
    EXPECT_EQ(seen, (Lines{"one", "two", "stop"}));
}

}  // namespace
}  // namespace morvex::platform
