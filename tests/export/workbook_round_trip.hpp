// An exported workbook read back as the import dialog reads it: the file's bytes through the two
// workbook commands, then each value as the dialog sends it to import_data (a null, an empty text or
// the text "null" in any case as null, everything else unchanged).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/commands_fixture.hpp"
#include "util/ascii.hpp"

namespace morvex::exporting::testing {

struct DialogSheet {
    Json headers = Json::array();
    Json rows = Json::array();
};

inline Json dialog_import_value(const Json &value) {
    if (value.is_null()) return nullptr;
    if (value.is_string()) {
        const auto &text = value.get_ref<const std::string &>();
        if (text.empty() || util::ascii_iequals(text, "null")) return nullptr;
    }
    return value;
}

inline DialogSheet read_workbook_as_dialog(CommandSurface &surface, const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto loaded = surface.call_with("parse_xlsx_workbook", records::CommandPayload{bytes});
    EXPECT_TRUE(loaded.starts_with("ok: ")) << loaded;
    if (!loaded.starts_with("ok: ")) return {};
    const auto preview = Json::parse(loaded.substr(4));
    const auto read = surface.call("parse_xlsx_sheet",
                                   Json{{"token", preview["token"]}, {"sheetName", preview["default_sheet"]}});
    EXPECT_TRUE(read.starts_with("ok: ")) << read;
    if (!read.starts_with("ok: ")) return {};
    const auto sheet = Json::parse(read.substr(4));
    DialogSheet out;
    out.headers = sheet["headers"];
    for (const auto &row : sheet["rows"]) {
        Json values = Json::array();
        for (const auto &value : row) values.push_back(dialog_import_value(value));
        out.rows.push_back(std::move(values));
    }
    return out;
}

}  // namespace morvex::exporting::testing
