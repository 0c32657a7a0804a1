// The code page of an Excel 5.0/95 workbook (BIFF5), whose texts are bytes in the code page the
// workbook names rather than Unicode. Invariant: decoding never fails: a byte sequence the code page
// does not define becomes U+FFFD, and a code page the system cannot convert reads as Latin-1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace morvex::exporting::workbook::xls {

// Windows Latin-1, what Excel assumes when a workbook names no code page.
inline constexpr std::uint16_t default_code_page = 1252;

// A converter keeps state between calls: one per reading thread.
class CodePage {
public:
    explicit CodePage(std::uint16_t id);

    std::string to_utf8(std::span<const std::byte> bytes);

private:
    struct Close {
        void operator()(void *converter) const;
    };
    std::unique_ptr<void, Close> converter_;  // none: decode as Latin-1
};

}  // namespace morvex::exporting::workbook::xls
