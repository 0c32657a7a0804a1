// UTF-16LE to UTF-8 for db-lib, and the link-time wrappers of iconv that route db-lib's
// conversions of that one pair here (the build links db-lib with --wrap=iconv_open,iconv,
// iconv_close; the __real_ functions are the C library's).
#include "db/mssql/wide_text.hpp"

#include <errno.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "util/sql/text_model.hpp"

extern "C" {
iconv_t __real_iconv_open(const char *to_code, const char *from_code);
size_t __real_iconv(iconv_t descriptor, char **in, size_t *in_left, char **out, size_t *out_left);
int __real_iconv_close(iconv_t descriptor);
}

namespace morvex::db::mssql {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

bool is_high_half(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_half(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

char32_t unit_at(std::span<const std::uint8_t> units, std::size_t at) {
    return static_cast<char32_t>(units[at] | (units[at + 1] << 8));
}

// The descriptors opened for UTF-16LE to UTF-8, whose conversions this file makes itself. They
// stay real descriptors of the C library, so each is unique and closes as any other.
class WideDescriptors {
public:
    void add(iconv_t descriptor) {
        std::lock_guard lock(mutex_);
        open_.push_back(descriptor);
    }
    void remove(iconv_t descriptor) {
        std::lock_guard lock(mutex_);
        std::erase(open_, descriptor);
    }
    bool holds(iconv_t descriptor) {
        std::lock_guard lock(mutex_);
        return std::find(open_.begin(), open_.end(), descriptor) != open_.end();
    }

    static WideDescriptors &instance() {
        static WideDescriptors descriptors;
        return descriptors;
    }

private:
    std::mutex mutex_;
    std::vector<iconv_t> open_;
};

bool is_wide_to_utf8(const char *to_code, const char *from_code) {
    return to_code != nullptr && from_code != nullptr && ::strcasecmp(to_code, "UTF-8") == 0 &&
           ::strcasecmp(from_code, "UTF-16LE") == 0;
}

// iconv's contract over utf16le_to_utf8: the pointers advance past what was converted; -1 with
// E2BIG when the output is full, with EINVAL when the input ends inside a character; else the count
// of characters replaced.
size_t convert_wide(char **in, size_t *in_left, char **out, size_t *out_left) {
    if (in == nullptr || *in == nullptr) return 0;  // a reset: this conversion keeps no state
    const std::span<const std::uint8_t> units(reinterpret_cast<const std::uint8_t *>(*in), *in_left);
    const std::span<char> target(*out, *out_left);
    auto done = utf16le_to_utf8(units, target, false);
    // db-lib converts a value in chunks and starts each chunk with the unfinished character of the
    // one before; a call that cannot convert anything at all holds the end of a value that ended
    // inside a character (db-lib would drop it and fail the value).
    if (done.input_incomplete && done.consumed == 0) done = utf16le_to_utf8(units, target, true);
    *in += done.consumed;
    *in_left -= done.consumed;
    *out += done.written;
    *out_left -= done.written;
    if (done.output_full) {
        errno = E2BIG;
        return static_cast<size_t>(-1);
    }
    if (done.input_incomplete) {
        errno = EINVAL;
        return static_cast<size_t>(-1);
    }
    return done.replaced;
}

}  // namespace

Utf16Conversion utf16le_to_utf8(std::span<const std::uint8_t> units, std::span<char> out, bool ends_value) {
    Utf16Conversion done;
    std::string character;
    while (done.consumed < units.size()) {
        const std::size_t left = units.size() - done.consumed;
        char32_t code_point = replacement_character;
        std::size_t width = std::min<std::size_t>(left, 2);
        bool unpaired = true;
        if (left >= 2) {
            const char32_t unit = unit_at(units, done.consumed);
            if (is_high_half(unit) && left >= 4 && is_low_half(unit_at(units, done.consumed + 2))) {
                code_point = 0x10000 + ((unit - 0xD800) << 10) + (unit_at(units, done.consumed + 2) - 0xDC00);
                width = 4;
                unpaired = false;
            } else if (is_high_half(unit) && left < 4 && !ends_value) {
                done.input_incomplete = true;
                break;
            } else if (!is_high_half(unit) && !is_low_half(unit)) {
                code_point = unit;
                unpaired = false;
            }
        } else if (!ends_value) {
            done.input_incomplete = true;
            break;
        }
        character.clear();
        util::sql::append_utf8(character, code_point);
        if (character.size() > out.size() - done.written) {
            done.output_full = true;
            break;
        }
        std::memcpy(out.data() + done.written, character.data(), character.size());
        done.written += character.size();
        done.consumed += width;
        if (unpaired) ++done.replaced;
    }
    return done;
}

}  // namespace morvex::db::mssql

using morvex::db::mssql::WideDescriptors;

extern "C" iconv_t __wrap_iconv_open(const char *to_code, const char *from_code) {
    iconv_t descriptor = __real_iconv_open(to_code, from_code);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open reports a failure as (iconv_t)-1
    if (descriptor != reinterpret_cast<iconv_t>(-1) && morvex::db::mssql::is_wide_to_utf8(to_code, from_code)) {
        WideDescriptors::instance().add(descriptor);
    }
    return descriptor;
}

extern "C" size_t __wrap_iconv(iconv_t descriptor, char **in, size_t *in_left, char **out, size_t *out_left) {
    if (WideDescriptors::instance().holds(descriptor)) {
        return morvex::db::mssql::convert_wide(in, in_left, out, out_left);
    }
    return __real_iconv(descriptor, in, in_left, out, out_left);
}

extern "C" int __wrap_iconv_close(iconv_t descriptor) {
    WideDescriptors::instance().remove(descriptor);
    return __real_iconv_close(descriptor);
}
