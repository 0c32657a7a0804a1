// BoundedOutput; see bounded_output.hpp. Invariant: the tail is one string used from tail_start_
// on and compacted in place, so a steady flood of lines reuses its storage instead of allocating.
#include "platform/bounded_output.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace morvex::platform {
namespace {

constexpr std::string_view cut_mark = "…";

// How many bytes at the end of `text` begin a UTF-8 sequence that is not complete there.
std::size_t incomplete_sequence_at_end(std::string_view text) {
    // The longest UTF-8 sequence has four bytes, so its lead byte is found within four steps or
    // not at all.
    const std::size_t looked = std::min<std::size_t>(4, text.size());
    for (std::size_t back = 1; back <= looked; ++back) {
        const auto byte = static_cast<unsigned char>(text[text.size() - back]);
        if ((byte & 0xC0U) == 0x80U) continue;
        // The lead byte gives the full length: a text ending in E2 80 reaches E2 at back = 2,
        // needs 3 and gives 2; with the third byte present, 3 > 3 fails and it gives 0.
        const std::size_t length = byte >= 0xF0U ? 4 : byte >= 0xE0U ? 3 : byte >= 0xC0U ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

}  // namespace

BoundedOutput::BoundedOutput(LineTest telling, LineGate gate) : telling_(std::move(telling)), gate_(std::move(gate)) {}

void BoundedOutput::append(std::string_view bytes) {
    while (!closed_ && !bytes.empty()) {
        const auto end = bytes.find('\n');
        if (end == std::string_view::npos) {
            append_to_line(bytes);
            return;
        }
        // A line that lies whole in `bytes` and is short enough goes on as a view, without a copy
        // through pending_.
        if (pending_.empty() && pending_cut_ == 0 && end <= longest_line) {
            complete_line(bytes.substr(0, end), true, 0);
        } else {
            append_to_line(bytes.substr(0, end));
            complete_line(pending_, true, std::exchange(pending_cut_, 0));
            pending_.clear();
        }
        bytes.remove_prefix(end + 1);
    }
}

void BoundedOutput::finish() {
    // A stream that ended with a line break has nothing pending, so no extra empty line is made.
    if (closed_ || (pending_.empty() && pending_cut_ == 0)) return;
    complete_line(pending_, false, std::exchange(pending_cut_, 0));
    pending_.clear();
}

void BoundedOutput::append_to_line(std::string_view bytes) {
    // Once cut, pending_ may exceed longest_line by the mark, and the subtraction for `room` would
    // wrap; later bytes are therefore only counted.
    if (pending_cut_ > 0) {
        pending_cut_ += bytes.size();
        return;
    }
    const std::size_t room = longest_line - pending_.size();
    if (bytes.size() <= room) {
        pending_.append(bytes);
        return;
    }
    pending_.append(bytes.substr(0, room));
    const std::size_t broken = incomplete_sequence_at_end(pending_);
    pending_.erase(pending_.size() - broken);
    // With 32760 bytes pending and 20 arriving, room is 8 and 12 are dropped; if the eighth starts
    // a two-byte character, it goes too, making 13.
    pending_cut_ = bytes.size() - room + broken;
    pending_.append(cut_mark);
}

void BoundedOutput::complete_line(std::string_view line, bool ended, std::uint64_t cut) {
    if (gate_ && !gate_(line)) {
        closed_ = true;
        return;
    }
    left_out_ += cut;
    // The test runs even for lines bound for the head, since it may depend on the lines before.
    keep(line, ended, telling_ && telling_(line));
}

void BoundedOutput::keep(std::string_view line, bool ended, bool telling) {
    const std::size_t size = line.size() + (ended ? 1 : 0);
    if (!head_full_ && head_.size() + size <= edge_bytes) {
        head_.append(line);
        if (ended) head_.push_back('\n');
        return;
    }
    // Stays set even if a later, shorter line would fit the head: putting it there would break the
    // order.
    head_full_ = true;
    // Positions count from the tail's first byte ever, so they survive evictions and compaction.
    if (telling) telling_in_tail_.push_back(tail_position_ + (tail_.size() - tail_start_));
    tail_.append(line);
    if (ended) tail_.push_back('\n');
    while (tail_.size() - tail_start_ > edge_bytes) {
        const auto first_end = tail_.find('\n', tail_start_);
        if (first_end == std::string::npos || first_end + 1 == tail_.size()) break;  // the last line stays
        evict_first_tail_line(first_end + 1 - tail_start_);
    }
    // Waiting for more than 64 KiB of evicted bytes spreads the cost of moving the rest over many
    // lines.
    if (tail_start_ > edge_bytes) {
        tail_.erase(0, tail_start_);
        tail_start_ = 0;
    }
}

void BoundedOutput::evict_first_tail_line(std::size_t length) {
    const bool telling = !telling_in_tail_.empty() && telling_in_tail_.front() == tail_position_;
    if (telling) telling_in_tail_.pop_front();
    // Once the middle holds 64 lines, a further telling line is counted as left out like others.
    if (telling && middle_.size() < telling_lines) {
        middle_.emplace_back(tail_, tail_start_, length);
    } else {
        left_out_ += length;
    }
    tail_start_ += length;
    tail_position_ += length;
}

std::string BoundedOutput::text() const {
    std::string text = head_;
    for (const auto &line : middle_) text += line;
    if (left_out_ > 0) {
        // One unended line of 40000 ASCII bytes sits in the head without a break; the notice of
        // 7232 bytes still gets its own line.
        if (!text.empty() && text.back() != '\n') text.push_back('\n');
        text += fmt::format("[… {} bytes left out …]\n", left_out_);
    }
    text.append(tail_, tail_start_);
    return text;
}

std::vector<std::string> BoundedOutput::lines() const {
    const std::string all = text();
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < all.size();) {
        // A last line without a break ends at the text's end; "a\n" gives one entry, not a second
        // empty one.
        const auto end = std::min(all.find('\n', start), all.size());
        std::string_view line(all.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace morvex::platform
