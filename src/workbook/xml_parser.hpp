// Streaming XML over expat for the workbook parts, namespace-aware and refusing any document type
// declaration (so no entity can be defined or expanded). Invariant: a handler that stops the parse
// gets no further callbacks, and its error is what the parse answers.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "workbook/zip_archive.hpp"

namespace morvex::workbook {

// An element or attribute name: its namespace URI (empty when it has none) and local part.
struct XmlName {
    std::string_view space;
    std::string_view local;
};

struct XmlAttribute {
    XmlName name;
    std::string_view value;
};

class XmlAttributes {
public:
    explicit XmlAttributes(const std::vector<XmlAttribute> &all) : all_(all) {}
    // The first attribute of that local name, in any namespace.
    std::optional<std::string_view> get(std::string_view local) const;
    // The attribute of that local name in the given namespace.
    std::optional<std::string_view> get(std::string_view space, std::string_view local) const;

private:
    const std::vector<XmlAttribute> &all_;
};

class XmlHandler {
public:
    virtual ~XmlHandler() = default;
    virtual void start_element(const XmlName &name, const XmlAttributes &attributes) = 0;
    virtual void end_element(const XmlName &name) = 0;
    // Character data, possibly in several pieces for one run of text.
    virtual void text(std::string_view piece) = 0;

    // Ends the parse with this failure, or early without one (`stop_early`) once the handler has
    // what it needs.
    void fail(Error error) {
        if (!error_) error_ = std::move(error);
    }
    void stop_early() { done_ = true; }
    bool stopped() const { return error_.has_value() || done_; }
    const std::optional<Error> &failure() const { return error_; }

private:
    std::optional<Error> error_;
    bool done_ = false;
};

// No sheet part nests elements more than a few levels deep; a file that does is refused there.
inline constexpr std::size_t max_xml_depth = 256;
// What expat itself may hold for one part: its buffer for a token not yet complete and the open
// elements. Texts reach the handler in pieces and never count here.
inline constexpr std::size_t max_xml_parser_bytes = 64ull * 1024 * 1024;

// Parses one part of the archive; `part` names it in error texts.
Result<void> parse_xml_part(ZipArchive &archive, std::string_view part, XmlHandler &handler);

}  // namespace morvex::workbook
