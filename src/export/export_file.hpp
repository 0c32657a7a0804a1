// An export's file: rows go into a new temporary file beside the target, which replaces the target
// only when complete. Invariant: the target is touched by the final rename alone; every way out
// without that rename removes the temporary file (and the XLSX writer's private directory).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "export/export_format.hpp"
#include "export/row_writer.hpp"

namespace morvex::exporting {

// ".{name}.{8 hex digits}.part": the temporary name of a target named `name` ("export" when the
// target path has no file name).
std::string temp_file_name(const std::filesystem::path &target);

// Draws a temporary file name for a target; temp_file_name unless a test needs to know it.
using TempNameSource = std::function<std::string(const std::filesystem::path &target)>;

class ExportFile {
public:
    // Text formats: the temporary file is created new (never an existing file or link reused),
    // readable by the user alone until it is complete. XLSX: the writer's file lives in a private
    // directory beside the target, since the library opens it by name.
    static Result<ExportFile> open(const ExportFormat &format, const std::filesystem::path &target,
                                   const TempNameSource &next_name = temp_file_name);

    ExportFile(ExportFile &&) noexcept;
    ExportFile &operator=(ExportFile &&) noexcept;
    ~ExportFile();

    ExportRowWriter &writer();
    // Closes the text (or saves the workbook), gives the file the mode a new file gets, renames it
    // over the target. Answers the XLSX notice of cut cells, if any.
    static Result<std::optional<std::string>> finish(ExportFile file);

    // Where the rows are written until the rename.
    const std::filesystem::path &temp_path() const;

private:
    struct Parts;
    explicit ExportFile(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace morvex::exporting
