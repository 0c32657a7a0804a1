// Large command answers handed to the page through the shell call channel instead of the app
// scheme: the engine reads a scheme response 8 KiB at a time, one message to the page per read, while
// a shell call's reply crosses in one piece. The scheme response then carries only a token that the
// page trades for the answer. Invariant: used on the GTK thread only; an answer is taken at most
// once, by the token's holder, and one never taken is dropped by the first hand-off a minute later.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::shell {

// The content type of a scheme response whose body is a token, not the answer.
inline constexpr const char *handed_off_content_type = "application/x-morvex-answer-token";
// From this size on an answer crosses through the shell call channel.
inline constexpr std::size_t handed_off_from_bytes = std::size_t{256} * 1024;

// The token under which `answer`, taken over, now waits; none, `answer` untouched, when no token
// could be made (the answer then crosses the scheme as it is).
std::optional<std::string> hand_off_answer(std::string &answer);

// The answer waiting under `token`, removed; none for a token unknown, taken or expired.
std::optional<std::string> take_answer(std::string_view token);

}  // namespace morvex::shell
