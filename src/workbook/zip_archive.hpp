// A zip archive read in place from memory (the container of .xlsx, .xlsm, .xlsb and .ods files),
// with a cap on the bytes inflated from it. Invariant: the bytes outlive the archive, and the sum of
// everything read from all its entries never exceeds max_inflated_bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/result.hpp"

struct zip;

namespace morvex::workbook {

// 512 MiB: far beyond the parts of any workbook within the import's 25 MiB limit, while a zip bomb
// stops there.
inline constexpr std::uint64_t max_inflated_bytes = 512ull * 1024 * 1024;

class ZipArchive {
public:
    // None when the bytes are no zip archive at all; an error when they start like one but cannot
    // be opened (a truncated or damaged file).
    static Result<std::optional<ZipArchive>> open(std::string_view bytes);

    bool contains(std::string_view entry) const;
    // The whole entry; part names compare without regard to case, as the package formats want.
    Result<std::string> read(std::string_view entry);
    // The entry in pieces, each handed to `consume` as it is inflated; a failure of `consume` ends
    // the read with that failure.
    Result<void> stream(std::string_view entry, const std::function<Result<void>(std::string_view)> &consume);

private:
    struct Discard {
        void operator()(zip *archive) const;
    };
    explicit ZipArchive(zip *archive) : archive_(archive) {}

    std::unique_ptr<zip, Discard> archive_;
    std::uint64_t inflated_ = 0;
};

}  // namespace morvex::workbook
