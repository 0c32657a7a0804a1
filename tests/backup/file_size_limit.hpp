// A lower limit on the size of the files this process writes, for as long as the guard lives; the
// tools started meanwhile inherit it. A tool writing past it is ended by SIGXFSZ half-way through
// its output, as a tool killed mid-run; with `ignore_signal` this process's own writes past it fail
// with EFBIG instead, as on a full disk. Invariant: limit and signal are restored when it goes.
#pragma once

#include <sys/resource.h>

#include <csignal>

namespace morvex::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes, bool ignore_signal = false) {
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        if (ignore_signal) previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        ignoring_ = ignore_signal;
        rlimit lowered = previous_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        if (ignoring_) std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit previous_{};
    bool ignoring_ = false;
    void (*previous_handler_)(int) = SIG_DFL;
};

}  // namespace morvex::testing
