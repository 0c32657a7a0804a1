// Giving memory back to the system after a large command. glibc keeps what each thread's arena freed
// for later reuse, so a few large imports would leave the program holding (and the status bar
// showing) gigabytes it no longer uses. Invariant: the trim runs on the pool for blocking work, never
// on a thread that answers calls, and at most one trim waits to start at any time; the arenas are
// bounded before the process starts its second thread.
#pragma once

#include <cstddef>

#include "records/command_args.hpp"

namespace morvex::dispatch {

// A call whose request or answer is larger than this leaves enough freed memory behind to give back.
inline constexpr std::size_t large_call_bytes = std::size_t{8} * 1024 * 1024;

// Whether the payload takes more than `bytes`: text by its length (rows kept as text included), every
// other value as 8 bytes. The count stops as soon as the bound is passed, so a small payload costs
// little and a large one no more.
bool payload_larger_than(const records::CommandPayload &payload, std::size_t bytes);

// The most arenas glibc may make. Left alone, it makes up to eight per processor, and the runtime's
// and the pools' threads (about eighty) each keep the peak of their own large calls in theirs.
inline constexpr int allocator_arena_limit = 2;

// Bounds glibc's arenas to allocator_arena_limit, unless MALLOC_ARENA_MAX chose a number already.
// Must run before any other thread exists: a thread that has allocated keeps its arena.
void bound_allocator_arenas();

// Asks for the free memory of every arena to go back to the system, soon. A request made while an
// earlier one still waits to start is served by that one.
void return_free_memory();

}  // namespace morvex::dispatch
