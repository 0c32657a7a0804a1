// The process-wide log sink; see log.hpp.
#include "util/log.hpp"

#include <atomic>
#include <utility>

namespace morvex::util::log {
namespace {

std::mutex sink_mutex;
std::shared_ptr<Sink> current_sink;
// Tells whether current_sink is set, so that enabled() needs no mutex and the logging templates
// skip formatting when nobody listens.
std::atomic<bool> sink_installed{false};

}  // namespace

std::shared_ptr<Sink> set_sink(std::shared_ptr<Sink> sink) {
    std::lock_guard lock(sink_mutex);
    // Changed under the same lock as the pointer, so concurrent calls cannot leave the two
    // disagreeing.
    sink_installed.store(sink != nullptr, std::memory_order_release);
    return std::exchange(current_sink, std::move(sink));
}

bool enabled() { return sink_installed.load(std::memory_order_acquire); }

void emit(Level level, std::string_view target, std::string message) {
    std::shared_ptr<Sink> sink;
    {
        std::lock_guard lock(sink_mutex);
        // The copy keeps the sink alive if set_sink replaces it meanwhile, and lets write run
        // outside the lock, so a sink may itself log.
        sink = current_sink;
    }
    if (sink) sink->write(Record{level, std::string(target), std::move(message)});
}

void CapturingSink::write(const Record &record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<Record> CapturingSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

ScopedCapture::ScopedCapture() : sink_(std::make_shared<CapturingSink>()), previous_(set_sink(sink_)) {}

// Nested captures must end in reverse order, or an outer one's sink comes back after its guard has
// gone.
ScopedCapture::~ScopedCapture() { set_sink(previous_); }

}  // namespace morvex::util::log
