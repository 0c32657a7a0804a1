// The workbook import commands and the loaded-workbook slot. Invariant: the slot's mutex guards only
// short steps (replace the entry; check the token and take the kept first sheet or a new reference to
// the bytes); a re-read holds its own reference, so a load that replaces the entry meanwhile never
// frees bytes still being read. A read takes its thread, its copy of the file and its reference only
// once its turn came.
#include "commands/xlsx_import.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "dispatch/handler_frame.hpp"
#include "export/import_sheets.hpp"
#include "export/workbook_reads.hpp"
#include "platform/random_bytes.hpp"
#include "runtime/spawn_blocking.hpp"

namespace morvex::commands {
namespace {

namespace asio = boost::asio;
using exporting::ParsedSheet;

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct LoadedWorkbook {
    std::string token;
    std::optional<std::pair<std::string, ParsedSheet>> first_sheet;  // until one read asks for it
    SharedBytes bytes;
};

struct LoadedWorkbookSlot {
    std::mutex mutex;
    std::optional<LoadedWorkbook> entry;
};

// Created on first use and never destroyed, so no read outlives it at exit.
LoadedWorkbookSlot &loaded_workbook() {
    static auto *slot = new LoadedWorkbookSlot();
    return *slot;
}

Error no_longer_loaded() { return make_error("The workbook is no longer loaded; choose the file again."); }

std::string_view as_text(const std::vector<std::uint8_t> &bytes) {
    return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

Result<workbook::WorkbookHandle> open_checked(std::string_view bytes) {
    constexpr std::size_t mebibyte = 1'048'576;
    if (bytes.size() > max_workbook_bytes)
        return make_error(fmt::format("File is too large: {} MB (limit is {} MB)", bytes.size() / mebibyte,
                                      max_workbook_bytes / mebibyte));
    auto book = workbook::open_workbook(bytes);
    if (!book) return make_error(fmt::format("Could not open workbook: {}", book.message()));
    return book;
}

struct OpenedPreview {
    records::WorkbookPreview preview;  // token still empty
    ParsedSheet default_sheet;
};

Result<OpenedPreview> open_workbook_preview(std::string_view bytes) {
    auto book = open_checked(bytes);
    if (!book) return std::move(book).error();
    const auto &names = (*book)->sheet_names();
    if (names.empty()) return make_error("Workbook has no sheets");
    auto parsed = exporting::read_sheet(**book, names.front());
    if (!parsed) return std::move(parsed).error();

    OpenedPreview opened;
    auto &preview = opened.preview;
    preview.sheet_names = names;
    preview.default_sheet = names.front();
    preview.sheet.name = names.front();
    preview.sheet.headers = parsed->headers;
    const auto shown = std::min(parsed->rows.size(), preview_row_count);
    preview.sheet.preview_rows.assign(parsed->rows.begin(), parsed->rows.begin() + static_cast<std::ptrdiff_t>(shown));
    preview.sheet.total_data_rows = parsed->rows.size();
    preview.sheet.inferred_types = parsed->inferred_types;
    preview.sheet.error_cells = parsed->error_cells;
    preview.sheet.error_cell_count = parsed->error_cell_count;
    opened.default_sheet = std::move(*parsed);
    return opened;
}

records::SheetData sheet_data_from_parsed(const std::string &name, ParsedSheet parsed) {
    records::SheetData data;
    data.name = name;
    data.headers = std::move(parsed.headers);
    data.rows = std::move(parsed.rows);
    data.inferred_types = std::move(parsed.inferred_types);
    data.error_cells = std::move(parsed.error_cells);
    data.error_cell_count = parsed.error_cell_count;
    return data;
}

Result<records::SheetData> read_sheet_from_bytes(const std::vector<std::uint8_t> &bytes, const std::string &name) {
    auto book = open_checked(as_text(bytes));
    if (!book) return std::move(book).error();
    auto parsed = exporting::read_sheet(**book, name);
    if (!parsed) return std::move(parsed).error();
    return sheet_data_from_parsed(name, std::move(*parsed));
}

// A random version-4 UUID in its simple form: 32 lower-case hexadecimal digits.
Result<std::string> new_token() {
    std::array<unsigned char, 16> random{};
    if (auto filled = platform::fill_random(random); !filled)
        return make_error("Could not draw a workbook token: " + filled.message());
    random[6] = static_cast<unsigned char>((random[6] & 0x0f) | 0x40);
    random[8] = static_cast<unsigned char>((random[8] & 0x3f) | 0x80);
    return platform::lower_hex(random);
}

// The kept first sheet when it is the one asked for (taken out of the entry), none when the sheet
// must be read from the bytes.
Result<std::optional<records::SheetData>> take_kept_sheet(const std::string &token, const std::string &sheet_name) {
    auto &slot = loaded_workbook();
    std::lock_guard lock(slot.mutex);
    if (!slot.entry || slot.entry->token != token) return no_longer_loaded();
    auto &first = slot.entry->first_sheet;
    if (!first || first->first != sheet_name) return std::nullopt;
    auto parsed = std::move(first->second);
    first.reset();
    return sheet_data_from_parsed(sheet_name, std::move(parsed));
}

// Waits for a turn on the runtime, so a queued read holds no thread of the pool for blocking work,
// then runs the read there with the turn, which it gives back as it ends.
template <class Read>
asio::awaitable<dispatch::Answer> answer_in_turn(Read read) {
    auto turn = co_await exporting::wait_for_workbook_read();
    if (!turn) co_return std::move(turn).error();
    auto work = [turn = std::move(*turn), read = std::move(read)]() mutable { return read(); };
    auto running = runtime::spawn_blocking(std::move(work));
    auto result = co_await std::move(running);
    co_return dispatch::to_answer(std::move(result));
}

asio::awaitable<dispatch::Answer> parse_xlsx_workbook(dispatch::CommandContext context) {
    // The bytes are copied out of the request only once the turn came: a waiting load holds no
    // second copy of its file.
    auto read = [&payload = context.payload]() -> Result<records::WorkbookPreview> {
        auto bytes = records::bytes_from_payload(payload);
        if (!bytes) return std::move(bytes).error();
        return load_workbook(std::move(*bytes));
    };
    co_return co_await answer_in_turn(std::move(read));
}

asio::awaitable<dispatch::Answer> parse_xlsx_sheet(dispatch::CommandContext context) {
    constexpr std::array<std::string_view, 2> keys{"token", "sheetName"};
    auto args = dispatch::read_arguments<std::string, std::string>(context, keys.data());
    if (!args) co_return std::move(args).error();
    auto &[token, sheet_name] = *args;
    // The kept first sheet is no read, so it does not wait behind the reads.
    auto kept = take_kept_sheet(token, sheet_name);
    if (!kept) co_return std::move(kept).error();
    if (*kept) co_return dispatch::to_answer(Result<records::SheetData>(std::move(**kept)));
    auto read = [token = std::move(token), sheet_name = std::move(sheet_name)] {
        return load_sheet(token, sheet_name);
    };
    co_return co_await answer_in_turn(std::move(read));
}

}  // namespace

Result<records::WorkbookPreview> load_workbook(std::vector<std::uint8_t> bytes) {
    auto opened = open_workbook_preview(as_text(bytes));
    if (!opened) return std::move(opened).error();
    auto token = new_token();
    if (!token) return std::move(token).error();
    opened->preview.token = *token;
    LoadedWorkbook entry{std::move(*token), std::pair{opened->preview.default_sheet, std::move(opened->default_sheet)},
                         std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))};
    auto &slot = loaded_workbook();
    std::optional<LoadedWorkbook> previous;  // freed after the lock is released
    {
        std::lock_guard lock(slot.mutex);
        previous = std::exchange(slot.entry, std::move(entry));
    }
    return std::move(opened->preview);
}

Result<records::SheetData> load_sheet(const std::string &token, const std::string &sheet_name) {
    auto &slot = loaded_workbook();
    SharedBytes bytes;
    {
        std::lock_guard lock(slot.mutex);
        if (!slot.entry || slot.entry->token != token) return no_longer_loaded();
        bytes = slot.entry->bytes;
    }
    return read_sheet_from_bytes(*bytes, sheet_name);
}

void register_xlsx_import_commands(dispatch::CommandTable &table) {
    table.insert_or_assign("parse_xlsx_workbook", dispatch::CommandHandler(parse_xlsx_workbook));
    table.insert_or_assign("parse_xlsx_sheet", dispatch::CommandHandler(parse_xlsx_sheet));
}

}  // namespace morvex::commands
