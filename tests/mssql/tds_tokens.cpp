/*
 * Builds the TDS token streams a scripted SQL Server peer sends and takes apart the messages a
 * client sends it. Outgoing data is collected in a Writer: column descriptions, rows, messages and
 * DONE tokens are appended in wire order, with lengths patched in once their content is known.
 * Incoming logins and batches are read at offsets, while procedure calls go through a
 * bounds-checked Cursor. A Reply is assembled as a list of parts plus an ending, and reply_tokens
 * turns it into bytes, working out the DONE flags from what comes before and after each part.
 * Scripted values that do not fit their column throw std::invalid_argument.
 */
#include "mssql/tds_tokens.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace morvex::testing::tds {
namespace {

// Wire types.
constexpr std::uint8_t guid_type = 0x24;
constexpr std::uint8_t intn_type = 0x26;
constexpr std::uint8_t daten_type = 0x28;
constexpr std::uint8_t timen_type = 0x29;
constexpr std::uint8_t datetime2n_type = 0x2A;
constexpr std::uint8_t datetimeoffsetn_type = 0x2B;
// Unlike the nullable integer type above, this one has no length byte on the wire, so a null
// cannot be expressed and write_value rejects it.
constexpr std::uint8_t int2_type = 0x34;
constexpr std::uint8_t variant_type = 0x62;
constexpr std::uint8_t ntext_type = 0x63;
constexpr std::uint8_t bitn_type = 0x68;
constexpr std::uint8_t decimaln_type = 0x6A;
constexpr std::uint8_t numericn_type = 0x6C;
constexpr std::uint8_t fltn_type = 0x6D;
constexpr std::uint8_t moneyn_type = 0x6E;
constexpr std::uint8_t datetimen_type = 0x6F;
constexpr std::uint8_t bigvarbinary_type = 0xA5;
constexpr std::uint8_t bigvarchar_type = 0xA7;
constexpr std::uint8_t bigchar_type = 0xAF;
constexpr std::uint8_t nvarchar_type = 0xE7;

// Tokens.
constexpr std::uint8_t returnstatus_token = 0x79;
constexpr std::uint8_t colmetadata_token = 0x81;
constexpr std::uint8_t error_token = 0xAA;
constexpr std::uint8_t info_token = 0xAB;
constexpr std::uint8_t loginack_token = 0xAD;
constexpr std::uint8_t row_token = 0xD1;
constexpr std::uint8_t envchange_token = 0xE3;
constexpr std::uint8_t done_token = 0xFD;
constexpr std::uint8_t doneproc_token = 0xFE;
constexpr std::uint8_t doneinproc_token = 0xFF;

// DONE status bits.
constexpr std::uint16_t done_more = 0x01;
constexpr std::uint16_t done_error = 0x02;
constexpr std::uint16_t done_count = 0x10;
constexpr std::uint16_t done_attention = 0x20;

constexpr std::uint16_t packet_size = 4096;

// An append-only buffer for little-endian output. For a length not known in advance, the caller
// notes size(), writes two zero bytes, appends the content and then calls patch_length with the
// noted position.
class Writer {
public:
    void byte(std::uint8_t value) { bytes_.push_back(value); }
    // Writes the low `width` bytes, lowest first. Converting to unsigned first gives negatives
    // their two's complement bytes, so -1 at width 2 is FF FF. The day number 693595 (0x0A955B) at
    // width 3 becomes 5B 95 0A. `width` must not exceed the size of Integer.
    template <typename Integer>
    void little(Integer value, std::size_t width = sizeof(Integer)) {
        auto bits = static_cast<std::make_unsigned_t<Integer>>(value);
        for (std::size_t i = 0; i < width; ++i) bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    void raw(const Bytes &data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    void utf16(const std::string &utf8);
    void b_varchar(const std::string &utf8);   // length in characters as one byte
    void us_varchar(const std::string &utf8);  // length in characters as two bytes
    std::size_t size() const { return bytes_.size(); }
    // Writes a two-byte length over the placeholder at `at` covering everything after it.
    void patch_length(std::size_t at) {
        // The 2 takes the length field itself out of the count: with the placeholder at 5 and 20
        // bytes written, the length is 13. It has to fit 16 bits.
        const auto length = static_cast<std::uint16_t>(bytes_.size() - at - 2);
        bytes_[at] = static_cast<std::uint8_t>(length);
        bytes_[at + 1] = static_cast<std::uint8_t>(length >> 8);
    }
    // Moves the buffer out, so this is the last call on a Writer.
    Bytes take() { return std::move(bytes_); }

private:
    Bytes bytes_;
};

// Expects valid UTF-8. The lead byte tells how many continuation bytes follow and the shifted mask
// keeps its payload bits: E2 82 AC has two, starts from 2 and ends as 0x20AC. A sequence cut off
// by the end of the text stops there instead of reading past it.
std::u16string to_utf16(const std::string &utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) code = (code << 6) | (utf8[i + k] & 0x3F);
        i += extra + 1;
        // Code points beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
        // whose upper ten bits give D83D and lower ten DE00.
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

std::string to_utf8(const std::u16string &utf16) {
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t code = utf16[i];
        // A high surrogate takes the next unit as its partner, and the increment steps over that
        // unit. One at the very end has no partner and is encoded alone in three bytes.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < utf16.size())
            code = 0x10000 + ((code - 0xD800) << 10) + (utf16[++i] - 0xDC00);
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

void Writer::utf16(const std::string &utf8) {
    for (const char16_t unit : to_utf16(utf8)) little(static_cast<std::uint16_t>(unit));
}

// The prefix counts UTF-16 units, not UTF-8 bytes or characters: "master" is written as 6 followed
// by 12 bytes, and a character outside the 16-bit range counts as two. The count is one byte, so
// the text may hold at most 255 units.
void Writer::b_varchar(const std::string &utf8) {
    byte(static_cast<std::uint8_t>(to_utf16(utf8).size()));
    utf16(utf8);
}

void Writer::us_varchar(const std::string &utf8) {
    little(static_cast<std::uint16_t>(to_utf16(utf8).size()));
    utf16(utf8);
}

// Does no bounds check; the caller must know that `at + 1` lies within the bytes.
std::uint16_t read_u16(const Bytes &bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::uint32_t read_u32(const Bytes &bytes, std::size_t at) {
    return static_cast<std::uint32_t>(read_u16(bytes, at)) |
           (static_cast<std::uint32_t>(read_u16(bytes, at + 2)) << 16);
}

// Reads a client message front to back; a read past its end marks the message short and gives zeros.
class Cursor {
public:
    // Keeps a reference to the message, which must outlive the cursor. `at` may lie past the end;
    // the first read then marks the message short.
    Cursor(const Bytes &bytes, std::size_t at) : bytes_(bytes), at_(at) {}

    std::uint8_t byte() { return fits(1) ? bytes_[at_++] : 0; }
    // Looks at the next byte without moving or marking the message short, so a loop can test for
    // an end marker.
    std::uint8_t peek() const { return at_ < bytes_.size() ? bytes_[at_] : 0; }
    std::uint16_t u16() {
        if (!fits(2)) return 0;
        at_ += 2;
        return read_u16(bytes_, at_ - 2);
    }
    std::uint32_t u32() {
        // Built from two 16-bit reads. If the message ends between them the low half is still
        // returned, so a caller has to consult short_read() before relying on the number.
        const std::uint32_t low = u16();
        return low | (static_cast<std::uint32_t>(u16()) << 16);
    }
    std::uint64_t u64() {
        const std::uint64_t low = u32();
        return low | (static_cast<std::uint64_t>(u32()) << 32);
    }
    void skip(std::size_t bytes) {
        if (fits(bytes)) at_ += bytes;
    }
    std::u16string utf16(std::size_t units) {
        std::u16string text;
        // All or nothing: text that does not fit whole gives an empty string and leaves the
        // position where it was.
        if (!fits(2 * units)) return text;
        for (std::size_t i = 0; i < units; ++i, at_ += 2) text.push_back(static_cast<char16_t>(read_u16(bytes_, at_)));
        return text;
    }
    // Also true after a short read, so a loop running until the end stops on a truncated message.
    bool ended() const { return short_ || at_ >= bytes_.size(); }
    bool short_read() const { return short_; }

private:
    bool fits(std::size_t bytes) {
        // The minimum keeps the subtraction from wrapping round when the position starts beyond
        // the end. Once short_ is set it stays set, so later reads fail too, even those that would
        // fit, and callers can check once after a group of reads.
        if (bytes > bytes_.size() - std::min(at_, bytes_.size())) short_ = true;
        return !short_;
    }

    const Bytes &bytes_;
    std::size_t at_;
    bool short_ = false;
};

// Stands where the length of the procedure name would be and says that a numeric id follows
// instead.
constexpr std::uint16_t proc_id_follows = 0xFFFF;
constexpr std::uint16_t sp_executesql_proc_id = 10;
// Has two uses: as a declared maximum length it announces a PLP value, and as the length of an
// ordinary value it means null.
constexpr std::uint16_t max_length_marker = 0xFFFF;
constexpr std::uint32_t null_long_length = 0xFFFFFFFF;
constexpr std::uint64_t null_plp_length = ~std::uint64_t{0};
constexpr std::size_t collation_size = sizeof(Collation);

// A PLP value: its total length, then chunks each after its own length, up to a chunk of length 0.
std::optional<std::string> read_plp_text(Cursor &in) {
    // Apart from the null marker the total is not used; the chunk lengths alone decide how much is
    // read.
    if (in.u64() == null_plp_length) return std::nullopt;
    std::u16string text;
    // Chunk lengths are in bytes, hence the halving. The chunks are joined as UTF-16 before
    // conversion, so a surrogate pair split across two of them still decodes as one character. A
    // truncated message ends the loop through short_read().
    for (std::uint32_t chunk = in.u32(); chunk != 0 && !in.short_read(); chunk = in.u32()) text += in.utf16(chunk / 2);
    return to_utf8(text);
}

// The TYPE_INFO and value of one parameter, when its type is a wide text; false for another type,
// whose length the peer does not know how to step over.
bool read_wide_text_parameter(Cursor &in, RpcParameter &parameter) {
    if (parameter.type == ntext_type) {
        in.u32();  // the maximum length
        in.skip(collation_size);
        const std::uint32_t length = in.u32();
        // A null leaves `text` untouched, which keeps it distinct from an empty text, whose length
        // is 0.
        if (length != null_long_length) parameter.text = to_utf8(in.utf16(length / 2));
        return true;
    }
    if (parameter.type != nvarchar_type) return false;
    // The declared length decides the layout of the value: the marker means chunks, anything else
    // a two-byte length followed by the text.
    parameter.max_length = in.u16() == max_length_marker;
    in.skip(collation_size);
    if (parameter.max_length) {
        parameter.text = read_plp_text(in);
        return true;
    }
    const std::uint16_t length = in.u16();
    if (length != max_length_marker) parameter.text = to_utf8(in.utf16(length / 2));
    return true;
}

// A LOGIN7 string field: offset and length in characters at `entry` of the fixed part.
std::u16string login_field(const Bytes &login7, std::size_t entry) {
    // The entry is read unchecked, so callers first make sure the whole fixed part is present. The
    // text is checked unit by unit: one that claims to run past the message is cut at its end.
    const std::size_t offset = read_u16(login7, entry);
    const std::size_t chars = read_u16(login7, entry + 2);
    std::u16string out;
    for (std::size_t i = 0; i < chars && offset + 2 * i + 1 < login7.size(); ++i)
        out.push_back(static_cast<char16_t>(read_u16(login7, offset + 2 * i)));
    return out;
}

constexpr std::size_t login7_fixed_part = 94;
// Positions of the four-byte offset and length pairs within the fixed part. The pair at 56 is not
// read.
constexpr std::size_t host_name_entry = 36, user_entry = 40, password_entry = 44, app_name_entry = 48,
                      server_name_entry = 52, library_entry = 60, language_entry = 64, database_entry = 68;

// Bytes of a decimal value by precision, after its sign byte.
std::size_t decimal_magnitude_bytes(std::uint8_t precision) {
    // Each step is the smallest width that holds the digits: 9 digits stay below 2^32, 19 below
    // 2^64, 28 below 2^96 and 38 below 2^128.
    return precision <= 9 ? 4 : precision <= 19 ? 8 : precision <= 28 ? 12 : 16;
}

// Enough bytes for a day's worth of increments: 8,640,000 at scale 2 fits three bytes, 864,000,000
// at scale 4 fits four, and 864,000,000,000 at scale 7 needs five.
std::size_t time_bytes(std::uint8_t scale) { return scale <= 2 ? 3 : scale <= 4 ? 4 : 5; }

// Being noreturn, it can end a function or a switch default that would otherwise owe a return
// value.
[[noreturn]] void mismatch(const Column &column) {
    throw std::invalid_argument("scripted value does not fit column " + column.name);
}

// Returns a reference into `value`, good for as long as that value lives. A null reaches this
// point only for columns that cannot carry one, and is refused like any other wrong type.
template <typename Wanted>
const Wanted &expect(const Value &value, const Column &column) {
    if (const auto *held = std::get_if<Wanted>(&value)) return *held;
    mismatch(column);
}

// Describes the column just as write_value will encode it: a new type needs a case in both
// switches, or the client will misread the rows.
void write_type_info(Writer &out, const Column &column) {
    out.byte(column.type);
    switch (column.type) {
    case int2_type:
    case daten_type: return;
    case intn_type:
    case bitn_type:
    case fltn_type:
    case moneyn_type:
    case datetimen_type:
    case guid_type: out.byte(static_cast<std::uint8_t>(column.size)); return;
    case decimaln_type:
    case numericn_type:
        // The announced length includes the sign byte: precision 18 gives 1 + 8 = 9.
        out.byte(static_cast<std::uint8_t>(1 + decimal_magnitude_bytes(column.precision)));
        out.byte(column.precision);
        out.byte(column.scale);
        return;
    case timen_type:
    case datetime2n_type:
    case datetimeoffsetn_type: out.byte(column.scale); return;
    case bigvarchar_type:
    case bigchar_type:
    case nvarchar_type:
        out.little(column.size);
        out.raw(Bytes(column.collation.begin(), column.collation.end()));
        return;
    case bigvarbinary_type: out.little(column.size); return;
    case variant_type: out.little(std::uint32_t{8009}); return;
    default: mismatch(column);
    }
}

// The increments are counted from midnight in units of the scale. Noon at scale 0 is 43200 and
// goes out as C0 A8 00.
void write_time(Writer &out, std::uint64_t increments, std::uint8_t scale) {
    out.little(increments, time_bytes(scale));
}

// Declared ahead because write_variant encodes its inner value through write_value, which in turn
// calls write_variant.
void write_value(Writer &out, const Column &column, const Value &value);

// The type a variant names for a value of `base`: the fixed-length type where the column's has a
// length byte (int, float, money, datetime and bit of their sizes), else the column's own.
std::uint8_t variant_base_type(const Column &base) {
    switch (base.type) {
    // Sizes other than 1, 2 and 4 are taken as the eight-byte integer.
    case intn_type: return base.size == 1 ? 0x30 : base.size == 2 ? 0x34 : base.size == 4 ? 0x38 : 0x7F;
    case bitn_type: return 0x32;
    case fltn_type: return base.size == 4 ? 0x3B : 0x3E;
    case moneyn_type: return base.size == 4 ? 0x7A : 0x3C;
    case datetimen_type: return base.size == 4 ? 0x3A : 0x3D;
    default: return base.type;
    }
}

// A sql_variant value: its length, the base type, the type's properties (precision and scale,
// collation and maximum length, scale), then the value as a column of the base type holds it,
// without that column's length prefix.
void write_variant(Writer &out, const Column &column, const Value &value) {
    // A null variant is a zero length and nothing more, not even a base type.
    if (std::holds_alternative<Null>(value)) return out.little(std::uint32_t{0});
    const VariantOf &inner = *expect<Variant>(value, column).inner;
    const Column &base = inner.base;
    Writer properties;
    // Size of the length prefix write_value puts before the data: one byte unless a case below,
    // for text or binary, makes it two. It must agree with write_value, since that many bytes are
    // cut off the front.
    std::size_t prefix = 1;
    switch (base.type) {
    case decimaln_type:
    case numericn_type:
        properties.byte(base.precision);
        properties.byte(base.scale);
        break;
    case bigvarchar_type:
    case bigchar_type:
    case nvarchar_type:
        properties.raw(Bytes(base.collation.begin(), base.collation.end()));
        properties.little(base.size);
        prefix = 2;
        break;
    case bigvarbinary_type:
        properties.little(base.size);
        prefix = 2;
        break;
    case timen_type:
    case datetime2n_type:
    case datetimeoffsetn_type: properties.byte(base.scale); break;
    default: break;
    }
    Writer held;
    // Encoded into a separate Writer because the total length goes out before the data.
    write_value(held, base, inner.value);
    const Bytes props = properties.take();
    Bytes data = held.take();
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(prefix));
    // The 2 counts the base type byte and the property length byte. A four-byte int 7 is held as
    // 04 07 00 00 00, loses its prefix and goes out as 06 00 00 00, 38, 00, 07 00 00 00.
    out.little(static_cast<std::uint32_t>(2 + props.size() + data.size()));
    out.byte(variant_base_type(base));
    out.byte(static_cast<std::uint8_t>(props.size()));
    out.raw(props);
    out.raw(data);
}

// Writes one value in the layout its column announced. Types with a one-byte length mark null with
// 0; text and binary use 0xFFFF, because 0 there is a valid empty value. A mismatch throws,
// possibly after part of the row has been written, so the output must then be dropped.
void write_value(Writer &out, const Column &column, const Value &value) {
    const bool null = std::holds_alternative<Null>(value);
    switch (column.type) {
    case variant_type: return write_variant(out, column, value);
    case int2_type: out.little(static_cast<std::int16_t>(expect<std::int64_t>(value, column))); return;
    case intn_type:
    case bitn_type:
        if (null) return out.byte(0);
        out.byte(static_cast<std::uint8_t>(column.size));
        // Only the low column.size bytes are sent, with no range check: -2 in a two-byte column is
        // FE FF.
        out.little(expect<std::int64_t>(value, column), column.size);
        return;
    case fltn_type: {
        if (null) return out.byte(0);
        const double number = expect<double>(value, column);
        out.byte(static_cast<std::uint8_t>(column.size));
        if (column.size == 4) {
            std::uint32_t bits;
            // Narrowed to float first, since the four-byte form has its own bit pattern and is not
            // half of a double: 1.5 is 0x3FC00000, sent as 00 00 C0 3F.
            const float narrow = static_cast<float>(number);
            std::memcpy(&bits, &narrow, sizeof bits);
            out.little(bits);
        } else {
            std::uint64_t bits;
            std::memcpy(&bits, &number, sizeof bits);
            out.little(bits);
        }
        return;
    }
    case moneyn_type: {
        if (null) return out.byte(0);
        // The scripted integer goes out unscaled, and money counts ten-thousandths, so 12.34 is
        // scripted as 123400. In eight bytes that is 00 00 00 00 and then 08 E2 01 00.
        const std::int64_t units = expect<std::int64_t>(value, column);
        out.byte(static_cast<std::uint8_t>(column.size));
        if (column.size == 4) return out.little(static_cast<std::int32_t>(units));
        // money goes out as its high half, then its low half.
        out.little(static_cast<std::uint32_t>(static_cast<std::uint64_t>(units) >> 32));
        out.little(static_cast<std::uint32_t>(units));
        return;
    }
    case decimaln_type:
    case numericn_type: {
        if (null) return out.byte(0);
        // Sent as a sign byte, 1 for zero and above, then the magnitude lowest byte first. With
        // precision 9, -1234 becomes 05 00 D2 04 00 00. Digits beyond the width for the precision
        // are dropped.
        const __int128 unscaled = expect<Unscaled>(value, column).value;
        const std::size_t width = decimal_magnitude_bytes(column.precision);
        out.byte(static_cast<std::uint8_t>(1 + width));
        out.byte(unscaled < 0 ? 0 : 1);
        auto magnitude = static_cast<unsigned __int128>(unscaled < 0 ? -unscaled : unscaled);
        for (std::size_t i = 0; i < width; ++i, magnitude >>= 8) out.byte(static_cast<std::uint8_t>(magnitude));
        return;
    }
    case bigvarchar_type:
    case bigchar_type:
    case nvarchar_type: {
        if (null) return out.little(std::uint16_t{0xFFFF});
        // An nvarchar cell may also be given as ready-made bytes, which lets a script send UTF-16
        // that no UTF-8 string could produce. Bytes for the other two text types fall through to
        // expect and are refused.
        if (const auto *units = std::get_if<Bytes>(&value); units && column.type == nvarchar_type) {
            out.little(static_cast<std::uint16_t>(units->size()));
            return out.raw(*units);
        }
        const std::string &text = expect<std::string>(value, column);
        // These bytes go out unchanged, so the script must already have encoded them for the
        // column's collation. No padding is added for a fixed-length column.
        if (column.type != nvarchar_type) {
            out.little(static_cast<std::uint16_t>(text.size()));
            out.raw(Bytes(text.begin(), text.end()));
        } else {
            // The length is in bytes, so "ab" announces 4.
            out.little(static_cast<std::uint16_t>(2 * to_utf16(text).size()));
            out.utf16(text);
        }
        return;
    }
    case bigvarbinary_type: {
        if (null) return out.little(std::uint16_t{0xFFFF});
        const Bytes &data = expect<Bytes>(value, column);
        out.little(static_cast<std::uint16_t>(data.size()));
        out.raw(data);
        return;
    }
    case guid_type: {
        if (null) return out.byte(0);
        const Bytes &data = expect<Bytes>(value, column);
        // The 16 bytes are sent in the order given, so the script must hold them in wire order.
        if (data.size() != 16) mismatch(column);
        out.byte(16);
        out.raw(data);
        return;
    }
    case datetimen_type:
        if (null) return out.byte(0);
        out.byte(static_cast<std::uint8_t>(column.size));
        // The size tells the two types apart: 4 takes days and minutes, anything else days and
        // ticks. The fields are written at the width of their own types, which must add up to the
        // size announced.
        if (column.size == 4) {
            const auto &small = expect<SmallDateTimeValue>(value, column);
            out.little(small.days_since_1900);
            out.little(small.minutes);
        } else {
            const auto &full = expect<DateTimeValue>(value, column);
            out.little(full.days_since_1900);
            out.little(full.ticks_of_300th);
        }
        return;
    case daten_type:
        if (null) return out.byte(0);
        out.byte(3);
        out.little(expect<DateValue>(value, column).days_since_0001, 3);
        return;
    case timen_type:
        if (null) return out.byte(0);
        out.byte(static_cast<std::uint8_t>(time_bytes(column.scale)));
        write_time(out, expect<TimeValue>(value, column).increments, column.scale);
        return;
    case datetime2n_type: {
        if (null) return out.byte(0);
        const auto &stamp = expect<DateTime2Value>(value, column);
        // The 3 is the date that follows the time: at scale 7 the length is 5 + 3 = 8.
        out.byte(static_cast<std::uint8_t>(time_bytes(column.scale) + 3));
        write_time(out, stamp.increments, column.scale);
        out.little(stamp.days_since_0001, 3);
        return;
    }
    case datetimeoffsetn_type: {
        if (null) return out.byte(0);
        const auto &stamp = expect<DateTimeOffsetValue>(value, column);
        // The 5 stands for three bytes of date and two of offset, making 10 at scale 7. Time and
        // date are both in UTC; the offset is carried beside them and not applied here.
        out.byte(static_cast<std::uint8_t>(time_bytes(column.scale) + 5));
        write_time(out, stamp.utc_increments, column.scale);
        out.little(stamp.utc_days_since_0001, 3);
        out.little(stamp.offset_minutes);
        return;
    }
    default: mismatch(column);
    }
}

// Rows carry no description of their own, so they make sense only after a column description for
// the same columns. The width is checked before the row token is written, as a missing or extra
// cell would shift everything after it.
void write_rows(Writer &out, const ResultSet &result) {
    for (const auto &row : result.rows) {
        if (row.size() != result.columns.size()) throw std::invalid_argument("scripted row has the wrong width");
        out.byte(row_token);
        for (std::size_t i = 0; i < row.size(); ++i) write_value(out, result.columns[i], row[i]);
    }
}

void write_columns(Writer &out, const std::vector<Column> &columns) {
    out.byte(colmetadata_token);
    out.little(static_cast<std::uint16_t>(columns.size()));
    for (const Column &column : columns) {
        out.little(std::uint32_t{0});                                              // user type
        // The flag must agree with the encoding: the fixed two-byte integer cannot hold a null, so
        // it is not announced as nullable.
        out.little(static_cast<std::uint16_t>(column.type == int2_type ? 0 : 1));  // nullable
        write_type_info(out, column);
        out.b_varchar(column.name);
    }
}

void write_result(Writer &out, const ResultSet &result) {
    write_columns(out, result.columns);
    write_rows(out, result);
}

void write_message(Writer &out, const ServerMessage &message) {
    // Severity above 10 makes an error, the same limit reply_tokens uses to flag the DONE after
    // it; the two must stay in step.
    out.byte(message.severity > 10 ? error_token : info_token);
    const std::size_t length_at = out.size();
    out.little(std::uint16_t{0});
    out.little(message.number);
    out.byte(message.state);
    out.byte(message.severity);
    out.us_varchar(message.text);
    out.b_varchar("peer");         // server name
    out.b_varchar("");             // procedure name
    out.little(std::uint32_t{1});  // line number
    out.patch_length(length_at);
}

// Writes 13 bytes in all: the token, two bytes each of status and command, and an eight-byte
// count. A client heeds the count only when the status includes done_count.
void write_done(Writer &out, std::uint16_t status, std::uint64_t row_count, std::uint8_t token = done_token) {
    out.byte(token);
    out.little(status);
    out.little(std::uint16_t{0xC1});  // the current command: SELECT
    out.little(row_count);
}

// The length covers the type and both values: "us_english" with an empty old value gives 1 + 1 +
// 20 + 1 = 23.
void write_env_text(Writer &out, std::uint8_t type, const std::string &new_value, const std::string &old_value) {
    out.byte(envchange_token);
    const std::size_t length_at = out.size();
    out.little(std::uint16_t{0});
    out.byte(type);
    out.b_varchar(new_value);
    out.b_varchar(old_value);
    out.patch_length(length_at);
}

// The routing change: its value is the protocol (0, TCP), the port and the server name; it has no old value.
void write_env_routing(Writer &out, const Route &route) {
    out.byte(envchange_token);
    const std::size_t length_at = out.size();
    out.little(std::uint16_t{0});
    out.byte(20);
    // There are two nested lengths. The inner one is patched before the empty old value is added,
    // so it covers the routing value alone; the outer one is patched last. With a two-byte port
    // and server "db" the inner length is 1 + 2 + 2 + 4 = 9 and the outer 1 + 2 + 9 + 2 = 14.
    const std::size_t value_at = out.size();
    out.little(std::uint16_t{0});
    out.byte(0);
    out.little(route.port);
    out.us_varchar(route.server);
    out.patch_length(value_at);
    out.little(std::uint16_t{0});
    out.patch_length(length_at);
}

}  // namespace

// `bytes` becomes the column size, which sets both the announced width and how many bytes of each
// value are sent.
Column int_column(std::string name, std::uint8_t bytes) { return {std::move(name), intn_type, bytes}; }
Column bit_column(std::string name) { return {std::move(name), bitn_type, 1}; }
Column float_column(std::string name, std::uint8_t bytes) { return {std::move(name), fltn_type, bytes}; }
Column money_column(std::string name, std::uint8_t bytes) { return {std::move(name), moneyn_type, bytes}; }
Column decimal_column(std::string name, std::uint8_t precision, std::uint8_t scale) {
    return {std::move(name), decimaln_type, 0, precision, scale};
}
Column numeric_column(std::string name, std::uint8_t precision, std::uint8_t scale) {
    return {std::move(name), numericn_type, 0, precision, scale};
}
// The limit is in encoded bytes, not characters, which differ when the collation uses a multi-byte
// encoding.
Column varchar_column(std::string name, std::uint16_t max_bytes, Collation collation) {
    return {std::move(name), bigvarchar_type, max_bytes, 0, 0, collation};
}
Column char_column(std::string name, std::uint16_t bytes, Collation collation) {
    return {std::move(name), bigchar_type, bytes, 0, 0, collation};
}
Column nvarchar_column(std::string name, std::uint16_t max_chars) {
    // The wire wants bytes, so 10 characters are announced as 20. The doubled number must fit 16
    // bits.
    return {std::move(name), nvarchar_type, static_cast<std::uint16_t>(2 * max_chars)};
}
Column varbinary_column(std::string name, std::uint16_t max_bytes) {
    return {std::move(name), bigvarbinary_type, max_bytes};
}
Column guid_column(std::string name) { return {std::move(name), guid_type, 16}; }
Column datetime_column(std::string name) { return {std::move(name), datetimen_type, 8}; }
Column smalldatetime_column(std::string name) { return {std::move(name), datetimen_type, 4}; }
Column date_column(std::string name) { return {std::move(name), daten_type}; }
Column time_column(std::string name, std::uint8_t scale) { return {std::move(name), timen_type, 0, 0, scale}; }
Column datetime2_column(std::string name, std::uint8_t scale) {
    return {std::move(name), datetime2n_type, 0, 0, scale};
}
Column datetimeoffset_column(std::string name, std::uint8_t scale) {
    return {std::move(name), datetimeoffsetn_type, 0, 0, scale};
}
Column fixed_smallint_column(std::string name) { return {std::move(name), int2_type, 2}; }
Column variant_column(std::string name) { return {std::move(name), variant_type}; }
Value variant_of(Column base, Value value) {
    // The pair is held through a shared pointer to const, so copies of a variant cell share one
    // immutable inner value.
    return Variant{std::make_shared<const VariantOf>(VariantOf{std::move(base), std::move(value)})};
}

// The static builders start from an empty reply and reuse the chained calls below, so both ways of
// building give the same parts.
Reply Reply::rows(ResultSet result) { return Reply{}.then_rows(std::move(result)); }
Reply Reply::message(ServerMessage message) { return Reply{}.then_message(std::move(message)); }
Reply Reply::row_count(std::uint64_t count) { return Reply{}.then_row_count(count); }
Reply Reply::nothing() { return Reply{}; }
Reply Reply::tokens(Bytes tokens) {
    Reply reply;
    reply.parts_.emplace_back(std::move(tokens));
    return reply;
}

Reply Reply::wire(Bytes bytes) {
    Reply reply;
    // Kept apart from the parts: reply_tokens does not look at these bytes, so whoever sends the
    // reply has to handle them.
    reply.wire_ = std::move(bytes);
    return reply;
}

// The chained calls work on an expiring reply and move it along, so a named one must be passed
// through std::move. Parts are sent in the order they were added.
Reply Reply::then_rows(ResultSet result) && {
    parts_.emplace_back(std::move(result));
    return std::move(*this);
}
Reply Reply::then_message(ServerMessage message) && {
    parts_.emplace_back(std::move(message));
    return std::move(*this);
}
Reply Reply::then_row_count(std::uint64_t count) && {
    parts_.emplace_back(count);
    return std::move(*this);
}
Reply Reply::then_wait_for_attention() && {
    // There is a single ending, so a later call replaces an earlier one. With any ending but
    // Complete, reply_tokens leaves the closing DONE off and the client keeps waiting.
    ending_ = Ending::WaitForAttention;
    return std::move(*this);
}
Reply Reply::then_ignore_attention() && {
    ending_ = Ending::IgnoreAttention;
    return std::move(*this);
}
Reply Reply::then_close() && {
    ending_ = Ending::Close;
    return std::move(*this);
}
Reply Reply::then_endless_rows(bool acknowledged) && {
    // The endless rows rely on columns already announced and a result still open, which
    // reply_tokens provides only for a last part that is a result set. Add no further parts after
    // this call.
    if (parts_.empty() || !std::holds_alternative<ResultSet>(parts_.back()))
        throw std::invalid_argument("endless rows repeat the rows of a last result set");
    ending_ = acknowledged ? Ending::EndlessRows : Ending::EndlessRowsIgnoringAttention;
    return std::move(*this);
}
Reply Reply::then_trailing(Reply extra) && {
    trailing_.clear();  // assign(1, …) would copy: it takes a const reference
    trailing_.push_back(std::move(extra));
    return std::move(*this);
}
Reply Reply::then_glued(Reply extra) && {
    // Marks the extra reply as glued and otherwise stores it as any trailing one, replacing one
    // set before.
    glued_ = true;
    return std::move(*this).then_trailing(std::move(extra));
}

// Gives nothing when the option is absent, empty or points outside the message. The loop condition
// makes sure a whole five-byte entry is present before it is read.
std::optional<Encryption> client_encryption(const Bytes &prelogin) {
    // Option entries: token, two-byte big-endian offset and length; 0xFF ends them.
    for (std::size_t at = 0; at + 5 <= prelogin.size() && prelogin[at] != 0xFF; at += 5) {
        // Big-endian, unlike the token stream: the entry 01 00 1A 00 01 points to one byte at
        // offset 26.
        const std::size_t offset = (prelogin[at + 1] << 8) | prelogin[at + 2];
        const std::size_t length = (prelogin[at + 3] << 8) | prelogin[at + 4];
        if (prelogin[at] == 0x01 && length >= 1 && offset < prelogin.size())
            return static_cast<Encryption>(prelogin[offset]);
    }
    return std::nullopt;
}

Bytes prelogin_reply(Encryption encryption) {
    // VERSION (6 bytes), ENCRYPTION (1), INSTOPT (1: the instance matches), MARS (1: off).
    const std::uint8_t options[][2] = {{0x00, 6}, {0x01, 1}, {0x02, 1}, {0x04, 1}};
    Writer out;
    // Values start after the four five-byte entries and the terminator, at 4 * 5 + 1 = 21. The
    // offsets come out as 21, 27, 28 and 29, for a reply of 30 bytes.
    std::uint16_t offset = sizeof options / sizeof options[0] * 5 + 1;
    for (const auto &option : options) {
        out.byte(option[0]);
        out.byte(static_cast<std::uint8_t>(offset >> 8));
        out.byte(static_cast<std::uint8_t>(offset));
        out.byte(0);
        out.byte(option[1]);
        offset += option[1];
    }
    out.byte(0xFF);
    // The values from here on must follow the order and sizes in the options table, since the
    // offsets were worked out from it.
    out.raw({16, 0, 0x10, 0x00, 0, 0});  // 16.0.4096, sub-build 0
    out.byte(static_cast<std::uint8_t>(encryption));
    out.byte(0);
    out.byte(0);
    return out.take();
}

std::optional<LoginRecord> read_login(const Bytes &login7) {
    // Guards the unchecked reads at fixed positions below, whose last entry ends well before byte
    // 94.
    if (login7.size() < login7_fixed_part) return std::nullopt;
    LoginRecord login;
    login.tds_version = read_u32(login7, 4);
    login.option_flags2 = login7[25];
    login.host_name = to_utf8(login_field(login7, host_name_entry));
    login.user = to_utf8(login_field(login7, user_entry));
    login.app_name = to_utf8(login_field(login7, app_name_entry));
    login.server_name = to_utf8(login_field(login7, server_name_entry));
    login.library_name = to_utf8(login_field(login7, library_entry));
    login.language = to_utf8(login_field(login7, language_entry));
    login.database = to_utf8(login_field(login7, database_entry));
    return login;
}

bool login_password_is(const Bytes &login7, const std::string &expected) {
    if (login7.size() < login7_fixed_part) return false;
    // Each byte was nibble-swapped and XORed with 0xA5; undo that on the UTF-16 units.
    std::u16string password = login_field(login7, password_entry);
    for (char16_t &unit : password) {
        std::uint8_t halves[2] = {static_cast<std::uint8_t>(unit), static_cast<std::uint8_t>(unit >> 8)};
        for (std::uint8_t &half : halves) {
            // The steps run in the reverse of the client's order, XOR first and then the swap. An
            // 'a' (0x61) was swapped to 0x16 and sent as 0xB3; 0xB3 ^ 0xA5 is 0x16 again, which
            // swaps back to 0x61.
            half ^= 0xA5;
            half = static_cast<std::uint8_t>((half << 4) | (half >> 4));
        }
        unit = static_cast<char16_t>(halves[0] | (halves[1] << 8));
    }
    return to_utf8(password) == expected;
}

// Answers a login with the environment changes, the acknowledgement and a final DONE. The
// requested database is echoed as the new one, without any check that it exists.
Bytes login_accepted(const LoginRecord &login, const std::optional<Route> &route, const LoginAck &ack) {
    Writer out;
    write_env_text(out, 1, login.database, "master");
    out.byte(envchange_token);  // the collation
    // The length can be written directly because the parts are fixed: the type, the collation's
    // size byte, the collation and an empty old value.
    out.little(std::uint16_t{1 + 1 + collation_size + 1});
    out.byte(7);
    out.byte(collation_size);
    out.raw(Bytes(sql_latin1_collation.begin(), sql_latin1_collation.end()));
    out.byte(0);
    write_env_text(out, 2, "us_english", "");

    if (ack.shape != LoginAck::Shape::Missing) {
        out.byte(loginack_token);
        const std::size_t length_at = out.size();
        out.little(std::uint16_t{0});
        out.byte(1);  // interface: T-SQL
        // The version goes out highest byte first, against the rule elsewhere in the stream:
        // 0x74000004 becomes 74 00 00 04.
        for (int shift = 24; shift >= 0; shift -= 8) out.byte(static_cast<std::uint8_t>(ack.tds_version >> shift));
        // Any shape that is neither Missing nor Whole ends after the version. Its length is still
        // patched to match, so the token is short in content but the stream after it stays
        // aligned.
        if (ack.shape == LoginAck::Shape::Whole) {
            out.b_varchar("Microsoft SQL Server");
            out.raw({16, 0, 0x10, 0x00});
        }
        out.patch_length(length_at);
    }

    // The packet size travels as decimal text, not as a number.
    write_env_text(out, 4, std::to_string(packet_size), std::to_string(packet_size));
    if (route) write_env_routing(out, *route);
    write_done(out, 0, 0);
    return out.take();
}

Bytes login_refused(const ServerMessage &message) {
    Writer out;
    write_message(out, message);
    write_done(out, done_error, 0);
    return out.take();
}

std::string batch_text(const Bytes &batch) {
    // ALL_HEADERS: a four-byte total length that counts itself.
    const std::size_t headers = batch.size() >= 4 ? read_u32(batch, 0) : 0;
    std::u16string text;
    for (std::size_t at = headers; at + 1 < batch.size(); at += 2)
        text.push_back(static_cast<char16_t>(read_u16(batch, at)));
    return to_utf8(text);
}

std::optional<RpcCall> read_rpc(const Bytes &rpc) {
    // ALL_HEADERS: a four-byte total length that counts itself.
    Cursor in(rpc, rpc.size() >= 4 ? read_u32(rpc, 0) : 0);
    RpcCall call;
    const std::uint16_t name_length = in.u16();
    if (name_length == proc_id_follows) {
        call.by_proc_id = true;
        const std::uint16_t id = in.u16();
        // Calls by id get a readable name, so a script can match sp_executesql the same way
        // whether the client sent its name or its number.
        call.procedure = id == sp_executesql_proc_id ? "sp_executesql" : "ProcID " + std::to_string(id);
    } else {
        call.procedure = to_utf8(in.utf16(name_length));
    }
    call.option_flags = in.u16();
    // A batch of calls goes on after 0xFF (TDS 7.2 on) or 0x80; the peer reads the first call only.
    while (!in.ended() && in.peek() != 0xFF && in.peek() != 0x80) {
        RpcParameter parameter;
        // The name length is one byte and counts UTF-16 units; 0 gives an unnamed parameter.
        parameter.name = to_utf8(in.utf16(in.byte()));
        in.byte();  // status flags
        parameter.type = in.byte();
        const bool read = read_wide_text_parameter(in, parameter);
        // Checked before the parameter is stored, so a truncated message gives no call at all
        // instead of one with a half-read value.
        if (in.short_read()) return std::nullopt;
        call.parameters.push_back(std::move(parameter));
        // A parameter of another type is kept with its name and type but no text. Reading stops
        // there because where the next one starts is unknown, so the list may be shorter than what
        // the client sent.
        if (!read) break;
    }
    if (in.short_read()) return std::nullopt;
    return call;
}

// Batch example: a result of two rows followed by a severity 16 message gives the rows, DONE 0x11
// with count 2, the error, then DONE 0x02. As a procedure the same reply gives DONEINPROC 0x11,
// the error, DONEINPROC 0x03, the return status and DONEPROC 0x02.
Bytes reply_tokens(const Reply &reply, Answering answering) {
    Writer out;
    const bool procedure = answering == Answering::Procedure;
    const std::uint8_t done = procedure ? doneinproc_token : done_token;
    const bool complete = reply.ending() == Reply::Ending::Complete;
    const auto &parts = reply.parts();
    std::uint16_t error = 0;   // the next DONE reports the error a message above severity 10 raised
    bool failed = false;       // some message was above severity 10
    bool done_pending = true;  // whether the reply still needs a closing DONE
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // Inside a procedure, its DONEPROC always follows.
        const std::uint16_t more = last && complete && !procedure ? 0 : done_more;
        if (const auto *result = std::get_if<ResultSet>(&parts[i])) {
            write_result(out, *result);
            // The result stays open without a DONE, so more rows can follow or the client can be
            // left waiting in the middle of it.
            if (!complete && last) return out.take();
            write_done(out, done_count | more | error, result->rows.size(), done);
            error = 0;
            done_pending = false;
        } else if (const auto *message = std::get_if<ServerMessage>(&parts[i])) {
            write_message(out, *message);
            // `error` is cleared by the next DONE that reports it, while `failed` lasts to the end
            // for DONEPROC. An informational message changes neither.
            if (message->severity > 10) error = done_error;
            failed = failed || message->severity > 10;
            done_pending = true;
        } else if (const auto *tokens = std::get_if<Bytes>(&parts[i])) {
            out.raw(*tokens);
            // Raw tokens are expected to bring their own DONE, so none is added after them.
            done_pending = false;
        } else {
            write_done(out, done_count | more | error, std::get<std::uint64_t>(parts[i]), done);
            error = 0;
            done_pending = false;
        }
    }
    if (!complete) return out.take();
    // Covers a reply that ends in a message and one with no parts at all, which becomes a single
    // DONE without a count.
    if (done_pending) write_done(out, error | (procedure ? done_more : 0), 0, done);
    if (procedure) {
        out.byte(returnstatus_token);
        // The return status is 0 even when a message was an error; the failure shows in the
        // DONEPROC status.
        out.little(std::int32_t{0});
        write_done(out, failed ? done_error : 0, 0, doneproc_token);
    }
    return out.take();
}

// This and the next two functions give the pieces of a result separately, so a caller can decide
// where one packet ends and the next begins.
Bytes column_tokens(const std::vector<Column> &columns) {
    Writer out;
    write_columns(out, columns);
    return out.take();
}

// Has no "more" flag, so it closes the whole reply and not just one result.
Bytes done_tokens(std::uint64_t row_count) {
    Writer out;
    write_done(out, done_count, row_count);
    return out.take();
}

// Leaves out the column description, so the same rows can be sent again and again within one open
// result.
Bytes row_tokens(const ResultSet &result) {
    Writer out;
    write_rows(out, result);
    return out.take();
}

Bytes attention_acknowledged() {
    Writer out;
    // Only the attention bit is set: this DONE answers the client's cancel request and carries no
    // row count.
    write_done(out, done_attention, 0);
    return out.take();
}

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace morvex::testing::tds
