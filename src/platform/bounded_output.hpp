// A child's message stream kept within fixed bounds however much the child writes: its first and
// last 64 KiB of lines, up to 64 of the lines in between that the caller marks as telling (its
// error lines), and one line saying how many bytes were left out; a line over 32 KiB is cut.
// Invariant: what is held stays under those bounds plus one line whatever is appended, and once
// the lines no longer fit, appending allocates nothing more for lines that are not telling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace morvex::platform {

class BoundedOutput {
public:
    // Whether a line (without its line break) is to be kept whole from the middle; called once for
    // each line, in order, so it may remember the lines before.
    using LineTest = std::function<bool(std::string_view line)>;
    // Sees each line (without its line break) as it completes, in order; false ends the kept
    // output before that line, and nothing later is kept or seen.
    using LineGate = std::function<bool(std::string_view line)>;

    static constexpr std::size_t edge_bytes = std::size_t{64} * 1024;
    static constexpr std::size_t longest_line = std::size_t{32} * 1024;  // so that one always fits an edge
    static constexpr std::size_t telling_lines = 64;

    BoundedOutput() = default;
    explicit BoundedOutput(LineTest telling, LineGate gate = {});

    void append(std::string_view bytes);
    // Completes a last line that has no line break; call once the stream has ended.
    void finish();

    // The kept bytes in order: the head, the telling lines from the middle, the line saying how
    // much was left out (only when something was), the tail. Nothing left out: the stream itself.
    std::string text() const;
    // text() split at its line breaks, each line without its "\n" or "\r\n".
    std::vector<std::string> lines() const;

private:
    void append_to_line(std::string_view bytes);
    void complete_line(std::string_view line, bool ended, std::uint64_t cut);
    void keep(std::string_view line, bool ended, bool telling);
    void evict_first_tail_line(std::size_t length);

    LineTest telling_;
    LineGate gate_;
    bool closed_ = false;
    std::string pending_;            // the line still without its line break
    std::uint64_t pending_cut_ = 0;  // bytes of it beyond longest_line, dropped
    std::string head_;
    bool head_full_ = false;
    std::vector<std::string> middle_;  // telling lines from between the head and the tail
    std::string tail_;                 // from tail_start_ on: the last lines, at most edge_bytes
    std::size_t tail_start_ = 0;
    std::uint64_t tail_position_ = 0;            // position of tail_[tail_start_] among the tail's bytes
    std::deque<std::uint64_t> telling_in_tail_;  // positions of the tail's telling lines
    std::uint64_t left_out_ = 0;
};

}  // namespace morvex::platform
