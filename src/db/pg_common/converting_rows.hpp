// The kept rows of one result set of a query, converted beside the reading of the next ones: each
// row's values are copied out of its reply as it arrives (so the reply is freed by the thread that
// read it), and every full batch of copies is converted into cells on the blocking pool.
// Invariant: finish() answers every row taken, in the order taken, converted exactly as row_to_json
// converts; a batch that no pool thread has started by then is converted by the caller instead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <libpq-fe.h>

#include "db/pg_common/text_rows.hpp"
#include "records/result_rows.hpp"

namespace morvex::db::pg_common {

class ConvertingRows {
public:
    // Rows of `width` cells.
    explicit ConvertingRows(std::size_t width);
    // Batches still waiting for a pool thread are left unconverted: nobody reads them.
    ~ConvertingRows();
    ConvertingRows(ConvertingRows &&) noexcept = default;
    ConvertingRows &operator=(ConvertingRows &&) noexcept = default;
    ConvertingRows(const ConvertingRows &) = delete;
    ConvertingRows &operator=(const ConvertingRows &) = delete;

    // Row `row` of `reply`, a row of this result set.
    void append(const PGresult &reply, int row);
    // Rows taken so far.
    std::size_t size() const { return rows_; }

    // Every row taken, as cells. Waits at most for the batches a pool thread is converting.
    records::ResultRows finish() &&;

private:
    class Batch;

    void hand_on();

    std::size_t width_;
    std::vector<std::shared_ptr<Batch>> batches_;  // handed on, in arrival order
    std::shared_ptr<Batch> filling_;
    std::size_t rows_ = 0;
};

}  // namespace morvex::db::pg_common
