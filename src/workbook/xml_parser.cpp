// The expat binding behind parse_xml_part. Invariant: the parser is freed on every path, once the
// handler stops no callback reaches it again (expat is suspended with XML_StopParser), and the
// parser's own allocations never pass max_xml_parser_bytes.
#include "workbook/xml_parser.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include <expat.h>
#include <fmt/format.h>

namespace morvex::workbook {
namespace {

// Expat joins a namespace URI and a local name with this byte, which no URI holds.
constexpr char namespace_separator = '\x01';

XmlName split_name(const XML_Char *full) {
    std::string_view text(full);
    const auto at = text.find(namespace_separator);
    if (at == std::string_view::npos) return {{}, text};
    return {text.substr(0, at), text.substr(at + 1)};
}

// Expat's allocations, each preceded by the budget it was charged to and its size, so that
// realloc and free find both. A new allocation is charged to the budget of the parser being
// created or fed on this thread.
struct ParserBudget {
    std::size_t used = 0;
    bool exceeded = false;
};

struct alignas(std::max_align_t) AllocationHeader {
    ParserBudget *budget;
    std::size_t size;
};

thread_local ParserBudget *current_budget = nullptr;

// Charges expat's new allocations to `budget` while it lives.
class ChargedTo {
public:
    explicit ChargedTo(ParserBudget &budget) : previous_(std::exchange(current_budget, &budget)) {}
    ~ChargedTo() { current_budget = previous_; }
    ChargedTo(const ChargedTo &) = delete;
    ChargedTo &operator=(const ChargedTo &) = delete;

private:
    ParserBudget *previous_;
};

void *charged_realloc(void *old, std::size_t size) {
    AllocationHeader *header = old == nullptr ? nullptr : static_cast<AllocationHeader *>(old) - 1;
    ParserBudget *budget = header != nullptr ? header->budget : current_budget;
    const std::size_t old_size = header != nullptr ? header->size : 0;
    if (budget == nullptr) return nullptr;
    if (size > old_size && size - old_size > max_xml_parser_bytes - budget->used) {
        budget->exceeded = true;
        return nullptr;
    }
    auto *grown = static_cast<AllocationHeader *>(std::realloc(header, sizeof(AllocationHeader) + size));
    if (grown == nullptr) return nullptr;
    budget->used = budget->used - old_size + size;
    grown->budget = budget;
    grown->size = size;
    return grown + 1;
}

void *charged_malloc(std::size_t size) { return charged_realloc(nullptr, size); }

void charged_free(void *pointer) {
    if (pointer == nullptr) return;
    auto *header = static_cast<AllocationHeader *>(pointer) - 1;
    header->budget->used -= header->size;
    std::free(header);
}

XML_Parser create_charged_parser(ParserBudget &budget) {
    static const XML_Memory_Handling_Suite suite{charged_malloc, charged_realloc, charged_free};
    ChargedTo charged(budget);
    return XML_ParserCreate_MM(nullptr, &suite, &namespace_separator);
}

struct FreeParser {
    void operator()(XML_ParserStruct *parser) const { XML_ParserFree(parser); }
};

Error too_deep() { return make_error(fmt::format("XML nested more than {} levels deep", max_xml_depth)); }

struct Session {
    XML_Parser parser;
    XmlHandler &handler;
    std::vector<XmlAttribute> attributes{};
    std::size_t depth = 0;
    std::uint64_t events = 0;  // elements and texts reported so far

    void stop_if_done() {
        if (handler.stopped()) XML_StopParser(parser, XML_FALSE);
    }
};

void on_start(void *data, const XML_Char *name, const XML_Char **attributes) {
    auto &session = *static_cast<Session *>(data);
    ++session.events;
    if (session.handler.stopped()) return;
    // Expat keeps every open element, so nesting alone would grow its memory without bound.
    if (++session.depth > max_xml_depth) {
        session.handler.fail(too_deep());
        return session.stop_if_done();
    }
    session.attributes.clear();
    for (auto at = attributes; *at != nullptr; at += 2) session.attributes.push_back({split_name(at[0]), at[1]});
    session.handler.start_element(split_name(name), XmlAttributes(session.attributes));
    session.stop_if_done();
}

void on_end(void *data, const XML_Char *name) {
    auto &session = *static_cast<Session *>(data);
    ++session.events;
    if (session.handler.stopped()) return;
    --session.depth;
    session.handler.end_element(split_name(name));
    session.stop_if_done();
}

void on_text(void *data, const XML_Char *text, int length) {
    auto &session = *static_cast<Session *>(data);
    ++session.events;
    if (session.handler.stopped()) return;
    session.handler.text(std::string_view(text, static_cast<std::size_t>(length)));
    session.stop_if_done();
}

void on_doctype(void *data, const XML_Char *, const XML_Char *, const XML_Char *, int) {
    auto &session = *static_cast<Session *>(data);
    session.handler.fail(make_error("XML with a document type declaration is refused"));
    session.stop_if_done();
}

class XmlSession {
public:
    XmlSession(std::string_view part, XmlHandler &handler)
        : part_(part), parser_(create_charged_parser(budget_)), session_{parser_.get(), handler} {
        if (!parser_) return;
        XML_SetUserData(parser_.get(), &session_);
        XML_SetElementHandler(parser_.get(), on_start, on_end);
        XML_SetCharacterDataHandler(parser_.get(), on_text);
        XML_SetStartDoctypeDeclHandler(parser_.get(), on_doctype);
    }

    // False once the parse has ended, by an error or by the handler.
    Result<bool> feed(std::string_view piece, bool last) {
        if (!parser_) return make_error("Out of memory for the XML parser");
        ChargedTo charged(budget_);
        const auto status = XML_Parse(parser_.get(), piece.data(), static_cast<int>(piece.size()), last);
        if (auto &failure = session_.handler.failure()) return Error{fmt::format("{}: {}", part_, failure->message)};
        if (session_.handler.stopped()) return false;
        if (budget_.exceeded)
            return make_error(
                fmt::format("{}: XML needs more than {} MiB to parse", part_, max_xml_parser_bytes >> 20));
        if (status != XML_STATUS_OK)
            return make_error(fmt::format("{}: {} at line {}", part_, XML_ErrorString(XML_GetErrorCode(parser_.get())),
                                          XML_GetCurrentLineNumber(parser_.get())));
        return !last;
    }

    std::uint64_t events() const { return session_.events; }

private:
    std::string part_;
    ParserBudget budget_;  // outlives the parser, whose allocations point to it
    std::unique_ptr<XML_ParserStruct, FreeParser> parser_;
    Session session_;
};

}  // namespace

std::optional<std::string_view> XmlAttributes::get(std::string_view local) const {
    for (const auto &attribute : all_)
        if (attribute.name.local == local) return attribute.value;
    return std::nullopt;
}

std::optional<std::string_view> XmlAttributes::get(std::string_view space, std::string_view local) const {
    for (const auto &attribute : all_)
        if (attribute.name.local == local && attribute.name.space == space) return attribute.value;
    return std::nullopt;
}

Result<void> parse_xml_part(ZipArchive &archive, std::string_view part, XmlHandler &handler) {
    XmlSession session(part, handler);
    bool going = true;
    // Expat scans an unfinished token again from its start on every feed, so a token of many
    // pieces cost the square of its length. While the parser reports nothing, the pieces wait
    // here until they are as long as what it was fed since (at most the parser's bound): the
    // scans then add up to a few times the token.
    std::string waiting;
    std::uint64_t unanswered = 0;  // bytes fed since the parser last reported anything
    auto streamed = archive.stream(part, [&](std::string_view piece) -> Result<void> {
        std::string_view input = piece;
        if (unanswered > 0) {
            waiting.append(piece);
            if (waiting.size() < std::min<std::uint64_t>(unanswered, max_xml_parser_bytes)) return runtime::ok();
            input = waiting;
        }
        const auto reported = session.events();
        auto fed = session.feed(input, false);
        unanswered = session.events() == reported ? unanswered + input.size() : 0;
        std::string().swap(waiting);
        if (!fed) return std::move(fed).error();
        going = *fed;
        // Ends the inflating too; the parse itself finished well.
        if (!going) return make_error("the handler has what it needs");
        return runtime::ok();
    });
    if (!going) return runtime::ok();
    if (!streamed) return streamed;
    auto fed = session.feed(waiting, true);
    if (!fed) return std::move(fed).error();
    return runtime::ok();
}

}  // namespace morvex::workbook
