// One-shot compression with libbrotlienc: quality 11, the default window, generic mode.
#include "brotli_compress.hpp"

#include <brotli/encode.h>

namespace morvex::embed {

// Compresses a whole buffer in one call, sizing the output for the worst case first and trimming
// it afterwards.
Result<std::string> brotli_compress(std::string_view bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) return make_error("file too large to compress");
    std::string compressed(size, '\0');
    // The size variable carries the buffer's capacity in and the compressed length out, which the
    // resize below relies on.
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t *>(bytes.data()), &size,
                               reinterpret_cast<uint8_t *>(compressed.data()))) {
        return make_error("Brotli compression failed");
    }
    compressed.resize(size);
    return compressed;
}

}  // namespace morvex::embed
