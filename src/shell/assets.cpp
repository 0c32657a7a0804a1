// Serving the embedded files; see assets.hpp.
// Invariant: a damaged stream is an error, never a truncated file handed to the page.
#include "shell/assets.hpp"

#include <array>
#include <memory>
#include <utility>

#include <brotli/decode.h>

namespace morvex::shell {

namespace {

struct DecoderFree {
    void operator()(BrotliDecoderState *state) const { BrotliDecoderDestroyInstance(state); }
};

struct ExtensionType {
    std::string_view extension;
    std::string_view content_type;
};

// Module scripts must carry a JavaScript type or the web view refuses to run them.
constexpr std::array content_types{
    ExtensionType{".html", "text/html; charset=utf-8"},
    ExtensionType{".js", "text/javascript; charset=utf-8"},
    ExtensionType{".mjs", "text/javascript; charset=utf-8"},
    ExtensionType{".css", "text/css; charset=utf-8"},
    ExtensionType{".json", "application/json"},
    ExtensionType{".svg", "image/svg+xml"},
    ExtensionType{".png", "image/png"},
    ExtensionType{".ico", "image/x-icon"},
    ExtensionType{".woff2", "font/woff2"},
    ExtensionType{".woff", "font/woff"},
    ExtensionType{".ttf", "font/ttf"},
    ExtensionType{".wasm", "application/wasm"},
};

constexpr std::string_view index_path = "/index.html";

}  // namespace

const EmbeddedFile *find_embedded_file(const EmbeddedAssetSet &assets, std::string_view path) {
    if (path == "/") path = index_path;
    for (const auto &file : assets.files) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

Result<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
    std::unique_ptr<BrotliDecoderState, DecoderFree> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return make_error("out of memory while decompressing an embedded file");
    std::string output;
    std::size_t available_in = compressed.size();
    const std::uint8_t *next_in = compressed.data();
    std::array<std::uint8_t, std::size_t{64} * 1024> chunk;
    for (;;) {
        std::size_t available_out = chunk.size();
        std::uint8_t *next_out = chunk.data();
        const auto state = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                         &next_out, nullptr);
        output.append(reinterpret_cast<const char *>(chunk.data()), chunk.size() - available_out);
        if (state == BROTLI_DECODER_RESULT_SUCCESS) return output;
        if (state == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        // More input wanted when there is none left, or an error: the stream is damaged either way.
        return make_error(std::string("an embedded file is damaged: ") +
                          BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
}

std::string_view content_type_for(std::string_view path) {
    for (const auto &[extension, type] : content_types) {
        if (path.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

bool is_html_document(std::string_view path) { return path.ends_with(".html"); }

}  // namespace morvex::shell
