// The payload size estimate, the bound on glibc's arenas and their trim on the blocking pool.
// Invariant: `trim_waiting` is set exactly while a posted trim has not started yet.
#include "dispatch/memory_return.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/post.hpp>

#include "runtime/runtime.hpp"

namespace morvex::dispatch {
namespace {

constexpr std::size_t scalar_bytes = 8;

std::atomic<bool> trim_waiting{false};

// Adds `value` to `counted` until that passes `bytes`. Recursion is bounded: a payload nests at most
// records::max_json_depth deep.
void count(const records::Json &value, std::size_t bytes, std::size_t &counted) {
    if (value.is_string()) {
        counted += value.get_ref<const std::string &>().size();
        return;
    }
    if (!value.is_structured()) {
        counted += scalar_bytes;
        return;
    }
    for (auto member = value.cbegin(); member != value.cend() && counted <= bytes; ++member) {
        if (value.is_object()) counted += member.key().size();
        count(*member, bytes, counted);
    }
}

}  // namespace

bool payload_larger_than(const records::CommandPayload &payload, std::size_t bytes) {
    if (payload.is_bytes()) return std::get<std::vector<std::uint8_t>>(payload.body).size() > bytes;
    std::size_t counted = payload.deferred_rows ? payload.deferred_rows->rows.text_bytes() : 0;
    count(*payload.arguments(), bytes, counted);
    return counted > bytes;
}

void bound_allocator_arenas() {
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr) return;
    mallopt(M_ARENA_MAX, allocator_arena_limit);
}

void return_free_memory() {
    auto *pool = runtime::blocking_pool();
    if (pool == nullptr || trim_waiting.exchange(true)) return;
    boost::asio::post(*pool, [] {
        // Cleared before the trim: a call that frees memory from now on posts a trim of its own.
        trim_waiting.store(false);
        malloc_trim(0);
    });
}

}  // namespace morvex::dispatch
