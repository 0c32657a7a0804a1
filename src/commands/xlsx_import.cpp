// The workbook import commands and the loaded-workbook slot. Invariant: the slot's mutex guards only
// short steps (replace the entry; check the token and take the kept first sheet or a new reference to
// the bytes); a re-read holds its own reference, so a load that replaces the entry meanwhile never
// frees bytes still being read.
#include "commands/xlsx_import.hpp"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "dispatch/handler_frame.hpp"
#include "export/sheet_reading.hpp"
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
    auto turn = exporting::wait_for_workbook_read();
    if (!turn) return std::move(turn).error();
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
    auto turn = exporting::wait_for_workbook_read();
    if (!turn) return std::move(turn).error();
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

template <class Work>
asio::awaitable<dispatch::Answer> answer_blocking(Work work) {
    auto running = runtime::spawn_blocking(std::move(work));
    auto result = co_await std::move(running);
    co_return dispatch::to_answer(std::move(result));
}

asio::awaitable<dispatch::Answer> parse_xlsx_workbook(dispatch::CommandContext context) {
    auto bytes = records::bytes_from_payload(context.payload);
    if (!bytes) co_return std::move(bytes).error();
    auto work = [bytes = std::move(*bytes)]() mutable { return load_workbook(std::move(bytes)); };
    co_return co_await answer_blocking(std::move(work));
}

asio::awaitable<dispatch::Answer> parse_xlsx_sheet(dispatch::CommandContext context) {
    constexpr std::array<std::string_view, 2> keys{"token", "sheetName"};
    auto args = dispatch::read_arguments<std::string, std::string>(context, keys.data());
    if (!args) co_return std::move(args).error();
    auto work = [args = std::move(*args)] { return load_sheet(std::get<0>(args), std::get<1>(args)); };
    co_return co_await answer_blocking(std::move(work));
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
        if (!slot.entry || slot.entry->token != token)
            return make_error("The workbook is no longer loaded; choose the file again.");
        auto &first = slot.entry->first_sheet;
        if (first && first->first == sheet_name) {
            auto parsed = std::move(first->second);
            first.reset();
            return sheet_data_from_parsed(sheet_name, std::move(parsed));
        }
        bytes = slot.entry->bytes;
    }
    return read_sheet_from_bytes(*bytes, sheet_name);
}

void register_xlsx_import_commands(dispatch::CommandTable &table) {
    table.insert_or_assign("parse_xlsx_workbook", dispatch::CommandHandler(parse_xlsx_workbook));
    table.insert_or_assign("parse_xlsx_sheet", dispatch::CommandHandler(parse_xlsx_sheet));
}

}  // namespace morvex::commands
