// See converting_rows.hpp. Invariant: a batch is converted by whichever thread claims it first, the
// pool's or the caller's, and only once; the caller reads a pool thread's cells only after that
// thread has said, under the batch's lock, that they are complete.
#include "db/pg_common/converting_rows.hpp"

#include <atomic>
#include <utility>

#include <boost/asio/post.hpp>

#include "runtime/runtime.hpp"

namespace morvex::db::pg_common {
namespace {

// Rows a batch carries: enough that handing it on costs little beside converting it, few enough
// that the last batch, converted once the server is done, adds little to the answer's time.
constexpr std::size_t batch_rows = 1000;

}  // namespace

class ConvertingRows::Batch {
public:
    Batch(std::size_t width, std::size_t expected_bytes) : values_(width, expected_bytes) {}

    void append(const PGresult &reply, int row) { values_.append(reply, row); }
    std::size_t value_bytes() const { return values_.value_bytes(); }

    // On a pool thread: converts the batch unless the caller has claimed it.
    void convert_if_unclaimed() {
        if (claimed_.exchange(true)) return;
        std::optional<records::ResultRows> cells;
        try {
            cells = values_.convert();
        } catch (...) {  // left to the caller, whose conversion fails where a failure can be reported
        }
        {
            const std::lock_guard lock(mutex_);
            cells_ = std::move(cells);
            converted_ = true;
        }
        done_.notify_all();
    }

    // Keeps every thread from starting the batch.
    void claim() { claimed_.store(true); }

    // The batch's cells: converted here unless a pool thread has started it, then waited for.
    records::ResultRows take() {
        if (!claimed_.exchange(true)) return values_.convert();
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return converted_; });
        return cells_ ? std::move(*cells_) : values_.convert();
    }

private:
    ServerTextRows values_;
    std::atomic<bool> claimed_{false};
    std::mutex mutex_;
    std::condition_variable done_;
    bool converted_ = false;
    std::optional<records::ResultRows> cells_;
};

ConvertingRows::ConvertingRows(std::size_t width) : width_(width) {}

ConvertingRows::~ConvertingRows() {
    for (const auto &batch : batches_) batch->claim();
}

void ConvertingRows::append(const PGresult &reply, int row) {
    if (!filling_) filling_ = std::make_shared<Batch>(width_, 0);
    filling_->append(reply, row);
    ++rows_;
    if (rows_ % batch_rows == 0) hand_on();
}

void ConvertingRows::hand_on() {
    const std::size_t bytes = filling_->value_bytes();
    batches_.push_back(std::move(filling_));
    filling_ = std::make_shared<Batch>(width_, bytes);
    // Without a running pool (a test's driver), finish() converts every batch itself.
    if (boost::asio::thread_pool *pool = runtime::blocking_pool())
        boost::asio::post(*pool, [batch = batches_.back()] { batch->convert_if_unclaimed(); });
}

records::ResultRows ConvertingRows::finish() && {
    if (filling_) batches_.push_back(std::move(filling_));
    records::ResultRows rows(width_);
    rows.reserve(rows_);
    for (const auto &batch : batches_) rows.append_rows(batch->take());
    batches_.clear();
    return rows;
}

}  // namespace morvex::db::pg_common
