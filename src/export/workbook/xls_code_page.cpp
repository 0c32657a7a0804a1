// Code page conversion through the C library's iconv, which ships the Windows, DOS and Mac code
// pages Excel names by number.
#include "export/workbook/xls_code_page.hpp"

#include <cerrno>
#include <string_view>

#include <iconv.h>

#include "export/workbook/utf16_text.hpp"

namespace morvex::exporting::workbook::xls {
namespace {

const iconv_t no_converter = reinterpret_cast<iconv_t>(-1);

std::string iconv_name(std::uint16_t id) {
    switch (id) {
        case 367: return "ASCII";
        case 1361: return "JOHAB";
        case 10000:
        case 32768: return "MACINTOSH";
        case 1200:  // UTF-16 is no byte code page; writers that claim it mean the default
        case 32769: return "CP" + std::to_string(default_code_page);
        default: return "CP" + std::to_string(id);
    }
}

}  // namespace

void CodePage::Close::operator()(void *converter) const { iconv_close(static_cast<iconv_t>(converter)); }

CodePage::CodePage(std::uint16_t id) {
    iconv_t converter = iconv_open("UTF-8", iconv_name(id).c_str());
    if (converter != no_converter) {
        converter_.reset(converter);
    }
}

std::string CodePage::to_utf8(std::span<const std::byte> bytes) {
    std::string out;
    if (!converter_) {
        for (auto byte : bytes) {
            append_utf8(out, static_cast<unsigned char>(byte));
        }
        return out;
    }
    auto converter = static_cast<iconv_t>(converter_.get());
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // No code page Excel names takes more than four UTF-8 bytes for one of its bytes.
    std::string buffer(bytes.size() * 4 + 4, '\0');
    char *in = const_cast<char *>(reinterpret_cast<const char *>(bytes.data()));
    std::size_t in_left = bytes.size();
    while (in_left > 0) {
        char *target = buffer.data();
        std::size_t out_left = buffer.size();
        const auto converted = iconv(converter, &in, &in_left, &target, &out_left);
        out.append(buffer.data(), buffer.size() - out_left);
        if (converted == static_cast<std::size_t>(-1)) {
            if (errno == E2BIG) {
                continue;
            }
            // Undefined or cut sequence: one replacement for its first byte, then go on.
            append_utf8(out, 0xFFFD);
            ++in;
            --in_left;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

}  // namespace morvex::exporting::workbook::xls
